// Reading terminfo entries: every entry of the installed database, and a
// few made for the purpose, give the device exactly what tinfo's own set-up
// of the terminal (setupterm) gives; the plain parameterised strings are
// expanded as tinfo expands them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/tty_output.h"
#include "platform/tty_terminfo.h"
#include "support/command_run.h"
#include "support/files.h"
#include "support/test_scope.h"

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
// in extended strings, forms the plain expansion leaves to tinfo.
TEST(TtyTerminfo, MadeEntriesReadAsTinfoSetsThemUp) {
    TempDir dir("terminfo");
    writeFile(dir / "made.src",
              "tgeneric|generic,\n\tgn, cols#80,\n"
              "tgenaddr|generic but addressable,\n\tgn, cols#80, cup=\\E[%i%p1%d;%p2%dH, "
              "clear=\\E[H\\E[2J,\n"
              "thardcopy|hard copy,\n\thc, cols#80,\n"
              "tdirect|direct colour,\n\tam, xenl, bce, colors#0x1000000, "
              "ech=\\E[%p1%dX, el=\\E[K$<3>, hpa=\\E[%p1%{1}%+%dG, vpa=\\E[%i%p1%dd,\n\t"
              "rep=%p1%c\\E[%?%p2%{1}%>%t%p2%{1}%-%d%;b, Ss=\\E[%p1%d q$<2>, Se=\\E[2 q,\n\t"
              "smcup=\\E[?1049h, rmcup=\\E[?1049l, kcuu1=\\EOA, kf1=\\EOP, kmous=\\E[M,\n"
              "tplain|no extended names,\n\tcup=\\E[%i%p1%d;%p2%dH, smacs=^N$<5>, rmacs=^O, "
              "acsc=``aaqqxx, enacs=\\E)0, cvvis=\\E[?25h, cnorm=\\E[?12l,\n");
    CommandResult tic = runCommand({"/usr/bin/tic", "-x", "-o", dir.path, dir / "made.src"},
                                   {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(tic.status, 0) << tic.output;
    ScopedEnv env("TERMINFO", dir.path);
    struct Row {
        const char* term;
        bool found;
    };
    const Row rows[] = {{"tgeneric", false}, {"tgenaddr", false}, {"thardcopy", false},
                        {"tdirect", true},   {"tplain", true},    {"tnosuch", false}};
    for (const Row& row : rows) {
        Read device = readByDevice(row.term), tinfo = readBySetupterm(row.term);
        EXPECT_EQ(device.found, row.found) << row.term;
        EXPECT_EQ(tinfo.found, row.found) << row.term;
        EXPECT_EQ(device.what, tinfo.what) << row.term;
    }
    Read direct = readByDevice("tdirect");
    for (const char* part : {"colours 32767", "rep=1", "ech=1", "el=1", "hpa=1", "vpa=1",
                             "underline=[\x1b[4 q]", "own=[\x1b[2 q]", "kmous=1"})
        EXPECT_NE(direct.what.find(part), std::string::npos) << part << " in " << direct.what;
}

// The places looked in, in tinfo's order: TERMINFO, ~/.terminfo, then
// TERMINFO_DIRS (an empty element: the system's); an entry that does not
// read is passed over for the next place's.
TEST(TtyTerminfo, EntriesAreLookedForWhereTinfoLooks) {
    TempDir first("terminfo-first"), listed("terminfo-listed"), home("terminfo-home");
    auto compile = [](const std::string& dir, const std::string& source) {
        writeFile(dir + "/entries.src", source);
        CommandResult tic = runCommand({"/usr/bin/tic", "-x", "-o", dir, dir + "/entries.src"},
                                       {"PATH=/usr/bin:/bin"});
        ASSERT_EQ(tic.status, 0) << tic.output;
    };
    compile(first.path, "tboth|in both,\n\tcolors#8,\n");
    compile(listed.path, "tboth|in both,\n\tcolors#16,\ntbroken|readable here,\n\tcolors#88,\n"
                         "tlisted|only listed,\n\tbce,\n");
    ASSERT_EQ(mkdir((home / ".terminfo").c_str(), 0755), 0);
    compile(home / ".terminfo", "thome|at home,\n\tcolors#256,\n");
    writeFile(first / "t/tbroken", std::string("\x1e\x02garbage", 9));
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

// The entry is looked for along tinfo's own list of places, which refuses
// TERMINFO to a set-uid program.
TEST(TtyTerminfo, SetUidProgramIsRefusedTerminfo) {
    TempDir dir("terminfo-ids");
    writeFile(dir / "own.src", "townonly|found only where TERMINFO says,\n"
                               "\tcup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J,\n");
    CommandResult tic =
        runCommand({"/usr/bin/tic", "-o", dir.path, dir / "own.src"}, {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(tic.status, 0) << tic.output;
    struct Ids {
        long own[4] = {-1, -1, -1, -1}, system[4] = {-2, -2, -2, -2};
        char entry[8] = "";
    };
    auto run = [&](const std::string& program) {
        // (The leak checker cannot look into a process of another user.)
        CommandResult r =
            runCommand({program, "townonly"}, {"PATH=/usr/bin:/bin", "TERMINFO=" + dir.path,
                                               "ASAN_OPTIONS=detect_leaks=0"});
        Ids ids;
        EXPECT_EQ(std::sscanf(r.output.c_str(),
                              "ids %ld %ld %ld %ld system %ld %ld %ld %ld entry %7s", &ids.own[0],
                              &ids.own[1], &ids.own[2], &ids.own[3], &ids.system[0], &ids.system[1],
                              &ids.system[2], &ids.system[3], ids.entry),
                  9)
            << r.output;
        return ids;
    };
    Ids plain = run(IDS_FIXTURE);
    EXPECT_STREQ(plain.entry, "yes");
    EXPECT_EQ(plain.own[0], static_cast<long>(getuid()));

    if (geteuid() != 0) GTEST_SKIP() << "a set-uid copy owned by another user needs root";
    constexpr long other = 65534;
    std::string copy = dir / "ids_setuid";
    std::filesystem::copy_file(IDS_FIXTURE, copy);
    ASSERT_EQ(chown(copy.c_str(), other, other), 0);
    ASSERT_EQ(chmod(copy.c_str(), 06755), 0);
    Ids setUid = run(copy);
    EXPECT_EQ(setUid.own[0], 0);
    EXPECT_EQ(setUid.own[1], other);
    EXPECT_EQ(setUid.own[3], other);
    EXPECT_STREQ(setUid.entry, "no");
}
