/*
 * Checks the per-thread message queue: posting, getting, peeking and waiting, WM_QUIT, sends
 * within and across threads, ReplyMessage, and what a waiting sender gets when its target or the
 * target's thread goes away. Answerer is the usual target, a window that computes an answer and
 * counts any call made off its owning thread, which the tests expect never to happen. A
 * cross-thread send waits until the owning thread takes messages through GetMessage, PeekMessage,
 * WaitMessage or its own SendMessage, so kPumps runs one check through each of those.
 */
#include "platform/message_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/test_window.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Both lie above WM_USER so they cannot be confused with messages a window gets on its own; kAsk
// asks for an answer and kDone ends a loop.
constexpr uint32_t kAsk = WM_USER + 10;
constexpr uint32_t kDone = WM_USER + 11;

// Takes every posted message of the calling thread without waiting.
std::vector<MSG> DrainPosted() {
    std::vector<MSG> taken;
    MSG msg;
    // PM_REMOVE takes each message out, so a later drain or GetMessage sees only what was posted
    // afterwards.
    while (PeekMessage(msg, PM_REMOVE)) {
        taken.push_back(msg);
    }
    return taken;
}

// A window of the calling thread that answers kAsk with wParam * 3 + lParam
// and counts, on which threads, how often it was asked.
struct Answerer {
    std::atomic<int> asked{0};
    std::atomic<int> askedOnOtherThread{0};
    // Taken when the Answerer is built, so the constructing thread is the one treated as owner.
    uint32_t owner = GetCurrentThreadId();
    // Declared before window so it exists when CreateTestWindow receives it, since members are
    // initialized in declaration order. Example: kAsk with wParam 4 and lParam 1 answers 4 * 3 + 1
    // = 13.
    TestHandler handler = [this](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message != kAsk) {
            return DefWindowProc(window, message, wParam, lParam);
        }
        ++asked;
        if (GetCurrentThreadId() != owner) {
            ++askedOnOtherThread;
        }
        return static_cast<LRESULT>(wParam * 3) + lParam;
    };
    HWND window = CreateTestWindow(handler);

    ~Answerer() { DestroyWindow(window); }
};

TEST(MessageQueue, ThreadIdsAreNonZeroStableAndDistinct) {
    const uint32_t mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    // Seeded with this thread's id; an insert fails for any id seen before, and since each helper
    // is joined before the next starts, ids must stay distinct even across threads that have
    // ended.
    std::set<uint32_t> ids{mine};
    for (int i = 0; i < 4; ++i) {
        uint32_t id = 0;
        std::thread([&] { id = GetCurrentThreadId(); }).join();
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " given twice";
    }
}

TEST(MessageQueue, SendingToAWindowOfTheSameThreadCallsItAtOnce) {
    Answerer answerer;
    // Posted first, to show that a same-thread send bypasses the queue instead of waiting behind
    // it.
    ASSERT_TRUE(PostMessage(answerer.window, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(answerer.window, kAsk, 4, 1), 13);
    EXPECT_EQ(answerer.asked, 1);
    // The posted message is still waiting, untouched.
    const std::vector<MSG> posted = DrainPosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_USER);
}

TEST(MessageQueue, PostedMessagesArriveInOrderAndDispatchToTheirWindow) {
    const Watchdog watchdog;
    Answerer answerer;
    std::thread poster([&] {
        // 200 posts from one thread, then kDone, the only thing that ends the loop below.
        for (WPARAM i = 0; i < 200; ++i) {
            PostMessage(answerer.window, kAsk, i, 1);
        }
        PostMessage(answerer.window, kDone, 0, 0);
    });
    std::vector<WPARAM> order;
    MSG msg;
    while (GetMessage(msg) && msg.message != kDone) {
        // kAsk is no key message, so TranslateMessage has nothing to translate.
        EXPECT_FALSE(TranslateMessage(msg));
        EXPECT_EQ(msg.hwnd, answerer.window);
        // Dispatch returns the procedure's own result, wParam * 3 + 1.
        EXPECT_EQ(DispatchMessage(msg), static_cast<LRESULT>(msg.wParam * 3 + 1));
        order.push_back(msg.wParam);
    }
    poster.join();
    ASSERT_EQ(order.size(), 200u);
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(answerer.asked, 200);
    EXPECT_EQ(answerer.askedOnOtherThread, 0);
}

TEST(MessageQueue, ThreadMessagesGoToThePostingThread) {
    // A null window posts to the calling thread itself.
    ASSERT_TRUE(PostMessage(nullptr, WM_USER, 1, 2));
    ASSERT_TRUE(PostMessage(nullptr, WM_USER + 1, 3, 4));
    const std::vector<MSG> taken = DrainPosted();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].hwnd, nullptr);
    EXPECT_EQ(taken[0].message, WM_USER);
    EXPECT_EQ(taken[0].wParam, 1u);
    EXPECT_EQ(taken[0].lParam, 2);
    EXPECT_EQ(taken[1].message, WM_USER + 1);
    // With no window there is no procedure to run, and DispatchMessage returns 0.
    EXPECT_EQ(DispatchMessage(taken[0]), 0);
}

TEST(MessageQueue, QuitComesOnceEarlierMessagesAreTakenWithTheExitCode) {
    for (const int exitCode : {0, 7, -3}) {
        SCOPED_TRACE(exitCode);
        // Each round takes message 3 at its end, so the next exit code starts with an empty queue.
        PostMessage(nullptr, WM_USER, 1, 0);
        PostMessage(nullptr, WM_USER, 2, 0);
        PostQuitMessage(exitCode);
        PostMessage(nullptr, WM_USER, 3, 0);
        MSG msg;
        ASSERT_TRUE(GetMessage(msg));
        EXPECT_EQ(msg.wParam, 1u);
        ASSERT_TRUE(GetMessage(msg));
        EXPECT_EQ(msg.wParam, 2u);
        EXPECT_FALSE(GetMessage(msg));
        EXPECT_EQ(msg.message, WM_QUIT);
        // The exit code travels in wParam; casting back to int recovers -3 as well.
        EXPECT_EQ(static_cast<int>(msg.wParam), exitCode);
        // What was posted after the quit is not lost.
        ASSERT_TRUE(GetMessage(msg));
        EXPECT_EQ(msg.wParam, 3u);
    }
}

TEST(MessageQueue, PeekMessageTakesAMessageOnlyWhenAskedTo) {
    MSG msg;
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE));
    PostMessage(nullptr, WM_USER, 1, 0);
    PostMessage(nullptr, WM_USER, 2, 0);
    for (int i = 0; i < 2; ++i) {
        // Peeking twice without removal returns the same first message, showing it stays queued.
        ASSERT_TRUE(PeekMessage(msg, PM_NOREMOVE));
        EXPECT_EQ(msg.wParam, 1u);
    }
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_FALSE(PeekMessage(msg, PM_NOREMOVE));
}

TEST(MessageQueue, WaitMessageReturnsForPostedMessagesOrWhenTimeIsUp) {
    const Watchdog watchdog;
    // With an empty queue each timeout, zero and negative included, returns false.
    EXPECT_FALSE(WaitMessage(0ms));
    EXPECT_FALSE(WaitMessage(5ms));
    EXPECT_FALSE(WaitMessage(-5ms));
    PostMessage(nullptr, WM_USER, 0, 0);
    // The largest timeout returns at once here, since a message is already queued.
    EXPECT_TRUE(WaitMessage(std::chrono::milliseconds::max()));
    // Waiting takes nothing.
    EXPECT_EQ(DrainPosted().size(), 1u);

    Answerer answerer;
    // The post may land before or during the wait; either way WaitMessage must return true.
    std::thread poster([&] { PostMessage(answerer.window, WM_USER, 0, 0); });
    EXPECT_TRUE(WaitMessage(std::chrono::milliseconds::max()));
    poster.join();
    EXPECT_EQ(DrainPosted().size(), 1u);
}

// Each way for the owning thread to handle messages sent to it. `pump`
// returns whether it gave a posted message; `answered` turns true once the
// message sent to the owner is answered.
struct PumpCase {
    const char* name;
    std::function<bool(std::atomic<bool>& answered)> pump;
    bool givesPosted;
};

const PumpCase kPumps[] = {
    {"GetMessage",
     [](std::atomic<bool>&) {
         // GetMessage waits for a posted message; one is posted before it.
         PostMessage(nullptr, WM_USER, 0, 0);
         MSG msg;
         return GetMessage(msg);
     },
     true},
    {"PeekMessage PM_REMOVE",
     [](std::atomic<bool>&) {
         MSG msg;
         // Nothing is posted, so this returns false, yet it must answer the waiting send on the
         // way.
         return PeekMessage(msg, PM_REMOVE);
     },
     false},
    {"PeekMessage PM_NOREMOVE",
     [](std::atomic<bool>&) {
         MSG msg;
         return PeekMessage(msg, PM_NOREMOVE);
     },
     false},
    {"WaitMessage", [](std::atomic<bool>&) { return WaitMessage(0ms); }, false},
    {"waiting in SendMessage",
     [](std::atomic<bool>& answered) {
         // The other thread answers only after the owner answered the
         // message sent to it, which it must do while it waits.
         HWND elsewhere = nullptr;
         std::latch created(1);
         std::thread other([&] {
             TestHandler holdBack = [&](HWND window, uint32_t message, WPARAM wParam,
                                        LPARAM lParam) {
                 if (message == WM_USER) {
                     // The owner stays blocked in its SendMessage until `answered` is true, so
                     // unless it answers the queued send while it waits, neither thread goes on.
                     answered.wait(false);
                 }
                 return DefWindowProc(window, message, wParam, lParam);
             };
             elsewhere = CreateTestWindow(holdBack);
             created.count_down();
             MSG msg;
             // Answers the owner's send and ends when WM_QUIT arrives.
             while (GetMessage(msg)) {
             }
         });
         created.wait();
         SendMessage(elsewhere, WM_USER, 0, 0);
         // WM_QUIT ends the other thread's GetMessage loop so it can be joined.
         PostMessage(elsewhere, WM_QUIT, 0, 0);
         other.join();
         return false;
     },
     false},
};

TEST(MessageQueue, ACrossThreadSendIsAnsweredOnlyWhenTheOwnerHandlesSentMessages) {
    const Watchdog watchdog;
    for (const PumpCase& c : kPumps) {
        SCOPED_TRACE(c.name);
        Answerer answerer;
        std::atomic<bool> answered{false};
        LRESULT result = 0;
        TestHandler senderHandler;
        HWND senderWindow = nullptr;
        std::latch senderReady(1);
        std::thread sender([&] {
            senderWindow = CreateTestWindow(senderHandler);
            senderReady.count_down();
            result = SendMessage(answerer.window, kAsk, 5, 2);
            answered = true;
            answered.notify_all();
        });
        senderReady.wait();
        // Returns once the sender's thread is handling sent messages, which it does while blocked
        // in its own SendMessage, so the send to the answerer is queued before the checks below.
        WaitUntilHandlingSentMessages(senderWindow);
        // Queued, but nothing answers it while the owner does other things.
        EXPECT_EQ(answerer.asked, 0);
        EXPECT_FALSE(answered);
        // A send from the owner's own thread is called at once, 1 * 3 + 0 = 3, and does not answer
        // the queued cross-thread send.
        EXPECT_EQ(SendMessage(answerer.window, kAsk, 1, 0), 3);
        EXPECT_EQ(answerer.asked, 1);
        EXPECT_FALSE(answered);

        // Only now may the queued send be answered, on this thread: 5 * 3 + 2 = 17.
        EXPECT_EQ(c.pump(answered), c.givesPosted);
        sender.join();
        EXPECT_EQ(result, 17);
        EXPECT_EQ(answerer.asked, 2);
        EXPECT_EQ(answerer.askedOnOtherThread, 0);
        // Clears anything a pump left queued so the next case starts empty.
        DrainPosted();
    }
}

// A procedure that replies early goes on while its sender has its answer: a
// notification answered with a modal dialog must not hold up the thread that
// sent the user's action.
TEST(MessageQueue, ReplyMessageLetsTheSenderGoOnWhileTheProcedureRuns) {
    const Watchdog watchdog;
    std::atomic<bool> senderHasAnswer{false};
    // Starts true so the check below shows the second ReplyMessage really returned false.
    bool repliedAgain = true;
    bool sawAnswerInside = false;
    TestHandler handler = [&](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message != kAsk) {
            return DefWindowProc(window, message, wParam, lParam);
        }
        // Fails on the window's own thread, where the procedure is called directly; 3 marks that
        // path.
        if (!ReplyMessage(7)) {
            return LRESULT{3};
        }
        // A second reply to the same send returns false; 8 never reaches the sender.
        repliedAgain = ReplyMessage(8);
        // The sender sets this only after its SendMessage returned, which the earlier reply
        // allowed; without that reply both threads would wait forever.
        senderHasAnswer.wait(false);
        sawAnswerInside = true;
        // Ignored, since the sender already has 7.
        return LRESULT{9};
    };
    const HWND window = CreateTestWindow(handler);
    // On the window's own thread there is no sender to answer.
    EXPECT_EQ(SendMessage(window, kAsk, 0, 0), 3);

    LRESULT result = 0;
    std::thread sender([&] {
        result = SendMessage(window, kAsk, 0, 0);
        senderHasAnswer = true;
        senderHasAnswer.notify_all();
    });
    // WaitMessage lets this thread handle the incoming send; the procedure, including its wait,
    // runs inside one of these calls.
    while (!senderHasAnswer) {
        WaitMessage(10ms);
    }
    sender.join();
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(repliedAgain);
    EXPECT_TRUE(sawAnswerInside);
    EXPECT_FALSE(ReplyMessage(1)) << "no message is being handled";
    DestroyWindow(window);
}

TEST(MessageQueue, TwoThreadsSendingToEachOtherBothFinish) {
    const Watchdog watchdog;
    constexpr int kRounds = 300;
    struct Side {
        HWND window = nullptr;
        std::atomic<int> handled{0};
        int wrongAnswers = 0;
    };
    Side sides[2];
    std::latch created(2);
    auto run = [&](int me) {
        Side& self = sides[me];
        Side& peer = sides[1 - me];
        // Set by this thread's handler when the peer's kDone is dispatched.
        bool peerDone = false;
        TestHandler handler = [&](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
            if (message == kAsk) {
                ++self.handled;
                // Every tenth question is passed back to the asker first,
                // who is waiting for this very answer.
                if (wParam % 10 == 0) {
                    // The asker is blocked in its own send and must answer this nested one while
                    // it waits. Example: question 10 sends 11 back, gets 22 and answers 23.
                    return SendMessage(peer.window, kAsk, wParam + 1, 0) + 1;
                }
                return static_cast<LRESULT>(wParam * 2);
            }
            if (message == kDone) {
                peerDone = true;
            }
            return DefWindowProc(window, message, wParam, lParam);
        };
        self.window = CreateTestWindow(handler);
        created.count_down();
        created.wait();
        for (int i = 0; i < kRounds; ++i) {
            const WPARAM question = static_cast<WPARAM>(i);
            // Matches the handler: question 20 expects (20 + 1) * 2 + 1 = 43, question 7 expects
            // 14.
            const LRESULT expected = question % 10 == 0 ? static_cast<LRESULT>(question + 1) * 2 + 1
                                                        : static_cast<LRESULT>(question * 2);
            if (SendMessage(peer.window, kAsk, question, 0) != expected) {
                ++self.wrongAnswers;
            }
        }
        // Keep answering until the peer has asked everything too.
        PostMessage(peer.window, kDone, 0, 0);
        MSG msg;
        // The peer posts kDone only after its last send returned, so until it arrives this loop
        // keeps answering the peer's sends.
        while (!peerDone && GetMessage(msg)) {
            DispatchMessage(msg);
        }
        DestroyWindow(self.window);
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    for (const Side& side : sides) {
        EXPECT_EQ(side.wrongAnswers, 0);
        // Its own rounds' nested questions (every tenth) plus the peer's.
        EXPECT_EQ(side.handled, kRounds + kRounds / 10);
    }
}

TEST(MessageQueue, ASenderGetsZeroAtOnceWhenTheTargetThreadEnds) {
    const Watchdog watchdog;
    HWND target = nullptr;
    std::atomic<int> handled{0};
    std::latch created(1);
    std::latch mayEnd(1);
    std::thread owner([&] {
        TestHandler counting = [&](HWND, uint32_t message, WPARAM, LPARAM) {
            if (message == kAsk) {
                ++handled;
            }
            return LRESULT{5};
        };
        target = CreateTestWindow(counting);
        created.count_down();
        // Ends without ever handling a sent message.
        mayEnd.wait();
    });
    created.wait();

    LRESULT result = -1;
    TestHandler senderHandler;
    HWND senderWindow = nullptr;
    std::latch senderReady(1);
    std::thread sender([&] {
        senderWindow = CreateTestWindow(senderHandler);
        senderReady.count_down();
        // Waits for an answer from a thread that never takes messages.
        result = SendMessage(target, kAsk, 1, 1);
    });
    senderReady.wait();
    WaitUntilHandlingSentMessages(senderWindow);
    // Released only after the send is queued, so the thread ends with a send still waiting.
    mayEnd.count_down();
    owner.join();
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(handled, 0);
    // The window went away with its thread.
    EXPECT_FALSE(IsWindow(target));
    // Later sends find no window.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SendMessage(target, kAsk, 1, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(MessageQueue, ASenderGetsZeroAtOnceWhenTheWindowIsDestroyedFirst) {
    const Watchdog watchdog;
    std::vector<uint32_t> messages;
    TestHandler recording = [&](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        messages.push_back(message);
        return DefWindowProc(window, message, wParam, lParam);
    };
    const HWND target = CreateTestWindow(recording, nullptr, 0, 0, u"kept");
    TestHandler plain;
    const HWND other = CreateTestWindow(plain);
    // One post to each window, to show that destroying one drops only its own posts.
    ASSERT_TRUE(PostMessage(target, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessage(other, WM_USER, 2, 0));

    bool textSet = true;
    TestHandler senderHandler;
    HWND senderWindow = nullptr;
    std::latch senderReady(1);
    std::thread sender([&] {
        senderWindow = CreateTestWindow(senderHandler);
        senderReady.count_down();
        // Sends across threads and waits; it returns false because the target is destroyed before
        // this thread handles the send.
        textSet = SetWindowText(target, u"never");
    });
    senderReady.wait();
    WaitUntilHandlingSentMessages(senderWindow);
    ASSERT_TRUE(DestroyWindow(target));
    // Answered by the destruction, before this thread handles anything.
    sender.join();
    EXPECT_FALSE(textSet);
    EXPECT_THAT(messages, ElementsAre(WM_CREATE, WM_DESTROY));

    // The message posted to the destroyed window is dropped; the other stays.
    const std::vector<MSG> posted = DrainPosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, other);
    EXPECT_TRUE(DestroyWindow(other));
}

TEST(MessageQueue, DispatchRunsNoProcedureOfAnotherThreadsWindow) {
    Answerer answerer;
    LRESULT result = -1;
    // The MSG is filled as window, message, wParam, lParam, and dispatched on a thread that does
    // not own the window.
    std::thread([&] { result = DispatchMessage(MSG{answerer.window, kAsk, 1, 1}); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answerer.asked, 0);
}

TEST(MessageQueue, ManySendersAreAllAnsweredRightlyWhileTheOwnerPumps) {
    const Watchdog watchdog;
    constexpr int kSenders = 4;
    constexpr int kMessages = 400;
    Answerer answerer;
    std::atomic<int> wrongAnswers{0};
    // Each sender waits until all four have arrived, so their sends overlap.
    std::latch start(kSenders);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            start.arrive_and_wait();
            for (int i = 0; i < kMessages; ++i) {
                // Unique across senders: sender 2's round 5 asks 805 and expects 805 * 3 + 2 =
                // 2417.
                const WPARAM question = static_cast<WPARAM>(s * kMessages + i);
                if (SendMessage(answerer.window, kAsk, question, s) !=
                    static_cast<LRESULT>(question * 3) + s) {
                    ++wrongAnswers;
                }
                // Posted messages interleave with the sent ones.
                if (i % 8 == 0) {
                    // wParam carries the sender and lParam the round, at rounds 0, 8, ..., 392.
                    PostMessage(answerer.window, WM_USER, s, i);
                }
            }
            // Posted after the sender's last send was answered, so once every kDone is taken no
            // send is left waiting.
            PostMessage(answerer.window, kDone, s, 0);
        });
    }
    // -1 lies below every round, so each sender's first post counts as in order.
    std::vector<LPARAM> lastPosted(kSenders, -1);
    int postedOutOfOrder = 0;
    int done = 0;
    MSG msg;
    // GetMessage answers pending sends while it waits and returns only posted messages, which are
    // checked here, not dispatched.
    while (done < kSenders && GetMessage(msg)) {
        if (msg.message == kDone) {
            ++done;
        } else if (msg.message == WM_USER) {
            // One sender's posts must come in rising round order even with other senders' posts
            // between them.
            if (msg.lParam <= lastPosted[msg.wParam]) {
                ++postedOutOfOrder;
            }
            lastPosted[msg.wParam] = msg.lParam;
        }
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_EQ(postedOutOfOrder, 0);
    EXPECT_EQ(answerer.asked, kSenders * kMessages);
    EXPECT_EQ(answerer.askedOnOtherThread, 0);
    for (const LPARAM last : lastPosted) {
        // (400 - 1) / 8 * 8 = 49 * 8 = 392, the last round that posted.
        EXPECT_EQ(last, (kMessages - 1) / 8 * 8);
    }
}

}  // namespace
}  // namespace orvella
