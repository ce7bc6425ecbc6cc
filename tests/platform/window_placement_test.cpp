#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/recording_display_sink.h"
#include "platform/test_window.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

using ::testing::ElementsAre;

TEST(WindowPlacement, DefaultsMovesAndSizes) {
    std::vector<std::string> sizes;
    TestHandler handler = [&](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_SIZE) {
            sizes.push_back(std::to_string(LOWORD(static_cast<uintptr_t>(lParam))) + "x" +
                            std::to_string(HIWORD(static_cast<uintptr_t>(lParam))));
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    const HWND main = CreateTestWindow(handler, nullptr, 0, WS_VISIBLE);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(main, rect));
    EXPECT_EQ(rect, (RECT{0, kTaskBarHeight, kScreenWidth, kScreenHeight}));

    // The program makes room for the menu bar: same place, 26 pixels less.
    ASSERT_TRUE(MoveWindow(main, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top - 26, false));
    ASSERT_TRUE(GetClientRect(main, rect));
    EXPECT_EQ(rect, (RECT{0, 0, 240, 268}));
    // Moving without a change of size sends no WM_SIZE.
    ASSERT_TRUE(SetWindowPos(main, HWND_TOP, 5, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_THAT(sizes, ElementsAre("240x268"));

    const HWND child =
        CreateWindow(kTestWindowClass, u"", WS_CHILD, 10, 20, 30, 40, main, 1, &handler);
    ASSERT_TRUE(GetWindowRect(child, rect));
    EXPECT_EQ(rect, (RECT{15, 50, 45, 90}));
    EXPECT_FALSE(SetWindowPos(child, std::bit_cast<HWND>(uintptr_t{0x40}), 0, 0, 0, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DestroyWindow(main);
}

TEST(WindowPlacement, ChangesAreMadeOnlyByTheOwnersThread) {
    TestHandler handler;
    const HWND window = CreateTestWindow(handler);
    std::thread([&] {
        EXPECT_FALSE(ShowWindow(window, SW_SHOW));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_FALSE(MoveWindow(window, 0, 0, 1, 1, true));
        // Asked for from here, carried out by the owner when it next takes
        // its messages.
        EXPECT_TRUE(SetForegroundWindow(window));
        EXPECT_NE(GetForegroundWindow(), window);
    }).join();
    EXPECT_FALSE(IsWindowVisible(window));
    MSG msg;
    while (PeekMessage(msg, PM_REMOVE)) {
        DispatchMessage(msg);
    }
    EXPECT_EQ(GetForegroundWindow(), window);
    DestroyWindow(window);
}

TEST(WindowPlacement, ForegroundTakesTheHandleWithItsLowestBitSet) {
    const RecordingDisplaySink sink;
    TestHandler handler;
    // Several windows in a row, so that handles of every low bit pattern
    // would have come up if handles could be odd.
    std::vector<HWND> windows;
    for (int index = 0; index < 4; ++index) {
        windows.push_back(CreateTestWindow(handler, nullptr, 0, WS_VISIBLE));
    }
    const HWND child = CreateTestWindow(handler, windows[1], 5);
    for (const HWND window : windows) {
        ASSERT_EQ(std::bit_cast<uintptr_t>(window) & 1, 0u);
        ASSERT_TRUE(SetForegroundWindow(std::bit_cast<HWND>(std::bit_cast<uintptr_t>(window) | 1)));
        EXPECT_EQ(GetForegroundWindow(), window);
        EXPECT_TRUE(sink.LatestAs<ShownMainWindow>(window)->foreground);
    }
    EXPECT_FALSE(sink.LatestAs<ShownMainWindow>(windows[0])->foreground);
    // A child brings its top-level window forward.
    ASSERT_TRUE(SetForegroundWindow(child));
    EXPECT_EQ(GetForegroundWindow(), windows[1]);
    for (const HWND window : windows) {
        DestroyWindow(window);
    }
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST(WindowPlacement, TheDisplaySeesEnablingShowingClosingAndTheEndOfAThread) {
    const RecordingDisplaySink sink;
    TestHandler handler;
    const HWND main = CreateTestWindow(handler, nullptr, 0, 0, u"Tessaly");
    ASSERT_TRUE(sink.Latest(main).has_value());
    ASSERT_TRUE(sink.LatestAs<ShownMainWindow>(main).has_value());
    EXPECT_TRUE(sink.LatestAs<ShownMainWindow>(main)->okButton);
    EXPECT_FALSE(sink.Latest(main)->visible);

    ShowWindow(main, SW_SHOW);
    EXPECT_TRUE(sink.Latest(main)->visible);
    EnableWindow(main, false);
    EXPECT_FALSE(sink.Latest(main)->enabled);
    SetWindowText(main, u"Help");
    EXPECT_EQ(sink.Latest(main)->text, u"Help");
    // A child of the program's own class is not shown; it is forgotten with
    // its parent all the same.
    const HWND child = CreateTestWindow(handler, main, 3);
    EXPECT_FALSE(sink.Latest(child).has_value());

    // WM_CLOSE's default destroys the window.
    SendMessage(main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_THAT(sink.Forgotten(), ElementsAre(main, child));

    HWND ofThread = nullptr;
    std::thread([&] { ofThread = CreateTestWindow(handler); }).join();
    EXPECT_THAT(sink.Forgotten(), ElementsAre(main, child, ofThread));
}

}  // namespace
}  // namespace orvella
