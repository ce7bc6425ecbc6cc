#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/debug_output.h"
#include "base/file_io.h"
#include "platform/internal/guarded_call.h"
#include "platform/internal/instance_record.h"
#include "platform/internal/window_state.h"
#include "platform/last_error.h"
#include "platform/message_queue.h"
#include "platform/private_directory.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// The lock file's text, in this order:
//   orvella instance 1
//   pid <process id>
//   class <class name in UTF-8>
//   socket <absolute path>
//   end
// A file being written (or left by a crash) lacks the last line.
constexpr std::string_view kLockHeader = "orvella instance 1";
constexpr size_t kMaxLockFileBytes = 4096;

// The window of this process that stands for another instance's window.
constexpr char16_t kProxyClass[] = u"OrvellaInstanceProxy";
// The proxy forwards the program's messages, from WM_USER up to the range
// the platform keeps for registered messages, which the program never
// posts; its own messages lie in that range.
constexpr uint32_t kProxyStop = WM_PLATFORM_FOREGROUND + 2;

constexpr std::chrono::milliseconds kFindRetryInterval{20};

// Keeps a value to the very end of the process: the program's instance may
// be a process-wide object that stops after other statics are gone.
template <typename T>
union Immortal {
    Immortal() : value() {}
    ~Immortal() {}
    T value;
};

struct ProcessState {
    // Held while the free FindWindow uses the first instance, so that the
    // instance cannot stop meanwhile.
    std::mutex firstMutex;
    SingleInstance::State* first = nullptr;
};

ProcessState& Process() {
    static Immortal<ProcessState> state;
    return state.value;
}

// The last error for a file or socket call that failed with `error`.
uint32_t LastErrorFor(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_FILE_NOT_FOUND;
        case ENOMEM:
        case ENOBUFS:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

bool Flock(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Waits until `fd` can be read, `wake` is signalled or the time is up;
// true only in the first case.
bool WaitReadable(int fd, int wake, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const nfds_t count = wake >= 0 ? 2 : 1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(fds, count, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0 && (count < 2 || fds[1].revents == 0) && fds[0].revents != 0;
    }
}

bool PeerCredentials(int fd, ucred& credentials) {
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           size == sizeof credentials;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A connection to the running instance's socket, when the process
// listening there is `pid` and belongs to this user; closed otherwise.
FileDescriptor ConnectToInstance(const std::string& path, pid_t pid) {
    sockaddr_un address;
    if (!FillAddress(path, address)) {
        return FileDescriptor();
    }
    FileDescriptor socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) {
        return socket;
    }
    int result;
    do {
        result =
            ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    ucred peer = {};
    if (result != 0 || !PeerCredentials(socket.Get(), peer) || peer.uid != ::geteuid() ||
        peer.pid != pid) {
        return FileDescriptor();
    }
    return socket;
}

struct LockRecord {
    pid_t pid = 0;
    WideString className;
    std::string socketPath;
};

std::string LockText(WideStringView className, const std::string& socketPath) {
    std::string text(kLockHeader);
    text += "\npid " + std::to_string(::getpid());
    text += "\nclass " + WideToUtf8(className);
    text += "\nsocket " + socketPath;
    text += "\nend\n";
    return text;
}

// Reads the lock file's text; false for a text that is not whole.
bool ParseLockText(std::string_view text, LockRecord& record) {
    const auto takeLine = [&text](std::string_view key, std::string_view& value) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos || !text.starts_with(key)) {
            return false;
        }
        value = text.substr(key.size(), end - key.size());
        text.remove_prefix(end + 1);
        return true;
    };
    std::string_view header, pid, className, socketPath, end;
    if (!takeLine(kLockHeader, header) || !header.empty() || !takeLine("pid ", pid) ||
        !takeLine("class ", className) || !takeLine("socket ", socketPath) ||
        !takeLine("end", end) || !end.empty() || !text.empty()) {
        return false;
    }
    const std::string digits(pid);
    char* after = nullptr;
    const long number = std::strtol(digits.c_str(), &after, 10);
    if (digits.empty() || *after != '\0' || number <= 0) {
        return false;
    }
    record.pid = static_cast<pid_t>(number);
    record.className = Utf8ToWide(className);
    record.socketPath = std::string(socketPath);
    return record.socketPath.starts_with('/');
}

}  // namespace

struct SingleInstance::State {
    InstanceRole role = InstanceRole::Failed;
    WideString className;
    std::vector<uint32_t> accepted;
    // The store directory's lock file: locked by the running instance,
    // only read by another.
    FileDescriptor lockFile;

    // Running.
    PrivateDirectory socketDirectory;
    std::string socketPath;
    FileDescriptor listener;
    FileDescriptor wake;
    std::thread listenThread;
    std::mutex mutex;  // guards the three below
    HWND window = nullptr;
    std::vector<MSG> waiting;
    bool bringForwardWaiting = false;

    // Another.
    std::mutex proxyMutex;  // guards proxy and the forwarding thread
    HWND proxy = nullptr;
    std::thread forwardThread;
    LockRecord running;

    InstanceRole StartRunning();
    HWND Find(WideStringView wanted);
    void Listen();
    void Serve(FileDescriptor connection);
    uint32_t Deliver(const InstanceRecord& record);
    HWND FindRunning(WideStringView wanted);
    bool MakeProxy();
    bool Forward(InstanceRecordKind kind, uint32_t message, WPARAM wParam, LPARAM lParam);
    void StopRunning();
    void StopAnother();
};

namespace {

LRESULT ProxyProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        SetWindowLongPtr(window, GWLP_USERDATA, lParam);
        return 0;
    }
    auto* state = reinterpret_cast<SingleInstance::State*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (state == nullptr) {
        return DefWindowProc(window, message, wParam, lParam);
    }
    switch (message) {
        case kProxyStop:
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        case WM_PLATFORM_FOREGROUND:
            return state->Forward(InstanceRecordKind::BringForward, 0, 0, 0) ? 1 : 0;
        default:
            // The program's own messages; the platform's carry addresses
            // of this process and never leave it.
            if (message >= WM_USER && message < WM_PLATFORM_FOREGROUND) {
                const bool taken =
                    state->Forward(InstanceRecordKind::PostMessage, message, wParam, lParam);
                return taken ? 1 : 0;
            }
            return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace

InstanceRole SingleInstance::State::StartRunning() {
    const auto fail = [this](const char* what) {
        const int error = errno;
        DebugPrint("Instance: %s failed, err=%d\n", what, error);
        socketDirectory.Remove();
        listener.Close();
        wake.Close();
        SetLastError(LastErrorFor(error));
        return InstanceRole::Failed;
    };
    if (!socketDirectory.Create("orvella-instance")) {
        return fail("making the socket's directory");
    }
    socketPath = socketDirectory.Path() + "/socket";
    sockaddr_un address;
    if (!FillAddress(socketPath, address)) {
        errno = ENAMETOOLONG;
        return fail("naming the socket");
    }
    listener = FileDescriptor(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.IsOpen() ||
        ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listener.Get(), 8) != 0) {
        return fail("making the socket");
    }
    wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC));
    if (!wake.IsOpen()) {
        return fail("making the stop signal");
    }
    const std::string text = LockText(className, socketPath);
    if (::ftruncate(lockFile.Get(), 0) != 0 || ::lseek(lockFile.Get(), 0, SEEK_SET) != 0 ||
        !WriteAll(lockFile.Get(),
                  std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) {
        return fail("writing the lock file");
    }
    listenThread = std::thread([this] { Listen(); });
    return InstanceRole::Running;
}

void SingleInstance::State::Listen() {
    for (;;) {
        pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {wake.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            DebugPrint("Instance: waiting for other instances failed, err=%d\n", errno);
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        FileDescriptor connection(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.IsOpen()) {
            Serve(std::move(connection));
        }
    }
}

// One record per connection. A peer of another user is refused before
// anything is read; a peer that sends nothing in time is left.
void SingleInstance::State::Serve(FileDescriptor connection) {
    ucred peer = {};
    if (!PeerCredentials(connection.Get(), peer) || peer.uid != ::geteuid()) {
        DebugPrint("Instance: refused a connection of user %u\n", static_cast<unsigned>(peer.uid));
        return;
    }
    if (!WaitReadable(connection.Get(), wake.Get(), kInstanceWaitTime)) {
        return;
    }
    InstanceRecord record;
    // MSG_TRUNC gives the packet's whole length, so a longer one is seen.
    const ssize_t length = ::recv(connection.Get(), &record, sizeof record, MSG_TRUNC);
    if (length == 0) {
        return;  // a peer that only checked that this instance answers
    }
    const uint32_t status =
        length == static_cast<ssize_t>(sizeof record) ? Deliver(record) : ERROR_INVALID_PARAMETER;
    if (status != ERROR_SUCCESS) {
        DebugPrint("Instance: refused a record of %d bytes for message %u, error %u\n",
                   static_cast<int>(length), record.message, status);
    }
    ::send(connection.Get(), &status, sizeof status, MSG_NOSIGNAL);
}

uint32_t SingleInstance::State::Deliver(const InstanceRecord& record) {
    if (record.magic != kInstanceRecordMagic || record.reserved != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (record.kind == static_cast<uint32_t>(InstanceRecordKind::BringForward)) {
        HWND target = nullptr;
        {
            std::lock_guard lock(mutex);
            target = window;
            bringForwardWaiting = target == nullptr;
        }
        if (target != nullptr) {
            SetForegroundWindow(target);
        }
        return ERROR_SUCCESS;
    }
    if (record.kind != static_cast<uint32_t>(InstanceRecordKind::PostMessage)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (std::find(accepted.begin(), accepted.end(), record.message) == accepted.end()) {
        return ERROR_ACCESS_DENIED;
    }
    if (record.lParam != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    const MSG msg{nullptr, record.message, static_cast<WPARAM>(record.wParam), 0};
    // Posted under the lock, so that messages that waited for Attach stay
    // ahead of those that come while it posts them.
    std::lock_guard lock(mutex);
    if (window == nullptr) {
        if (waiting.size() >= kMaxWaitingInstanceMessages) {
            return ERROR_BUSY;
        }
        return Guarded(ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY, [&] {
            waiting.push_back(msg);
            return ERROR_SUCCESS;
        });
    }
    return PostMessage(window, msg.message, msg.wParam, 0) ? ERROR_SUCCESS : GetLastError();
}

HWND SingleInstance::State::Find(WideStringView wanted) {
    if (role == InstanceRole::Running) {
        std::lock_guard lock(mutex);
        return wanted == className ? window : nullptr;
    }
    return Guarded<HWND>(nullptr, ERROR_NOT_ENOUGH_MEMORY, [&] { return FindRunning(wanted); });
}

HWND SingleInstance::State::FindRunning(WideStringView wanted) {
    std::lock_guard lock(proxyMutex);
    if (proxy != nullptr) {
        return running.className == wanted ? proxy : nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + kInstanceWaitTime;
    for (;;) {
        // The lock free again: the running instance has ended.
        if (Flock(lockFile.Get(), LOCK_EX | LOCK_NB)) {
            Flock(lockFile.Get(), LOCK_UN);
            return nullptr;
        }
        std::string text(kMaxLockFileBytes, '\0');
        text.resize(ReadFully(lockFile.Get(), text.data(), text.size(), 0));
        LockRecord record;
        if (ParseLockText(text, record)) {
            if (record.className != wanted) {
                return nullptr;
            }
            if (ConnectToInstance(record.socketPath, record.pid).IsOpen()) {
                running = std::move(record);
                return MakeProxy() ? proxy : nullptr;
            }
        }
        // Still starting (the file is being written) or just ended.
        if (std::chrono::steady_clock::now() >= deadline) {
            DebugPrint("Instance: the running instance cannot be reached\n");
            return nullptr;
        }
        std::this_thread::sleep_for(kFindRetryInterval);
    }
}

// The proxy window belongs to a thread of its own, which forwards what is
// posted to it: the program's thread may post and end without ever taking
// its messages.
bool SingleInstance::State::MakeProxy() {
    std::promise<HWND> made;
    std::future<HWND> madeProxy = made.get_future();
    forwardThread = std::thread([this, made = std::move(made)]() mutable {
        // Registered by the first instance of the process that needs it.
        RegisterClass({kProxyClass, &ProxyProcedure});
        const HWND window = CreateWindow(kProxyClass, u"", 0, nullptr, 0, this);
        made.set_value(window);
        if (window == nullptr) {
            return;
        }
        MSG msg;
        while (GetMessage(msg)) {
            DispatchMessage(msg);
        }
    });
    proxy = madeProxy.get();
    if (proxy == nullptr) {
        forwardThread.join();
        return false;
    }
    return true;
}

bool SingleInstance::State::Forward(InstanceRecordKind kind, uint32_t message, WPARAM wParam,
                                    LPARAM lParam) {
    const FileDescriptor connection = ConnectToInstance(running.socketPath, running.pid);
    InstanceRecord record;
    record.kind = static_cast<uint32_t>(kind);
    record.message = message;
    record.wParam = wParam;
    record.lParam = lParam;
    uint32_t answer = 0;
    const bool answered =
        connection.IsOpen() &&
        ::send(connection.Get(), &record, sizeof record, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(sizeof record) &&
        WaitReadable(connection.Get(), -1, kInstanceWaitTime) &&
        ::recv(connection.Get(), &answer, sizeof answer, 0) == static_cast<ssize_t>(sizeof answer);
    // An instance that cannot be reached is as good as no window.
    const uint32_t status = answered ? answer : ERROR_INVALID_WINDOW_HANDLE;
    if (status != ERROR_SUCCESS) {
        DebugPrint("Instance: the running instance did not take message %u, error %u\n", message,
                   status);
        SetLastError(status);
        return false;
    }
    return true;
}

void SingleInstance::State::StopRunning() {
    const uint64_t one = 1;
    if (listenThread.joinable()) {
        if (::write(wake.Get(), &one, sizeof one) != sizeof one) {
            DebugPrint("Instance: cannot stop listening, err=%d\n", errno);
        }
        listenThread.join();
    }
    listener.Close();
    wake.Close();
    socketDirectory.Remove();
    // The next instance writes its own text; an empty file names nobody.
    if (::ftruncate(lockFile.Get(), 0) != 0) {
        DebugPrint("Instance: cannot empty the lock file, err=%d\n", errno);
    }
    std::lock_guard lock(mutex);
    window = nullptr;
    waiting.clear();
}

void SingleInstance::State::StopAnother() {
    std::lock_guard guard(proxyMutex);
    if (proxy == nullptr) {
        return;
    }
    // Taken after everything posted before it.
    PostMessage(proxy, kProxyStop, 0, 0);
    forwardThread.join();
    proxy = nullptr;
}

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() {
    Stop();
}

InstanceRole SingleInstance::Start(const std::string& storeDir, WideStringView className,
                                   std::span<const uint32_t> acceptedMessages) {
    Stop();
    return Guarded(InstanceRole::Failed, ERROR_NOT_ENOUGH_MEMORY, [&] {
        // The class name is a line of the lock file.
        if (className.empty() || className.find(u'\n') != WideStringView::npos) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return InstanceRole::Failed;
        }
        auto state = std::make_unique<State>();
        state->className = WideString(className);
        state->accepted.assign(acceptedMessages.begin(), acceptedMessages.end());
        const std::string path = storeDir + "/" + kInstanceLockName;
        state->lockFile =
            FileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        struct stat status = {};
        if (!state->lockFile.IsOpen() || ::fstat(state->lockFile.Get(), &status) != 0 ||
            !S_ISREG(status.st_mode)) {
            const int error = state->lockFile.IsOpen() ? EINVAL : errno;
            DebugPrint("Instance: cannot open the lock file %s, err=%d\n", path.c_str(), error);
            SetLastError(LastErrorFor(error));
            return InstanceRole::Failed;
        }
        if (Flock(state->lockFile.Get(), LOCK_EX | LOCK_NB)) {
            state->role = state->StartRunning();
        } else if (errno == EWOULDBLOCK) {
            state->role = InstanceRole::Another;
        } else {
            DebugPrint("Instance: cannot lock %s, err=%d\n", path.c_str(), errno);
            SetLastError(LastErrorFor(errno));
        }
        if (state->role == InstanceRole::Failed) {
            return InstanceRole::Failed;
        }
        state_ = std::move(state);
        ProcessState& process = Process();
        std::lock_guard lock(process.firstMutex);
        if (process.first == nullptr) {
            process.first = state_.get();
        }
        return state_->role;
    });
}

bool SingleInstance::Attach(HWND window) {
    if (state_ == nullptr || state_->role != InstanceRole::Running || !IsWindow(window)) {
        return false;
    }
    State& state = *state_;
    bool bringForward = false;
    {
        std::lock_guard lock(state.mutex);
        state.window = window;
        for (const MSG& msg : state.waiting) {
            PostMessage(window, msg.message, msg.wParam, msg.lParam);
        }
        state.waiting.clear();
        bringForward = state.bringForwardWaiting;
        state.bringForwardWaiting = false;
    }
    if (bringForward) {
        SetForegroundWindow(window);
    }
    return true;
}

HWND SingleInstance::FindWindow(WideStringView className) {
    return state_ == nullptr ? nullptr : state_->Find(className);
}

void SingleInstance::Stop() {
    if (state_ == nullptr) {
        return;
    }
    {
        ProcessState& process = Process();
        std::lock_guard lock(process.firstMutex);
        if (process.first == state_.get()) {
            process.first = nullptr;
        }
    }
    if (state_->role == InstanceRole::Running) {
        state_->StopRunning();
    } else {
        state_->StopAnother();
    }
    // Closing the lock file lets the lock go.
    state_.reset();
}

InstanceRole SingleInstance::Role() const {
    return state_ == nullptr ? InstanceRole::Failed : state_->role;
}

std::string SingleInstance::SocketPath() const {
    return Role() == InstanceRole::Running ? state_->socketPath : std::string();
}

HWND FindWindow(const char16_t* className, const char16_t* windowName) {
    if (className == nullptr || windowName != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ProcessState& process = Process();
    std::lock_guard lock(process.firstMutex);
    return process.first == nullptr ? nullptr : process.first->Find(className);
}

}  // namespace orvella
