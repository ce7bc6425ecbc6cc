#include "display/browser_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/debug_output.h"

extern char** environ;

namespace orvella {
namespace {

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
            if (done == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                DebugPrint("display: the browser opener ended with status %d\n", status);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the opener stays in the table as a zombie.
        DebugPrint("display: no thread to wait for the browser opener\n");
    }
}

}  // namespace

bool OpenBrowser(const std::string& address, BrowserChoice choice, const std::string& opener) {
    if (choice == BrowserChoice::DontOpen) {
        return true;
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    bool prepared =
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;

    pid_t pid = -1;
    int failure = 0;
    if (prepared) {
        std::string program = opener;
        std::string argument = address;
        char* argv[] = {program.data(), argument.data(), nullptr};
        failure = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!prepared || failure != 0) {
        DebugPrint("display: could not start %s (error %d)\n", opener.c_str(), failure);
        return false;
    }
    ReapWhenDone(pid);
    return true;
}

}  // namespace orvella
