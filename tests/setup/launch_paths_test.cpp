// The paths and the command line setup starts the application manager with,
// each in a buffer of fixed size.

#include "setup/launch_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "setup/command_line_split.h"

namespace orvella::setup {
namespace {

TEST(InstallationFilePathTest, TakesTheExecutablesDirectory) {
    struct Case {
        std::string ownPath;
        char separator;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Orvella\\setup.exe", '\\', "C:\\Program Files\\Orvella\\install.ini"},
        // From a drive's root: the drive letter, the colon and "\install.ini".
        {"C:\\setup.exe", '\\', "C:\\install.ini"},
        {"\\\\server\\share\\setup.exe", '\\', "\\\\server\\share\\install.ini"},
        {"/home/user/folder with blanks/setup", '/', "/home/user/folder with blanks/install.ini"},
        {"/setup", '/', "/install.ini"},
        // Only the separator of the build counts.
        {"/opt/a\\b/setup", '/', "/opt/a\\b/install.ini"},
    };
    for (const Case& c : cases) {
        std::array<char, kPathBytes> installFile{};
        ASSERT_TRUE(InstallationFilePath(c.ownPath, c.separator, installFile)) << c.ownPath;
        EXPECT_EQ(std::string(installFile.data()), c.expected);
    }
}

TEST(InstallationFilePathTest, RefusesWhatItCannotBuildWhole) {
    // The directory of the longest own path that still fits: 259 bytes of
    // result with its zero in 260.
    const std::string fits = "C:\\" + std::string(244, 'd');  // + "\install.ini" = 259
    struct Case {
        const char* name;
        std::string ownPath;
        bool ok;
    };
    const Case cases[] = {
        {"no separator", "setup.exe", false},
        {"empty", "", false},
        {"longest that fits", fits + "\\setup.exe", true},
        // An own path of 259 bytes in a directory one byte longer would have
        // the result run past the buffer.
        {"one byte too long", fits + "d\\setup.exe", false},
    };
    for (const Case& c : cases) {
        std::array<char, kPathBytes> installFile;
        installFile.fill('x');
        EXPECT_EQ(InstallationFilePath(c.ownPath, '\\', installFile), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(installFile[0], '\0') << c.name;
            EXPECT_EQ(installFile[1], 'x') << c.name << ": wrote into a buffer it refused";
        } else {
            EXPECT_EQ(std::string(installFile.data()).size(), kPathBytes - 1) << c.name;
        }
    }
}

TEST(BuildCommandLineTest, QuotesBothPaths) {
    std::array<char, kCommandLineBytes> line{};
    ASSERT_TRUE(BuildCommandLine("C:\\Program Files\\Sync\\CEAppMgr.exe",
                                 "C:\\My Apps\\install.ini", line));
    EXPECT_EQ(std::string(line.data()),
              "\"C:\\Program Files\\Sync\\CEAppMgr.exe\" \"C:\\My Apps\\install.ini\"");
}

TEST(BuildCommandLineTest, StaysInsideItsBuffer) {
    // Two quotes around each path and the blank between them: five bytes,
    // and the zero after them.
    const std::string manager(259, 'm');
    struct Case {
        const char* name;
        std::string manager;
        std::string installFile;
        bool ok;
    };
    const Case cases[] = {
        {"longest that fits", manager, std::string(255, 'i'), true},
        {"one byte more", manager, std::string(256, 'i'), false},
        {"two paths of full length", manager, std::string(259, 'i'), false},
        {"empty paths", "", "", true},
        // A quote inside a path would end its quoting early and split it.
        {"quote in the manager", "C:\\a\" \"C:\\b", "C:\\install.ini", false},
        {"quote in the installation file", "C:\\m.exe", "C:\\x\"y\\install.ini", false},
    };
    for (const Case& c : cases) {
        std::array<char, kCommandLineBytes + 8> guarded;
        guarded.fill('x');
        const std::span<char> line(guarded.data(), kCommandLineBytes);
        EXPECT_EQ(BuildCommandLine(c.manager, c.installFile, line), c.ok) << c.name;
        EXPECT_EQ(guarded[kCommandLineBytes], 'x') << c.name << ": wrote past the buffer";
        if (c.ok) {
            EXPECT_EQ(std::string(line.data()), "\"" + c.manager + "\" \"" + c.installFile + "\"")
                << c.name;
        } else {
            EXPECT_EQ(line[0], '\0') << c.name;
        }
    }
}

TEST(SplitCommandLineTest, GivesBackTheQuotedPathsWhole) {
    struct Case {
        std::string line;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"\"/opt/sync/app manager\" \"/home/u/my apps/install.ini\"",
         {"/opt/sync/app manager", "/home/u/my apps/install.ini"}},
        {"\"\" \"\"", {"", ""}},
        {"plain  \t words", {"plain", "words"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"open to the end", {"open to the end"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
    }
}

TEST(SplitCommandLineTest, ReversesBuildCommandLine) {
    const std::pair<std::string, std::string> paths[] = {
        {"/opt/sync/manager", "/srv/setup/install.ini"},
        {"/a b/c\td/manager", "/e  f/ install.ini"},
    };
    for (const auto& [manager, installFile] : paths) {
        std::array<char, kCommandLineBytes> line{};
        ASSERT_TRUE(BuildCommandLine(manager, installFile, line));
        EXPECT_EQ(SplitCommandLine(line.data()), (std::vector<std::string>{manager, installFile}));
    }
}

}  // namespace
}  // namespace orvella::setup
