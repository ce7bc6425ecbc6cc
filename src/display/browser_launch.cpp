/*
 * Opens an address in a browser by way of a forwarding page. The address is HTML-escaped into a
 * small page in a private directory, and an opener program is spawned with that page's file URL,
 * so the address itself is not in the opener's arguments. BrowserLauncher keeps the directory and
 * page path between calls. WritePage reuses the page for an unchanged address and replaces it
 * otherwise. The destructor unlinks the page and removes the directory only if it made it. The
 * opener gets /dev/null for input and output, and a detached thread reaps it.
 */
#include "display/browser_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <system_error>
#include <thread>

#include "base/debug_output.h"
#include "base/file_io.h"

// The spawned opener receives this process's environment through environ.
extern char** environ;

namespace orvella {
namespace {

constexpr char kRuntimeSubdirectory[] = "orvella";
constexpr char kTemporaryPattern[] = "orvella-screen-XXXXXX";
constexpr char kPagePattern[] = "screen-XXXXXX.html";
// mkostemps must be told the suffix length so that it replaces only the six X's before ".html".
constexpr int kPageSuffixLength = 5;  // ".html"

// Frees the opener's entry in the process table when it ends. The browser it
// starts may run for as long as the user keeps it, so nobody joins this.
void ReapWhenDone(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            pid_t done;
            do {
                done = waitpid(pid, &status, 0);
            } while (done < 0 && errno == EINTR);
            // Any end other than exit status 0, including death by a signal, is logged.
            if (done == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                DebugPrint("display: the browser opener ended with status %d\n", status);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the opener stays in the table as a zombie.
        DebugPrint("display: no thread to wait for the browser opener\n");
    }
}

// A directory of this user that no one else may enter, and no link.
bool IsPrivateDirectory(const std::string& path) {
    struct stat status = {};
    // lstat does not follow links, so a symbolic link to a directory fails. Mode & 077 == 0 means
    // no group or other permission bits.
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// The result goes inside double-quoted attributes, so quotes are escaped as well; for example, a"b
// becomes a&quot;b.
std::string EscapeHtml(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// "file://" and the path, every byte but letters, digits and "/-._~"
// percent-encoded.
std::string FileUrl(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '.' || c == '_' ||
            c == '~') {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

}  // namespace

// The address appears twice, in the refresh meta tag and in the link the script follows. The
// referrer meta tag asks the browser to send no referrer from this page.
std::string ForwardingPage(const std::string& address) {
    const std::string escaped = EscapeHtml(address);
    return "<!DOCTYPE html>\n"
           "<html lang=\"en\">\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"0; url=" +
           escaped +
           "\">\n"
           "<title>Orvella</title>\n"
           "</head>\n"
           "<body>\n"
           "<p><a id=\"screen\" href=\"" +
           escaped +
           "\">Orvella's screen</a></p>\n"
           "<script>location.replace(document.getElementById(\"screen\").href);</script>\n"
           "</body>\n"
           "</html>\n";
}

BrowserLauncher::BrowserLauncher(std::string opener) : opener_(std::move(opener)) {}

BrowserLauncher::~BrowserLauncher() {
    RemovePage();
    if (ownDirectory_) {
        ::rmdir(directory_.c_str());
    }
}

bool BrowserLauncher::MakeDirectory() {
    // The directory is chosen once per launcher and reused for every later page.
    if (!directory_.empty()) {
        return true;
    }
    // The session's runtime directory is private to the user and emptied at
    // log-out; the subdirectory is checked after mkdir, since an earlier run
    // (or someone else) may have made it.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && IsPrivateDirectory(runtime)) {
        std::string path = std::string(runtime) + "/" + kRuntimeSubdirectory;
        if ((::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateDirectory(path)) {
            directory_ = std::move(path);
            return true;
        }
    }
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    // Falls back to /tmp when no temporary directory is found or the one given is relative.
    std::string pattern = error || !temporary.is_absolute() ? "/tmp" : temporary.string();
    pattern += "/";
    pattern += kTemporaryPattern;
    // mkdtemp makes the directory with mode 0700 whatever the umask.
    if (::mkdtemp(pattern.data()) == nullptr) {
        DebugPrint("display: no private directory for the screen's page, err=%d\n", errno);
        return false;
    }
    directory_ = std::move(pattern);
    // Only a directory made by mkdtemp is marked as owned, so the destructor never removes the
    // runtime subdirectory.
    ownDirectory_ = true;
    return true;
}

void BrowserLauncher::RemovePage() {
    if (!page_.empty()) {
        ::unlink(page_.c_str());
        page_.clear();
        pageAddress_.clear();
    }
}

bool BrowserLauncher::WritePage(const std::string& address) {
    // The same address with a page still recorded reuses the existing file.
    if (!page_.empty() && pageAddress_ == address) {
        return true;
    }
    RemovePage();
    if (!MakeDirectory()) {
        return false;
    }
    // A fresh name of its own (O_EXCL, mode 0600): several programs may
    // share the runtime directory.
    std::string path = directory_ + "/" + kPagePattern;
    // O_CLOEXEC keeps this descriptor from leaking into the spawned opener.
    FileDescriptor file(::mkostemps(path.data(), kPageSuffixLength, O_CLOEXEC));
    if (!file.IsOpen()) {
        DebugPrint("display: cannot make the screen's page, err=%d\n", errno);
        return false;
    }
    const std::string page = ForwardingPage(address);
    // The steps stop at the first failure, and any failure unlinks the partial file, leaving page_
    // empty.
    const bool written =
        ::fchmod(file.Get(), 0600) == 0 &&
        WriteAll(file.Get(),
                 std::span(reinterpret_cast<const uint8_t*>(page.data()), page.size())) &&
        file.Close();
    if (!written) {
        DebugPrint("display: cannot write the screen's page, err=%d\n", errno);
        ::unlink(path.c_str());
        return false;
    }
    page_ = std::move(path);
    pageAddress_ = address;
    return true;
}

bool BrowserLauncher::Open(const std::string& address, BrowserChoice choice) {
    // DontOpen counts as success without writing any page.
    if (choice == BrowserChoice::DontOpen) {
        return true;
    }
    if (!WritePage(address)) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    // In the child, closefrom from descriptor 3 closes every descriptor above standard error;
    // standard error itself is inherited unchanged.
    bool prepared =
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;

    pid_t pid = -1;
    int failure = 0;
    if (prepared) {
        // The copies give argv the mutable char pointers it needs, and they live until
        // posix_spawnp returns.
        std::string program = opener_;
        std::string argument = FileUrl(page_);
        char* argv[] = {program.data(), argument.data(), nullptr};
        failure = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    // When preparing the actions fails, failure stays 0, so the log reports error 0.
    if (!prepared || failure != 0) {
        DebugPrint("display: could not start %s (error %d)\n", opener_.c_str(), failure);
        return false;
    }
    // The page file stays until it is replaced or the launcher is destroyed.
    ReapWhenDone(pid);
    return true;
}

}  // namespace orvella
