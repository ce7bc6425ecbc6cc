// Runs the Linux build of setup against a stand-in application manager, a
// shell script that records the arguments it was started with, and a
// registry of the test's own configuration directory.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/run_pqa.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"

namespace orvella {
namespace {

using testing::Outcome;
using testing::ReadText;
using testing::RunProgram;
using testing::ScopedVariable;
using testing::TempDir;

constexpr const char* kManagerKeyFile =
    "orvella/registry/HKEY_LOCAL_MACHINE/Software/Microsoft/Windows/CurrentVersion/App "
    "Paths/CEAppMgr.exe";
const std::string kManagerMissing =
    "\tSetup is unable to find ActiveSync, please make sure version 3.0 or above is installed "
    "properly.";
const std::string kFailure = "Error\tUnable to install the application";

// Records the path it was started by and its arguments, each ended by a zero
// byte, in "<itself>.arguments"; the file appears whole.
constexpr const char* kManagerScript =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$0\" \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.arguments\"\n";

std::vector<std::string> Split(const std::string& text, char end) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return parts;
}

class SetupProgramTest : public ::testing::Test {
  protected:
    // A directory of the temporary directory, with the names under it.
    std::string Folder(const std::string& relative) {
        const std::string path = dir_.File(relative);
        std::filesystem::create_directories(path);
        return path;
    }
    // A copy of the built setup in `folder`; its path.
    std::string InstallSetup(const std::string& folder) {
        const std::string path = folder + "/setup";
        std::filesystem::copy_file(ORVELLA_SETUP_PROGRAM, path);
        return path;
    }
    // The stand-in application manager at `path`.
    std::string InstallManager(const std::string& path) {
        std::ofstream(path) << kManagerScript;
        ::chmod(path.c_str(), 0755);
        return path;
    }
    void Register(const std::string& content) {
        const std::filesystem::path key = dir_.File("config") + "/" + kManagerKeyFile;
        std::filesystem::create_directories(key.parent_path());
        std::ofstream(key, std::ios::binary) << content;
    }
    Outcome Run(const std::string& setup, bool recordMessages = true) {
        ScopedVariable messages("ORVELLA_SETUP_MESSAGES",
                                recordMessages ? MessagesFile().c_str() : nullptr);
        return RunProgram(setup.c_str(), dir_, {});
    }
    std::vector<std::string> Messages() { return Split(ReadText(MessagesFile()), '\n'); }
    // The arguments the manager at `manager` recorded, once it did; none
    // after ten seconds.
    std::optional<std::vector<std::string>> WaitForArguments(const std::string& manager) {
        const std::string path = manager + ".arguments";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(path)) {
            if (std::chrono::steady_clock::now() > limit) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Split(ReadText(path), '\0');
    }
    std::string MessagesFile() const { return dir_.File("messages"); }

    TempDir dir_;
    ScopedVariable config_{"XDG_CONFIG_HOME", dir_.File("config").c_str()};
};

TEST_F(SetupProgramTest, StartsTheManagerOnTheInstallationFileBesideIt) {
    const std::string folder = Folder("folder with blanks");
    const std::string setup = InstallSetup(folder);
    const std::string manager = InstallManager(Folder("sync software") + "/app manager");
    // As written by a text editor, and without a line end.
    for (const std::string& value : {manager + "\n", manager}) {
        std::filesystem::remove(manager + ".arguments");
        Register(value);
        const Outcome run = Run(setup);
        EXPECT_EQ(run.status, 1) << run.err;
        const auto arguments = WaitForArguments(manager);
        ASSERT_TRUE(arguments.has_value());
        EXPECT_EQ(*arguments, (std::vector<std::string>{manager, folder + "/install.ini"}));
        EXPECT_TRUE(ReadText(MessagesFile()).empty());
    }
}

TEST_F(SetupProgramTest, ToldWhenItFails) {
    const std::string setup = InstallSetup(Folder("setup"));
    struct Case {
        const char* name;
        std::optional<std::string> value;  // none: no key
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no key", std::nullopt, {kManagerMissing, kFailure}},
        {"a path to a missing file", dir_.File("no such manager"), {kFailure}},
        {"a path to a directory", Folder("a directory"), {kFailure}},
        {"an empty value", "", {kFailure}},
        {"a value too long to read", "/" + std::string(300, 'm'), {kManagerMissing, kFailure}},
        {"a value with a quote", dir_.File("a\"b"), {kFailure}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir_.File("config"));
        std::filesystem::remove(MessagesFile());
        if (c.value) {
            Register(*c.value);
        }
        const Outcome run = Run(setup);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(Messages(), c.messages) << c.name;
    }
}

TEST_F(SetupProgramTest, ShowsItsMessagesOnStandardErrorWithoutTheMessagesFile) {
    const Outcome run = Run(InstallSetup(Folder("setup")), false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "Setup is unable to find ActiveSync, please make sure version 3.0 or above is "
              "installed properly.\nError: Unable to install the application\n");
    EXPECT_FALSE(std::filesystem::exists(MessagesFile()));
}

// Two paths near their limit of 259 bytes each do not fit the command line's
// 520 bytes; the line must be refused, and no process started.
TEST_F(SetupProgramTest, RefusesACommandLineTooLongForItsBuffer) {
    // A manager path of 259 bytes: the temporary directory, a folder of as
    // many letters as it takes, then "/manager".
    const std::string base = dir_.Path();
    const std::string managerFolder =
        Folder("m/" + std::string(259 - base.size() - std::string("/m//manager").size(), 'm'));
    const std::string manager = InstallManager(managerFolder + "/manager");
    ASSERT_EQ(manager.size(), 259u);
    Register(manager);
    struct Case {
        size_t installFileBytes;
        bool started;
    };
    // The quotes and the blank take five bytes: 259 + 255 + 5 = 519 fit with
    // the zero, one byte more does not.
    for (const Case c : {Case{255, true}, Case{256, false}}) {
        const std::string tail = "/install.ini";
        const std::string folder =
            Folder("s" + std::to_string(c.installFileBytes) + "/" +
                   std::string(c.installFileBytes - tail.size() - base.size() - 6, 's'));
        const std::string setup = InstallSetup(folder);
        ASSERT_EQ((folder + tail).size(), c.installFileBytes);
        std::filesystem::remove(MessagesFile());
        std::filesystem::remove(manager + ".arguments");
        const Outcome run = Run(setup);
        if (c.started) {
            EXPECT_EQ(run.status, 1) << run.err;
            const auto arguments = WaitForArguments(manager);
            ASSERT_TRUE(arguments.has_value());
            EXPECT_EQ(*arguments, (std::vector<std::string>{manager, folder + tail}));
            EXPECT_TRUE(Messages().empty());
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(Messages(), std::vector<std::string>{kFailure});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(std::filesystem::exists(manager + ".arguments"));
        }
    }
}

}  // namespace
}  // namespace orvella
