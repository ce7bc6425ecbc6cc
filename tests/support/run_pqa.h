#pragma once

// Runs the binaries of the build (the pqa tool, the program) for end-to-end
// tests of their contracts.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/pqa_builder.h"
#include "support/temp_dir.h"

extern char** environ;

namespace orvella::testing {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Starts `program` with `args`, its standard output and error going to the
// files at `outPath` and `errPath`; its process id, or 0 when it could not
// be started.
inline pid_t SpawnProgram(const char* program, const std::vector<std::string>& args,
                          const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Never the test's own terminal: a command that could ask a question
    // must see that nobody can answer it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) {
        pid = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the process to end: its exit status, or 128 and the signal that
// ended it.
inline int WaitForExit(pid_t pid) {
    int status = 0;
    if (pid == 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `program` with `args`; standard output goes to `stdoutPath` when
// given (for instance /dev/full), otherwise it is captured in a file of `dir`.
inline Outcome RunProgram(const char* program, const TempDir& dir,
                          const std::vector<std::string>& args,
                          const std::string& stdoutPath = "") {
    const std::string outPath = stdoutPath.empty() ? dir.File("stdout") : stdoutPath;
    const std::string errPath = dir.File("stderr");
    Outcome run;
    run.status = WaitForExit(SpawnProgram(program, args, outPath, errPath));
    if (stdoutPath.empty()) {
        run.out = Text(ReadFile(outPath));
    }
    run.err = Text(ReadFile(errPath));
    return run;
}

// Runs the pqa binary of the build.
inline Outcome RunPqa(const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& stdoutPath = "") {
    return RunProgram(ORVELLA_PQA_TOOL, dir, args, stdoutPath);
}

}  // namespace orvella::testing
