#include "shell/program_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvella {
namespace {

TEST(ProgramOptions, AcceptedCommandLines) {
    const struct {
        const char* name;
        std::vector<const char*> args;
        bool help = false;
        std::optional<std::string> store = std::nullopt;
        uint16_t port = kDefaultDisplayPort;
        int portAttempts = kDefaultDisplayPortAttempts;
        bool noBrowser = false;
        std::optional<std::string> file = std::nullopt;
    } cases[] = {
        {.name = "nothing", .args = {}},
        {.name = "a store", .args = {"--store", "/data/PqaStore"}, .store = "/data/PqaStore"},
        {.name = "a port", .args = {"--port", "9000"}, .port = 9000, .portAttempts = 1},
        {.name = "any port", .args = {"--port", "0"}, .port = 0, .portAttempts = 1},
        {.name = "the last port", .args = {"--port", "65535"}, .port = 65535, .portAttempts = 1},
        {.name = "the last of two ports",
         .args = {"--port", "1", "--port", "2"},
         .port = 2,
         .portAttempts = 1},
        {.name = "no browser", .args = {"--no-browser"}, .noBrowser = true},
        {.name = "help", .args = {"--help"}, .help = true},
        {.name = "short help", .args = {"-h"}, .help = true},
        {.name = "help among others",
         .args = {"--no-browser", "--help", "a.pqa"},
         .help = true,
         .noBrowser = true,
         .file = "a.pqa"},
        {.name = "a file", .args = {"apps/Guide.pqa"}, .file = "apps/Guide.pqa"},
        {.name = "a file before the options",
         .args = {"Guide.pqa", "--no-browser"},
         .noBrowser = true,
         .file = "Guide.pqa"},
        {.name = "a lone dash is a file", .args = {"-"}, .file = "-"},
        {.name = "a file named like an option after --",
         .args = {"--no-browser", "--", "--store"},
         .noBrowser = true,
         .file = "--store"},
        {.name = "a store named like an option", .args = {"--store", "--port"}, .store = "--port"},
        {.name = "everything",
         .args = {"--store", "s", "--port", "8800", "--no-browser", "x.pqa"},
         .store = "s",
         .port = 8800,
         .portAttempts = 1,
         .noBrowser = true,
         .file = "x.pqa"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ProgramOptions options;
        std::string error;
        ASSERT_TRUE(ParseProgramOptions(test.args, options, error)) << error;
        EXPECT_EQ(options.help, test.help);
        EXPECT_EQ(options.store, test.store);
        EXPECT_EQ(options.display.port, test.port);
        EXPECT_EQ(options.display.portAttempts, test.portAttempts);
        EXPECT_EQ(options.noBrowser, test.noBrowser);
        EXPECT_EQ(options.file, test.file);
        EXPECT_EQ(error, "");
    }
}

TEST(ProgramOptions, RefusedCommandLinesGiveTheUsageAndLeaveTheOptions) {
    const struct {
        const char* name;
        std::vector<const char*> args;
    } cases[] = {
        {"an unknown option", {"--colour"}},
        {"an unknown short option", {"-x"}},
        {"an option with its value joined", {"--store=/data"}},
        {"a store without its name", {"--store"}},
        {"a store with an empty name", {"--store", ""}},
        {"a port without its number", {"--port"}},
        {"a port that is no number", {"--port", "http"}},
        {"an empty port", {"--port", ""}},
        {"a negative port", {"--port", "-1"}},
        {"a port too large", {"--port", "65536"}},
        {"a port with a space", {"--port", " 80"}},
        {"a port with something after it", {"--port", "80x"}},
        {"two files", {"a.pqa", "b.pqa"}},
        {"two files after --", {"--", "a.pqa", "b.pqa"}},
        {"help with an unknown option", {"--help", "--colour"}},
        {"a wrong option after good ones", {"--store", "s", "--no-browser", "--nobrowser"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ProgramOptions options;
        options.store = "kept";
        std::string error;
        EXPECT_FALSE(ParseProgramOptions(test.args, options, error));
        EXPECT_EQ(error, kProgramUsage);
        EXPECT_EQ(options.store, "kept");
        EXPECT_FALSE(options.noBrowser);
        EXPECT_FALSE(options.file);
        EXPECT_EQ(options.display.port, kDefaultDisplayPort);
    }
}

TEST(ProgramOptions, TheHelpStartsWithTheUsageAndNamesTheDefaults) {
    const std::string help = ProgramHelp();
    EXPECT_TRUE(help.starts_with(std::string(kProgramUsage) + "\n")) << help;
    EXPECT_NE(help.find("(default: $ORVELLA_STORE when set, else\n"
                        "                PqaStore beside the program)"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("default:\n                8723, or the next free one of the 7 after it)"),
              std::string::npos)
        << help;
    EXPECT_TRUE(help.ends_with("Ctrl+C ends the program as its OK button does.\n")) << help;
}

}  // namespace
}  // namespace orvella
