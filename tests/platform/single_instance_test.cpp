#include "platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "platform/internal/instance_record.h"
#include "platform/last_error.h"
#include "platform/message_queue.h"
#include "platform/window_messages.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"
#include "test_window.h"

extern char** environ;

namespace orvella {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kClass[] = u"OrvellaInstanceTest";
constexpr uint32_t kHandOff = WM_USER + 1;
constexpr uint32_t kNotAccepted = WM_USER + 2;
constexpr uint32_t kAccepted[] = {kHandOff};

// A second process of the tests is this binary started again with these
// variables set: it plays the part named by kPeerPart and exits before any
// test runs, with 0 when everything went as the part expects and otherwise
// the number of the step that did not.
constexpr char kPeerPart[] = "ORVELLA_INSTANCE_PEER";
constexpr char kPeerStore[] = "ORVELLA_INSTANCE_STORE";
constexpr char kPeerSocket[] = "ORVELLA_INSTANCE_SOCKET";
// The user a peer of another user becomes.
constexpr uid_t kOtherUser = 65534;

HWND WithLowestBit(HWND window) {
    return reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(window) | 1);
}

// A connection to a running instance's socket, or -1 with errno set.
FileDescriptor ConnectTo(const std::string& socketPath) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    FileDescriptor connection(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (connection.IsOpen() &&
        ::connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0) {
        const int error = errno;
        connection.Close();
        errno = error;
    }
    return connection;
}

// Sends `bytes` as one record and gives the answer; false when none came.
bool SendRaw(const std::string& socketPath, const void* bytes, size_t size, uint32_t& answer) {
    const FileDescriptor connection = ConnectTo(socketPath);
    return connection.IsOpen() &&
           ::send(connection.Get(), bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size) &&
           ::recv(connection.Get(), &answer, sizeof answer, 0) ==
               static_cast<ssize_t>(sizeof answer);
}

InstanceRecord HandOffRecord(WPARAM byteCount) {
    InstanceRecord record;
    record.kind = static_cast<uint32_t>(InstanceRecordKind::PostMessage);
    record.message = kHandOff;
    record.wParam = byteCount;
    return record;
}

// The second start of the program: it finds the running instance's window,
// brings it forward and hands off 42 bytes; two messages that the running
// instance must refuse are sent, so that their refusal shows here.
int PlayHandOff() {
    SingleInstance instance;
    if (instance.Start(std::getenv(kPeerStore), kClass, kAccepted) != InstanceRole::Another) {
        return 2;
    }
    const HWND running = FindWindow(kClass, nullptr);
    if (running == nullptr) {
        return 3;
    }
    if (FindWindow(u"AnotherClass", nullptr) != nullptr) {
        return 4;
    }
    if (!SetForegroundWindow(WithLowestBit(running))) {
        return 5;
    }
    if (!PostMessage(running, kHandOff, 42, 0)) {
        return 6;
    }
    if (SendMessage(running, kNotAccepted, 7, 0) != 0) {
        return 7;
    }
    if (SendMessage(running, kHandOff, 8, 1) != 0) {
        return 8;
    }
    // Delivers what was posted before it ends.
    instance.Stop();
    return 0;
}

// The running instance, until it is killed: it says "ready" once it runs.
int PlayRunningInstance() {
    SingleInstance instance;
    if (instance.Start(std::getenv(kPeerStore), kClass, kAccepted) != InstanceRole::Running) {
        return 2;
    }
    if (::write(STDOUT_FILENO, "ready\n", 6) != 6) {
        return 3;
    }
    char ignored;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    return 0;
}

// A process of another user sends a valid hand-off record to the running
// instance's socket. Part "other-user": the socket must not be reachable.
// Part "other-user-opened": the test opened its directory to everyone, and
// the running instance must refuse the record all the same.
int PlayOtherUser(bool opened) {
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
        return 2;
    }
    const std::string socketPath = std::getenv(kPeerSocket);
    const FileDescriptor connection = ConnectTo(socketPath);
    if (!connection.IsOpen()) {
        return opened ? 3 : (errno == EACCES ? 0 : 4);
    }
    if (!opened) {
        return 5;
    }
    const InstanceRecord record = HandOffRecord(42);
    uint32_t answer = 0;
    ::send(connection.Get(), &record, sizeof record, MSG_NOSIGNAL);
    // Refused unanswered: the connection is closed without a word.
    return ::recv(connection.Get(), &answer, sizeof answer, 0) == sizeof answer ? 6 : 0;
}

int PlayPeer(std::string_view part) {
    if (part == "hand-off") {
        return PlayHandOff();
    }
    if (part == "running") {
        return PlayRunningInstance();
    }
    if (part == "other-user" || part == "other-user-opened") {
        return PlayOtherUser(part == "other-user-opened");
    }
    return 1;
}

[[maybe_unused]] const bool peerPlayed = [] {
    if (const char* part = std::getenv(kPeerPart)) {
        ::_exit(PlayPeer(part));
    }
    return false;
}();

// A peer process: this binary with the variables added to the environment,
// its standard input and output joined to the test by pipes.
class Peer {
  public:
    explicit Peer(const std::vector<std::pair<std::string, std::string>>& variables) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        FileDescriptor childInput(input[0]);
        FileDescriptor childOutput(output[1]);
        toChild_ = FileDescriptor(input[1]);
        fromChild_ = FileDescriptor(output[0]);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        for (const auto& [name, value] : variables) {
            environment.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string program = "/proc/self/exe";
        std::string filter = "--gtest_filter=-*";
        char* argv[] = {program.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, childInput.Get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, childOutput.Get(), STDOUT_FILENO);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        if (pid_ != 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }

    bool Started() const { return pid_ != 0; }
    // Waits for the peer to say "ready".
    bool Ready() {
        char line[6];
        return ReadFully(fromChild_.Get(), line, sizeof line) == sizeof line &&
               std::string_view(line, sizeof line) == "ready\n";
    }
    void Kill() { ::kill(pid_, SIGKILL); }
    // The exit status, or 128 plus the signal that ended it.
    int Wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = 0;
    FileDescriptor toChild_;
    FileDescriptor fromChild_;
};

struct Received {
    uint32_t message;
    WPARAM wParam;
    uint32_t threadId;
    bool operator==(const Received&) const = default;
};

// The running instance's main window, on the test's thread, which keeps the
// program's messages it is given.
class RunningInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        handler_ = [this](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
            // The program's own range; the platform's requests (bringing
            // the window forward) go on to the default handling, as the
            // program's window procedure passes them.
            if (message >= WM_USER && message < 0xC000) {
                received_.push_back({message, wParam, GetCurrentThreadId()});
                return LRESULT{0};
            }
            return DefWindowProc(window, message, wParam, lParam);
        };
        window_ = CreateTestWindow(handler_);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override { DestroyWindow(window_); }

    // Everything posted to this thread so far, taken and dispatched.
    std::vector<Received> Pump() {
        MSG msg;
        while (PeekMessage(msg, PM_REMOVE)) {
            DispatchMessage(msg);
        }
        return std::exchange(received_, {});
    }

    Watchdog watchdog_;
    testing::TempDir store_;
    TestHandler handler_;
    HWND window_ = nullptr;
    std::vector<Received> received_;
};

TEST_F(RunningInstanceTest, ASecondProcessHandsOffToTheRunningInstancesWindow) {
    SingleInstance instance;
    ASSERT_EQ(instance.Start(store_.Path(), kClass, kAccepted), InstanceRole::Running);
    ASSERT_TRUE(instance.Attach(window_));

    Peer peer({{kPeerPart, "hand-off"}, {kPeerStore, store_.Path()}});
    ASSERT_TRUE(peer.Started());
    EXPECT_EQ(peer.Wait(), 0);

    // Only the accepted message, with its byte count, on the window's own
    // thread; the two refused ones never arrive.
    const std::vector<Received> expected = {{kHandOff, 42, GetCurrentThreadId()}};
    EXPECT_EQ(Pump(), expected);
    EXPECT_EQ(GetForegroundWindow(), window_);
}

TEST_F(RunningInstanceTest, TheRunningInstanceTakesOnlyWholeRecordsOfAcceptedMessages) {
    SingleInstance instance;
    ASSERT_EQ(instance.Start(store_.Path(), kClass, kAccepted), InstanceRole::Running);
    ASSERT_TRUE(instance.Attach(window_));

    struct Case {
        const char* what;
        InstanceRecord record;
        size_t size;
        uint32_t answer;
    };
    const auto changed = [](auto change) {
        InstanceRecord record = HandOffRecord(9);
        change(record);
        return record;
    };
    const Case cases[] = {
        {"accepted", HandOffRecord(5), sizeof(InstanceRecord), ERROR_SUCCESS},
        {"message not accepted", changed([](auto& r) { r.message = kNotAccepted; }),
         sizeof(InstanceRecord), ERROR_ACCESS_DENIED},
        {"a message of the platform", changed([](auto& r) { r.message = WM_QUIT; }),
         sizeof(InstanceRecord), ERROR_ACCESS_DENIED},
        {"an address as lParam", changed([](auto& r) { r.lParam = 0x7fff0000; }),
         sizeof(InstanceRecord), ERROR_INVALID_PARAMETER},
        {"another magic", changed([](auto& r) { r.magic ^= 1; }), sizeof(InstanceRecord),
         ERROR_INVALID_PARAMETER},
        {"an unknown kind", changed([](auto& r) { r.kind = 3; }), sizeof(InstanceRecord),
         ERROR_INVALID_PARAMETER},
        {"reserved bits", changed([](auto& r) { r.reserved = 1; }), sizeof(InstanceRecord),
         ERROR_INVALID_PARAMETER},
        {"short", HandOffRecord(9), sizeof(InstanceRecord) - 1, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t answer = 0xFFFF;
        ASSERT_TRUE(SendRaw(instance.SocketPath(), &c.record, c.size, answer));
        EXPECT_EQ(answer, c.answer);
    }
    // A longer packet is seen whole, not read as its first 32 bytes.
    unsigned char longer[sizeof(InstanceRecord) + 1] = {};
    const InstanceRecord valid = HandOffRecord(9);
    std::memcpy(longer, &valid, sizeof valid);
    uint32_t answer = 0xFFFF;
    ASSERT_TRUE(SendRaw(instance.SocketPath(), longer, sizeof longer, answer));
    EXPECT_EQ(answer, ERROR_INVALID_PARAMETER);

    const std::vector<Received> expected = {{kHandOff, 5, GetCurrentThreadId()}};
    EXPECT_EQ(Pump(), expected);
}

TEST_F(RunningInstanceTest, MessagesThatComeBeforeTheWindowWaitForIt) {
    SingleInstance running;
    ASSERT_EQ(running.Start(store_.Path(), kClass, kAccepted), InstanceRole::Running);
    // Another instance in this very process: the lock is per open file.
    SingleInstance second;
    ASSERT_EQ(second.Start(store_.Path(), kClass, kAccepted), InstanceRole::Another);
    const HWND proxy = second.FindWindow(kClass);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(second.FindWindow(u"AnotherClass"), nullptr);

    for (WPARAM i = 1; i <= kMaxWaitingInstanceMessages; ++i) {
        EXPECT_EQ(SendMessage(proxy, kHandOff, i, 0), 1) << i;
    }
    EXPECT_EQ(SendMessage(proxy, kHandOff, 99, 0), 0);
    EXPECT_TRUE(SetForegroundWindow(proxy));
    second.Stop();
    EXPECT_FALSE(IsWindow(proxy));
    EXPECT_EQ(Pump(), std::vector<Received>{});
    EXPECT_EQ(GetForegroundWindow(), nullptr);

    ASSERT_TRUE(running.Attach(window_));
    std::vector<Received> expected;
    for (WPARAM i = 1; i <= kMaxWaitingInstanceMessages; ++i) {
        expected.push_back({kHandOff, i, GetCurrentThreadId()});
    }
    EXPECT_EQ(Pump(), expected);
    EXPECT_EQ(GetForegroundWindow(), window_);
}

TEST_F(RunningInstanceTest, FindWindowSearchesTheInstanceStartedFirst) {
    SingleInstance instance;
    ASSERT_EQ(instance.Start(store_.Path(), kClass, kAccepted), InstanceRole::Running);
    EXPECT_EQ(FindWindow(kClass, nullptr), nullptr);
    ASSERT_TRUE(instance.Attach(window_));
    EXPECT_EQ(FindWindow(kClass, nullptr), window_);
    EXPECT_EQ(FindWindow(u"AnotherClass", nullptr), nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FindWindow(kClass, u"a title"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    instance.Stop();
    EXPECT_EQ(FindWindow(kClass, nullptr), nullptr);
}

TEST(SingleInstance, KeepsItsSocketPrivateAndNamesItInTheLockFile) {
    testing::TempDir store;
    const std::string lockPath = store.File(kInstanceLockName);
    SingleInstance instance;
    ASSERT_EQ(instance.Start(store.Path(), kClass, kAccepted), InstanceRole::Running);
    const std::string socketPath = instance.SocketPath();
    const std::string directory = fs::path(socketPath).parent_path();
    struct stat status = {};
    ASSERT_EQ(::lstat(socketPath.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(::lstat(directory.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(lockPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    ByteBuffer text;
    ASSERT_EQ(ReadWholeFile(lockPath, 4096, text), FileReadError::None);
    EXPECT_EQ(text.Text(), "orvella instance 1\npid " + std::to_string(::getpid()) +
                               "\nclass OrvellaInstanceTest\nsocket " + socketPath + "\nend\n");

    instance.Stop();
    EXPECT_FALSE(fs::exists(directory));
    EXPECT_EQ(fs::file_size(lockPath), 0u);
}

TEST(SingleInstance, ALockNobodyHoldsIsTakenOver) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not ours", "garbage\n"},
        {"of an instance that died",
         "orvella instance 1\npid 999999\nclass OrvellaInstanceTest\nsocket /nonexistent/socket\n"
         "end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir store;
        ASSERT_TRUE(
            ReplaceFile(store.File(kInstanceLockName),
                        std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size())));
        SingleInstance instance;
        EXPECT_EQ(instance.Start(store.Path(), kClass, kAccepted), InstanceRole::Running);
        ByteBuffer text;
        ASSERT_EQ(ReadWholeFile(store.File(kInstanceLockName), 4096, text), FileReadError::None);
        EXPECT_NE(text.Text().find("pid " + std::to_string(::getpid()) + "\n"),
                  std::string_view::npos);
    }
}

TEST(SingleInstance, AnInstanceThatWasKilledLeavesTheLockFree) {
    Watchdog watchdog;
    testing::TempDir store;
    Peer peer({{kPeerPart, "running"}, {kPeerStore, store.Path()}});
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(peer.Ready());

    SingleInstance second;
    ASSERT_EQ(second.Start(store.Path(), kClass, kAccepted), InstanceRole::Another);
    peer.Kill();
    EXPECT_EQ(peer.Wait(), 128 + SIGKILL);

    // Its text is still in the lock file, but nobody holds the lock.
    EXPECT_GT(fs::file_size(store.File(kInstanceLockName)), 0u);
    EXPECT_EQ(second.FindWindow(kClass), nullptr);
    second.Stop();
    SingleInstance third;
    EXPECT_EQ(third.Start(store.Path(), kClass, kAccepted), InstanceRole::Running);
}

TEST(SingleInstance, AProgramTheInstanceStartsDoesNotKeepTheLock) {
    testing::TempDir store;
    SingleInstance first;
    ASSERT_EQ(first.Start(store.Path(), kClass, kAccepted), InstanceRole::Running);
    pid_t child = 0;
    char program[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
    first.Stop();

    SingleInstance next;
    EXPECT_EQ(next.Start(store.Path(), kClass, kAccepted), InstanceRole::Running);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(SingleInstance, WithoutAStoreDirectoryThereIsNoInstance) {
    testing::TempDir store;
    SingleInstance instance;
    EXPECT_EQ(instance.Start(store.File("missing"), kClass, kAccepted), InstanceRole::Failed);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(instance.Role(), InstanceRole::Failed);
}

TEST_F(RunningInstanceTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the owner of all processes can start a peer of another user";
    }
    // Under the temporary directory, which every user may pass through, so
    // that only the socket's own directory keeps the peer out.
    const testing::ScopedVariable noRuntime("XDG_RUNTIME_DIR", nullptr);
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "directory opened" : "as made");
        SingleInstance instance;
        ASSERT_EQ(instance.Start(store_.Path(), kClass, kAccepted), InstanceRole::Running);
        ASSERT_TRUE(instance.Attach(window_));
        const std::string socketPath = instance.SocketPath();
        if (opened) {
            ASSERT_EQ(::chmod(fs::path(socketPath).parent_path().c_str(), 0711), 0);
            ASSERT_EQ(::chmod(socketPath.c_str(), 0666), 0);
        }
        Peer peer(
            {{kPeerPart, opened ? "other-user-opened" : "other-user"}, {kPeerSocket, socketPath}});
        ASSERT_TRUE(peer.Started());
        EXPECT_EQ(peer.Wait(), 0);
        instance.Stop();
        EXPECT_EQ(Pump(), std::vector<Received>{});
    }
}

TEST_F(RunningInstanceTest, SetForegroundWindowBringsTheTopLevelWindowForward) {
    TestHandler childHandler;
    const HWND child = CreateTestWindow(childHandler, window_, 7);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(SetForegroundWindow(child));
    EXPECT_EQ(GetForegroundWindow(), window_);
    EXPECT_TRUE(SetForegroundWindow(WithLowestBit(window_)));
    EXPECT_EQ(GetForegroundWindow(), window_);

    // Window handles are counted from far above these.
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(3)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    DestroyWindow(child);
}

}  // namespace
}  // namespace orvella
