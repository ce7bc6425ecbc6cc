#include "platform/user_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/controls.h"
#include "platform/last_error.h"
#include "platform/test_window.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// A page of the view with a date field and its picker link, as the display
// laid them out: the field at 10..110 across, the link right after it.
struct Page {
    TestHandler handler;
    HWND main = CreateTestWindow(handler, nullptr, 0, WS_VISIBLE);
    HWND view = CreateTestWindow(handler, main, 10, WS_CHILD | WS_VISIBLE);
    HWND field = CreateWindow(WC_EDIT, u"2026-5-9", WS_CHILD | WS_VISIBLE, 10, 50, 100, 20, view, 0,
                              nullptr);

    Page() {
        SetShownBox(main, RECT{0, 26, 240, 294});
        SetShownBox(view, RECT{0, 26, 240, 294});
        SetShownBox(field, RECT{10, 76, 110, 96});
    }
    ~Page() { DestroyWindow(main); }
};

TEST(WindowFromPoint, TwentyPixelsLeftOfATapFindsTheFieldBeforeIt) {
    Page page;
    // The tap on the picture just after the field.
    SetLastTapPoint(POINT{115, 85});
    POINT cursor;
    ASSERT_TRUE(GetCursorPos(cursor));
    EXPECT_EQ(cursor, (POINT{115, 85}));
    cursor.x -= 20;
    EXPECT_EQ(WindowFromPoint(cursor), page.field);

    const struct {
        POINT point;
        HWND window;
    } cases[] = {
        {{10, 76}, page.field},  // the field's first pixel
        {{110, 85}, page.view},  // just right of it
        {{5, 85}, page.view},    // left of it
        {{100, 300}, nullptr},   // below everything shown
        {{-1, 30}, nullptr},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(WindowFromPoint(test.point), test.window) << test.point.x << "," << test.point.y;
    }
}

TEST(WindowFromPoint, PicksTheTopmostSiblingAndTheLatestTopLevelWindowAndSkipsHiddenOnes) {
    Page page;
    // A second field over the first, made later: below it, until restacked.
    const HWND over =
        CreateWindow(WC_EDIT, u"", WS_CHILD | WS_VISIBLE, 10, 50, 100, 20, page.view, 0, nullptr);
    SetShownBox(over, RECT{10, 76, 110, 96});
    EXPECT_EQ(WindowFromPoint(POINT{50, 80}), page.field);
    SetWindowPos(over, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint(POINT{50, 80}), over);
    ShowWindow(over, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{50, 80}), page.field);

    // A dialog over the page takes the points it covers.
    TestHandler handler;
    const HWND dialog = CreateTestWindow(handler, nullptr, 0, WS_VISIBLE);
    SetShownBox(dialog, RECT{20, 60, 220, 200});
    EXPECT_EQ(WindowFromPoint(POINT{50, 80}), dialog);
    EXPECT_EQ(WindowFromPoint(POINT{5, 80}), page.view);
    DestroyWindow(dialog);
    EXPECT_EQ(WindowFromPoint(POINT{50, 80}), page.field);
}

TEST(UserInput, IsRefusedByDisabledWindowsWhenPostedAndWhenTaken) {
    std::vector<uint32_t> got;
    TestHandler handler = [&](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND) {
            got.push_back(LOWORD(wParam));
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    const HWND parent = CreateTestWindow(handler);
    const HWND child = CreateTestWindow(handler, parent, 1);

    ASSERT_TRUE(PostUserInput(child, WM_COMMAND, 1, 0));
    ASSERT_TRUE(PostMessage(child, WM_COMMAND, 2, 0));
    EXPECT_FALSE(EnableWindow(parent, false));
    EXPECT_FALSE(IsWindowEnabled(parent));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PostUserInput(child, WM_COMMAND, 3, 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SendUserInput(child, WM_COMMAND, 4, 0), 0);

    MSG msg;
    while (PeekMessage(msg, PM_REMOVE)) {
        DispatchMessage(msg);
    }
    // The program's own message still arrives; the user's does not.
    EXPECT_EQ(got, std::vector<uint32_t>{2});

    EXPECT_TRUE(EnableWindow(parent, true));
    EXPECT_TRUE(PostUserInput(child, WM_COMMAND, 5, 0));
    while (PeekMessage(msg, PM_REMOVE)) {
        DispatchMessage(msg);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{2, 5}));
    DestroyWindow(parent);
}

TEST(UserInput, KeyStateFollowsTheKeysTheThreadTook) {
    TestHandler handler;
    const HWND window = CreateTestWindow(handler);
    PostUserInput(window, WM_KEYDOWN, VK_CONTROL, 0);
    // Posted, not yet taken.
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(msg, PM_NOREMOVE));
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    // The program's own key messages do not count.
    PostMessage(window, WM_KEYUP, VK_CONTROL, 0);
    ASSERT_TRUE(GetMessage(msg));
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    PostUserInput(window, WM_KEYUP, VK_CONTROL, 0);
    ASSERT_TRUE(GetMessage(msg));
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
    DestroyWindow(window);
}

}  // namespace
}  // namespace orvella
