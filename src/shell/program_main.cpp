// orvella: the viewer of Palm Web Clipping applications. Its screen is a
// page in the user's browser, served on 127.0.0.1; see docs/shell.md.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/ascii.h"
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
#include "shell/settings.h"
#include "shell/start_up.h"
#include "shell/terminal_text.h"

namespace orvella {
namespace {

constexpr char kUsage[] =
    "usage: orvella [--store DIR] [--port N] [--no-browser] [FILE.pqa]\n"
    "       orvella --help\n";

void PrintHelp() {
    std::printf(
        "%s\n"
        "Orvella shows Palm Web Clipping applications (.pqa files) kept in its store\n"
        "directory. Its screen is a page in your web browser, served on 127.0.0.1;\n"
        "the program prints the page's address and opens it.\n"
        "\n"
        "  FILE.pqa      import this application file into the store and open it;\n"
        "                when Orvella already runs on the same store, the running\n"
        "                program imports and opens it, and this start ends\n"
        "  --store DIR   the store directory (default: $%s when set, else\n"
        "                %s beside the program)\n"
        "  --port N      serve the screen on port N only (0: any free port; default:\n"
        "                %u, or the next free one of the %d after it)\n"
        "  --no-browser  only print the screen's address, open no browser\n"
        "  --help        show this text\n"
        "\n"
        "Only one Orvella runs per store directory: starting it again brings the\n"
        "running one's screen forward. The settings (zip code, layout of the list)\n"
        "are kept in $XDG_CONFIG_HOME/orvella/settings.json, or\n"
        "~/.config/orvella/settings.json when XDG_CONFIG_HOME is not set.\n"
        "Ctrl+C ends the program as its OK button does.\n",
        kUsage, kStoreEnvironment, kStoreDirName, static_cast<unsigned>(kDefaultDisplayPort),
        kDefaultDisplayPortAttempts - 1);
}

struct Options {
    bool help = false;
    std::optional<std::string> store;
    DisplayOptions display;
    bool noBrowser = false;
    std::optional<std::string> file;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (optionsEnded || !argument.starts_with("-") || argument == "-") {
            if (options.file) {
                return false;
            }
            options.file = std::string(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--no-browser") {
            options.noBrowser = true;
        } else if (argument == "--store" && hasValue && *argv[i + 1] != '\0') {
            options.store = argv[++i];
        } else if (argument == "--port" && hasValue) {
            uint16_t port = 0;
            if (!ParseDecimal(argv[++i], port)) {
                return false;
            }
            options.display = {.port = port, .portAttempts = 1};
        } else {
            return false;
        }
    }
    return true;
}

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

int Run(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options.help) {
        PrintHelp();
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
