/*
 * Tests BrowserLauncher against a fake opener, a shell script that records its argument count, its
 * arguments and the listing of its /proc descriptor directory in a report file. Each test runs
 * Open, polls until the report appears, parses it and checks what the opener got. The expected
 * results are a file: URL of a private forwarding page instead of the tokened address, no shell
 * interpretation and no inherited descriptors. The tests also check where the page is placed and
 * with which modes, that it is removed when the launcher is destroyed, how the page escapes its
 * address, that DontOpen does nothing, and that a missing opener fails. XDG_RUNTIME_DIR and TMPDIR
 * are set per case through ScopedVariable.
 */
#include "display/browser_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_variable.h"
#include "support/temp_dir.h"

namespace orvella {
namespace {

using namespace std::chrono_literals;
using testing::ScopedVariable;
using testing::TempDir;

// The tests check that neither "token" nor these digits ever reach the opener's arguments.
constexpr char kAddress[] = "http://127.0.0.1:8723/?token=00ff11ee22dd33cc";

// An opener that writes its arguments and its open descriptors to `report`.
std::string WriteFakeOpener(const TempDir& dir, const std::string& report) {
    const std::string path = dir.File("opener");
    // The count comes first so ReadReport knows how many argument lines follow. The report is
    // written to a .part file and then renamed, so WaitForFile never sees it half written.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                        << "echo --; ls /proc/$$/fd; } > " << report << ".part\n"
                        << "mv " << report << ".part " << report << "\n";
    // Without the execute bits the launcher could not run the script.
    chmod(path.c_str(), 0755);
    return path;
}

bool WaitForFile(const std::string& path) {
    // Polls every 10 ms, up to 300 times (about 3 seconds), because the report can appear after
    // Open has returned.
    for (int i = 0; i < 300 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return std::filesystem::exists(path);
}

// What the opener saw: its arguments, then its open descriptors.
struct Report {
    std::vector<std::string> arguments;
    std::vector<std::string> descriptors;
};

Report ReadReport(const std::string& path) {
    std::ifstream in(path);
    Report report;
    std::string line;
    std::getline(in, line);
    const int count = std::stoi(line);
    // The count bounds the argument lines, so the descriptor names after the "--" line are never
    // read as arguments.
    for (int i = 0; i < count && std::getline(in, line); ++i) {
        report.arguments.push_back(line);
    }
    std::getline(in, line);  // "--"
    while (std::getline(in, line)) {
        report.descriptors.push_back(line);
    }
    return report;
}

// The path of a file: URL the launcher made (only '%' escapes to undo).
std::optional<std::string> PathOfFileUrl(const std::string& url) {
    if (!url.starts_with("file:///")) {
        return std::nullopt;
    }
    std::string path;
    for (size_t i = 7; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t ModeOf(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    // Keeps only the permission and special bits, so the result compares directly with 0600 or
    // 0700. lstat does not follow a symbolic link.
    return status.st_mode & 07777;
}

// The opener gets a page's URL, never the address with its token, whether
// the page lies in the session's runtime directory or in a temporary one;
// the page holds the address, only this user reads it, and it is gone with
// the launcher (a directory made for it too).
TEST(BrowserLauncher, TheOpenerGetsAPrivatePageThatSendsTheBrowserOn) {
    const TempDir dir;
    const std::string runtime = dir.File("runtime dir");
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    const std::string temporary = dir.File("tmp");
    std::filesystem::create_directory(temporary);
    const struct {
        const char* name;
        const char* runtimeDir;
        std::string expectedParent;  // empty: a fresh directory under TMPDIR
    } cases[] = {
        {"in the runtime directory", runtime.c_str(), runtime + "/orvella"},
        {"no runtime directory", nullptr, ""},
        {"a runtime directory others may enter", temporary.c_str(), ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", test.runtimeDir);
        const ScopedVariable temporaryVariable("TMPDIR", temporary.c_str());
        ::chmod(temporary.c_str(), 0755);
        const std::string report = dir.File("report");
        // Removing the previous pass's report makes WaitForFile wait for this pass's opener.
        std::filesystem::remove(report);
        std::string page;
        std::string parent;
        {
            // The launcher lives only inside this block, so the checks after the block see what
            // its destruction removed.
            BrowserLauncher launcher(WriteFakeOpener(dir, report));
            ASSERT_TRUE(launcher.Open(kAddress, BrowserChoice::Open));
            ASSERT_TRUE(WaitForFile(report));
            const Report seen = ReadReport(report);
            ASSERT_EQ(seen.arguments.size(), 1u);
            EXPECT_EQ(seen.arguments[0].find("token"), std::string::npos) << seen.arguments[0];
            EXPECT_EQ(seen.arguments[0].find("00ff11ee22dd33cc"), std::string::npos);
            const std::optional<std::string> path = PathOfFileUrl(seen.arguments[0]);
            ASSERT_TRUE(path.has_value()) << seen.arguments[0];
            page = *path;
            EXPECT_EQ(page, launcher.PagePath());
            EXPECT_TRUE(page.ends_with(".html"));
            parent = std::filesystem::path(page).parent_path().string();
            if (test.expectedParent.empty()) {
                EXPECT_TRUE(parent.starts_with(temporary + "/")) << parent;
            } else {
                EXPECT_EQ(parent, test.expectedParent);
            }
            EXPECT_EQ(ModeOf(page), 0600u);
            EXPECT_EQ(ModeOf(parent), 0700u);
            const std::string text = ReadText(page);
            EXPECT_TRUE(text.starts_with("<!DOCTYPE html>")) << text;
            // The page forwards the browser three ways: a meta refresh with no delay, a link, and
            // a script calling location.replace.
            EXPECT_NE(text.find("content=\"0; url=" + std::string(kAddress) + "\""),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("href=\"" + std::string(kAddress) + "\""), std::string::npos);
            EXPECT_NE(text.find("location.replace("), std::string::npos);
            // Opening again reuses the page.
            std::filesystem::remove(report);
            ASSERT_TRUE(launcher.Open(kAddress, BrowserChoice::Open));
            ASSERT_TRUE(WaitForFile(report));
            // The second Open must hand the opener the same page path.
            EXPECT_EQ(PathOfFileUrl(ReadReport(report).arguments.at(0)), page);
        }
        EXPECT_FALSE(std::filesystem::exists(page));
        // A directory under the runtime directory's orvella subdirectory stays, while a fresh
        // directory made under TMPDIR goes with the launcher.
        EXPECT_EQ(std::filesystem::exists(parent), !test.expectedParent.empty());
    }
}

TEST(BrowserLauncher, TheAddressIsEscapedInThePage) {
    const std::string page = ForwardingPage("http://127.0.0.1:1/?a=1&b=\"><script>x</script>'");
    EXPECT_EQ(page.find("<script>x"), std::string::npos) << page;
    // &, double quote, >, < and single quote must come out as &amp;, &quot;, &gt;, &lt; and &#39;.
    EXPECT_NE(page.find("?a=1&amp;b=&quot;&gt;&lt;script&gt;x&lt;/script&gt;&#39;"),
              std::string::npos)
        << page;
}

TEST(BrowserLauncher, TheOpenerGetsNoShellAndNoneOfOurDescriptors) {
    const TempDir dir;
    const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", nullptr);
    const ScopedVariable temporaryVariable("TMPDIR", dir.Path().c_str());
    const std::string report = dir.File("report");
    // A descriptor the opener must not get: the server's sockets are like it.
    const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
    ASSERT_GE(leaked, 3);
    BrowserLauncher launcher(WriteFakeOpener(dir, report));
    const std::string address =
        "http://127.0.0.1:8723/?token=00ff; touch " + dir.File("pwned") + " $(id) 'x\" &";
    ASSERT_TRUE(launcher.Open(address, BrowserChoice::Open));
    ASSERT_TRUE(WaitForFile(report));
    ::close(leaked);

    const Report seen = ReadReport(report);
    ASSERT_EQ(seen.arguments.size(), 1u);
    for (const std::string& descriptor : seen.descriptors) {
        // The entries of /proc/$$/fd are descriptor numbers, so the leaked one shows up as its
        // decimal text.
        EXPECT_NE(descriptor, std::to_string(leaked)) << "the opener got our descriptor";
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("pwned")));
}

TEST(BrowserLauncher, DontOpenStartsAndWritesNothing) {
    const TempDir dir;
    const std::string report = dir.File("report");
    BrowserLauncher launcher(WriteFakeOpener(dir, report));
    EXPECT_TRUE(launcher.Open(kAddress, BrowserChoice::DontOpen));
    // The pause gives an opener that was wrongly started time to write its report before the
    // check.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(report));
    // No page is made when the browser is not opened.
    EXPECT_EQ(launcher.PagePath(), "");
}

TEST(BrowserLauncher, AMissingOpenerIsAFailure) {
    // One case is an absolute path that does not exist, and the other is a bare name that must be
    // looked up on the search path.
    for (const char* opener : {"/nonexistent/orvella-opener", "orvella-opener-not-on-any-path"}) {
        SCOPED_TRACE(opener);
        BrowserLauncher launcher(opener);
        EXPECT_FALSE(launcher.Open(kAddress, BrowserChoice::Open));
    }
}

}  // namespace
}  // namespace orvella
