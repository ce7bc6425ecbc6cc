/*
 * Checks the debug channel that ReopenDebugOutput points at the file named by ORVELLA_DEBUG. The
 * tests cover narrow and wide printf-style formatting, code-page conversion of narrow text, a
 * 511-character cut per call, and that a decoded page reaches the channel whole. The fixture sets
 * the variable before reopening and clears it after, so each test writes to its own fresh file and
 * later code writes nowhere.
 */
#include "base/debug_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "decode/page_decoder.h"
#include "support/bit_writer.h"

namespace orvella {
namespace {

// Points the channel at a fresh file for one test and silences it after.
class DebugOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps two test processes from sharing one file.
        path_ = std::filesystem::temp_directory_path() /
                ("orvella-debug-" + std::to_string(::getpid()) + ".log");
        // Removing a leftover file means Written sees only this test's output.
        std::filesystem::remove(path_);
        ::setenv("ORVELLA_DEBUG", path_.c_str(), 1);
        // The channel reads the variable on reopen, so setenv has to come first.
        ReopenDebugOutput();
    }
    void TearDown() override {
        ::unsetenv("ORVELLA_DEBUG");
        // Reopening with the variable gone stops writes before the file is removed.
        ReopenDebugOutput();
        std::filesystem::remove(path_);
    }
    std::string Written() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path path_;
};

TEST_F(DebugOutputTest, WritesFormattedLinesAsTheyStand) {
    ASSERT_TRUE(DebugOutputEnabled());
    DebugPrint("plain text\n");
    // %x writes lowercase hex, so 0x2a becomes 2a.
    DebugPrint("CreateFile error code = %x\n", 0x2a);
    DebugPrintWide(u"Dumping %s", u"page");
    // In a wide call %s takes a wide string and %S a narrow one, and %% writes a single percent
    // sign.
    DebugPrintWide(u" %d%% of %S\n", -5, "all");
    // %5d pads 42 to width 5 and %-3x left-aligns a in width 3; the wide é comes out as the bytes
    // the narrow literal holds.
    DebugPrintWide(u"[%5d|%-3x|%lu|%c]\n", 42, 10, 7ul, u'\u00e9');
    EXPECT_EQ(
        Written(),
        "plain text\nCreateFile error code = 2a\nDumping page -5% of all\n[   42|a  |7|\u00e9]\n");
}

TEST_F(DebugOutputTest, NarrowTextIsTheAnsiCodePage) {
    // The narrow bytes E9 and 80 reach the file as é and €.
    DebugPrint("caf\xE9 \x80\n");
    EXPECT_EQ(Written(), "caf\u00e9 \u20ac\n");
}

TEST_F(DebugOutputTest, LongTextsAreCutAt511Characters) {
    const std::string narrow(600, 'n');
    DebugPrint("%s", narrow.c_str());
    const std::u16string wide(600, u'w');
    DebugPrintWide(u"%s", wide.c_str());
    // Each call is cut to 511 characters on its own, and no line break is added.
    EXPECT_EQ(Written(), std::string(511, 'n') + std::string(511, 'w'));
}

TEST_F(DebugOutputTest, TheDecoderSendsEveryFragment) {
    PageDecoder decoder;
    ByteBuffer out;
    const auto page = testing::BitWriter()
                          .Text("a title long enough for runs of letters")
                          .EndElement()
                          .Element(5)
                          .Text("Bold")
                          .EndElement()
                          .EndOfPage();
    decoder.DecodePage(page.Bytes(), out);
    EXPECT_EQ(out.Text(),
              "<HTML><TITLE>a title long enough for runs of letters</TITLE>\n<B>Bold</B></HTML>");
    // The channel holds exactly what the decoder put into out.
    EXPECT_EQ(Written(), out.Text());
}

TEST(DebugOutput, IsSilentWithoutADestination) {
    ::unsetenv("ORVELLA_DEBUG");
    ReopenDebugOutput();
    EXPECT_FALSE(DebugOutputEnabled());
    // Printing with no destination must simply do nothing.
    DebugPrint("nowhere %s\n", "at all");
}

}  // namespace
}  // namespace orvella
