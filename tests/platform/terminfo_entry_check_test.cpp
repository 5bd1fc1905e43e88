// The check a compiled terminfo entry passes before tinfo takes it apart:
// every entry this system has, and sound ones tic writes, pass and read;
// a sound entry damaged in one field where tinfo would read past its
// copies or misplace the names fails, and so do the fuzzer's findings.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#define NCURSES_INTERNALS 1
#include <term.h>
#include <term_entry.h>

#include "platform/tty/terminfo_entry_check.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_scope.h"
#include "terminfo_compile.h"
#include "terminfo_entry_layout.h"

namespace {

bool holdsTogether(const std::string& bytes) {
    return terminfoEntryHoldsTogether({bytes.data(), bytes.size()});
}

bool tinfoReads(std::string bytes) {
    TERMTYPE2 entry{};
    bool read = _nc_read_termtype(&entry, bytes.data(), static_cast<int>(bytes.size())) == 1;
    _nc_free_termtype2(&entry);
    return read;
}

TEST(TerminfoEntryCheck, EveryEntryOfTheSystemHoldsTogether) {
    int files = 0;
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_regular_file() || it->path().parent_path().parent_path() != dir) continue;
            std::optional<std::string> bytes = readFile(it->path());
            ASSERT_TRUE(bytes) << it->path();
            ++files;
            EXPECT_TRUE(holdsTogether(*bytes)) << it->path();
            EXPECT_TRUE(tinfoReads(*bytes)) << it->path();
        }
    }
    EXPECT_GT(files, 10) << "no terminfo database";
}

// What tic writes: extended booleans, numbers and strings, absent and
// cancelled ones, numbers past a short's range (the 32-bit form), names
// and tables of either parity.
TEST(TerminfoEntryCheck, EntriesTicWritesHoldTogether) {
    TempDir dir("terminfo-check");
    compileTerminfo(
        dir.path,
        "tshort|short,\n\tam, cols#80,\n"
        "tnone|no strings at all,\n\tam,\n"
        "todd|odd names and an odd table,\n\tam, bce, xenl, cols#80, cup=\\E[%i%p1%d;%p2%dH,"
        " el=\\E[K, XT, U8#1, Ss=\\E[%p1%d q, Se=\\E[2 q, Cs@,\n"
        "twide|numbers of 32 bits with extended ones,\n\tcolors#0x1000000, pairs#0x10000,"
        " RGB#8, Tc, kxIN=\\E[I, kxOUT=\\E[O, Ms=\\E]52;%p1%s;%p2%s\\007, Sync@,\n"
        "tuse|using another,\n\tsmcup=\\E[?1049h, Cr@, use=todd, use=twide,\n");
    for (const char* name : {"tshort", "tnone", "todd", "twide", "tuse"}) {
        std::optional<std::string> bytes = readFile(dir / (std::string("t/") + name));
        ASSERT_TRUE(bytes) << name;
        EXPECT_TRUE(holdsTogether(*bytes)) << name;
    }
}

// A sound entry damaged in one place: a field of its layout, or a short
// of its bytes once laid out (at `at`, when `to` is set).
struct Damage {
    const char* name;
    std::function<void(TerminfoEntryLayout&)> change;
    bool holds;
    size_t at = 0;
    std::optional<int> to = std::nullopt;
};

void PrintTo(const Damage& row, std::ostream* out) {
    *out << row.name;
}

std::string laidOut(const Damage& row) {
    TerminfoEntryLayout e;
    row.change(e);
    std::string bytes = terminfoEntryBytes(e);
    if (row.to) {
        std::string value;
        putShort(value, *row.to);
        bytes.replace(row.at, 2, value);
    }
    return bytes;
}

// Where the extended header starts in the sound entry.
constexpr size_t extendedHeader = 12 + 24 + 3 + 1 + 3 * 2 + 4 * 2 + 6;

const Damage damages[] = {
    {"sound", [](TerminfoEntryLayout&) {}, true},
    {"numbers of 32 bits", [](TerminfoEntryLayout& e) { e.magic = 01036; }, true},
    {"names of even length", [](TerminfoEntryLayout& e) { e.names += "!"; }, true},
    {"an odd table, a byte before the extended header",
     [](TerminfoEntryLayout& e) { e.table += '\0'; }, true},
    {"no extended section", [](TerminfoEntryLayout& e) { e.extended = false; }, true},
    {"items not counted as tic counts them", [](TerminfoEntryLayout& e) { e.items = 7; }, true},
    {"no strings", [](TerminfoEntryLayout& e) { e.strings.clear(), e.table.clear(); }, true},
    {"no extended strings",
     [](TerminfoEntryLayout& e) {
         e.extendedStrings.clear();
         e.extendedNames = {0, 3};
         e.extendedTable = std::string("AX\0U8\0", 6);
     },
     true},
    {"a string table without strings", [](TerminfoEntryLayout& e) { e.strings.clear(); }, false},
    {"a magic of another format", [](TerminfoEntryLayout& e) { e.magic = 0433; }, false},
    {"a negative count of numbers", [](TerminfoEntryLayout&) {}, false, 6, -4},
    {"a negative table size", [](TerminfoEntryLayout&) {}, false, 10, -1},
    {"names past the end", [](TerminfoEntryLayout&) {}, false, 2, 0x7000},
    {"a string offset at the table's end", [](TerminfoEntryLayout& e) { e.strings[2] = 6; }, false},
    {"a string offset past the table", [](TerminfoEntryLayout& e) { e.strings[0] = 300; }, false},
    {"a string offset below cancelled", [](TerminfoEntryLayout& e) { e.strings[1] = -3; }, false},
    {"a string not ended in its table", [](TerminfoEntryLayout& e) { e.table.back() = 'x'; },
     false},
    {"an extended string offset at its table's end",
     [](TerminfoEntryLayout& e) { e.extendedStrings[2] = 31; }, false},
    {"an extended string offset below cancelled",
     [](TerminfoEntryLayout& e) { e.extendedStrings[1] = -300; }, false},
    {"extended strings sharing a string, the names looked for in them",
     [](TerminfoEntryLayout& e) { e.extendedStrings[2] = 0; }, false},
    {"a gap between extended strings, the names looked for in it",
     [](TerminfoEntryLayout& e) {
         e.extendedTable.insert(10, std::string("\0\0", 2));
         e.extendedStrings[2] = 12;
     },
     false},
    {"a name offset at the table's end (the fuzzer's finding)",
     [](TerminfoEntryLayout& e) { e.extendedNames[4] = 15; }, false},
    {"a name offset past the table", [](TerminfoEntryLayout& e) { e.extendedNames[0] = 200; },
     false},
    {"a capability without a name", [](TerminfoEntryLayout& e) { e.extendedNames[3] = -1; }, false},
    {"the last name not ended", [](TerminfoEntryLayout& e) { e.extendedTable.back() = 'e'; },
     false},
    {"an extended table smaller than its names",
     [](TerminfoEntryLayout& e) { e.extendedTableSize = 28; }, false},
    {"an extended table longer than the file",
     [](TerminfoEntryLayout& e) { e.extendedTableSize = 32; }, false},
    {"a negative extended count", [](TerminfoEntryLayout&) {}, false, extendedHeader + 2, -1},
    {"extended numbers past the file", [](TerminfoEntryLayout&) {}, false, extendedHeader + 2,
     5000},
};

class TerminfoEntryDamage : public testing::TestWithParam<Damage> {};

TEST_P(TerminfoEntryDamage, HoldsTogetherOnlyWhenSound) {
    std::string bytes = laidOut(GetParam());
    EXPECT_EQ(holdsTogether(bytes), GetParam().holds);
    if (GetParam().holds) {
        EXPECT_TRUE(tinfoReads(bytes));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminfoEntryDamage, testing::ValuesIn(damages), CaseName());

// Cut anywhere, an entry holds together only where what is left is whole
// standard tables, maybe with a piece of an extended header after them.
TEST(TerminfoEntryCheck, CutEntriesHoldTogetherOnlyWhereWhole) {
    TerminfoEntryLayout e;
    std::string whole = terminfoEntryBytes(e);
    e.extended = false;
    size_t standard = terminfoEntryBytes(e).size();
    ASSERT_EQ(standard, extendedHeader);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        bool whereWhole = cut >= standard && cut < standard + 10;
        EXPECT_EQ(holdsTogether(whole.substr(0, cut)), whereWhole) << cut;
    }
}

// The damaged entries the fuzzer found that tinfo read past or misread.
TEST(TerminfoEntryCheck, TheFuzzersFindingsFail) {
    for (const char* name : {"terminfo-name-at-table-end", "terminfo-table-without-strings"}) {
        std::optional<std::string> bytes =
            readFile(std::string(TOLVANE_SOURCE_DIR "/tests/fuzz/findings/") + name);
        ASSERT_TRUE(bytes) << name;
        EXPECT_FALSE(holdsTogether(*bytes)) << name;
    }
}

} // namespace
