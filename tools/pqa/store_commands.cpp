// pqa serve, pqa import, pqa list: the application store as the viewer uses
// it, from the command line.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "address/page_rewriter.h"
#include "address/url_parts.h"
#include "base/byte_buffer.h"
#include "base/text_conversion.h"
#include "pqa_tool.h"
#include "store/pqa_reader.h"

namespace orvella::pqa {
namespace {

// Rebuilds the store's index as start-up does. Reports why it cannot.
bool OpenStore(const std::string& dir, PqaReader& store) {
    struct stat status = {};
    if (::stat(dir.c_str(), &status) != 0) {
        Complain(dir, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        Complain(dir, "not a directory");
        return false;
    }
    if (!store.ReInit(dir)) {
        Complain(dir, std::string("cannot write index.bin: ") + std::strerror(errno));
        return false;
    }
    return true;
}

// Reads answers to the version question from the terminal until one is "y"
// or "n" (or "yes", "no", any case); the end of input answers no.
bool AskOnTerminal(const VersionQuestion& question) {
    for (;;) {
        const std::string prompt = AnsiToUtf8(question.text) + " [y/n] ";
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
        std::string line;
        if (!std::getline(std::cin, line)) {
            std::fputs("\n", stderr);
            return false;
        }
        const std::string answer = AsciiLower(line);
        if (answer == "y" || answer == "yes") {
            return true;
        }
        if (answer == "n" || answer == "no") {
            return false;
        }
    }
}

}  // namespace

int RunServe(const std::vector<std::string>& arguments, bool rewrite) {
    PqaReader store;
    if (!OpenStore(arguments[0], store)) {
        return kFailure;
    }
    // The path is put after the host; one that does not begin with "/" would
    // otherwise join the host name ("http://orvellaX") or, after "@", name
    // another host.
    std::string path = arguments[1];
    if (!path.starts_with("/")) {
        path.insert(path.begin(), '/');
    }
    const std::string url = "http://" + WideToUtf8(kLocalHostName) + path;
    UrlParts parts;
    if (!parts.Parse(Utf8ToWide(url).c_str()) || !parts.local) {
        Complain(url, "not a local address");
        return kFailure;
    }
    ByteBuffer served;
    store.Serve(parts, served);
    if (served.Length() == 0) {
        Complain(url, "nothing is served at this address");
        return kFailure;
    }
    if (!rewrite) {
        return WriteStandardOutput(served.Bytes()) ? kSuccess : kFailure;
    }
    // The rewriting reads text up to its first zero byte; a result with a
    // zero byte in it (a BMP file) is no page and would come out cut.
    const std::string_view text = served.Text();
    if (text.find('\0') != std::string_view::npos) {
        Complain(url, "the result is not a page, so it cannot be rewritten");
        return kFailure;
    }
    WideString page;
    RewritePage(std::string(text).c_str(), page);
    return WriteStandardOutput(WideToUtf8(page)) ? kSuccess : kFailure;
}

int RunImport(const std::vector<std::string>& arguments, ImportAnswer answer) {
    const std::string& file = arguments[1];
    // Import only leaves a debug line when the file cannot be read; say why
    // here.
    if (::access(file.c_str(), R_OK) != 0) {
        Complain(file, std::strerror(errno));
        return kFailure;
    }
    PqaReader store;
    if (!OpenStore(arguments[0], store)) {
        return kFailure;
    }
    // Without a terminal and without --yes the stored copy stays.
    std::string kept;
    const AskVersion ask = [&](const VersionQuestion& question) {
        const bool replace =
            answer == ImportAnswer::Yes ||
            (answer == ImportAnswer::Ask && ::isatty(STDIN_FILENO) == 1 && AskOnTerminal(question));
        if (!replace) {
            kept = "kept the stored version " + std::to_string(question.storedVersion) +
                   ", which is newer than this file's version " +
                   std::to_string(question.sourceVersion);
        }
        return replace;
    };
    WideString path = Utf8ToWide(file);
    if (!store.Import(path, ask)) {
        Complain(file, "not imported: " + store.ImportFailure());
        return kFailure;
    }
    if (!kept.empty()) {
        Complain(file, kept);
    }
    return WriteStandardOutput(TextFromAnsi(WideToAnsi(path)) + "\n") ? kSuccess : kFailure;
}

int RunList(const std::vector<std::string>& arguments) {
    PqaReader store;
    if (!OpenStore(arguments[0], store)) {
        return kFailure;
    }
    std::string out;
    const uint32_t count = store.ReadCount();
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        std::string title;
        store.ReadNameAndTitle(i, name, title);
        out += std::to_string(i) + "\t" + TextFromAnsi(name) + "\t" + TextFromAnsi(title) + "\n";
    }
    return WriteStandardOutput(out) ? kSuccess : kFailure;
}

}  // namespace orvella::pqa
