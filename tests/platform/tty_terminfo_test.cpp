// Reading terminfo entries: every entry of the installed database, and a
// few made for the purpose, give the device exactly what tinfo's own set-up
// of the terminal (setupterm) gives; the plain parameterised strings are
// expanded as tinfo expands them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <term.h>
#include <unistd.h>
#include <vector>

#include "platform/tty/key_decoder.h"
#include "platform/tty/tty_output.h"
#include "platform/tty/tty_terminfo.h"
#include "support/command_run.h"
#include "support/files.h"
#include "support/test_scope.h"
#include "terminfo_compile.h"

// tinfo's list of places to look, and its directory for tic's output, the
// first on that list (declared in headers that need tinfo's build; the
// state is an enumeration, an int here).
extern "C" {
void _nc_first_db(int* state, int* offset);
const char* _nc_next_db(int* state, int* offset);
void _nc_last_db(void);
const char* _nc_tic_dir(const char* path);
}

namespace {

// Everything the device keeps of an entry, as text, so a difference shows.
std::string describe(const TtyCaps& c, const KeyDecoder& d) {
    std::string s = "colours " + std::to_string(c.colours);
    auto flag = [&](const char* name, bool on) {
        s += std::string(" ") + name + "=" + (on ? "1" : "0");
    };
    flag("shapes", c.cursorShapes);
    flag("avoidLast", c.avoidLastCell);
    flag("wrapWaits", c.wrapWaits);
    flag("bce", c.backColourErase);
    flag("rep", c.repeat);
    flag("ech", c.eraseChars);
    flag("el", c.eraseLine);
    flag("hpa", c.columnAddress);
    flag("vpa", c.rowAddress);
    flag("kmous", c.mouseKey);
    auto text = [&](const char* name, const char* v) {
        s += std::string(" ") + name + "=[" + v + "]";
    };
    s += " acs=[";
    for (int i = 1; i < 128; ++i)
        if (c.acs[i]) s += {static_cast<char>(i), c.acs[i]};
    s += "]";
    text("smacs", c.enterAcs);
    text("rmacs", c.exitAcs);
    text("enacs", c.enableAcs);
    text("cvvis", c.blockCursor);
    text("cnorm", c.normalCursor);
    text("underline", c.underlineShape);
    text("block", c.blockShape);
    text("own", c.ownShape);
    text("smcup", c.enterAltScreen);
    text("rmcup", c.exitAltScreen);
    for (int i = 0; i < d.terminfoKeyCount; ++i) {
        const TerminfoKey& k = d.terminfoKeys[i];
        s += " key" + std::to_string(int(k.key)) + "=[" +
             std::string(reinterpret_cast<const char*>(k.bytes), k.length) + "]";
    }
    return s;
}

struct Read {
    bool found = false;
    std::string what;
};

Read readByDevice(const std::string& term) {
    TtyCaps caps;
    KeyDecoder decoder;
    keyDecoderInit(decoder, ByteSource{}, true);
    Read r;
    r.found = loadTerminfo(term.c_str(), caps, decoder);
    r.what = describe(caps, decoder);
    return r;
}

// The same entry as tinfo sets it up for the terminal, taken through the
// same derivation.
Read readBySetupterm(const std::string& term) {
    TtyCaps caps;
    KeyDecoder decoder;
    keyDecoderInit(decoder, ByteSource{}, true);
    Read r;
    int err = 0;
    if (setupterm(term.c_str(), -1, &err) == 0) {
        const TERMTYPE& t = cur_term->type;
        std::vector<int> numbers(t.Numbers, t.Numbers + t.num_Numbers);
        TerminfoEntry e;
        e.flags = {t.Booleans, t.num_Booleans};
        e.numbers = numbers;
        e.strings = {t.Strings, t.num_Strings};
        e.extendedNames = {t.ext_Names,
                           static_cast<size_t>(t.ext_Booleans + t.ext_Numbers + t.ext_Strings)};
        e.extendedFlags = t.ext_Booleans;
        e.extendedNumbers = t.ext_Numbers;
        e.extendedStrings = t.ext_Strings;
        capsFromTerminfo(e, caps, decoder);
        r.found = true;
    }
    if (cur_term) del_curterm(cur_term);
    r.what = describe(caps, decoder);
    return r;
}

std::set<std::string> installedEntries() {
    std::set<std::string> names;
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
        for (const std::string& letter : filesIn(dir))
            for (const std::string& name : filesIn(std::string(dir) + "/" + letter))
                names.insert(name);
    return names;
}

TEST(TtyTerminfo, EveryInstalledEntryReadsAsTinfoSetsItUp) {
    std::set<std::string> names = installedEntries();
    ASSERT_GT(names.size(), 10u) << "no terminfo database";
    for (const char* needed : {"xterm-256color", "linux", "vt220", "screen"})
        EXPECT_TRUE(names.count(needed)) << needed;
    for (const std::string& name : names) {
        Read device = readByDevice(name), tinfo = readBySetupterm(name);
        EXPECT_EQ(device.found, tinfo.found) << name;
        EXPECT_EQ(device.what, tinfo.what) << name;
    }
}

// Entries made for the purpose, searched for where TERMINFO says: generic
// and hard-copy types count as none, numbers past a short's range, padding
// in extended strings, forms the plain expansion leaves to tinfo, numbers
// printed as text.
TEST(TtyTerminfo, MadeEntriesReadAsTinfoSetsThemUp) {
    TempDir dir("terminfo");
    compileTerminfo(dir.path,
                    "tgeneric|generic,\n\tgn, cols#80,\n"
                    "tgenaddr|generic but addressable,\n\tgn, cols#80, cup=\\E[%i%p1%d;%p2%dH, "
                    "clear=\\E[H\\E[2J,\n"
                    "thardcopy|hard copy,\n\thc, cols#80,\n"
                    "tdirect|direct colour,\n\tam, xenl, bce, colors#0x1000000, "
                    "ech=\\E[%p1%dX, el=\\E[K$<3>, hpa=\\E[%p1%{1}%+%dG, vpa=\\E[%i%p1%dd,\n\t"
                    "rep=%p1%c\\E[%?%p2%{1}%>%t%p2%{1}%-%d%;b, Ss=\\E[%p1%d q$<2>, Se=\\E[2 q,\n\t"
                    "smcup=\\E[?1049h, rmcup=\\E[?1049l, kcuu1=\\EOA, kf1=\\EOP, kmous=\\E[M,\n\t"
                    "kpp=\\E[I, knp=\\E[G,\n"
                    "tplain|no extended names,\n\tcup=\\E[%i%p1%d;%p2%dH, smacs=^N$<5>, rmacs=^O, "
                    "acsc=``aaqqxx, enacs=\\E)0, cvvis=\\E[?25h, cnorm=\\E[?12l,\n"
                    "ttext|numbers printed as text,\n\trep=%p1%s\\E[%p2%db, ech=\\E[%p1%5sX, "
                    "hpa=\\E[%p1%lG, vpa=\\E[%p1%:-2sd, Ss=\\E[%p1%s q,\n");
    ScopedEnv env("TERMINFO", dir.path);
    struct Row {
        const char* term;
        bool found;
    };
    const Row rows[] = {{"tgeneric", false}, {"tgenaddr", false}, {"thardcopy", false},
                        {"tdirect", true},   {"tplain", true},    {"ttext", true},
                        {"tnosuch", false}};
    for (const Row& row : rows) {
        Read device = readByDevice(row.term), tinfo = readBySetupterm(row.term);
        EXPECT_EQ(device.found, row.found) << row.term;
        EXPECT_EQ(tinfo.found, row.found) << row.term;
        EXPECT_EQ(device.what, tinfo.what) << row.term;
    }
    Read direct = readByDevice("tdirect");
    for (const char* part :
         {"colours 32767", "rep=1", "ech=1", "el=1", "hpa=1", "vpa=1", "underline=[\x1b[4 q]",
          "own=[\x1b[2 q]", "kmous=1", "key9=[\x1b[I]", "key10=[\x1b[G]"})
        EXPECT_NE(direct.what.find(part), std::string::npos) << part << " in " << direct.what;
    // A number printed as text would be taken for a pointer: not expanded.
    Read text = readByDevice("ttext");
    for (const char* part : {"rep=0", "ech=0", "hpa=0", "vpa=0", "block=[\x1b[2 q]"})
        EXPECT_NE(text.what.find(part), std::string::npos) << part << " in " << text.what;
}

// The places looked in, in tinfo's order: TERMINFO, ~/.terminfo, then
// TERMINFO_DIRS (an empty element: the system's); an entry that does not
// read is passed over for the next place's.
TEST(TtyTerminfo, EntriesAreLookedForWhereTinfoLooks) {
    TempDir first("terminfo-first"), listed("terminfo-listed"), home("terminfo-home");
    compileTerminfo(first.path, "tboth|in both,\n\tcolors#8,\n");
    compileTerminfo(listed.path,
                    "tboth|in both,\n\tcolors#16,\ntbroken|readable here,\n\tcolors#88,\n"
                    "tlisted|only listed,\n\tbce,\n");
    ASSERT_EQ(mkdir((home / ".terminfo").c_str(), 0755), 0);
    compileTerminfo(home / ".terminfo", "thome|at home,\n\tcolors#256,\n");
    writeFile(first / "t/tbroken", std::string("\x1e\x02garbage", 9));
    std::filesystem::copy_file(first / "t/tboth", first / "t/t:both");
    ScopedEnv env("TERMINFO", first.path);
    env.set("HOME", home.path);
    env.set("TERMINFO_DIRS", "/nonexistent:" + listed.path + ":");
    struct Row {
        const char* term;
        bool found;
        const char* part;
    };
    const Row rows[] = {
        {"tboth", true, "colours 8 "},
        {"tbroken", true, "colours 88 "},
        {"tlisted", true, "bce=1"},
        {"thome", true, "colours 256 "},
        {"xterm-256color", true, "rep=1"},
        {"t/tboth", false, ""},
        {"t:both", false, ""},
        {".", false, ""},
        {"..", false, ""},
        {"tnowhere", false, ""},
    };
    for (const Row& row : rows) {
        Read device = readByDevice(row.term), tinfo = readBySetupterm(row.term);
        EXPECT_EQ(device.found, row.found) << row.term;
        EXPECT_EQ(tinfo.found, row.found) << row.term;
        EXPECT_EQ(device.what, tinfo.what) << row.term;
        EXPECT_NE(device.what.find(row.part), std::string::npos) << row.term << ": " << device.what;
    }
}

// What `run` writes to standard error.
std::string stderrOf(const std::function<void()>& run) {
    std::fflush(stderr);
    FILE* said = std::tmpfile();
    int saved = dup(2);
    EXPECT_TRUE(said && saved >= 0 && dup2(fileno(said), 2) >= 0);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(said);
    for (int c; (c = std::fgetc(said)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(said);
    return text;
}

// `bytes` with the short at `at` set to `value`.
std::string withShort(std::string bytes, size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
    return bytes;
}

int shortAt(const std::string& bytes, size_t at) {
    return static_cast<short>(static_cast<unsigned char>(bytes[at]) |
                              static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// An entry whose tables do not hold together counts as none where it is:
// the system's entry of the name is read in its place, and nothing is
// written to the terminal on the way (tinfo complains of some on stderr).
TEST(TtyTerminfo, DamagedEntriesArePassedOverWithoutAWord) {
    TempDir dir("terminfo-damaged"), home("terminfo-home");
    ScopedEnv env("HOME", home.path);
    env.unset("TERMINFO");
    env.unset("TERMINFO_DIRS");
    Read system = readByDevice("xterm");
    ASSERT_TRUE(system.found);
    std::optional<std::string> xterm = readFile("/lib/terminfo/x/xterm");
    if (!xterm) xterm = readFile("/usr/share/terminfo/x/xterm");
    ASSERT_TRUE(xterm && xterm->size() > 12);
    // Where the standard string offsets start, and the table's size.
    size_t numbers = 12 + shortAt(*xterm, 2) + shortAt(*xterm, 4);
    numbers += numbers % 2;
    size_t strings = numbers + shortAt(*xterm, 6) * (shortAt(*xterm, 0) == 01036 ? 4 : 2);
    int tableSize = shortAt(*xterm, 10);
    std::string unended = *xterm;
    unended.back() = 'x';
    struct Row {
        const char* what;
        std::string bytes;
    };
    const Row rows[] = {
        {"a string offset at the table's end", withShort(*xterm, strings, tableSize)},
        {"a string offset below cancelled", withShort(*xterm, strings + 2, -7)},
        {"the last extended name not ended", unended},
        {"the fuzzer's finding",
         readFile(TOLVANE_SOURCE_DIR "/tests/fuzz/findings/terminfo-name-at-table-end")
             .value_or("")},
    };
    ASSERT_EQ(mkdir((dir / "x").c_str(), 0755), 0);
    env.set("TERMINFO", dir.path);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(dir / "x/xterm", row.bytes);
        Read damaged;
        EXPECT_EQ(stderrOf([&] { damaged = readByDevice("xterm"); }), "");
        EXPECT_TRUE(damaged.found);
        EXPECT_EQ(damaged.what, system.what);
    }
}

// What `run` gives, run in a child process of its own: tinfo keeps the
// first HOME it sees for the rest of the process, and its list of places
// for a second.
std::string inChild(const std::function<std::string()>& run) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        std::string all = run();
        for (size_t at = 0; at < all.size();) {
            ssize_t n = write(out[1], all.data() + at, all.size() - at);
            if (n <= 0) _exit(1);
            at += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(out[1]);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        all.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return all;
}

// Both reads of each name, in a child process; `before` runs there first.
std::vector<std::pair<Read, Read>> readBothInChild(const std::vector<std::string>& terms,
                                                   void (*before)() = nullptr) {
    std::string all = inChild([&] {
        if (before) before();
        std::string reads;
        for (const std::string& term : terms)
            for (const Read& r : {readByDevice(term), readBySetupterm(term)})
                reads += std::string(r.found ? "1" : "0") + r.what + '\n';
        return reads;
    });
    std::vector<std::pair<Read, Read>> reads;
    std::vector<Read> each;
    for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
        each.push_back({all[at] == '1', all.substr(at + 1, end - at - 1)});
    for (size_t i = 0; i + 1 < each.size(); i += 2)
        reads.emplace_back(each[i], each[i + 1]);
    EXPECT_EQ(reads.size(), terms.size()) << "the child's reads did not all come back";
    reads.resize(terms.size());
    return reads;
}

// The device's places, less those tinfo leaves off its list (the missing
// ones, and any a place before them already is), one a line, and any place
// given twice; then "--" and tinfo's own list. Read in a child process.
std::string placesInChild() {
    return inChild([] {
        std::vector<std::string> ours;
        terminfoLookAlongPlaces(
            [](std::string& place, void* to) {
                static_cast<std::vector<std::string>*>(to)->push_back(place);
                return false;
            },
            &ours);
        std::string both;
        std::vector<std::pair<dev_t, ino_t>> seen;
        for (const std::string& place : ours) {
            if (std::count(ours.begin(), ours.end(), place) > 1) both += "twice: " + place + '\n';
            // (An entry written out in the list has no file: tinfo takes it
            // as there, and as the same place as any other such entry.)
            struct stat st {};
            bool writtenOut = place.starts_with("hex:") || place.starts_with("b64:");
            if (!writtenOut && (stat(place.c_str(), &st) != 0 ||
                                !(S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_size > 0))))
                continue;
            if (std::find(seen.begin(), seen.end(), std::pair(st.st_dev, st.st_ino)) != seen.end())
                continue;
            seen.emplace_back(st.st_dev, st.st_ino);
            both += place + '\n';
        }
        both += "--\n";
        int state = 0, offset = 0;
        _nc_first_db(&state, &offset);
        while (const char* place = _nc_next_db(&state, &offset))
            both += std::string(place) + '\n';
        _nc_last_db();
        return both;
    });
}

// The environment's values as tinfo takes them: each is a ':'-separated
// list, with empty elements standing for the default place, tabs and line
// breaks left out; a place named twice, a file where a place should be, a
// missing or empty HOME. The places are tinfo's list, less its look at
// each, and the entries found as setupterm finds them.
TEST(TtyTerminfo, PlacesAreTakenFromTheEnvironmentAsTinfoTakesThem) {
    TempDir base("terminfo-lists");
    const std::string p = base / "p", p2 = base / "p2", rel = base / "rel/.terminfo";
    const std::string split = base / "split", splitHome = base / "split-home/.terminfo";
    for (const std::string& dir : {p, p2, base / "rel", rel, split, base / "split-home", splitHome})
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    compileTerminfo(p, "tonly|only in p,\n\tcolors#8,\n");
    writeFile(p + "/t/tdup", std::string("\x1e\x02garbage", 9));
    compileTerminfo(p2, "tdup|readable in p2,\n\tcolors#16,\ntp2|only in p2,\n\tbce,\n");
    compileTerminfo(rel, "threl|at a relative home,\n\tcolors#88,\n");
    compileTerminfo(split, "tsplit|a place of its own,\n\tcolors#256,\n");
    compileTerminfo(splitHome, "tsplithome|home after a colon,\n\tcolors#4,\n");
    writeFile(base / "file", "not a directory\n");
    writeFile(base / "empty", "");

    struct Env {
        const char* name;
        std::optional<std::string> value; // none: unset
    };
    struct Row {
        const char* what;
        std::vector<Env> env;
        std::vector<std::pair<std::string, const char*>> terms; // name, part ("": none found)
    };
    const Row rows[] = {
        {"a place named twice, and one whose name begins with another's",
         {{"TERMINFO", p}, {"TERMINFO_DIRS", p + ":" + p2 + ":" + p + ":" + p2}},
         {{"tdup", "colours 16 "}, {"tonly", "colours 8 "}, {"tp2", "bce=1"}, {"tnowhere", ""}}},
        {"TERMINFO a file, then an empty file",
         {{"TERMINFO", base / "file"}, {"TERMINFO_DIRS", base / "empty:" + p2}},
         {{"tp2", "bce=1"}, {"xterm-256color", "rep=1"}}},
        {"TERMINFO empty", {{"TERMINFO", ""}, {"TERMINFO_DIRS", p}}, {{"tonly", "colours 8 "}}},
        {"empty elements at both ends and between",
         {{"TERMINFO_DIRS", "::" + p + "::"}},
         {{"tonly", "colours 8 "}, {"xterm-256color", "rep=1"}}},
        {"an entry written out in a list, its colon kept",
         {{"TERMINFO_DIRS", "hex:1e:" + p + ":b64:Hg:" + p2}},
         {{"tonly", "colours 8 "}, {"tp2", "bce=1"}}},
        {"TERMINFO a list", {{"TERMINFO", p + ":" + p2}}, {{"tp2", "bce=1"}}},
        {"tabs and line breaks in a place's name",
         {{"TERMINFO_DIRS", "\t" + p2 + "\\\n\n:" + p}},
         {{"tdup", "colours 16 "}, {"tonly", "colours 8 "}}},
        {"HOME unset", {{"HOME", std::nullopt}}, {{"xterm-256color", "rep=1"}, {"threl", ""}}},
        {"HOME empty", {{"HOME", ""}}, {{"xterm-256color", "rep=1"}, {"threl", ""}}},
        {"HOME relative", {{"HOME", "rel"}}, {{"threl", "colours 88 "}}},
        {"HOME with a colon, split as a list",
         {{"HOME", split + ":" + base / "split-home"}},
         {{"tsplit", "colours 256 "}, {"tsplithome", "colours 4 "}}},
    };
    ScopedCwd cwd(base.path);
    for (const Row& row : rows) {
        ScopedEnv env;
        for (const char* name : {"TERMINFO", "TERMINFO_DIRS"})
            env.unset(name);
        for (const Env& e : row.env)
            e.value ? env.set(e.name, *e.value) : env.unset(e.name);
        std::vector<std::string> names;
        for (const auto& t : row.terms)
            names.push_back(t.first);
        std::string places = placesInChild();
        size_t mid = places.find("--\n");
        EXPECT_EQ(places.substr(0, mid), places.substr(mid + 3)) << row.what;
        std::vector<std::pair<Read, Read>> reads = readBothInChild(names);
        for (size_t i = 0; i < names.size(); ++i) {
            const auto& [device, tinfo] = reads[i];
            std::string part = row.terms[i].second;
            SCOPED_TRACE(std::string(row.what) + ": " + names[i]);
            EXPECT_EQ(tinfo.found, !part.empty());
            EXPECT_EQ(device.found, tinfo.found);
            EXPECT_EQ(device.what, tinfo.what);
            EXPECT_NE(device.what.find(part), std::string::npos) << device.what;
        }
    }
}

// A place tinfo has on its list that the device's own list lacks (tinfo
// built with other places, or told of one by tic's directory) is still
// looked in, after the device's own.
std::string onlyTinfosPlace;
TEST(TtyTerminfo, PlacesOnlyTinfoKnowsAreLookedInLast) {
    TempDir dir("terminfo-tinfos");
    compileTerminfo(dir.path, "ttinfos|only on tinfo's list,\n\tcolors#88,\n");
    onlyTinfosPlace = dir.path;
    auto reads = readBothInChild({"ttinfos", "xterm-256color", "tnowhere"},
                                 [] { _nc_tic_dir(onlyTinfosPlace.c_str()); });
    const char* parts[] = {"colours 88 ", "rep=1", ""};
    for (size_t i = 0; i < reads.size(); ++i) {
        const auto& [device, tinfo] = reads[i];
        EXPECT_EQ(tinfo.found, *parts[i] != '\0') << i;
        EXPECT_EQ(device.found, tinfo.found) << i;
        EXPECT_EQ(device.what, tinfo.what) << i;
        EXPECT_NE(device.what.find(parts[i]), std::string::npos) << device.what;
    }
}

// A damaged entry file can leave extended capabilities without their
// names: they are passed over, and the ones named still count.
TEST(TtyTerminfo, ExtendedCapabilitiesWithoutANameArePassedOver) {
    char ss[] = "\x1b[%p1%d q", se[] = "\x1b[0 q", sName[] = "Ss", eName[] = "Se";
    char* const strings[] = {nullptr, ss, se};
    for (bool named : {false, true}) {
        SCOPED_TRACE(named);
        char* const names[] = {nullptr, named ? sName : nullptr, named ? eName : nullptr};
        TerminfoEntry e;
        e.strings = strings;
        e.extendedNames = names;
        e.extendedStrings = 3;
        TtyCaps caps;
        KeyDecoder decoder;
        keyDecoderInit(decoder, ByteSource{}, true);
        capsFromTerminfo(e, caps, decoder);
        EXPECT_EQ(caps.cursorShapes, named);
        EXPECT_STREQ(caps.blockShape, "\x1b[2 q");
    }
}

TEST(TtyTerminfo, PlainParameterisedStringsExpand) {
    struct Row {
        const char* cap;
        long a, b;
        const char* expected; // nullptr: left to tinfo
    };
    const Row rows[] = {
        {"\x1b[%i%p1%d;%p2%dH", 4, 9, "\x1b[5;10H"},
        {"%p1%c\x1b[%p2%{1}%-%db", 'x', 5, "x\x1b[4b"},
        {"\x1b[%p1%dX", 5, 0, "\x1b[5X"},
        {"\x1b[%p1%{1}%+%dG", 4, 0, "\x1b[5G"},
        {"\x1b[%p1%d q$<2>", 4, 0, "\x1b[4 q$<2>"},
        {"%p1%'0'%+%c%p2%{3}%*%d", 2, 4, "212"},
        {"100%%", 0, 0, "100%"},
        {"\x1b[%p2%d;%p1%dR", -3, 12, "\x1b[12;-3R"},
        {"\x1b[%?%p1%t1%;m", 1, 0, nullptr}, // a condition
        {"%p1%s", 0, 0, nullptr},            // a string argument
        {"%p1%2d", 5, 0, nullptr},           // a width
        {"%p1%c", 0, 0, nullptr},            // a zero sent as %c
        {"%d", 0, 0, nullptr},               // nothing to take
        {"%p3%d", 0, 0, nullptr},            // a third argument
        {"%{12345678}%d", 0, 0, nullptr},    // a constant too long
        {"%", 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        char out[64];
        bool expanded = expandCapability(row.cap, row.a, row.b, out, sizeof out);
        EXPECT_EQ(expanded, row.expected != nullptr) << row.cap;
        if (expanded && row.expected) {
            EXPECT_STREQ(out, row.expected) << row.cap;
        }
    }
    char small[4];
    EXPECT_FALSE(expandCapability("\x1b[%p1%dX", 500, 0, small, sizeof small)) << "does not fit";
}

// Whatever the plain expansion takes on, in every string of every installed
// entry, comes out as tinfo's expansion does.
TEST(TtyTerminfo, InstalledStringsExpandAsTinfoExpandsThem) {
    const long args[][2] = {{'x', 5}, {5, 0}, {4, 0}, {2, 0}, {23, 79}};
    int compared = 0;
    for (const std::string& name : installedEntries()) {
        int err = 0;
        if (setupterm(name.c_str(), -1, &err) != 0) continue;
        const TERMTYPE& t = cur_term->type;
        std::vector<std::string> caps;
        for (int i = 0; i < t.num_Strings; ++i)
            if (t.Strings[i] && t.Strings[i] != reinterpret_cast<char*>(-1) && *t.Strings[i])
                caps.emplace_back(t.Strings[i]);
        for (const std::string& cap : caps)
            for (const auto& a : args) {
                char mine[256];
                if (!expandCapability(cap.c_str(), a[0], a[1], mine, sizeof mine)) continue;
                const char* theirs = tiparm(cap.c_str(), a[0], a[1]);
                ASSERT_NE(theirs, nullptr) << name << ": " << cap;
                EXPECT_EQ(std::string(mine), std::string(theirs)) << name << ": " << cap;
                ++compared;
            }
        del_curterm(cur_term);
    }
    EXPECT_GT(compared, 1000) << "the expansion takes on too little to be compared";
}

} // namespace

// A program started with more rights than its caller's (set-uid, set-gid)
// is refused the places the environment names (TERMINFO, ~/.terminfo,
// TERMINFO_DIRS), as tinfo refuses them: it still finds the system's.
TEST(TtyTerminfo, SetUidProgramIsRefusedTerminfo) {
    TempDir dir("terminfo-ids");
    const std::string home = dir / "home", dirs = dir / "dirs";
    for (const std::string& d : {home, home + "/.terminfo", dirs})
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    compileTerminfo(dir.path, "townonly|found only where TERMINFO says,\n"
                              "\tcup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J,\n");
    compileTerminfo(home + "/.terminfo", "thome|found only at home,\n\tcup=\\E[%i%p1%d;%p2%dH,\n");
    compileTerminfo(dirs, "tdirs|found only along TERMINFO_DIRS,\n\tcup=\\E[%i%p1%d;%p2%dH,\n");
    struct Ids {
        long own[4] = {-1, -1, -1, -1}, system[4] = {-2, -2, -2, -2};
        std::string entries;
    };
    auto run = [&](const std::string& program) {
        // (The leak checker cannot look into a process of another user.)
        CommandResult r = runCommand({program, "townonly", "thome", "tdirs", "xterm-256color"},
                                     {"PATH=/usr/bin:/bin", "TERMINFO=" + dir.path, "HOME=" + home,
                                      "TERMINFO_DIRS=" + dirs, "ASAN_OPTIONS=detect_leaks=0"});
        Ids ids;
        int used = 0;
        EXPECT_EQ(std::sscanf(r.output.c_str(), "ids %ld %ld %ld %ld system %ld %ld %ld %ld%n",
                              &ids.own[0], &ids.own[1], &ids.own[2], &ids.own[3], &ids.system[0],
                              &ids.system[1], &ids.system[2], &ids.system[3], &used),
                  8)
            << r.output;
        // (The first line: a sanitizer may add its own after it.)
        ids.entries = r.output.substr(static_cast<size_t>(used),
                                      r.output.find('\n') - static_cast<size_t>(used));
        return ids;
    };
    Ids plain = run(IDS_FIXTURE);
    EXPECT_EQ(plain.entries,
              " townonly=yes/yes thome=yes/yes tdirs=yes/yes xterm-256color=yes/yes");
    EXPECT_EQ(plain.own[0], static_cast<long>(getuid()));

    if (geteuid() != 0) GTEST_SKIP() << "set-uid copies owned by another user need root";
    constexpr long other = 65534;
    struct Copy {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        long own[4]; // the ids it runs with
    };
    const Copy copies[] = {
        {"setuid", other, other, 06755, {0, other, 0, other}},
        {"setgid", 0, other, 02755, {0, 0, 0, other}},
    };
    for (const Copy& c : copies) {
        std::string copy = dir / c.name;
        std::filesystem::copy_file(IDS_FIXTURE, copy);
        ASSERT_EQ(chown(copy.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(copy.c_str(), c.mode), 0);
        Ids ids = run(copy);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ids.own[i], c.own[i]) << c.name << " id " << i;
        EXPECT_EQ(ids.entries, " townonly=no/no thome=no/no tdirs=no/no xterm-256color=yes/yes")
            << c.name;
    }
}
