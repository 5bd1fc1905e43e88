// A small program that uses the real terminal device, for the tests that
// run it in a pseudo-terminal. It shows "READY" with a hidden cursor (and a
// row of shade on row 9), then
// shows every keystroke code it reads on row 3 (a mouse event as MOUSE,
// its button, press or release and its cell) and how many it has read on
// row 4. Keys: q ends normally, s and a crash (SIGSEGV, abort), b shows the
// block cursor, n the start-up cursor, z lends the terminal out as for a
// child (prints SUSPENDED, reads one line, then takes the terminal back),
// c tells the device the
// screen was cleared, f forks a child that ends by exit() at once (and shows
// FORKED once it has), t creates the file named by TEMP_FILE and names it as
// a save's temporary file. Ctrl-C or SIGINT end it with status 2, as the
// program's interrupt path does.
//
// BEFORE_FIRST_FRAME names what happens after the device is opened and
// before the first frame: "fault" (a write to a read-only page), "abort",
// "resize" (the terminal made 100×30), "nofds" (no descriptor left to
// open), or a signal's number, sent to the fixture itself. BEFORE_OPEN
// names one of these to happen before the device is opened.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/pending_file.h"
#include "platform/tty/tty_device.h"

namespace {

uint8_t cells[4000];

void text(int col, int row, const char* s, uint8_t attr) {
    for (int i = (row - 1) * 80 + col - 1; *s && i < 2000; ++s, ++i) {
        cells[i * 2] = static_cast<uint8_t>(*s);
        cells[i * 2 + 1] = attr;
    }
}

void clearRow(int row) {
    for (int col = 1; col <= 80; ++col)
        text(col, row, " ", 0x07);
}

rlimit fileLimit;

void beforeFirstFrame(const char* what) {
    if (std::strcmp(what, "fault") == 0) {
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
    } else if (std::strcmp(what, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(what, "resize") == 0) {
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        ioctl(1, TIOCSWINSZ, &ws); // the terminal tells its foreground: SIGWINCH
    } else if (std::strcmp(what, "nofds") == 0) {
        // Back at the exit, for what runs then (a sanitizer's checks).
        getrlimit(RLIMIT_NOFILE, &fileLimit);
        std::atexit([] { setrlimit(RLIMIT_NOFILE, &fileLimit); });
        int lowestFree = dup(0);
        close(lowestFree);
        rlimit none{static_cast<rlim_t>(lowestFree), fileLimit.rlim_max};
        setrlimit(RLIMIT_NOFILE, &none);
    } else if (int sig = std::atoi(what); sig > 0) {
        kill(getpid(), sig);
    }
}

} // namespace

int main() {
    std::string reason;
    if (const char* what = std::getenv("BEFORE_OPEN")) beforeFirstFrame(what);
    const TerminalDevice* d = openTtyDevice(reason);
    if (!d) {
        std::printf("NO TERMINAL: %s\n", reason.c_str());
        return 1;
    }
    for (int i = 0; i < 2000; ++i) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = 0x07;
    }
    if (const char* what = std::getenv("BEFORE_FIRST_FRAME")) beforeFirstFrame(what);
    text(1, 1, "READY", 0x1F);
    text(1, 2, d->isMonochrome() ? "MONO" : "COLOUR", 0x07);
    for (int col = 1; col <= 40; ++col) // a run of one character: shade
        text(col, 9, "\xb0", 0x17);
    uint16_t shape = 0x2020;
    d->present(cells, 1, 1, shape);
    int count = 0;
    for (;;) {
        int code = d->readCode();
        if (code == KeystrokeNone) continue;
        if (code == KeystrokeInterrupt) {
            d->shutdown();
            std::exit(2);
        }
        char line[64];
        InputEvent event;
        if (code == KeystrokeEvent && d->takeEvent(event))
            std::snprintf(line, sizeof line, "MOUSE %d %s %d %d", event.button,
                          event.press ? "press" : "release", event.col, event.row);
        else if (code == 0)
            std::snprintf(line, sizeof line, "KEY 0 %d", d->readCode());
        else
            std::snprintf(line, sizeof line, "KEY %d", code);
        ++count;
        clearRow(3);
        text(1, 3, line, 0x07);
        std::snprintf(line, sizeof line, "COUNT %d", count);
        text(1, 4, line, 0x07);
        switch (code) {
        case 'q':
            d->shutdown();
            return 0;
        case 's':
            raise(SIGSEGV);
            break;
        case 'a':
            std::abort();
        case 'b':
            shape = 0x0207;
            break;
        case 'p': // the last cell in colour: the frame ends in that attribute
            text(80, 25, "P", 0x4E);
            break;
        case 'n':
            shape = d->startupCursorShape();
            break;
        case 'c':
            d->screenCleared();
            break;
        case 't':
            if (const char* path = std::getenv("TEMP_FILE")) {
                int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd >= 0) close(fd);
                tolvane::setPendingTempFile(path);
                text(1, 5, "TEMP FILE", 0x07);
            }
            break;
        case 'f':
            if (pid_t child = fork(); child == 0) {
                std::exit(0);
            } else if (child > 0) {
                int status;
                waitpid(child, &status, 0);
                text(1, 5, "FORKED", 0x07);
            }
            break;
        case 'z': {
            d->present(cells, 1, 6, shape);
            d->suspend();
            const char msg[] = "SUSPENDED\n";
            (void)!write(1, msg, sizeof msg - 1);
            char buf[64];
            (void)!read(0, buf, sizeof buf); // one line, the terminal's own way
            d->resume();
            text(1, 1, "RESUMED", 0x1F);
            break;
        }
        default:
            break;
        }
        d->present(cells, 1, 1, shape);
    }
}
