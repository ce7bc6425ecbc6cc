/*
 * Tests the window layer: registering classes, creating windows under them, the WM_CREATE and
 * WM_DESTROY calls made to their procedures, reading a window's fields back, and which thread may
 * change or destroy a window. Most tests build windows through CreateTestWindow around a
 * TestHandler and destroy the root they made before they end. Error checks mostly follow one
 * order: SetLastError(ERROR_SUCCESS), then the call, then GetLastError, so a code left over from
 * an earlier call cannot pass for the expected one. MessageLog collects entries from several
 * windows into one list, whose order the destroy tests compare against Destroyed(...).
 */
#include "platform/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/message_queue.h"
#include "platform/test_window.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

using ::testing::ElementsAre;

// Remembers the messages a window got, as "name:message", on the window's
// own thread.
struct MessageLog {
    // One list shared by every handler made from this log, so it keeps the order in which messages
    // reached different windows, which the destroy tests rely on.
    std::vector<std::string> entries;

    // The lambda captures this, so the log must outlive every window whose handler it makes. The
    // message goes in as its decimal number, and the message is passed on to DefWindowProc so
    // default handling such as storing text still happens.
    TestHandler Recorder(std::string name) {
        return [this, name](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
            entries.push_back(name + ":" + std::to_string(message));
            return DefWindowProc(window, message, wParam, lParam);
        };
    }
};

// The exact entry a Recorder named `name` adds when its window gets WM_DESTROY: the name, a colon,
// and WM_DESTROY's number.
std::string Destroyed(const std::string& name) {
    return name + ":" + std::to_string(WM_DESTROY);
}

TEST(Window, CreateSendsCreateWithItsParameterAndKeepsTheWindowsFields) {
    int parameter = 0;
    std::vector<LPARAM> createParams;
    std::vector<bool> existedDuringCreate;
    const WindowClass windowClass{u"Window.Create",
                                  [](HWND, uint32_t, WPARAM, LPARAM) { return LRESULT{0}; }};
    // Already there when the test is repeated in one process.
    ASSERT_TRUE(RegisterClass(windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);

    TestHandler parentHandler = [&](HWND window, uint32_t message, WPARAM, LPARAM lParam) {
        if (message == WM_CREATE) {
            createParams.push_back(lParam);
            existedDuringCreate.push_back(IsWindow(window));
        }
        return LRESULT{0};
    };
    const HWND parent = CreateTestWindow(parentHandler, nullptr, 0, 0x50, u"Parent");
    ASSERT_NE(parent, nullptr);
    EXPECT_THAT(createParams, ElementsAre(reinterpret_cast<LPARAM>(&parentHandler)));
    EXPECT_THAT(existedDuringCreate, ElementsAre(true));

    // The child's id 42, style 7 and text are read back below unchanged, and the parent's id
    // lookup must find it.
    const HWND child = CreateWindow(u"Window.Create", u"Child", 7, parent, 42, &parameter);
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child, parent);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetParent(parent), nullptr);
    EXPECT_EQ(GetDlgItem(parent, 42), child);
    EXPECT_EQ(GetDlgCtrlID(child), 42u);
    EXPECT_EQ(GetWindowStyle(child), 7u);
    EXPECT_EQ(GetWindowStyle(parent), 0x50u);
    EXPECT_EQ(GetWindowText(child), u"Child");
    EXPECT_EQ(GetWindowText(parent), u"Parent");
    EXPECT_EQ(GetWindowThreadId(child), GetCurrentThreadId());

    // Cleared so that ERROR_CONTROL_ID_NOT_FOUND can only come from GetDlgItem missing id 43.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetDlgItem(parent, 43), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
    EXPECT_TRUE(DestroyWindow(parent));
}

TEST(Window, RegisterClassRefusesATakenNameAndAMissingProcedure) {
    const auto procedure = [](HWND, uint32_t, WPARAM, LPARAM) { return LRESULT{0}; };
    // A name of its own each time the test runs in one process.
    static int runs = 0;
    const WideString name = u"Window.Taken" + Utf8ToWide(std::to_string(++runs));
    ASSERT_TRUE(RegisterClass({name, procedure}));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(RegisterClass({name, procedure}));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // A class with a null procedure is refused and not registered, so CreateWindow later finds no
    // class of that name and reports ERROR_CANNOT_FIND_WND_CLASS.
    EXPECT_FALSE(RegisterClass({u"Window.NoProcedure", nullptr}));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateWindow(u"Window.NoProcedure", u"", 0, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST(Window, CreateFailsForAParentThatCannotTakeChildren) {
    TestHandler plain;
    const HWND dead = CreateTestWindow(plain);
    ASSERT_TRUE(DestroyWindow(dead));

    // The owner thread keeps `foreign` alive until `done` is counted down; windows die with their
    // thread, so if it ended earlier this case would report an invalid handle instead of
    // ERROR_ACCESS_DENIED.
    HWND foreign = nullptr;
    std::latch created(1);
    std::latch done(1);
    std::thread owner([&] {
        TestHandler handler;
        foreign = CreateTestWindow(handler);
        created.count_down();
        done.wait();
    });
    created.wait();

    struct Case {
        const char* what;
        HWND parent;
        uint32_t error;
    };
    const Case cases[] = {
        {"destroyed parent", dead, ERROR_INVALID_WINDOW_HANDLE},
        {"parent never made", std::bit_cast<HWND>(uintptr_t{0x7777}), ERROR_INVALID_WINDOW_HANDLE},
        {"parent of another thread", foreign, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageLog log;
        TestHandler handler = log.Recorder("child");
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateTestWindow(handler, c.parent, 1), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        // An empty log shows the parent is refused before any message, WM_CREATE included, reaches
        // the child's procedure.
        EXPECT_TRUE(log.entries.empty());
    }
    done.count_down();
    owner.join();
}

TEST(Window, AProcedureRefusingCreateLeavesNoWindow) {
    HWND seen = nullptr;
    std::vector<uint32_t> messages;
    // Returning -1 from WM_CREATE makes CreateWindow return null; the handle is kept in `seen` to
    // check afterwards that it no longer names a window.
    TestHandler refuse = [&](HWND window, uint32_t message, WPARAM, LPARAM) {
        messages.push_back(message);
        if (message == WM_CREATE) {
            seen = window;
            return LRESULT{-1};
        }
        return LRESULT{0};
    };
    TestHandler plain;
    const HWND parent = CreateTestWindow(plain);
    EXPECT_EQ(CreateTestWindow(refuse, parent, 5), nullptr);
    // It is destroyed again, so the procedure can release what it made.
    EXPECT_THAT(messages, ElementsAre(WM_CREATE, WM_DESTROY));
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(IsWindow(seen));
    // The refused window is not left as child id 5 under the parent.
    EXPECT_EQ(GetDlgItem(parent, 5), nullptr);
    EXPECT_TRUE(DestroyWindow(parent));
}

TEST(Window, DestroyTellsTheWindowThenItsChildrenAndForgetsThemAll) {
    MessageLog log;
    TestHandler rootHandler = log.Recorder("root");
    TestHandler aHandler = log.Recorder("a");
    TestHandler a1Handler = log.Recorder("a1");
    TestHandler bHandler = log.Recorder("b");
    const HWND root = CreateTestWindow(rootHandler);
    const HWND a = CreateTestWindow(aHandler, root, 1);
    const HWND a1 = CreateTestWindow(a1Handler, a, 11);
    const HWND b = CreateTestWindow(bHandler, root, 2);
    ASSERT_TRUE(root && a && a1 && b);
    // Drops the entries recorded while the four windows were being created, so only the destroy
    // messages are compared.
    log.entries.clear();

    ASSERT_TRUE(DestroyWindow(root));
    // The window itself hears first, then its children depth-first in creation order: root, a, a's
    // child a1, then b.
    EXPECT_THAT(log.entries,
                ElementsAre(Destroyed("root"), Destroyed("a"), Destroyed("a1"), Destroyed("b")));
    for (HWND window : {root, a, a1, b}) {
        EXPECT_FALSE(IsWindow(window));
    }
    SetLastError(ERROR_SUCCESS);
    // a1 was already destroyed with root, so a second destroy fails with
    // ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(DestroyWindow(a1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // Handles are not given out again.
    TestHandler plain;
    const HWND later = CreateTestWindow(plain);
    for (HWND window : {root, a, a1, b}) {
        EXPECT_NE(later, window);
    }
    EXPECT_FALSE(IsWindow(root));
    EXPECT_TRUE(DestroyWindow(later));
}

TEST(Window, DestroyingAChildLeavesItsParentAndSiblings) {
    TestHandler plain;
    const HWND parent = CreateTestWindow(plain);
    const HWND first = CreateTestWindow(plain, parent, 1);
    const HWND second = CreateTestWindow(plain, parent, 2);
    ASSERT_TRUE(DestroyWindow(first));
    EXPECT_TRUE(IsWindow(parent));
    EXPECT_EQ(GetDlgItem(parent, 1), nullptr);
    EXPECT_EQ(GetDlgItem(parent, 2), second);
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(second));
}

TEST(Window, ProceduresMayDestroyAndCreateWhileBeingDestroyed) {
    MessageLog log;
    HWND root = nullptr;
    HWND b = nullptr;
    bool destroyedItselfAgain = false;
    bool createdChild = true;
    TestHandler bHandler = log.Recorder("b");
    TestHandler aHandler = log.Recorder("a");
    TestHandler childOfDying = log.Recorder("late");
    TestHandler rootHandler = [&](HWND window, uint32_t message, WPARAM, LPARAM) {
        if (message == WM_DESTROY) {
            log.entries.push_back(Destroyed("root"));
            // A nested destroy of a window already being destroyed reports success.
            destroyedItselfAgain = DestroyWindow(window);
            // A window being destroyed takes no new children.
            createdChild = CreateTestWindow(childOfDying, window, 9) != nullptr;
            // b hears WM_DESTROY at once, inside the root's handler, so it comes before a in the
            // log, and the later walk over root's children does not tell it again.
            EXPECT_TRUE(DestroyWindow(b));
        }
        return LRESULT{0};
    };
    root = CreateTestWindow(rootHandler);
    const HWND a = CreateTestWindow(aHandler, root, 1);
    b = CreateTestWindow(bHandler, root, 2);
    log.entries.clear();

    ASSERT_TRUE(DestroyWindow(root));
    EXPECT_TRUE(destroyedItselfAgain);
    EXPECT_FALSE(createdChild);
    // b was destroyed by the root's procedure and is not told twice.
    EXPECT_THAT(log.entries, ElementsAre(Destroyed("root"), Destroyed("b"), Destroyed("a")));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
}

TEST(Window, OnlyTheOwningThreadDestroysAWindow) {
    TestHandler plain;
    const HWND window = CreateTestWindow(plain);
    // Starts true and error starts 0, so the test passes only on the values the other thread
    // wrote.
    bool destroyed = true;
    uint32_t error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(window);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(DestroyWindow(window));
}

TEST(Window, CallsOnAWindowThatIsGoneFail) {
    TestHandler plain;
    const HWND destroyed = CreateTestWindow(plain);
    ASSERT_TRUE(DestroyWindow(destroyed));
    // A destroyed handle, null, and a value never given out as a handle; each call below is tried
    // on each of the three.
    const HWND handles[] = {destroyed, nullptr, std::bit_cast<HWND>(uintptr_t{0x12345678})};

    struct Call {
        const char* name;
        std::function<bool(HWND)> fails;
    };
    // Each entry maps a call to its own failure result: false, null, zero, or empty text.
    const Call calls[] = {
        {"IsWindow", [](HWND w) { return !IsWindow(w); }},
        {"DestroyWindow", [](HWND w) { return !DestroyWindow(w); }},
        {"GetParent", [](HWND w) { return GetParent(w) == nullptr; }},
        {"GetDlgItem", [](HWND w) { return GetDlgItem(w, 0) == nullptr; }},
        {"GetDlgCtrlID", [](HWND w) { return GetDlgCtrlID(w) == 0; }},
        {"GetWindowStyle", [](HWND w) { return GetWindowStyle(w) == 0; }},
        {"GetWindowThreadId", [](HWND w) { return GetWindowThreadId(w) == 0; }},
        {"SetWindowText", [](HWND w) { return !SetWindowText(w, u"x"); }},
        {"GetWindowText", [](HWND w) { return GetWindowText(w).empty(); }},
        {"SetWindowLongPtr", [](HWND w) { return SetWindowLongPtr(w, GWLP_USERDATA, 5) == 0; }},
        {"GetWindowLongPtr", [](HWND w) { return GetWindowLongPtr(w, GWLP_USERDATA) == 0; }},
        {"DefWindowProc",
         [](HWND w) {
             return DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")) == 0;
         }},
        {"SendMessage", [](HWND w) { return SendMessage(w, WM_USER, 1, 2) == 0; }},
        {"PostMessageToWindow",
         [](HWND w) { return w == nullptr || !PostMessage(w, WM_USER, 1, 2); }},
        {"DispatchMessage",
         [](HWND w) {
             // For a null window these two lambdas answer true without calling, since a null
             // window names a thread message there.
             return w == nullptr || DispatchMessage(MSG{w, WM_USER, 1, 2}) == 0;
         }},
    };
    for (HWND handle : handles) {
        for (const Call& call : calls) {
            SCOPED_TRACE(std::string(call.name) + " on " +
                         std::to_string(std::bit_cast<uintptr_t>(handle)));
            SetLastError(ERROR_SUCCESS);
            EXPECT_TRUE(call.fails(handle));
            // A null window is a thread message for these two; nothing fails.
            if (handle != nullptr || (std::string(call.name) != "PostMessageToWindow" &&
                                      std::string(call.name) != "DispatchMessage")) {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
            }
        }
    }
}

TEST(Window, SetWindowTextGoesThroughTheProcedure) {
    // The procedure keeps any text but one starting with '!'.
    TestHandler guarded = [](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        // Returning 0 from WM_SETTEXT without calling DefWindowProc leaves the text as it was and
        // makes SetWindowText return false, so the text is stored only by the default handling.
        if (message == WM_SETTEXT && reinterpret_cast<const char16_t*>(lParam)[0] == u'!') {
            return LRESULT{0};
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    const HWND window = CreateTestWindow(guarded, nullptr, 0, 0, u"start");
    EXPECT_TRUE(SetWindowText(window, u"caf\u00e9"));
    EXPECT_EQ(GetWindowText(window), u"caf\u00e9");
    EXPECT_FALSE(SetWindowText(window, u"!no"));
    EXPECT_EQ(GetWindowText(window), u"caf\u00e9");
    // The text travels zero-terminated, and the view given need not be.
    const WideString longer = u"abcdef";
    // The view holds "abc" with no terminator after it; the text must be copied into a
    // zero-terminated buffer, or the procedure would read "abcdef".
    EXPECT_TRUE(SetWindowText(window, WideStringView(longer).substr(0, 3)));
    EXPECT_EQ(GetWindowText(window), u"abc");
    EXPECT_TRUE(SetWindowText(window, u""));
    EXPECT_EQ(GetWindowText(window), u"");
    EXPECT_TRUE(DestroyWindow(window));
}

TEST(Window, SetWindowTextFromAnotherThreadRunsOnTheOwner) {
    const Watchdog watchdog;
    std::atomic<uint32_t> handledOn{0};
    // Records which thread ran WM_SETTEXT; atomic since the setter thread runs alongside.
    TestHandler handler = [&](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_SETTEXT) {
            handledOn = GetCurrentThreadId();
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    const HWND window = CreateTestWindow(handler, nullptr, 0, 0, u"a");
    std::atomic<bool> set{false};
    std::thread setter([&] {
        set = SetWindowText(window, u"from afar");
        PostMessage(window, WM_USER + 1, 0, 0);
    });
    MSG msg;
    // The setter posts WM_USER + 1 only after SetWindowText returned, so once the loop sees it the
    // text change has been handled on this thread.
    while (GetMessage(msg) && msg.message != WM_USER + 1) {
    }
    setter.join();
    EXPECT_TRUE(set);
    EXPECT_EQ(handledOn, GetCurrentThreadId());
    EXPECT_EQ(GetWindowText(window), u"from afar");
    EXPECT_TRUE(DestroyWindow(window));
}

TEST(Window, GetWindowTextReadsWholeTextsWhileTheOwnerChangesThem) {
    TestHandler plain;
    const WideString first(300, u'a');
    const WideString second(5, u'b');
    const HWND window = CreateTestWindow(plain, nullptr, 0, 0, first);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const WideString text = GetWindowText(window);
            // Any text other than the whole 300 'a's or the whole 5 'b's counts as a read made
            // halfway through a change.
            if (text != first && text != second) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Starts with the short text, so the text changes on every pass.
        SetWindowText(window, i % 2 == 0 ? second : first);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST(Window, UserDataGivesBackThePreviousValue) {
    TestHandler plain;
    const HWND window = CreateTestWindow(plain);
    // The test windows keep their handler there; put it back afterwards.
    const intptr_t handler = GetWindowLongPtr(window, GWLP_USERDATA);
    EXPECT_EQ(handler, reinterpret_cast<intptr_t>(&plain));
    // Each set returns the value it replaces: first the handler's address, then the 0 just
    // written.
    EXPECT_EQ(SetWindowLongPtr(window, GWLP_USERDATA, 0), handler);
    EXPECT_EQ(SetWindowLongPtr(window, GWLP_USERDATA, -9), 0);
    EXPECT_EQ(GetWindowLongPtr(window, GWLP_USERDATA), -9);

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetWindowLongPtr(window, -4, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetWindowLongPtr(window, -4), 0);
    EXPECT_EQ(GetWindowLongPtr(window, GWLP_USERDATA), -9);
    SetWindowLongPtr(window, GWLP_USERDATA, handler);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST(Window, WindowsDieWithTheirThread) {
    HWND parent = nullptr;
    HWND child = nullptr;
    uint32_t ownerId = 0;
    std::thread([&] {
        TestHandler plain;
        parent = CreateTestWindow(plain);
        child = CreateTestWindow(plain, parent, 3);
        ownerId = GetCurrentThreadId();
        EXPECT_EQ(GetWindowThreadId(child), ownerId);
    }).join();
    // After the join the creating thread has ended, so its windows are gone and GetWindowThreadId
    // reports 0 for them.
    EXPECT_NE(ownerId, GetCurrentThreadId());
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetWindowThreadId(parent), 0u);
    SetLastError(ERROR_SUCCESS);
    // Posting to a window of an ended thread fails as for any invalid handle.
    EXPECT_FALSE(PostMessage(child, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace
}  // namespace orvella
