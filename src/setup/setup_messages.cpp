#include "setup/setup_messages.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "setup/setup_platform.h"

namespace orvella::setup {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Appends the line "caption<TAB>text" to the file at `path`; false when it
// could not be written whole.
bool RecordMessage(const char* path, const char* caption, const char* text) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "ab"));
    if (!file) {
        return false;
    }
    const bool written =
        std::fprintf(file.get(), "%s\t%s\n", caption != nullptr ? caption : "", text) >= 0;
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace

void ShowSetupMessage(const char* caption, const char* text) {
    const char* record = std::getenv("ORVELLA_SETUP_MESSAGES");
    if (record != nullptr && record[0] != '\0' && RecordMessage(record, caption, text)) {
        return;
    }
    ShowMessageBox(caption, text);
}

}  // namespace orvella::setup
