/*
 * Checks MessageBox, which shows a modal box and returns only once the user has answered it. A
 * helper thread waits until the RecordingDisplaySink reports a visible message box, then posts a
 * command or the Escape key to it while the calling thread is held inside MessageBox. The tests
 * cover the id returned for each answer, what the box shows, and the 0 returned when the box
 * cannot be shown.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/last_error.h"
#include "platform/recording_display_sink.h"
#include "platform/test_window.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

TEST(MessageBox, ReturnsTheAnswerTheUserGave) {
    struct Case {
        const char* name;
        uint32_t type;
        std::function<void(HWND)> answer;
        int result;
    };
    // Posts a click on the button with the given id; the id is captured by value so each case
    // keeps its own.
    const auto command = [](uint32_t id) {
        return [id](HWND box) { PostUserInput(box, WM_COMMAND, id, 0); };
    };
    // Escape picks the box's way out, as the cases below expect: No for Yes and No, OK for OK
    // alone, Cancel when Cancel is there.
    const auto escape = [](HWND box) { PostUserInput(box, WM_KEYDOWN, VK_ESCAPE, 0); };
    const Case cases[] = {
        {"Yes", MB_YESNO | MB_ICONQUESTION, command(IDYES), IDYES},
        {"No", MB_YESNO | MB_ICONQUESTION, command(IDNO), IDNO},
        {"Escape on Yes and No", MB_YESNO, escape, IDNO},
        {"OK", MB_OK | MB_ICONERROR, command(IDOK), IDOK},
        {"Escape on OK", MB_OK, escape, IDOK},
        {"Escape with Cancel", MB_YESNOCANCEL, escape, IDCANCEL},
        // A command that is no answer of the box changes nothing; the
        // answer after it counts.
        {"not an answer, then Yes", MB_YESNO,
         [](HWND box) {
             PostUserInput(box, WM_COMMAND, IDOK, 0);
             PostUserInput(box, WM_COMMAND, IDYES, 0);
         },
         IDYES},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Watchdog watchdog;
        const RecordingDisplaySink sink;
        TestHandler handler;
        const HWND owner = CreateTestWindow(handler);
        // Started before MessageBox, which does not return until an answer arrives; waiting for
        // the visible box keeps the input from being posted too early.
        std::thread user([&] { test.answer(sink.WaitForVisible(ShownKind::MessageBox)); });
        EXPECT_EQ(MessageBox(owner, u"Are you sure?", u"Warning", test.type), test.result);
        user.join();
        // The owner must be enabled again once MessageBox returns.
        EXPECT_TRUE(IsWindowEnabled(owner));
        DestroyWindow(owner);
    }
}

TEST(MessageBox, ShowsItsTextCaptionButtonsAndIcon) {
    const Watchdog watchdog;
    const RecordingDisplaySink sink;
    std::thread user(
        [&] { PostUserInput(sink.WaitForVisible(ShownKind::MessageBox), WM_COMMAND, IDNO, 0); });
    EXPECT_EQ(MessageBox(nullptr, u"Remove it?", u"", MB_YESNO | MB_ICONQUESTION), IDNO);
    user.join();

    const std::optional<ShownWindow> shown = sink.Latest(sink.LastOfKind(ShownKind::MessageBox));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text, u"Error") << "the caption without one of its own";
    const ShownMessageBox* box = shown->As<ShownMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->message, u"Remove it?");
    EXPECT_EQ(box->icon, ShownIcon::Question);
    ASSERT_EQ(box->answers.size(), 2u);
    EXPECT_EQ(box->answers[0].id, IDYES);
    EXPECT_EQ(box->answers[0].label, u"Yes");
    EXPECT_EQ(box->answers[1].id, IDNO);
    EXPECT_EQ(shown->owner, nullptr);
}

TEST(MessageBox, RefusesWhatItCannotShow) {
    // Cleared first so the error checked below comes from this call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MessageBox(nullptr, u"x", u"y", 0x05), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    TestHandler handler;
    const HWND gone = CreateTestWindow(handler);
    DestroyWindow(gone);
    // A destroyed window as owner also yields 0.
    EXPECT_EQ(MessageBox(gone, u"x", u"y", MB_OK), 0);
}

}  // namespace
}  // namespace orvella
