// The Linux build's registry: a key's default value in a text file.

#include "setup/registry_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <array>
#include <fstream>
#include <string>

#include "setup/launch_paths.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"

namespace orvella::setup {
namespace {

using testing::ScopedVariable;
using testing::TempDir;

// Binary mode writes the bytes as given, so "\r\n" cases stay as written; the temporary stream is
// closed at the end of the statement, before the file is read.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The value must fit kPathBytes with its zero: kPathBytes - 1 bytes are read, one more is refused.
// Only one line end, "\n" or "\r\n", is dropped, and other bytes, blanks included, are kept. On
// refusal the value comes back as an empty string.
TEST(RegistryFileTest, ReadsTheValueWithoutItsLineEnd) {
    const std::string longest(kPathBytes - 1, 'p');
    struct Case {
        const char* name;
        std::string content;
        bool ok;
        std::string value;
    };
    const Case cases[] = {
        {"line feed", "/opt/sync/manager\n", true, "/opt/sync/manager"},
        {"no line end", "/opt/sync/manager", true, "/opt/sync/manager"},
        {"carriage return and line feed", "/opt/sync/manager\r\n", true, "/opt/sync/manager"},
        {"blanks kept", " /a b/m \n", true, " /a b/m "},
        {"only one line end dropped", "/m\n\n", true, "/m\n"},
        {"empty", "", true, ""},
        {"longest that fits", longest, true, longest},
        {"longest that fits, with its line end", longest + "\r\n", true, longest},
        {"one byte too long", longest + "p", false, ""},
        {"far too long", std::string(5000, 'p') + "\n", false, ""},
        {"zero byte inside", std::string("/opt/a\0b", 8), false, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The same file is rewritten for each case, replacing the previous content.
        WriteText(dir.File("key"), c.content);
        // Eight bytes beyond the span's kPathBytes are filled with 'x' so a write past the span
        // shows up at guarded[kPathBytes].
        std::array<char, kPathBytes + 8> guarded;
        guarded.fill('x');
        const std::span<char> value(guarded.data(), kPathBytes);
        EXPECT_EQ(ReadRegistryFile(dir.File("key"), value), c.ok) << c.name;
        EXPECT_EQ(std::string(value.data()), c.value) << c.name;
        EXPECT_EQ(guarded[kPathBytes], 'x') << c.name << ": wrote past the buffer";
    }
}

TEST(RegistryFileTest, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    // Opening a FIFO for reading waits for a writer, so this case finishing at all shows the pipe
    // is turned away without waiting.
    ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.File("directory").c_str(), 0700), 0);
    for (const char* name : {"missing", "pipe", "directory"}) {
        std::array<char, kPathBytes> value;
        value.fill('x');
        EXPECT_FALSE(ReadRegistryFile(dir.File(name), value)) << name;
        // Even a refused read leaves a zero in the first byte of the buffer.
        EXPECT_EQ(value[0], '\0') << name;
    }
}

TEST(RegistryFileTest, KeysLieUnderTheUsersConfiguration) {
    constexpr const char* kKey = "Software\\Vendor\\App Paths\\Tool.exe";
    struct Case {
        const char* config;
        const char* home;
        std::string expected;
    };
    // XDG_CONFIG_HOME is used only when it is absolute, else HOME followed by "/.config". The
    // key's backslashes become slashes under "orvella/registry/HKEY_LOCAL_MACHINE", blanks kept.
    // When neither variable gives an absolute directory, the path is empty.
    const Case cases[] = {
        {"/cfg", "/home/u",
         "/cfg/orvella/registry/HKEY_LOCAL_MACHINE/Software/Vendor/App Paths/Tool.exe"},
        {nullptr, "/home/u",
         "/home/u/.config/orvella/registry/HKEY_LOCAL_MACHINE/Software/Vendor/App Paths/Tool.exe"},
        // A relative configuration directory is ignored.
        {"relative", "/home/u",
         "/home/u/.config/orvella/registry/HKEY_LOCAL_MACHINE/Software/Vendor/App Paths/Tool.exe"},
        {nullptr, nullptr, ""},
        {"", "relative", ""},
    };
    for (const Case& c : cases) {
        ScopedVariable config("XDG_CONFIG_HOME", c.config);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(RegistryFilePath(kKey), c.expected)
            << (c.config ? c.config : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
}  // namespace orvella::setup
