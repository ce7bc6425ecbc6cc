#include "display/page_protocol.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_text.h"

namespace orvella {
namespace {

// The section of the Markdown text under the heading line, up to the next
// heading; empty when there is no such heading.
std::string_view Section(std::string_view text, std::string_view heading) {
    const std::string line = "\n" + std::string(heading) + "\n";
    const size_t at = text.find(line);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = text.substr(at + line.size());
    return rest.substr(0, rest.find("\n#"));
}

// The cells of the rows of the section's first table, its head and the rule
// below it left out.
std::vector<std::vector<std::string_view>> TableRows(std::string_view section) {
    std::vector<std::vector<std::string_view>> rows;
    bool inTable = false;
    while (!section.empty()) {
        const size_t end = section.find('\n');
        std::string_view line = section.substr(0, end);
        section.remove_prefix(end == std::string_view::npos ? section.size() : end + 1);
        if (!line.starts_with('|')) {
            if (inTable) {
                break;
            }
            continue;
        }
        inTable = true;
        std::vector<std::string_view> cells;
        line.remove_prefix(1);
        // A "|" inside backquotes is escaped as "\|".
        size_t cellStart = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '|' && (i == 0 || line[i - 1] != '\\')) {
                cells.push_back(line.substr(cellStart, i - cellStart));
                cellStart = i + 1;
            }
        }
        rows.push_back(std::move(cells));
    }
    // The head and the rule.
    rows.erase(rows.begin(), rows.begin() + std::min<size_t>(rows.size(), 2));
    return rows;
}

// The names in backquotes in the text.
std::set<std::string> QuotedNames(std::string_view text) {
    std::set<std::string> names;
    for (;;) {
        const size_t open = text.find('`');
        const size_t close = text.find('`', open + 1);
        if (open == std::string_view::npos || close == std::string_view::npos) {
            return names;
        }
        names.emplace(text.substr(open + 1, close - open - 1));
        text.remove_prefix(close + 1);
    }
}

template <size_t N>
std::set<std::string> NameSet(const std::array<std::string_view, N>& names) {
    return {names.begin(), names.end()};
}

const std::string& DisplayNotes() {
    static const std::string text = testing::ReadText(ORVELLA_DISPLAY_DOC);
    return text;
}

// The names in the first column of the table under the heading, each row
// naming one.
std::set<std::string> TableNames(std::string_view heading) {
    std::set<std::string> documented;
    for (const auto& row : TableRows(Section(DisplayNotes(), heading))) {
        EXPECT_FALSE(row.empty()) << heading;
        if (row.empty()) {
            continue;
        }
        const std::set<std::string> names = QuotedNames(row[0]);
        EXPECT_EQ(names.size(), 1u) << row[0];
        documented.insert(names.begin(), names.end());
    }
    return documented;
}

// The kinds are the values of the entries' `kind`.
std::set<std::string> DocumentedKinds() {
    for (const auto& row : TableRows(Section(DisplayNotes(), "## The windows on the screen"))) {
        if (row.size() >= 2 && QuotedNames(row[0]) == std::set<std::string>{"kind"}) {
            return QuotedNames(row[1]);
        }
    }
    return {};
}

// The display's notes name the actions, the view's actions and the window
// kinds that the adapter reads and writes through the arrays, no more and no
// fewer: a name added to one side only fails here.
TEST(PageProtocol, TheDisplaysNotesListEveryNameTheAdapterKnowsAndNoOther) {
    ASSERT_FALSE(DisplayNotes().empty()) << ORVELLA_DISPLAY_DOC;
    struct Table {
        const char* heading;
        std::set<std::string> names;
        size_t arraySize;
    };
    const Table tables[] = {
        {"### Actions", NameSet(kPageActionNames), kPageActionNames.size()},
        {"### The view's actions", NameSet(kViewActionNames), kViewActionNames.size()},
    };
    for (const Table& table : tables) {
        // Each name once: a second would never be read.
        EXPECT_EQ(table.names.size(), table.arraySize) << table.heading;
        EXPECT_EQ(TableNames(table.heading), table.names) << table.heading;
    }

    // Each kind that has fields of its own is one of the kinds.
    const std::set<std::string> kinds = DocumentedKinds();
    EXPECT_EQ(NameSet(kShownKindNames).size(), kShownKindNames.size());
    EXPECT_EQ(kinds, NameSet(kShownKindNames));
    const std::string_view windows = Section(DisplayNotes(), "## The windows on the screen");
    const std::string_view byKind = windows.substr(windows.find("and, by kind:"));
    const auto kindRows = TableRows(byKind);
    EXPECT_FALSE(kindRows.empty());
    for (const auto& row : kindRows) {
        for (const std::string& kind : QuotedNames(row[0])) {
            EXPECT_TRUE(kinds.contains(kind)) << kind;
        }
    }
}

// The string values of the page's frozen object `name` (`export const NAME =
// Object.freeze({ KEY: "value", ... });`), in their order; empty when the
// script has no such object.
std::vector<std::string> ScriptNames(std::string_view script, std::string_view name) {
    const std::string head = "export const " + std::string(name) + " = Object.freeze({";
    const size_t at = script.find(head);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view body = script.substr(at + head.size());
    body = body.substr(0, body.find("});"));
    std::vector<std::string> values;
    for (;;) {
        const size_t colon = body.find(':');
        const size_t open = body.find('"', colon);
        const size_t close = body.find('"', open + 1);
        if (colon == std::string_view::npos || open == std::string_view::npos ||
            close == std::string_view::npos) {
            return values;
        }
        values.emplace_back(body.substr(open + 1, close - open - 1));
        body.remove_prefix(close + 1);
    }
}

// What one side names and the other does not, as a message.
std::string Differences(const std::set<std::string>& script, const std::set<std::string>& notes) {
    std::string message;
    for (const std::string& name : notes) {
        if (!script.contains(name)) {
            message += " missing \"" + name + "\";";
        }
    }
    for (const std::string& name : script) {
        if (!notes.contains(name)) {
            message += " extra \"" + name + "\" (not in docs/display.md);";
        }
    }
    return message;
}

// The page's names (ui/protocol.js), which every module of it uses, are the
// notes' and so the adapter's: an action the page posts under another name,
// or a kind it draws that the program never writes, fails here by name.
TEST(PageProtocol, ThePagesProtocolModuleNamesWhatTheDisplaysNotesList) {
    ASSERT_FALSE(DisplayNotes().empty()) << ORVELLA_DISPLAY_DOC;
    const std::string script = testing::ReadText(ORVELLA_PAGE_PROTOCOL);
    ASSERT_FALSE(script.empty()) << ORVELLA_PAGE_PROTOCOL;
    struct Case {
        const char* object;
        std::set<std::string> documented;
    };
    const Case cases[] = {
        {"ActionType", TableNames("### Actions")},
        {"EntryKind", DocumentedKinds()},
        {"ViewAction", TableNames("### The view's actions")},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> values = ScriptNames(script, c.object);
        ASSERT_FALSE(values.empty()) << "ui/protocol.js has no frozen " << c.object;
        const std::set<std::string> names(values.begin(), values.end());
        EXPECT_EQ(names.size(), values.size()) << c.object << " names a value twice";
        EXPECT_EQ(names, c.documented)
            << "ui/protocol.js's " << c.object << ":" << Differences(names, c.documented);
    }
}

}  // namespace
}  // namespace orvella
