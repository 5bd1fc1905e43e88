// Running a command as a child process with exactly the given environment,
// in a session of its own (no controlling terminal), stdin from /dev/null,
// standard output read back (with standard error, or standard error thrown
// away).
#pragma once

#include <gtest/gtest.h>

#include "support/files.h"
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct CommandResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string output;
};

inline std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

inline CommandResult runCommand(std::vector<std::string> argv, std::vector<std::string> env,
                                const std::string& cwd = "/", bool withStderr = true) {
    CommandResult result;
    std::vector<char*> args = cStrings(argv);
    std::vector<char*> envp = cStrings(env);
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(out[1], 1);
        dup2(withStderr ? out[1] : devnull, 2);
        close(out[0]);
        close(out[1]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    result.output = readToEnd(out[0]);
    close(out[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    return result;
}
