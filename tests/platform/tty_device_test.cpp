// The real terminal device, in a pseudo-terminal read back through a
// terminal emulator: keys decoded from what the terminal sends, the
// terminal given back however the program ends, lent out and taken back.
#include "platform/tty/tty_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/process_facts.h"
#include "support/test_scope.h"
#include "vterm_screen.h"

namespace {

using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

struct PtySession {
    int master = -1;
    pid_t pid = -1;
    EmulatedScreen emu;
    std::string transcript; // everything the program wrote
    bool eof = false;
    Clock::time_point lastOutput = Clock::now();

    // The fixture itself, or (underShell) an interactive shell with job
    // control that the test starts the fixture from, as a user would.
    explicit PtySession(const Env& env = {}, int cols = 80, int rows = 25, bool underShell = false)
        : emu(rows, cols) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            for (const char* name :
                 {"LINES", "COLUMNS", "NO_COLOR", "ESCDELAY", "LC_ALL", "LC_CTYPE", "STY"})
                unsetenv(name);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (underShell) {
                setenv("PS1", "$ ", 1);
                execl("/bin/bash", "bash", "--norc", "--noprofile", "-i",
                      static_cast<char*>(nullptr));
            }
            execl(TTY_FIXTURE, TTY_FIXTURE, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PtySession() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    // Reads what the program wrote, for up to ms milliseconds.
    void pump(int ms) {
        pollfd pf{master, POLLIN, 0};
        if (eof || poll(&pf, 1, ms) <= 0) return;
        char buf[8192];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            emu.feed({buf, static_cast<size_t>(n)});
            transcript.append(buf, static_cast<size_t>(n));
            lastOutput = Clock::now();
            if (!emu.replies.empty()) {
                (void)!write(master, emu.replies.data(), emu.replies.size());
                emu.replies.clear();
            }
        } else if (n == 0 || errno != EINTR) {
            eof = true;
        }
    }

    // True once cond holds and the program has been quiet for a while.
    bool waitFor(const std::function<bool()>& cond, int deadlineMs = 5000) {
        auto start = Clock::now();
        while (msSince(start) < deadlineMs) {
            pump(20);
            if (cond() && msSince(lastOutput) >= 150) return true;
        }
        return false;
    }
    bool waitForText(int row, const std::string& text) {
        return waitFor([&] { return emu.rowText(row).rfind(text, 0) == 0; });
    }

    void send(std::string_view bytes) { (void)!write(master, bytes.data(), bytes.size()); }

    // Reads to the end and collects the program's status.
    int finish() {
        auto start = Clock::now();
        while (!eof && msSince(start) < 5000)
            pump(50);
        int status = -1;
        if (!eof) kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

    termios modes() const {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
};

bool cooked(const termios& t) {
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}
bool raw(const termios& t) {
    return !(t.c_lflag & (ICANON | ECHO | ISIG));
}

void expectStartupModes(const termios& now) {
    termios start = startupModes();
    EXPECT_EQ(now.c_iflag, start.c_iflag);
    EXPECT_EQ(now.c_oflag, start.c_oflag);
    EXPECT_EQ(now.c_cflag, start.c_cflag);
    EXPECT_EQ(now.c_lflag, start.c_lflag);
    EXPECT_EQ(now.c_cc[VMIN], start.c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], start.c_cc[VTIME]);
}

// What is written after the program has ended shows in the terminal's
// normal attributes.
void expectNormalAttributes(EmulatedScreen& emu) {
    VTermPos at = emu.cursor();
    emu.feed("Z");
    VTermScreenCell c = emu.cell(at.col + 1, at.row + 1);
    EXPECT_EQ(c.chars[0], uint32_t{'Z'});
    EXPECT_EQ(EmulatedScreen::colourIndex(c.fg), -1) << "default foreground";
    EXPECT_EQ(EmulatedScreen::colourIndex(c.bg), -1) << "default background";
    EXPECT_FALSE(c.attrs.bold || c.attrs.reverse || c.attrs.underline || c.attrs.blink);
}

struct Ending {
    std::string what;
    const char* keys; // or a signal to send
    int signal;
    int exitCode; // expected exit status, or
    int killedBy; // expected terminating signal
};

void expectEndedAs(const Ending& e, int status) {
    if (e.killedBy) {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), e.killedBy);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), e.exitCode);
    }
}

// Input that keeps the key decoder busy and waiting: sequences cut short,
// escape strings without an end, stray bytes (none of them a key the
// fixture acts on).
const std::string& backlog() {
    static const std::string bytes = [] {
        std::string b;
        while (b.size() < 3000)
            b += "\x1b[1;\x1bO12\x1b]0;9 9 \x1b[38;5;\x1bP1$r\x1b\x1b[";
        return b + "\x03";
    }();
    return bytes;
}

std::vector<Ending> endings() {
    std::vector<Ending> e = {
        {"ctrl-c after a backlog of input", backlog().c_str(), 0, 2, 0},
        {"normal shutdown", "q", 0, 0, 0},
        {"ctrl-c", "\x03", 0, 2, 0},
        {"ctrl-c after other input", "\x1b[1;\x03", 0, 2, 0},
        {"SIGINT", nullptr, SIGINT, 2, 0},
        {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM, 0},
        {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP, 0},
        {"crash", "s", 0, -1, SIGSEGV},
        {"abort", "a", 0, -1, SIGABRT},
    };
    // Every other signal whose default action ends the process: the
    // terminal is given back, then the signal ends the program.
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,
                    SIGSTKFLT, SIGQUIT, SIGTRAP, SIGSYS, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX})
        e.push_back(
            {sigabbrev_np(sig) ? sigabbrev_np(sig) : std::to_string(sig), nullptr, sig, -1, sig});
    return e;
}

TEST(TtyDevice, TerminalGivenBackHoweverTheProgramEnds) {
    for (const Ending& e : endings()) {
        SCOPED_TRACE(e.what);
        TempDir dir{"tty-end"};
        std::string temp = dir / "toluser.tmp";
        PtySession s(Env{{"TEMP_FILE", temp}});
        ASSERT_TRUE(s.waitForText(1, "READY"));
        EXPECT_FALSE(s.emu.cursorVisible);
        EXPECT_TRUE(raw(s.modes()));
        EXPECT_TRUE(s.emu.altScreen);
        s.send("t"); // a save's temporary file exists when the end comes
        ASSERT_TRUE(s.waitForText(5, "TEMP FILE"));
        if (e.keys)
            s.send(e.keys);
        else
            kill(s.pid, e.signal);
        expectEndedAs(e, s.finish());
        expectStartupModes(s.modes());
        EXPECT_TRUE(s.emu.cursorVisible);
        EXPECT_FALSE(s.emu.altScreen) << "back on the normal screen";
        expectNormalAttributes(s.emu);
        // Ending by a signal removes a save's temporary file; the program's
        // own ends (Ctrl-C and SIGINT take its interrupt path, which never
        // runs during a save) leave it to whoever made it.
        bool ownEnd = !e.killedBy && e.exitCode < 128;
        EXPECT_EQ(access(temp.c_str(), F_OK) == 0, ownEnd);
    }
}

// Until its first frame goes out the program leaves the terminal as it
// found it: a crash before then ends it by the signal, with nothing written
// and the modes untouched.
TEST(TtyDevice, CrashBeforeTheFirstFrameLeavesTheTerminalUntouched) {
    for (auto [what, sig] : {std::pair{"fault", SIGSEGV}, std::pair{"abort", SIGABRT}}) {
        SCOPED_TRACE(what);
        PtySession s(Env{{"BEFORE_FIRST_FRAME", what}});
        int status = s.finish();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(s.transcript, "");
        expectStartupModes(s.modes());
    }
}

// A signal that comes before the first frame waits for it: the frame goes
// out, then the signal acts as it does at any later time.
TEST(TtyDevice, SignalBeforeTheFirstFrameActsOnceTheFrameIsOut) {
    const Ending cases[] = {
        {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM, 0},
        {"SIGINT", nullptr, SIGINT, 2, 0},
        {"SIGQUIT", nullptr, SIGQUIT, -1, SIGQUIT},
        {"SIGSEGV sent from outside", nullptr, SIGSEGV, -1, SIGSEGV},
    };
    for (const Ending& e : cases) {
        SCOPED_TRACE(e.what);
        PtySession s(Env{{"BEFORE_FIRST_FRAME", std::to_string(e.signal)}});
        expectEndedAs(e, s.finish());
        EXPECT_NE(s.transcript.find("READY"), std::string::npos) << "the first frame went out";
        expectStartupModes(s.modes());
        EXPECT_TRUE(s.emu.cursorVisible);
        EXPECT_FALSE(s.emu.altScreen);
    }

    // A size change: the first frame at the size read at the start, then
    // the whole grid again at the new size, centred.
    PtySession s(Env{{"BEFORE_FIRST_FRAME", "resize"}});
    vterm_set_size(s.emu.vt, 30, 100);
    ASSERT_TRUE(s.waitFor([&] { return s.emu.rowText(3, 11, 15) == "READY"; }))
        << s.emu.rowText(1) << "\n"
        << s.emu.rowText(3);
    EXPECT_EQ(s.emu.rowText(4, 11, 16), "COLOUR");
    s.send("q");
    EXPECT_EQ(s.finish(), 0);
}

// Without a descriptor for its signals' wake-up pipe the program cannot
// keep the terminal: it gives it back and says why.
// The device does not open: it says why for the caller to show, and the
// terminal is left as it was.
TEST(TtyDevice, NoDescriptorForTheSignalsSaysWhyAndGivesTheTerminalBack) {
    PtySession s(Env{{"BEFORE_OPEN", "nofds"}});
    int status = s.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(s.transcript.find("cannot set up the terminal's signals: Too many open files"),
              std::string::npos)
        << s.transcript;
    expectStartupModes(s.modes());
    EXPECT_TRUE(s.emu.cursorVisible);
    EXPECT_FALSE(s.emu.altScreen);
}

// However a terminal type leaves its alternate screen (mode 1049, which
// restores the attributes of before; mode 47 after a saved cursor; mode 47
// alone, which restores nothing; none at all), the terminal is left in its
// normal attributes with a visible cursor, after a frame that ended in
// colour.
TEST(TtyDevice, LeavingEachKindOfScreenGivesNormalAttributes) {
    TempDir dir{"tty-leave"};
    std::string source = dir / "plain47.src";
    writeFile(source, "plain47|alternate screen without a saved cursor,\n"
                      "\tam, xenl, colors#8, cols#80, lines#25, pairs#64,\n"
                      "\tclear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH, civis=\\E[?25l,\n"
                      "\tcnorm=\\E[?25h, setab=\\E[4%p1%dm, setaf=\\E[3%p1%dm, sgr0=\\E[m,\n"
                      "\tsmcup=\\E[?47h, rmcup=\\E[?47l,\n");
    std::string compile = "tic -o '" + dir.path + "' '" + source + "' 2>&1";
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    for (const char* term :
         {"xterm-256color", "tmux-256color", "rxvt", "plain47", "vt220", "linux"}) {
        SCOPED_TRACE(term);
        PtySession s(Env{{"TERM", term}, {"TERMINFO", dir.path}});
        ASSERT_TRUE(s.waitForText(1, "READY"));
        s.send("p");
        ASSERT_TRUE(s.waitFor([&] { return s.emu.charAt(80, 25) == 'P'; }));
        s.send("q");
        EXPECT_EQ(s.finish(), 0);
        EXPECT_TRUE(s.emu.cursorVisible);
        EXPECT_FALSE(s.emu.altScreen);
        expectNormalAttributes(s.emu);
    }
}

// The first child of `parent` (the fixture under the shell), -1 if none
// comes.
pid_t childOf(pid_t parent) {
    for (int tries = 0; tries < 200; ++tries) {
        if (pid_t pid = firstChild(parent); pid > 0) return pid;
        usleep(10000);
    }
    return -1;
}

TEST(TtyDevice, StoppedAndContinuedFromTheShell) {
    // A stop the device sees gives the terminal back as for a child; the
    // SIGCONT of `fg` takes it again and repaints, also after a SIGSTOP it
    // could not see.
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        PtySession s({}, 80, 25, true);
        ASSERT_TRUE(s.waitFor([&] { return s.emu.rowText(1).rfind("$ ", 0) == 0; }));
        s.send(std::string(TTY_FIXTURE) + "\r");
        ASSERT_TRUE(s.waitForText(1, "READY"));
        pid_t fixture = childOf(s.pid);
        ASSERT_GT(fixture, 0);
        s.send("x");
        ASSERT_TRUE(s.waitForText(3, "KEY 120"));

        kill(fixture, sig);
        ASSERT_TRUE(s.waitFor([&] { return processState(fixture) == 'T'; }));
        ASSERT_TRUE(s.waitFor([&] {
            for (int row = 1; row <= 25; ++row)
                if (s.emu.rowText(row).find("Stopped") != std::string::npos) return true;
            return false;
        }));
        if (sig != SIGSTOP) {
            EXPECT_FALSE(s.emu.altScreen) << "the shell's own screen";
            EXPECT_TRUE(s.emu.cursorVisible);
            EXPECT_EQ(s.emu.mouseMode, VTERM_PROP_MOUSE_NONE) << "no mouse reports to the shell";
        }

        s.send("fg\r");
        ASSERT_TRUE(s.waitForText(1, "READY"));
        EXPECT_TRUE(raw(s.modes())) << "raw again, without signals from keys";
        EXPECT_TRUE(s.emu.altScreen);
        EXPECT_EQ(s.emu.mouseMode, VTERM_PROP_MOUSE_CLICK) << "mouse reports asked for again";
        EXPECT_EQ(s.emu.rowText(3, 1, 7), "KEY 120") << "the whole screen drawn again";
        EXPECT_EQ(s.emu.rowText(2, 1, 6), "COLOUR");
        s.send("\x1b[A");
        ASSERT_TRUE(s.waitForText(3, "KEY 0 72")) << "keys decoded as before";
        s.send("q");
        ASSERT_TRUE(s.waitFor([&] { return processState(fixture) == 0; }));
        s.send("exit\r");
        s.finish();
    }
}

TEST(TtyDevice, BrokenPipeAndFileSizeSignalsAreIgnored) {
    // Writes that run into them fail and are reported instead.
    PtySession s;
    ASSERT_TRUE(s.waitForText(1, "READY"));
    for (int sig : {SIGPIPE, SIGXFSZ})
        kill(s.pid, sig);
    s.send("x");
    ASSERT_TRUE(s.waitForText(3, "KEY 120"));
    s.send("q");
    EXPECT_EQ(s.finish(), 0);
}

TEST(TtyDevice, KeysAsTheTerminalSendsThem) {
    PtySession s;
    ASSERT_TRUE(s.waitForText(1, "READY"));
    EXPECT_EQ(s.emu.rowText(2, 1, 6), "COLOUR");
    const std::pair<const char*, const char*> keys[] = {
        {"\x1b[A", "KEY 0 72"},
        {"\x1bOP", "KEY 0 59"},
        {"\x1b[1;3P", "KEY 0 104"},
        {"\x1b"
         "a",
         "KEY 0 30"},
        {"\xc3\xa1"
         "c",
         "KEY 99"}, // a character, never Alt
        {"\x7f", "KEY 8"},
        {"\x1a", "KEY 26"},
        {"\x1c", "KEY 28"},
        {"\x1b", "KEY 27"},
        {"\x1b[99X"
         "x",
         "KEY 120"},
        {"\r", "KEY 13"},
    };
    int count = 0;
    for (const auto& [bytes, shown] : keys) {
        SCOPED_TRACE(shown);
        s.send(bytes);
        ++count;
        std::string counted = "COUNT " + std::to_string(count);
        ASSERT_TRUE(s.waitFor([&] {
            return s.emu.rowText(3).rfind(std::string(shown) + " ", 0) == 0 &&
                   s.emu.rowText(4).rfind(counted + " ", 0) == 0;
        })) << s.emu.rowText(3);
    }
    s.send("b");
    ASSERT_TRUE(s.waitForText(3, "KEY 98"));
    EXPECT_TRUE(s.emu.cursorVisible);
    EXPECT_EQ(s.emu.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
    // The start-up shape is another shape, not only another blink; at the
    // end the terminal's own comes back (xterm's terminfo: a steady block).
    s.send("n");
    ASSERT_TRUE(s.waitForText(3, "KEY 110"));
    EXPECT_TRUE(s.emu.cursorVisible);
    EXPECT_EQ(s.emu.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
    s.send("q");
    EXPECT_EQ(s.finish(), 0);
    EXPECT_EQ(s.emu.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_FALSE(s.emu.cursorBlink);
}

TEST(TtyDevice, AltOnlyWhenEscapeAndTheKeyComeInOneRead) {
    PtySession s(Env{{"ESCDELAY", "2000"}});
    ASSERT_TRUE(s.waitForText(1, "READY"));
    s.send("\x1bx");
    ASSERT_TRUE(s.waitForText(3, "KEY 0 45")) << s.emu.rowText(3);
    // Escape, and once the program has sat waiting a while (well inside
    // ESCDELAY), x in a read of its own: two keys.
    s.send("\x1b");
    ASSERT_TRUE(s.waitFor([] { return true; }));
    s.send("x");
    ASSERT_TRUE(s.waitFor([&] {
        return s.emu.rowText(3).rfind("KEY 120 ", 0) == 0 &&
               s.emu.rowText(4).rfind("COUNT 3 ", 0) == 0;
    })) << s.emu.rowText(3)
        << s.emu.rowText(4);
    s.send("q");
    EXPECT_EQ(s.finish(), 0);
}

TEST(TtyDevice, LentToAChildAndTakenBack) {
    PtySession s;
    ASSERT_TRUE(s.waitForText(1, "READY"));
    s.send("z");
    ASSERT_TRUE(s.waitForText(6, "SUSPENDED"));
    EXPECT_TRUE(cooked(s.modes()));
    EXPECT_TRUE(s.emu.cursorVisible);
    EXPECT_EQ(s.emu.cursor().row, 6); // the line after the message

    // The child's line, and keys typed ahead that must not reach the program.
    s.send("x\rjunk");
    ASSERT_TRUE(s.waitForText(1, "RESUMED"));
    EXPECT_TRUE(raw(s.modes()));
    // What the child left stays; only the changed cells were written.
    EXPECT_EQ(s.emu.rowText(6, 1, 9), "SUSPENDED");
    EXPECT_EQ(s.emu.rowText(4, 1, 8), "COUNT 1 ");
    EXPECT_FALSE(s.emu.cursorVisible);

    // Once the screen is cleared, everything is sent again.
    s.send("c");
    ASSERT_TRUE(s.waitForText(4, "COUNT 2"));
    EXPECT_EQ(s.emu.rowText(6, 1, 9), "         ");

    s.send("\x1b[B");
    ASSERT_TRUE(s.waitForText(3, "KEY 0 80"));
    EXPECT_EQ(s.emu.rowText(4, 1, 8), "COUNT 3 ");
    s.send("q");
    EXPECT_EQ(s.finish(), 0);
}

// A forked copy of the program that ends by exit() leaves the terminal to
// the program: the modes stay raw and its own screen stays up.
TEST(TtyDevice, ForkedCopyEndingLeavesTheTerminalAlone) {
    PtySession s;
    ASSERT_TRUE(s.waitForText(1, "READY"));
    s.send("f");
    ASSERT_TRUE(s.waitForText(5, "FORKED"));
    EXPECT_TRUE(raw(s.modes()));
    EXPECT_TRUE(s.emu.altScreen);
    EXPECT_FALSE(s.emu.cursorVisible);
    s.send("q");
    EXPECT_EQ(s.finish(), 0);
    expectStartupModes(s.modes());
    EXPECT_FALSE(s.emu.altScreen);
}

TEST(TtyDevice, MouseReportsOnlyWhereTheTerminalSendsThemAndNeverWhileLentOut) {
    struct Case {
        const char* term;
        const char* setting; // TOLVANE_MOUSE, or none
        bool mouse;
        bool insideScreen = false; // STY set: inside GNU screen
    } cases[] = {
        {"xterm-256color", nullptr, true},
        {"screen", nullptr, true},
        {"tmux-256color", nullptr, true},
        {"rxvt-unicode", nullptr, true},
        {"linux", nullptr, false},
        {"vt100", nullptr, false},
        {"xterm-256color", "0", false},
        {"xterm-256color", "1", true},
        // GNU screen holds a lone Esc back while reports are on.
        {"screen", nullptr, false, true},
        {"xterm-256color", nullptr, false, true},
        {"screen", "0", false, true},
        {"screen", "1", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.setting ? " TOLVANE_MOUSE=" : "") +
                     (c.setting ? c.setting : "") + (c.insideScreen ? " inside GNU screen" : ""));
        Env env = {{"TERM", c.term}};
        if (c.setting) env.emplace_back("TOLVANE_MOUSE", c.setting);
        if (c.insideScreen) env.emplace_back("STY", "4242.pts-0.host");
        PtySession s(env);
        ASSERT_TRUE(s.waitForText(1, "READY"));
        int asked = c.mouse ? VTERM_PROP_MOUSE_CLICK : VTERM_PROP_MOUSE_NONE;
        EXPECT_EQ(s.emu.mouseMode, asked);
        EXPECT_EQ(s.transcript.find("\x1b[?1006h") != std::string::npos, c.mouse) << "SGR form";

        // A report: an event where one was asked for, swallowed elsewhere.
        s.send("\x1b[<0;10;5M");
        s.send("x");
        ASSERT_TRUE(s.waitFor([&] { return s.emu.rowText(3).rfind("KEY 120", 0) == 0; }));
        EXPECT_EQ(s.emu.rowText(4, 1, 8), c.mouse ? "COUNT 2 " : "COUNT 1 ");

        s.send("z");
        ASSERT_TRUE(s.waitForText(6, "SUSPENDED"));
        EXPECT_EQ(s.emu.mouseMode, VTERM_PROP_MOUSE_NONE) << "off while lent out";
        s.send("\r");
        ASSERT_TRUE(s.waitForText(1, "RESUMED"));
        EXPECT_EQ(s.emu.mouseMode, asked) << "on again afterwards";
        s.send("q");
        EXPECT_EQ(s.finish(), 0);
        EXPECT_EQ(s.emu.mouseMode, VTERM_PROP_MOUSE_NONE) << "off at the end";
        if (!c.mouse) {
            for (const char* on : {"\x1b[?1000h", "\x1b[?1002h", "\x1b[?1003h", "\x1b[?1006h"})
                EXPECT_EQ(s.transcript.find(on), std::string::npos) << "no mouse mode turned on";
        }
    }
}

TEST(TtyDevice, MouseCellsAreGridCellsWhereverTheGridStands) {
    struct Case {
        int cols, rows;
        const char* report;
        const char* shown;
    } cases[] = {
        {100, 30, "\x1b[<0;11;3M", "MOUSE 0 press 0 0"},    // the grid centred: origin 10, 2
        {100, 30, "\x1b[<0;90;27M", "MOUSE 0 press 79 24"}, // its last cell
        {100, 30, "\x1b[<0;5;10M", "MOUSE 0 press -1 -1"},  // the left margin
        {100, 30, "\x1b[<0;50;29M", "MOUSE 0 press -1 -1"}, // below the grid
        {80, 24, "\x1b[<0;10;23M", "MOUSE 0 press 9 22"},   // a small terminal
        {80, 24, "\x1b[<0;10;24M", "MOUSE 0 press -1 -1"},  // its notice row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " " + c.shown);
        PtySession s({}, c.cols, c.rows);
        int top = c.rows > 25 ? (c.rows - 25) / 2 + 1 : 1;
        int left = c.cols > 80 ? (c.cols - 80) / 2 + 1 : 1;
        ASSERT_TRUE(s.waitFor([&] { return s.emu.rowText(top, left, left + 4) == "READY"; }));
        s.send(c.report);
        ASSERT_TRUE(s.waitFor([&] {
            return s.emu.rowText(top + 2, left, left + 79).rfind(c.shown, 0) == 0;
        })) << s.emu.rowText(top + 2, left, left + 79);
        s.send("q");
        EXPECT_EQ(s.finish(), 0);
    }
}

TEST(TtyDevice, MouseReportsBecomeEventsOnTheGrid) {
    PtySession s;
    ASSERT_TRUE(s.waitForText(1, "READY"));
    const std::pair<const char*, const char*> reports[] = {
        {"\x1b[<0;10;5M", "MOUSE 0 press 9 4"},      {"\x1b[<0;10;5m", "MOUSE 0 release 9 4"},
        {"\x1b[<65;80;25M", "MOUSE 65 press 79 24"}, {"\x1b[M\"!!", "MOUSE 2 press 0 0"},
        {"\x1b[35;2;3M", "MOUSE 3 release 1 2"},
    };
    for (const auto& [bytes, shown] : reports) {
        SCOPED_TRACE(shown);
        s.send(bytes);
        ASSERT_TRUE(s.waitFor([&] { return s.emu.rowText(3).rfind(shown, 0) == 0; }))
            << s.emu.rowText(3);
    }
    s.send("q");
    EXPECT_EQ(s.finish(), 0);
}

// Each change of size is repainted at once: the grid centred on a larger
// terminal, from the top left of a smaller one with the notice on its last
// row; nothing is sent that would resize the window.
TEST(TtyDevice, SizeChangeRepaints) {
    PtySession s;
    ASSERT_TRUE(s.waitForText(1, "READY"));
    struct Size {
        int cols, rows, gridCol, gridRow;
        const char* notice;
    };
    const Size sizes[] = {
        {40, 10, 1, 1, "Tolvane needs 80×25; this terminal is 40"}, // cut at the edge
        {100, 30, 11, 3, nullptr},
        {80, 24, 1, 1, "Tolvane needs 80×25; this terminal is 80×24"},
        {132, 43, 27, 10, nullptr},
        {80, 25, 1, 1, nullptr},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        vterm_set_size(s.emu.vt, size.rows, size.cols);
        s.emu.feed("\x1b[2J"); // forget what was shown
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(size.rows);
        ws.ws_col = static_cast<unsigned short>(size.cols);
        ioctl(s.master, TIOCSWINSZ, &ws);
        ASSERT_TRUE(s.waitFor([&] {
            return s.emu.rowText(size.gridRow, size.gridCol, size.gridCol + 4) == "READY";
        }));
        EXPECT_EQ(s.emu.rowText(size.gridRow + 1, size.gridCol, size.gridCol + 5), "COLOUR");
        if (size.notice) {
            EXPECT_EQ(s.emu.rowText(size.rows, 1, std::min(size.cols, 43)), size.notice);
            EXPECT_TRUE(s.emu.cell(1, size.rows).attrs.reverse);
        }
        if (size.gridCol > 1) { // the margins black
            EXPECT_EQ(EmulatedScreen::colourIndex(s.emu.cell(1, 1).bg), 0);
        }
    }
    s.send("q");
    EXPECT_EQ(s.finish(), 0);
}

// A size change while the program draws over a child's output on the normal
// screen: the child's output stays in sight; only what the program drew
// over it moves with the grid, and nothing of it is left where it stood.
TEST(TtyDevice, SizeChangeOverAChildsOutputKeepsThatOutput) {
    PtySession s;
    ASSERT_TRUE(s.waitForText(1, "READY"));
    ASSERT_TRUE(s.emu.altScreen);
    s.send("z");
    ASSERT_TRUE(s.waitForText(6, "SUSPENDED"));
    s.send("\r");
    ASSERT_TRUE(s.waitForText(1, "RESUMED"));
    EXPECT_FALSE(s.emu.altScreen) << "still over the child's output";

    vterm_set_size(s.emu.vt, 30, 100);
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ioctl(s.master, TIOCSWINSZ, &ws);
    // Drawn over the output were the cells where RESUMED differs from the
    // READY the grid showed before the child: "SUMED", in columns 3 to 7.
    ASSERT_TRUE(s.waitFor([&] { return s.emu.rowText(3, 13, 17) == "SUMED"; }))
        << s.emu.rowText(1) << "\n"
        << s.emu.rowText(3);
    EXPECT_EQ(s.emu.rowText(1, 1, 7), "RE     ") << "blanked where it stood";
    EXPECT_EQ(s.emu.rowText(6, 1, 9), "SUSPENDED") << "the child's output is still there";
    EXPECT_EQ(s.emu.rowText(3, 1, 7), "KEY 122") << "and so is the rest of the screen";
    EXPECT_FALSE(s.emu.altScreen);

    // Once the screen is cleared, the program's own screen is drawn there
    // at the new size.
    s.send("c");
    ASSERT_TRUE(
        s.waitFor([&] { return s.emu.altScreen && s.emu.rowText(3, 11, 17) == "RESUMED"; }));
    EXPECT_EQ(s.emu.rowText(4, 11, 19), "COLOUR   ");
    s.send("q");
    EXPECT_EQ(s.finish(), 0);
}

// A run of one character goes out repeated where the entry offers it, and
// as it is inside tmux or GNU screen, which do not repeat UTF-8 characters,
// whatever TERM says.
TEST(TtyDevice, RunsRepeatedExceptInsideTmuxOrScreen) {
    const Env cases[] = {{}, {{"TMUX", "/tmp/tmux-0/default,1,0"}}, {{"STY", "1.pts-0.host"}}};
    for (const Env& env : cases) {
        SCOPED_TRACE(env.empty() ? "xterm" : env.front().first);
        PtySession s(env);
        ASSERT_TRUE(s.waitForText(1, "READY"));
        std::string shade;
        for (int i = 0; i < 40; ++i)
            shade += "\u2591";
        EXPECT_EQ(s.emu.rowText(9, 1, 41), shade + " ");
        bool repeated = s.transcript.find("\xe2\x96\x91\x1b[39b") != std::string::npos;
        EXPECT_EQ(repeated, env.empty());
        s.send("q");
        EXPECT_EQ(s.finish(), 0);
    }
}

TEST(TtyDevice, NoColorMeansMonochrome) {
    for (const auto& [value, shown] : {std::pair{"1", "MONO"}, std::pair{"", "COLOUR"}}) {
        PtySession s(Env{{"NO_COLOR", value}});
        ASSERT_TRUE(s.waitForText(1, "READY"));
        EXPECT_EQ(s.emu.rowText(2, 1, static_cast<int>(std::strlen(shown))), shown);
        s.send("q");
        EXPECT_EQ(s.finish(), 0);
    }
}

TEST(TtyDevice, TerminalWithoutColoursIsMonochrome) {
    PtySession s(Env{{"TERM", "vt100"}});
    ASSERT_TRUE(s.waitForText(1, "READY"));
    EXPECT_EQ(s.emu.rowText(2, 1, 4), "MONO");
    EXPECT_FALSE(s.emu.cursorVisible);
    s.send("\x1bOA"); // vt100's own cursor-up string
    ASSERT_TRUE(s.waitForText(3, "KEY 0 72"));
    s.send("q");
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(cooked(s.modes()));
    EXPECT_TRUE(s.emu.cursorVisible);
}

TEST(TtyDevice, UnusableTerminalTypeSaysWhyAndLeavesTheTerminalAlone) {
    for (const char* term : {"", "dumb"}) {
        SCOPED_TRACE(term);
        PtySession s(Env{{"TERM", term}});
        ASSERT_TRUE(s.waitForText(1, "NO TERMINAL: "));
        int status = s.finish();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(cooked(s.modes()));
    }
}

TEST(TtyDevice, WithoutATerminalSaysWhy) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setsid(); // no controlling terminal, so no /dev/tty either
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        setenv("TERM", "xterm-256color", 1);
        execl(TTY_FIXTURE, TTY_FIXTURE, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text = readToEnd(out[0]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text.rfind("NO TERMINAL: ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

} // namespace
