// Runs a piece of the launcher in a forked child on the memory device, so
// that the ways the program ends can be watched: the exit status, the screen
// as last presented, the cursor shape and the login state at exit.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/launcher.h"
#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "screen_script/script_reader.h"
#include "terminal/terminal.h"

// Status a child reports when the piece under test returned instead of
// ending the program.
constexpr int returnedStatus = 100;

struct ChildOutcome {
    int status = -1;    // exit status, or -1 when killed by a signal
    std::string screen; // the presented grid, 25 rows of 80, '\n' after each
    uint16_t shape = 0; // cursor shape word last presented
    int shutdowns = 0;  // times the device was given back
    LoginState login{}; // the login state at exit
    std::string presentedRow(int row) const { return screen.substr((row - 1) * 81, 80); }
};

namespace loginchild {

inline int reportFd = -1;

struct Report {
    uint8_t presented[4000];
    uint16_t shape;
    int shutdowns;
    LoginState login;
};

inline void writeReport() {
    if (reportFd < 0) return;
    Report r{};
    std::memcpy(r.presented, memoryDeviceState.presented, sizeof r.presented);
    r.shape = memoryDeviceState.presentedShape;
    r.shutdowns = memoryDeviceState.shutdowns;
    r.login = loginState;
    ssize_t n = write(reportFd, &r, sizeof r);
    (void)n;
    close(reportFd);
    reportFd = -1;
}

} // namespace loginchild

// Runs `body` in a child process; everything the test set up before (the
// model, the queued keys, the grid) is inherited.
inline ChildOutcome runInChild(const std::function<void()>& body) {
    ChildOutcome out;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return out;
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        loginchild::reportFd = fds[1];
        std::atexit(loginchild::writeReport);
        try {
            body();
        } catch (...) {
            loginchild::writeReport();
            _exit(101);
        }
        loginchild::writeReport();
        _exit(returnedStatus);
    }
    close(fds[1]);
    loginchild::Report r{};
    size_t got = 0;
    while (got < sizeof r) {
        ssize_t n = read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (got == sizeof r) {
        for (int row = 0; row < screenRows; ++row) {
            for (int col = 0; col < screenCols; ++col)
                out.screen += static_cast<char>(r.presented[(row * screenCols + col) * 2]);
            out.screen += '\n';
        }
        out.shape = r.shape;
        out.shutdowns = r.shutdowns;
        out.login = r.login;
    } else {
        ADD_FAILURE() << "the child sent no report";
    }
    return out;
}

// The terminal set up as the program sets it up before the login.
inline void setUpTerminal() {
    memoryDeviceReset();
    memoryDeviceState.startupShape = 0x0607;
    termAttachDevice(&memoryDevice);
    termInit();
    termClearScreen();
    termGoto(1, 1);
    startupCursorShape = termGetCursorShape();
    termCursorHidden();
    resetScreenModel();
}

// Reads a screen script given as text into the model.
inline void loadScript(const std::string& text) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    int16_t code = readScreenScript(f, screenList, popupList, commandTable, fieldTable,
                                    [](int16_t c, const char*) -> int16_t { return c; });
    std::fclose(f);
    ASSERT_EQ(code, 0) << "script:\n" << text;
}

inline void setLogin(const char* user, const char* password, const char* host) {
    std::snprintf(loginState.user, sizeof loginState.user, "%s", user);
    std::snprintf(loginState.password, sizeof loginState.password, "%s", password);
    std::snprintf(loginState.host, sizeof loginState.host, "%s", host);
}
