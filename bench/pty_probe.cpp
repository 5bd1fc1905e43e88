// Runs one program on an 80x25 pseudo-terminal, feeds what it writes to a
// libvterm screen, and carries out a list of steps given as arguments,
// printing one line per measurement. Used by run_process_bench.py.
//
//   pty_probe [--cwd DIR] STEP... -- PROGRAM ARG...
//
// Steps:
//   settle         wait for output, then for QUIET ms of quiet; the first one
//                  prints "frame_ms T" (from just before exec to the last
//                  byte of that output)
//   quiet          wait for QUIET ms of quiet (output not required)
//   key HEX        send bytes, given in hex ("1b5b42" is ESC [ B)
//   mark           remember the screen and the byte count
//   changes        print "changes BYTES CELLS": bytes written and cells
//                  changed (character or attributes) since the mark
//   latency HEX    send bytes, print "latency_ms T" to the first byte back
//   hwm            print "hwm_kb N" (VmHWM of the program)
//   wait           wait until the program ends (up to a minute)
//   text           print the screen's rows
//   bytes NAME     print "bytes NAME N": bytes written since the last
//                  "bytes" step (or the start)
//   dump FILE      write every byte the program has written so far to FILE
// QUIET is 100 ms unless "--quiet MS" comes first.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int rows = 25, cols = 80;

long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Probe {
    int fd = -1;
    pid_t pid = -1;
    long long startNs = 0;
    long long lastOutputNs = 0;
    long long bytes = 0;
    bool ended = false;
    bool framePrinted = false;
    int quietMs = 100;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    std::vector<VTermScreenCell> marked;
    long long markedBytes = 0;
    long long stepBytes = 0;
    std::string output; // everything written, for "dump"
};

void onOutput(const char* s, size_t len, void* user) {
    auto* p = static_cast<Probe*>(user);
    while (len > 0) {
        ssize_t n = write(p->fd, s, len);
        if (n <= 0) return;
        s += n;
        len -= static_cast<size_t>(n);
    }
}

// Reads what is there within timeoutMs; false when nothing came.
bool pump(Probe& p, int timeoutMs) {
    if (p.ended) return false;
    pollfd pf{p.fd, POLLIN, 0};
    if (poll(&pf, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    ssize_t n = read(p.fd, buf, sizeof buf);
    long long t = nowNs();
    if (n <= 0) {
        p.ended = true;
        return false;
    }
    p.lastOutputNs = t;
    p.bytes += n;
    p.output.append(buf, static_cast<size_t>(n));
    vterm_input_write(p.vt, buf, static_cast<size_t>(n));
    return true;
}

void settle(Probe& p, bool needOutput, int deadlineMs = 60000) {
    long long start = nowNs();
    bool seen = !needOutput;
    long long quietSince = nowNs();
    while (!p.ended && (nowNs() - start) / 1000000 < deadlineMs) {
        if (pump(p, 2)) {
            seen = true;
            quietSince = nowNs();
        } else if (seen && (nowNs() - quietSince) / 1000000 >= p.quietMs) {
            break;
        }
    }
}

std::vector<VTermScreenCell> snapshot(const Probe& p) {
    std::vector<VTermScreenCell> cells(rows * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell& cell = cells[static_cast<size_t>(r * cols + c)];
            std::memset(&cell, 0, sizeof cell);
            vterm_screen_get_cell(p.screen, VTermPos{r, c}, &cell);
        }
    return cells;
}

bool sameColour(const VTermColor& a, const VTermColor& b) {
    return vterm_color_is_equal(&a, &b);
}

bool sameCell(const VTermScreenCell& a, const VTermScreenCell& b) {
    if (std::memcmp(a.chars, b.chars, sizeof a.chars) != 0 || a.width != b.width) return false;
    const VTermScreenCellAttrs &x = a.attrs, &y = b.attrs;
    if (x.bold != y.bold || x.underline != y.underline || x.italic != y.italic ||
        x.blink != y.blink || x.reverse != y.reverse || x.strike != y.strike)
        return false;
    return sameColour(a.fg, b.fg) && sameColour(a.bg, b.bg);
}

std::string unhex(const char* hex) {
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        out.push_back(static_cast<char>(std::strtol(pair, nullptr, 16)));
    }
    return out;
}

void send(Probe& p, const std::string& bytes) {
    (void)!write(p.fd, bytes.data(), bytes.size());
}

long vmHwmKb(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kb;
}

} // namespace

int main(int argc, char** argv) {
    Probe p;
    std::vector<char*> steps;
    const char* cwd = nullptr;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--cwd") == 0 && i + 1 < argc)
            cwd = argv[++i];
        else if (std::strcmp(argv[i], "--quiet") == 0 && i + 1 < argc)
            p.quietMs = std::atoi(argv[++i]);
        else
            steps.push_back(argv[i]);
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr,
                     "usage: pty_probe [--cwd DIR] [--quiet MS] STEP... -- PROGRAM ARG...\n");
        return 2;
    }
    char** program = argv + i + 1;

    int stamp[2];
    if (pipe(stamp) != 0) return 2;
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    p.pid = forkpty(&p.fd, nullptr, nullptr, &ws);
    if (p.pid < 0) return 2;
    if (p.pid == 0) {
        close(stamp[0]);
        if (cwd && chdir(cwd) != 0) _exit(126);
        long long t = nowNs();
        (void)!write(stamp[1], &t, sizeof t);
        close(stamp[1]);
        execv(program[0], program);
        _exit(127);
    }
    close(stamp[1]);
    if (read(stamp[0], &p.startNs, sizeof p.startNs) != sizeof p.startNs) return 2;
    close(stamp[0]);

    p.vt = vterm_new(rows, cols);
    vterm_set_utf8(p.vt, 1);
    vterm_output_set_callback(p.vt, onOutput, &p);
    p.screen = vterm_obtain_screen(p.vt);
    vterm_screen_enable_altscreen(p.screen, 1);
    vterm_screen_reset(p.screen, 1);

    for (size_t s = 0; s < steps.size(); ++s) {
        std::string step = steps[s];
        const char* arg = s + 1 < steps.size() ? steps[s + 1] : "";
        if (step == "settle") {
            settle(p, true);
            if (!p.framePrinted) {
                p.framePrinted = true;
                std::printf("frame_ms %.3f\n", (p.lastOutputNs - p.startNs) / 1e6);
            }
        } else if (step == "quiet") {
            settle(p, false);
        } else if (step == "key") {
            send(p, unhex(arg));
            ++s;
        } else if (step == "mark") {
            p.marked = snapshot(p);
            p.markedBytes = p.bytes;
        } else if (step == "changes") {
            std::vector<VTermScreenCell> now = snapshot(p);
            int changed = 0;
            for (size_t c = 0; c < now.size() && c < p.marked.size(); ++c)
                if (!sameCell(now[c], p.marked[c])) ++changed;
            std::printf("changes %lld %d\n", p.bytes - p.markedBytes, changed);
        } else if (step == "latency") {
            long long sent = nowNs();
            send(p, unhex(arg));
            ++s;
            while (!p.ended && !pump(p, 5000)) {
            }
            std::printf("latency_ms %.3f\n", (p.lastOutputNs - sent) / 1e6);
        } else if (step == "bytes") {
            std::printf("bytes %s %lld\n", arg, p.bytes - p.stepBytes);
            p.stepBytes = p.bytes;
            ++s;
        } else if (step == "dump") {
            if (FILE* f = std::fopen(arg, "wb")) {
                std::fwrite(p.output.data(), 1, p.output.size(), f);
                std::fclose(f);
            }
            ++s;
        } else if (step == "hwm") {
            std::printf("hwm_kb %ld\n", vmHwmKb(p.pid));
        } else if (step == "wait") {
            long long start = nowNs();
            while (!p.ended && (nowNs() - start) / 1000000 < 60000)
                pump(p, 50);
        } else if (step == "text") {
            std::vector<VTermScreenCell> now = snapshot(p);
            for (int r = 0; r < rows; ++r) {
                std::string line;
                for (int c = 0; c < cols; ++c) {
                    uint32_t ch = now[static_cast<size_t>(r * cols + c)].chars[0];
                    if (ch == 0) ch = ' ';
                    if (ch < 0x80) {
                        line.push_back(static_cast<char>(ch));
                    } else if (ch < 0x800) {
                        line.push_back(static_cast<char>(0xC0 | (ch >> 6)));
                        line.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
                    } else {
                        line.push_back(static_cast<char>(0xE0 | (ch >> 12)));
                        line.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
                        line.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
                    }
                }
                std::printf("text %s\n", line.c_str());
            }
        } else {
            std::fprintf(stderr, "pty_probe: unknown step %s\n", step.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    if (!p.ended) kill(p.pid, SIGKILL);
    int status = 0;
    waitpid(p.pid, &status, 0);
    std::printf("status %d\n", status);
    vterm_free(p.vt);
    return 0;
}
