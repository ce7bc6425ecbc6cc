/*
 * Turns a local reference into a RecordChoice: one starting with a letter becomes a Windows-1252
 * name, flagged by whether it converts back unchanged, and anything else becomes a saturated
 * decimal number. Matches accepts a record name only for representable names, comparing
 * case-insensitively.
 */
#include "decode/record_choice.h"
#include "base/text_conversion.h"

#include <limits>

namespace orvella {
int64_t DecimalValue(WideStringView text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i] - u'0';
        // The check comes before multiplying. Once value is past (max - digit) / 10 it becomes max
        // and stays there for every later digit.
        value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
    }
    return negative ? -value : value;
}

RecordChoice ChooseRecord(WideStringView reference) {
    RecordChoice choice;
    if (!reference.empty() && IsLetter(reference.front())) {
        choice.by = RecordChoice::By::Name;
        choice.name = WideToAnsi(reference);
        choice.nameRepresentable = AnsiToWide(choice.name) == reference;
        return choice;
    }
    choice.number = DecimalValue(reference);
    return choice;
}

bool RecordChoice::Matches(std::string_view recordName) const {
    return by == By::Name && nameRepresentable && EqualsIgnoringCase(name, recordName);
}

}  // namespace orvella
