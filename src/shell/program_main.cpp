// orvella: the viewer of Palm Web Clipping applications. Its screen is a
// page in the user's browser, served on 127.0.0.1; see docs/shell.md.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "display/browser_launch.h"
#include "display/display_server.h"
#include "display/display_windows.h"
#include "net/net_state.h"
#include "net/net_thread.h"
#include "platform/accelerators.h"
#include "platform/dialog.h"
#include "platform/internet.h"
#include "platform/message_queue.h"
#include "platform/program_resources.h"
#include "platform/window_messages.h"
#include "shell/hand_off.h"
#include "shell/program_options.h"
#include "shell/settings.h"
#include "shell/start_up.h"
#include "shell/terminal_text.h"

namespace orvella {
namespace {

// SIGINT and SIGTERM end the program as its OK command does: the handler
// only writes to a pipe, and a small thread posts the command to the main
// window. A second signal ends the program at once.
class SignalWatch {
  public:
    explicit SignalWatch(HWND window) {
        if (::pipe2(pipe_, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "orvella: Ctrl+C will end the program abruptly\n");
            return;
        }
        writeEnd_ = pipe_[1];
        thread_ = std::thread([this, window] {
            char byte = 0;
            for (;;) {
                const ssize_t read = ::read(pipe_[0], &byte, 1);
                if (read < 0 && errno == EINTR) {
                    continue;
                }
                if (read != 1 || byte == kStop) {
                    return;
                }
                PostMessage(window, WM_COMMAND, IDOK, 0);
            }
        });
        struct sigaction action = {};
        action.sa_handler = &OnSignal;
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }

    ~SignalWatch() {
        if (!thread_.joinable()) {
            return;
        }
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        const char stop = kStop;
        while (::write(pipe_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        writeEnd_ = -1;
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }

    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

  private:
    static constexpr char kSignal = 's';
    static constexpr char kStop = 'q';

    static void OnSignal(int) {
        const int saved = errno;
        const char byte = kSignal;
        if (writeEnd_ >= 0 && ::write(writeEnd_, &byte, 1) < 0) {
            // Nothing can be done about it in a signal handler.
        }
        errno = saved;
    }

    static inline volatile sig_atomic_t writeEnd_ = -1;
    int pipe_[2] = {-1, -1};
    std::thread thread_;
};

// The screen: the display server showing every window of the program.
class Screen {
  public:
    Screen() : windows_(server_.State()) {
        windows_.InstallInputHandler(server_);
        SetDisplaySink(&windows_);
    }
    ~Screen() {
        SetDisplaySink(nullptr);
        server_.Stop();
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool Start(const DisplayOptions& options) { return server_.Start(options); }
    std::string Address() const { return server_.Address(); }

  private:
    DisplayServer server_;
    DisplayWindows windows_;
};

// Ends what the network still runs before the program's objects go.
void StopNetwork() {
    CNetThread::CancelAll();
    NetState& net = TheNetState();
    InternetCloseHandle(net.internet.exchange(nullptr));
    net.owner = nullptr;
}

int RunMessageLoop() {
    const HACCEL accelerators = LoadAccelerators(ProgramInstance(), IDR_ACCELERATORS);
    MSG msg;
    while (GetMessage(msg)) {
        if (!TranslateAccelerator(msg.hwnd, accelerators, msg)) {
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
    }
    return static_cast<int>(msg.wParam);
}

// The command line after the program's name, which a starting process may
// leave out.
std::span<const char* const> Arguments(int argc, char** argv) {
    if (argc < 1) {
        return {};
    }
    return {argv + 1, static_cast<size_t>(argc - 1)};
}

int Run(int argc, char** argv) {
    ProgramOptions options;
    std::string wrongCall;
    if (!ParseProgramOptions(Arguments(argc, argv), options, wrongCall)) {
        std::fputs(wrongCall.c_str(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(ProgramHelp().c_str(), stdout);
        return 0;
    }
    const std::string storeDir = ChooseStoreDir(options.store);
    std::error_code error;
    if (!std::filesystem::is_directory(storeDir, error)) {
        std::fprintf(stderr,
                     "orvella: the store directory %s is missing; name one with --store DIR "
                     "or %s\n",
                     TerminalText(storeDir).c_str(), kStoreEnvironment);
        return 0;
    }
    WideString commandLine;
    if (options.file) {
        commandLine = HandOffCommandLine(*options.file);
        if (commandLine.empty() || !FitsHandOff(commandLine)) {
            std::fprintf(stderr, "orvella: the path of %s is too long (at most %zu characters)\n",
                         TerminalText(*options.file).c_str(), kMaxPathUnits - 1);
            return 2;
        }
    }

    SettingsFile settings(SettingsFile::DefaultPath());
    StartUp program(storeDir, settings);
    const InstanceRole role = program.TakeInstance(commandLine);
    if (!commandLine.empty() && !program.HandOffWritten()) {
        std::fprintf(stderr, "orvella: %s cannot be handed over: %s/%s cannot be written: %s\n",
                     TerminalText(*options.file).c_str(), TerminalText(storeDir).c_str(),
                     kHandOffFileName, std::strerror(program.HandOffError()));
    }
    if (role == InstanceRole::Failed) {
        std::fprintf(stderr, "orvella: the store directory %s cannot be used by this program\n",
                     TerminalText(storeDir).c_str());
        return 0;
    }
    if (role == InstanceRole::Another) {
        if (!program.HandOver(!options.noBrowser)) {
            std::fprintf(stderr,
                         "orvella: Orvella already runs on %s but could not be reached or "
                         "did not take the request; try again in a moment\n",
                         TerminalText(storeDir).c_str());
        } else if (program.HandOffWritten()) {
            // The running instance only accepted the file: it imports it
            // later, and says so on its own screen if it cannot.
            std::printf("Orvella already runs on this store; handed %s to it\n",
                        TerminalText(*options.file).c_str());
        } else if (options.noBrowser) {
            std::printf(
                "Orvella already runs on this store: open the address it printed, or start it "
                "again without --no-browser to bring its screen back\n");
        } else {
            std::printf("Orvella already runs on this store; its screen was opened again\n");
        }
        return 0;
    }

    Screen screen;
    if (!screen.Start(options.display)) {
        std::fprintf(stderr, "orvella: no port to serve the screen on\n");
        return 1;
    }
    if (!program.Run()) {
        std::fprintf(stderr, "orvella: %s\n", program.Failure().c_str());
        StopNetwork();
        return 0;
    }
    // Before the address is printed: whoever reads it may signal the
    // program at once, and is owed the same clean end as after the loop runs.
    const SignalWatch signals(program.Window().Handle());
    const BrowserChoice choice = options.noBrowser ? BrowserChoice::DontOpen : BrowserChoice::Open;
    std::printf("Orvella's screen: %s\n", screen.Address().c_str());
    std::fflush(stdout);
    // Outlives the message loop: the browser reads the page it opens.
    BrowserLauncher browser;
    program.Window().onShowScreen = [&screen, &browser] {
        browser.Open(screen.Address(), BrowserChoice::Open);
    };
    browser.Open(screen.Address(), choice);

    const int exitCode = RunMessageLoop();
    StopNetwork();
    return exitCode;
}

}  // namespace
}  // namespace orvella

int main(int argc, char** argv) {
    return orvella::Run(argc, argv);
}
