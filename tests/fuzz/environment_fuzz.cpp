// Fuzz entry for the environment values the program reads, whatever they
// hold:
// - ESCDELAY: a lone ESC is waited for as many milliseconds as a whole
//   number from 0 to 10000 says (blanks and a sign before it, as strtol
//   reads), else 25, and still comes out as ESC;
// - CONFIG_FILE: the network configuration file is named by the first
//   variable, in the environment's order, whose name is CONFIG_FILE or an
//   abbreviation of it of four characters or more, in any case; else by
//   ZANTOR_HOME (the whole name, any case) with "/CONFIG.ZNT"; else it is
//   "/opt/zantor5/config.znt";
// - PATH lists: a file is taken from the current directory, else from the
//   first PATH element that holds it as a regular file (elements as the
//   rules take them apart), else the name itself stands; the file opened
//   is that one, and a FIFO on the way is passed over, never waited on;
// - the terminal's: mouse reports are asked for only where the terminal
//   sends them, never with TOLVANE_MOUSE=0, inside GNU screen (STY set)
//   only with TOLVANE_MOUSE=1; a byte above 127 is Alt only with
//   TOLVANE_META8=1; runs repeat unless TMUX or STY is set; the screen is
//   monochrome with fewer than 8 colours or NO_COLOR set and not empty. A
//   value other than those gives what no value gives, each decision
//   depends on its own variables only, and is the same when asked again.
//
// Input: a flags byte (bit 0: the DOS rules for PATH; bit 1: the terminfo
// entry has a mouse key; bits 2-4: the entry's colours; bit 5: the device
// opened for real on a pseudo-terminal, with those variables), then
// NUL-separated: ESCDELAY ("-": unset), the variables for the configuration
// file (one per line, a digit choosing the name, then the value), PATH
// ("-": unset), the name to look for, the files (one per line; "/" at the
// end makes a directory, "|" a FIFO), then the terminal's variables (one per
// line, a digit choosing TOLVANE_MOUSE, TOLVANE_META8, NO_COLOR, TMUX, STY
// or TERM, then the value; a variable not named is unset, TERM is then
// xterm-256color). Files stay inside the entry's own directory: a leading
// "/" stands for it, and ".." goes nowhere.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "launcher/launcher.h"
#include "platform/ascii_case.h"
#include "platform/host/host_env.h"
#include "platform/pc_grid.h"
#include "platform/tty/key_decoder.h"
#include "platform/tty/tty_device.h"
#include "platform/tty/tty_environment.h"

extern char** environ;

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "environment_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

std::vector<std::string_view> split(std::string_view s, char at, size_t most) {
    std::vector<std::string_view> parts;
    for (size_t from = 0; from <= s.size() && parts.size() < most;) {
        size_t end = s.find(at, from);
        if (end == std::string_view::npos) end = s.size();
        parts.push_back(s.substr(from, end - from));
        from = end + 1;
    }
    return parts;
}

// ---- ESCDELAY ----

// A source that has one ESC and then nothing, and notes the longest wait
// asked for after it.
struct LoneEsc {
    bool sent = false;
    int longestWait = -1;
    static int read(void* ctx, int timeoutMs) {
        auto* s = static_cast<LoneEsc*>(ctx);
        if (!s->sent) {
            s->sent = true;
            return 0x1B | ByteNewRead;
        }
        if (timeoutMs > s->longestWait) s->longestWait = timeoutMs;
        return timeoutMs >= 0 ? ByteTimeout : ByteInterrupt;
    }
};

int expectedEscDelay(const char* value) {
    if (!value || !*value) return defaultEscDelayMs;
    const char* p = value;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return defaultEscDelayMs;
    long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (n <= 10000) n = n * 10 + (*p - '0');
    if (*p != '\0') return defaultEscDelayMs;
    if (negative) return n == 0 ? 0 : defaultEscDelayMs;
    return n <= 10000 ? static_cast<int>(n) : defaultEscDelayMs;
}

void checkEscDelay(std::string_view value) {
    std::string v(value);
    if (value == "-")
        unsetenv("ESCDELAY");
    else
        setenv("ESCDELAY", v.c_str(), 1);
    LoneEsc source;
    KeyDecoder d;
    keyDecoderInit(d, ByteSource{LoneEsc::read, &source}, true);
    check(keyDecoderNextCode(d) == 0x1B);
    check(source.longestWait == expectedEscDelay(value == "-" ? nullptr : v.c_str()));
}

// ---- CONFIG_FILE ----

// Names the entry sets: the whole names, abbreviations and near misses.
constexpr const char* configNames[] = {"CONFIG_FILE", "config_file",  "CONF",        "Config",
                                       "CON",         "CONFIG_FILES", "ZANTOR_HOME", "zantor_home",
                                       "ZANTOR_HOM",  "CONFIG_FIL"};

// Whether an environment entry's name is one the lookup of `name` takes.
bool takenFor(std::string_view entryName, std::string_view name, size_t minLength) {
    return entryName.size() >= minLength && entryName.size() <= name.size() &&
           sameIgnoringCase(entryName.data(), name.data(), entryName.size());
}

void checkConfigFile(std::string_view lines) {
    // Nothing of the outer environment takes part.
    for (bool again = true; again;) {
        again = false;
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            std::string name(entry.substr(0, entry.find('=')));
            if (takenFor(name, "CONFIG_FILE", 4) || takenFor(name, "ZANTOR_HOME", 11)) {
                unsetenv(name.c_str());
                again = true;
                break;
            }
        }
    }
    for (const char* name : configNames)
        unsetenv(name);
    // Set in the input's order: each new name goes to the environment's end.
    std::vector<std::pair<std::string, std::string>> set;
    for (std::string_view line : split(lines, '\n', 12)) {
        if (line.empty()) continue;
        // '0' chooses the first name.
        std::string name = configNames[(static_cast<unsigned char>(line[0]) + 2) % 10];
        std::string value(line.substr(1));
        bool known = false;
        for (auto& [n, v] : set)
            if (n == name) {
                v = value;
                known = true;
            }
        if (!known) set.emplace_back(name, value);
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::optional<std::string> expected;
    for (auto& [name, value] : set)
        if (!expected && takenFor(name, "CONFIG_FILE", 4)) expected = value;
    for (auto& [name, value] : set)
        if (!expected && takenFor(name, "ZANTOR_HOME", 11)) expected = value + "/CONFIG.ZNT";
    check(netConfigPath(linuxPathRules) == expected.value_or("/opt/zantor5/config.znt"));
}

// ---- PATH lists ----

bool regularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The elements of a PATH as the rules take them apart: as written on the
// host; without the blanks before them and from the first blank after them
// on under the DOS rules.
std::vector<std::string> pathElements(std::string_view path, bool dos) {
    std::vector<std::string> dirs;
    for (std::string_view e : split(path, dos ? ';' : ':', std::string_view::npos)) {
        if (dos) {
            size_t start = 0;
            while (start < e.size() && std::isspace(static_cast<unsigned char>(e[start])))
                ++start;
            size_t end = start;
            while (end < e.size() && !std::isspace(static_cast<unsigned char>(e[end])))
                ++end;
            e = e.substr(start, end - start);
        }
        dirs.emplace_back(e);
    }
    // A trailing separator ends the list; it adds no element.
    if (!path.empty() && path.back() == (dos ? ';' : ':')) dirs.pop_back();
    return dirs;
}

std::optional<std::string> expectedTarget(const std::string& name, const char* path, bool dos) {
    if (regularFile(name)) return name;
    if (!path) return std::nullopt;
    const char separator = dos ? '\\' : '/';
    for (std::string dir : pathElements(path, dos)) {
        if (!dir.empty() && dir.back() != separator) dir += separator;
        dir += name;
        if (dir.size() <= maxCandidatePath && regularFile(dir)) return dir;
    }
    return name;
}

bool sameFile(int fd, const std::string& path) {
    struct stat a {
    }, b{};
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::string inTree(std::string_view name, const std::string& root) {
    std::string out = !name.empty() && name[0] == '/' ? root : "";
    std::vector<std::string_view> steps = split(name, '/', std::string_view::npos);
    for (size_t k = 0; k < steps.size(); ++k) {
        out += steps[k] == ".." ? "._" : steps[k];
        if (k + 1 < steps.size()) out += '/';
    }
    return out;
}

void makeFile(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    struct stat st {};
    if (path.empty() || path.back() == '/' || lstat(path.c_str(), &st) == 0) return;
    if (path.back() == '|')
        mkfifo(path.substr(0, path.size() - 1).c_str(), 0644);
    else
        writeBytes(path, path);
}

void checkPathLookup(bool dos, std::string_view pathPart, std::string_view namePart,
                     std::string_view files, const std::string& root) {
    std::string name = inTree(namePart, root);
    if (name.empty() || name.size() > maxCandidatePath) return;
    std::optional<std::string> path;
    if (pathPart != "-") {
        // Each element kept inside the tree.
        std::string p;
        const char listSeparator = dos ? ';' : ':';
        std::vector<std::string_view> elements = split(pathPart, listSeparator, 64);
        for (size_t k = 0; k < elements.size(); ++k) {
            if (k) p += listSeparator;
            p += inTree(elements[k], root);
        }
        path = p;
    }
    ScratchDir::removeBelow(root, false);
    InDirectory here(root);
    size_t made = 0;
    for (std::string_view line : split(files, '\n', 16))
        if (!line.empty() && made++ < 16) makeFile(inTree(line, root));
    if (path)
        setenv("PATH", path->c_str(), 1);
    else
        unsetenv("PATH");
    const PathRules& rules = dos ? dosPathRules : linuxPathRules;
    std::optional<std::string> expected = expectedTarget(name, path ? path->c_str() : nullptr, dos);
    check(targetAlongPath(name.c_str(), rules) == expected);
    int fd = openReadableAlongPath(name.c_str(), nullptr, rules);
    bool found = expected && regularFile(*expected);
    check((fd >= 0) == found);
    if (fd >= 0) {
        check(sameFile(fd, *expected));
        close(fd);
    }
    if (FILE* f = openAlongPath(name.c_str(), "r", rules)) {
        check(found && sameFile(fileno(f), *expected));
        std::fclose(f);
    } else {
        check(!found);
    }
}

// ---- The terminal's variables ----

constexpr const char* terminalNames[] = {"TOLVANE_MOUSE", "TOLVANE_META8", "NO_COLOR",
                                         "TMUX",          "STY",           "TERM"};
constexpr int colourCounts[] = {256, 8, 16, 2, 0, 7, 88, -1};

// The values as the input sets them, in terminalNames' order.
using TerminalValues = std::optional<std::string>[std::size(terminalNames)];

bool is(const std::optional<std::string>& value, std::string_view wanted) {
    return value && *value == wanted;
}

bool same(const char* read, const std::optional<std::string>& set) {
    return read ? set && *set == read : !set;
}

// A source with the given bytes, in one read, then nothing.
struct Bytes {
    std::string_view bytes;
    size_t at = 0;
    static int read(void* ctx, int timeoutMs) {
        auto* s = static_cast<Bytes*>(ctx);
        if (s->at < s->bytes.size()) {
            int first = s->at == 0 ? ByteNewRead : 0;
            return static_cast<uint8_t>(s->bytes[s->at++]) | first;
        }
        return timeoutMs >= 0 ? ByteTimeout : ByteInterrupt;
    }
};

// Where a terminal of this type sends mouse reports the device can read.
bool sendsMouseReports(std::string_view term, bool terminfoMouse) {
    for (std::string_view kin : {"xterm", "tmux", "screen", "rxvt"})
        if (term.substr(0, kin.size()) == kin) return true;
    return terminfoMouse && term.substr(0, 5) != "linux";
}

void checkMouse(const TtyEnvironment& env, const TerminalValues& v, const char* term,
                bool terminfoMouse) {
    const std::optional<std::string>& setting = v[0];
    const bool sty = v[4].has_value();
    bool asked = asksForMouseReports(env, term, terminfoMouse);
    check(asked == asksForMouseReports(env, term, terminfoMouse));
    check(asked == (!is(setting, "0") && (!sty || is(setting, "1")) &&
                    sendsMouseReports(term, terminfoMouse)));
    if (is(setting, "0")) check(!asked);
    if (sty && !is(setting, "1")) check(!asked);
    // A value other than "0" and "1" is no value; outside GNU screen "1" is
    // none either.
    TtyEnvironment unset = env;
    unset.mouse = nullptr;
    if (!is(setting, "0") && (!is(setting, "1") || !sty))
        check(asked == asksForMouseReports(unset, term, terminfoMouse));
    // Only TOLVANE_MOUSE and STY have a say.
    TtyEnvironment own;
    own.mouse = env.mouse;
    own.sty = env.sty;
    check(asked == asksForMouseReports(own, term, terminfoMouse));
}

// 8-bit meta as the key decoder takes it: E4 is Alt-D with it, else a
// character that gives no keystroke, so the next byte comes.
void checkMeta8(const TtyEnvironment& env, const TerminalValues& v) {
    bool meta8 = asksForMeta8(env);
    check(meta8 == asksForMeta8(env));
    check(meta8 == is(v[1], "1"));
    TtyEnvironment own;
    own.meta8 = env.meta8;
    check(meta8 == asksForMeta8(own));
    Bytes source{"\xE4x"};
    KeyDecoder d;
    keyDecoderInit(d, ByteSource{Bytes::read, &source}, false);
    d.meta8 = meta8;
    if (meta8) {
        check(keyDecoderNextCode(d) == 0);
        check(keyDecoderNextCode(d) == 0x20); // the scan code of D
    } else {
        check(keyDecoderNextCode(d) == 'x');
    }
}

void checkRepeat(const TtyEnvironment& env, const TerminalValues& v) {
    bool repeat = runsMayRepeat(env);
    check(repeat == runsMayRepeat(env));
    check(repeat == (!v[3] && !v[4]));
    TtyEnvironment own;
    own.tmux = env.tmux;
    own.sty = env.sty;
    check(repeat == runsMayRepeat(own));
}

void checkMonochrome(const TtyEnvironment& env, const TerminalValues& v, int colours) {
    bool mono = countsAsMonochrome(env, colours);
    check(mono == countsAsMonochrome(env, colours));
    check(mono == (colours < 8 || (v[2] && !v[2]->empty())));
    if (colours < 8) check(mono);
    if (v[2] && !v[2]->empty()) check(mono);
    TtyEnvironment own;
    own.noColor = env.noColor;
    check(mono == countsAsMonochrome(own, colours));
    if (is(v[2], "")) {
        own.noColor = nullptr;
        check(mono == countsAsMonochrome(own, colours)); // empty is unset
    }
}

// What the device did with a terminal of its own: what it wrote, and the
// child's status (0 colour, 1 monochrome, 2 no device).
struct DeviceRun {
    std::string written;
    int status = -1;
};

// The device opened for real in a child on a pseudo-terminal of 80 by 25,
// with TERM as given and the rest of the environment as it stands; one
// frame of a shaded screen, then the terminal given back.
DeviceRun runDevice(const std::string& term) {
    DeviceRun run;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return run;
    if (child == 0) {
        setenv("TERM", term.c_str(), 1);
        std::string reason;
        const TerminalDevice* device = openTtyDevice(reason);
        if (!device) _exit(2);
        static uint8_t cells[2 * gridCellCount];
        for (int i = 0; i < gridCellCount; ++i) {
            cells[2 * i] = 176; // a run of one character on every row
            cells[2 * i + 1] = 7;
        }
        device->present(cells, 0, 0, device->startupCursorShape());
        bool monochrome = device->isMonochrome();
        device->shutdown();
        _exit(monochrome ? 1 : 0);
    }
    char block[4096];
    for (ssize_t n; (n = read(master, block, sizeof block)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break; // EIO: the child's side is closed
        run.written.append(block, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A run repeated: CSI, digits, "b".
bool hasRepeat(std::string_view written) {
    for (size_t at = written.find("\x1b["); at != std::string_view::npos;
         at = written.find("\x1b[", at + 1)) {
        size_t end = at + 2;
        while (end < written.size() && std::isdigit(static_cast<unsigned char>(written[end])))
            ++end;
        if (end > at + 2 && end < written.size() && written[end] == 'b') return true;
    }
    return false;
}

// What the device does agrees with the decisions, whatever the terminfo
// entry of TERM holds: with a mouse key or without.
void checkDevice(const TtyEnvironment& env, const std::string& term) {
    DeviceRun run = runDevice(term);
    if (term.empty() || term == "dumb") {
        check(run.status == 2 && run.written.empty());
        return;
    }
    check(run.status == 0 || run.status == 1);
    bool mouse = run.written.find("\x1b[?1006h") != std::string::npos;
    if (asksForMouseReports(env, term.c_str(), false)) check(mouse);
    if (!asksForMouseReports(env, term.c_str(), true)) check(!mouse);
    if (env.noColor && *env.noColor) check(run.status == 1);
    if (!runsMayRepeat(env)) check(!hasRepeat(run.written));
    if (term == "xterm-256color") {
        check(run.status == countsAsMonochrome(env, 256));
        check(hasRepeat(run.written) == runsMayRepeat(env));
    }
}

void checkTerminal(uint8_t flags, std::string_view lines) {
    TerminalValues values;
    for (std::string_view line : split(lines, '\n', 12))
        if (!line.empty())
            values[static_cast<unsigned char>(line[0]) % std::size(terminalNames)] =
                std::string(line.substr(1));
    for (size_t k = 0; k + 1 < std::size(terminalNames); ++k)
        if (values[k])
            setenv(terminalNames[k], values[k]->c_str(), 1);
        else
            unsetenv(terminalNames[k]);
    const std::string term = values[5].value_or("xterm-256color");
    const bool terminfoMouse = flags & 2;
    const int colours = colourCounts[(flags >> 2) & 7];

    const TtyEnvironment env = readTtyEnvironment();
    check(same(env.mouse, values[0]) && same(env.meta8, values[1]) &&
          same(env.noColor, values[2]) && same(env.tmux, values[3]) && same(env.sty, values[4]));
    checkMouse(env, values, term.c_str(), terminfoMouse);
    checkMeta8(env, values);
    checkRepeat(env, values);
    checkMonochrome(env, values, colours);
    if (flags & 0x20) checkDevice(env, term);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    absoluteArtifactPaths(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchDir tree("tolvane-environment-fuzz");
    if (size < 1) return 0;
    const bool dos = data[0] & 1;
    std::vector<std::string_view> parts =
        split(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), '\0', 6);
    parts.resize(6);
    checkEscDelay(parts[0]);
    checkConfigFile(parts[1]);
    checkPathLookup(dos, parts[2], parts[3], parts[4], tree.path);
    checkTerminal(data[0], parts[5]);
    return 0;
}
