#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/text_conversion.h"
#include "platform/window.h"

namespace orvella {

// One running instance of the program per store directory, and the way a
// second start finds it: FindWindow by class name reaches the main window of
// the running instance in another process, PostMessage to the handle it
// gives delivers there, and SetForegroundWindow brings that instance's page
// forward.
//
// The running instance holds an flock() on the store directory's file
// kInstanceLockName for as long as it runs; the kernel lets it go when the
// process ends, however it ends, so a crashed instance never blocks a new
// start. The file names the holder's process id, the class name of its main
// window and the path of its socket: a local (AF_UNIX) socket in a private
// directory (private_directory.h) of mode 0700, itself of mode 0600. A
// small thread of the running instance reads fixed-size records from it,
// each on a connection of its own from a process of the same user, and
// posts the accepted ones to its main window; everything else is refused.

// The store directory's file of the running instance. The store keeps no
// application under this name.
inline constexpr char kInstanceLockName[] = "orvella.lock";

// How long a second start waits for the running instance to name its
// socket (it is starting up) and to answer a record: it answers at once
// unless it is hung, and a hung instance is not waited for.
inline constexpr std::chrono::milliseconds kInstanceWaitTime{2000};

// Messages taken before the main window exists (the running instance is
// still starting) wait for it, up to this many; more are refused.
inline constexpr size_t kMaxWaitingInstanceMessages = 8;

enum class InstanceRole {
    Failed,   // the lock file or the socket cannot be made (last error set)
    Running,  // this process is the running instance
    Another,  // another process is: FindWindow reaches its window
};

class SingleInstance {
  public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock of the store directory. Running: this process holds
    // it, listens, and takes from other instances only the messages in
    // `acceptedMessages` (numbers only: their lParam must be 0, since a
    // number from another process is no address here) and the request to
    // come forward. Another: a running instance holds it; this process must
    // not run as the instance. Failed, with the last error set, when the
    // store directory has no lock file and none can be made, or the socket
    // cannot be made.
    //
    // The first instance started in a process, until it stops, is the one
    // the free FindWindow below searches.
    //
    //     SingleInstance instance;
    //     if (instance.Start(storeDir, u"ORVELLA", kHandOff) == InstanceRole::Another) {
    //         if (HWND running = FindWindow(u"ORVELLA", nullptr)) {
    //             SetForegroundWindow(running);
    //             PostMessage(running, kHandOffMessage, byteCount, 0);
    //         }
    //         return false;  // `instance` goes, and delivers first
    //     }
    InstanceRole Start(const std::string& storeDir, WideStringView className,
                       std::span<const uint32_t> acceptedMessages);

    // The running instance's main window, to which accepted messages are
    // posted from now on, those that waited first. False for an instance
    // that is not running or a window that does not exist.
    bool Attach(HWND window);

    // The window of class `className`: for the running instance its own
    // main window (null before Attach); for another, a handle of this
    // process that stands for the running instance's main window, made on
    // the first call. Messages posted or sent to that handle go to the
    // running instance, in order, from a thread of this process: a sent
    // message answers 1 when the running instance took it and 0 when it
    // refused it or could not be reached. Null when no instance runs, its
    // class is another, or it cannot be reached within kInstanceWaitTime.
    HWND FindWindow(WideStringView className);

    // Ends the instance. Running: stops listening, removes the socket and
    // lets the lock go. Another: delivers what was posted to the handle
    // FindWindow gave (waiting up to kInstanceWaitTime for each record the
    // running instance does not answer), then destroys the handle. Called
    // when the object goes.
    void Stop();

    InstanceRole Role() const;
    // The path of the running instance's socket; empty unless Running.
    std::string SocketPath() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// The top-level window of class `className` of this program: the window the
// instance started first in this process finds (above). Only a null
// `windowName` (any title) is supported; otherwise null with
// ERROR_INVALID_PARAMETER. Null, with the last error as it was, when there is
// no such window or no instance was started.
HWND FindWindow(const char16_t* className, const char16_t* windowName);

}  // namespace orvella
