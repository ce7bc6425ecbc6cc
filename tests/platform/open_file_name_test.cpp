/*
 * Drives GetOpenFileName the way the program calls it. The test thread blocks in the call while a
 * user thread waits on the recording display sink for the file chooser, uploads a file through
 * PrivateUploads and sends its path back with WM_FILE_CHOSEN. The tests check that only a finished
 * upload whose path fits the caller's buffer lands in lpstrFile. They also check that Escape or
 * Cancel leave the buffer empty and the owner enabled, and that malformed requests fail with
 * ERROR_INVALID_PARAMETER.
 */
#include "platform/open_file_name.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <thread>

#include "base/file_io.h"
#include "base/text_conversion.h"
#include "platform/dialog.h"
#include "platform/last_error.h"
#include "platform/private_uploads.h"
#include "platform/recording_display_sink.h"
#include "platform/test_window.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// Each filter entry is a description and a pattern, each ended by a NUL. The literal's own
// terminator makes the double NUL that ends the list, which the chooser splits into exactly one
// filter.
constexpr char16_t kPqaFilter[] = u"Web Cliping App(*.pqa)\0*.pqa\0";

// An upload of `bytes` as the display makes it, fitting a buffer of
// `bufferUnits`; its path, or empty when it failed.
WideString Upload(std::string_view name, std::string_view bytes, size_t bufferUnits = 260) {
    UploadFile file;
    WideString path;
    // Any failing step returns an empty path. Begin is given the buffer size, so the path it makes
    // fits that buffer.
    if (!PrivateUploads::ForProcess().Begin(name, bufferUnits, file) ||
        !file.Write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) ||
        !file.Finish(path)) {
        return {};
    }
    return path;
}

LRESULT Choose(HWND chooser, const WideString& path) {
    // The path's characters go by pointer in lParam, so `path` must outlive this synchronous send.
    // The result is 1 when the chooser took the path and 0 when it refused it.
    return SendUserInput(chooser, WM_FILE_CHOSEN, 0, reinterpret_cast<LPARAM>(path.c_str()));
}

// The program's import request: the filter, an empty buffer of `units`.
struct ImportRequest {
    // The buffer starts as `units` NUL units, so Chosen reads empty until the dialog writes a
    // path. nMaxFile comes from the same count, keeping the two in step.
    explicit ImportRequest(HWND owner, uint32_t units = 260) : buffer(units, u'\0') {
        request.hwndOwner = owner;
        request.lpstrFilter = kPqaFilter;
        request.nFilterIndex = 1;
        request.lpstrFile = buffer.data();
        request.nMaxFile = units;
        request.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    }
    WideString Chosen() const { return WideString(buffer.c_str()); }

    WideString buffer;
    OPENFILENAME request;
};

TEST(GetOpenFileName, GivesThePathOfTheUploadedFileAndShowsTheRequest) {
    const Watchdog watchdog;
    const RecordingDisplaySink sink;
    TestHandler handler;
    const HWND owner = CreateTestWindow(handler);
    ImportRequest import(owner);
    WideString uploaded;
    LRESULT taken = 0;
    // GetOpenFileName blocks until the chooser answers, so the user's actions come from another
    // thread. That thread first waits for the chooser to be visible.
    std::thread user([&] {
        const HWND chooser = sink.WaitForVisible(ShownKind::FileChooser);
        uploaded = Upload("/home/jo/City Guide.pqa", "PQA bytes");
        taken = Choose(chooser, uploaded);
    });
    EXPECT_TRUE(GetOpenFileName(&import.request));
    user.join();
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(import.Chosen(), uploaded);
    EXPECT_TRUE(WideToUtf8(uploaded).ends_with("/City Guide.pqa"));
    ByteBuffer bytes;
    ASSERT_EQ(ReadWholeFile(WideToUtf8(import.Chosen()), 1024, bytes), FileReadError::None);
    EXPECT_EQ(bytes.Text(), "PQA bytes");
    EXPECT_TRUE(IsWindowEnabled(owner));

    const std::optional<ShownWindow> shown = sink.Latest(sink.LastOfKind(ShownKind::FileChooser));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text, u"Open") << "the caption without a title of its own";
    EXPECT_EQ(shown->owner, owner);
    const ShownFileChooser* chooser = shown->As<ShownFileChooser>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->filters.size(), 1u);
    EXPECT_EQ(chooser->filters[0].description, u"Web Cliping App(*.pqa)");
    EXPECT_EQ(chooser->filters[0].pattern, u"*.pqa");
    // nFilterIndex is one-based in the request, while the shown chooser's index is zero-based, so
    // 1 becomes 0.
    EXPECT_EQ(chooser->filterIndex, 0u);
    EXPECT_EQ(chooser->textLimit, 260u);
    DestroyWindow(owner);
}

// Only a file uploaded for this process, whose path fits the caller's buffer
// whole, is taken; anything else leaves the dialog open for the next try.
TEST(GetOpenFileName, TakesNoPathButAFinishedUploadThatFits) {
    struct Case {
        const char* name;
        std::function<WideString()> path;
        uint32_t bufferUnits = 260;
    };
    // The last case uploads with a 4096-unit budget so its long name survives whole. It then
    // offers that path to a request of only 80 units, which must refuse it.
    const Case cases[] = {
        {"a file of the user's own", [] { return WideString(u"/etc/passwd"); }},
        {"an empty path", [] { return WideString(); }},
        {"an upload's directory",
         [] {
             const WideString path = Upload("a.pqa", "x");
             return path.substr(0, path.rfind(u'/'));
         }},
        {"a path through an upload", [] { return Upload("b.pqa", "x") + u"/../../../etc/passwd"; }},
        {"an upload too long for the buffer",
         [] { return Upload(std::string(kMaxUploadNameUnits, 'n') + ".pqa", "x", 4096); }, 80},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Watchdog watchdog;
        const RecordingDisplaySink sink;
        ImportRequest import(nullptr, test.bufferUnits);
        LRESULT taken = -1;
        std::thread user([&] {
            const HWND chooser = sink.WaitForVisible(ShownKind::FileChooser);
            // test.path() runs here, after the chooser is shown, so any upload it makes is
            // finished by then. A refused path leaves the dialog open, which is why Cancel is
            // posted afterwards to end the call.
            taken = Choose(chooser, test.path());
            PostUserInput(chooser, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_FALSE(GetOpenFileName(&import.request));
        user.join();
        EXPECT_EQ(taken, 0);
        EXPECT_EQ(import.Chosen(), u"") << "the buffer is left alone";
    }
}

TEST(GetOpenFileName, EscapeAndCancelAnswerNothing) {
    const std::array<std::function<void(HWND)>, 2> cancels = {
        [](HWND chooser) { PostUserInput(chooser, WM_KEYDOWN, VK_ESCAPE, 0); },
        [](HWND chooser) { PostUserInput(chooser, WM_COMMAND, IDCANCEL, 0); },
    };
    for (const auto& cancel : cancels) {
        const Watchdog watchdog;
        const RecordingDisplaySink sink;
        TestHandler handler;
        const HWND owner = CreateTestWindow(handler);
        ImportRequest import(owner);
        std::thread user([&] { cancel(sink.WaitForVisible(ShownKind::FileChooser)); });
        EXPECT_FALSE(GetOpenFileName(&import.request));
        user.join();
        EXPECT_EQ(import.Chosen(), u"");
        // The owner must be enabled once the chooser closes, whichever way it was cancelled.
        EXPECT_TRUE(IsWindowEnabled(owner));
        DestroyWindow(owner);
    }
}

TEST(GetOpenFileName, RefusesARequestItCannotAnswer) {
    TestHandler handler;
    const HWND gone = CreateTestWindow(handler);
    DestroyWindow(gone);
    ImportRequest noBuffer(nullptr);
    noBuffer.request.lpstrFile = nullptr;
    ImportRequest emptyBuffer(nullptr);
    emptyBuffer.request.nMaxFile = 0;
    ImportRequest wrongSize(nullptr);
    wrongSize.request.lStructSize = 4;
    ImportRequest goneOwner(gone);
    // The cases are a null request, a null or zero-sized buffer, a wrong lStructSize and a
    // destroyed owner. No user thread runs, so each call must return on its own. Clearing the last
    // error first shows the error seen comes from this call.
    for (OPENFILENAME* request : {static_cast<OPENFILENAME*>(nullptr), &noBuffer.request,
                                  &emptyBuffer.request, &wrongSize.request, &goneOwner.request}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(GetOpenFileName(request));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

}  // namespace
}  // namespace orvella
