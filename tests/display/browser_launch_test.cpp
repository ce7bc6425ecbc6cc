#include "display/browser_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace orvella {
namespace {

using namespace std::chrono_literals;

// An opener that writes its arguments and its open descriptors to `report`.
std::string WriteFakeOpener(const testing::TempDir& dir, const std::string& report) {
    const std::string path = dir.File("opener");
    std::ofstream(path) << "#!/bin/sh\n"
                        << "{ echo \"$#\"; printf '%s\\n' \"$1\"; ls /proc/$$/fd; } > " << report
                        << ".part\n"
                        << "mv " << report << ".part " << report << "\n";
    chmod(path.c_str(), 0755);
    return path;
}

bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 300 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return std::filesystem::exists(path);
}

TEST(OpenBrowser, PassesTheAddressAsOneArgumentWithoutAShellOrOurDescriptors) {
    testing::TempDir dir;
    const std::string report = dir.File("report");
    const std::string opener = WriteFakeOpener(dir, report);
    // A descriptor the opener must not get: the server's sockets are like it.
    int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
    ASSERT_GE(leaked, 3);
    const std::string address =
        "http://127.0.0.1:8723/?token=00ff; touch " + dir.File("pwned") + " $(id) 'x\" &";

    ASSERT_TRUE(OpenBrowser(address, BrowserChoice::Open, opener));
    ASSERT_TRUE(WaitForFile(report));
    close(leaked);

    std::ifstream in(report);
    std::string count;
    std::string argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, address);
    std::string descriptor;
    while (std::getline(in, descriptor)) {
        EXPECT_NE(descriptor, std::to_string(leaked)) << "the opener got our descriptor";
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("pwned")));
}

TEST(OpenBrowser, DontOpenStartsNothing) {
    testing::TempDir dir;
    const std::string report = dir.File("report");
    const std::string opener = WriteFakeOpener(dir, report);
    EXPECT_TRUE(OpenBrowser("http://127.0.0.1:1/", BrowserChoice::DontOpen, opener));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(report));
}

TEST(OpenBrowser, MissingOpenerIsAFailure) {
    EXPECT_FALSE(
        OpenBrowser("http://127.0.0.1:1/", BrowserChoice::Open, "/nonexistent/orvella-opener"));
    EXPECT_FALSE(
        OpenBrowser("http://127.0.0.1:1/", BrowserChoice::Open, "orvella-opener-not-on-any-path"));
}

}  // namespace
}  // namespace orvella
