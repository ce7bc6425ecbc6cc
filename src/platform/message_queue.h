#pragma once

#include <chrono>
#include <cstdint>

#include "platform/window.h"

namespace orvella {

// One message, as a thread's queue holds it. A thread message (posted to no
// window) has a null hwnd.
struct MSG {
    HWND hwnd = nullptr;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

inline constexpr uint32_t PM_NOREMOVE = 0;
inline constexpr uint32_t PM_REMOVE = 1;

// Every thread has its own queue, made when first needed: posted messages
// wait in it until the thread takes them; messages sent from other threads
// wait in it until the thread handles them.

// A number that names the calling thread, never 0 and never reused.
uint32_t GetCurrentThreadId();

// Calls the window's procedure and returns its answer. On the window's own
// thread the procedure runs at once. From another thread the message waits
// until the owning thread handles sent messages (in GetMessage, PeekMessage
// or WaitMessage, or while it is itself waiting in SendMessage), and the
// caller waits for the answer, handling the messages sent to its own thread
// meanwhile, so two threads sending to each other do not wait forever.
// Answers 0 when the window does not exist, or is destroyed or its thread
// ends before the message is handled. A thread that neither handles sent
// messages nor ends keeps the sender waiting for as long as that lasts.
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Answers the message from another thread whose procedure runs now, so that
// its sender goes on while the procedure carries on (with a modal dialog, for
// instance). The procedure must not use the message's lParam afterwards: it
// may point into the sender's memory. False, and nothing done, when the
// message came from this thread or was answered already.
bool ReplyMessage(LRESULT result);

// Queues a message for the window's thread and returns at once; a null
// window posts to the calling thread. False when the window does not exist.
bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Waits for the next posted message of the calling thread, handling sent
// messages meanwhile. False, with WM_QUIT and the exit code as wParam in
// `msg`, once PostQuitMessage was called on this thread and every message
// posted before it was taken.
bool GetMessage(MSG& msg);

// Handles the sent messages that are waiting, then gives the next posted
// message if there is one (taking it from the queue with PM_REMOVE). False
// when no posted message waits. Never blocks.
bool PeekMessage(MSG& msg, uint32_t removeFlags);

// There is no keyboard translation to do: always false.
bool TranslateMessage(const MSG& msg);

// Calls the procedure of the message's window and returns its answer; 0 for
// a thread message or a window that is gone.
LRESULT DispatchMessage(const MSG& msg);

// Makes GetMessage of the calling thread answer WM_QUIT once the messages
// already posted are taken.
void PostQuitMessage(int exitCode);

// Waits until a message is sent or posted to the calling thread, or the time
// is up, handling sent messages meanwhile. True when a posted message waits.
bool WaitMessage(std::chrono::milliseconds timeout);

}  // namespace orvella
