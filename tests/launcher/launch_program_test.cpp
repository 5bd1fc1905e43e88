// A launch as the user sees it: the title bar handed to the child, the shell
// banner, the terminal given away and taken back, the cursor shapes, and the
// argument vector each tool command builds.
#include <gtest/gtest.h>

#include <cstring>

#include "launch_test_env.h"
#include "launcher/launcher.h"
#include "support/memory_device.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

// The memory device, but the grid as it was presented is kept at the moment
// the terminal is handed to the child.
uint8_t gridAtSuspend[4000];
// These keep the last hand-over's values until the next one. SetUp clears the grid but not these,
// so a test reads them after its own launch.
int16_t colAtSuspend, rowAtSuspend;
uint16_t shapeAtSuspend;
int presentsAtSuspend;

// The snapshot is taken before the call goes on to the memory device, so it holds what was
// presented up to that moment. Passing the call on keeps the device's own suspend count going,
// which the tests compare with its resumes.
void recordingSuspend() {
    std::memcpy(gridAtSuspend, memoryDeviceState.presented, sizeof gridAtSuspend);
    colAtSuspend = memoryDeviceState.presentedCol;
    rowAtSuspend = memoryDeviceState.presentedRow;
    shapeAtSuspend = memoryDeviceState.presentedShape;
    presentsAtSuspend = memoryDeviceState.presents;
    memoryDevice.suspend();
}

// A copy with one entry replaced: the other calls still reach the memory device, so
// memoryDeviceState can be checked as usual.
TerminalDevice recordingDevice() {
    TerminalDevice d = memoryDevice;
    d.suspend = recordingSuspend;
    return d;
}
const TerminalDevice suspendRecorder = recordingDevice();

// Rows and columns count from 1, and `to` is included. A cell is two bytes, character first, and a
// row is 160 bytes: row 3, column 1 is byte 2 * 160 = 320.
std::string suspendedRow(int row, int from = 1, int to = 80) {
    std::string s;
    for (int col = from; col <= to; ++col)
        s.push_back(static_cast<char>(gridAtSuspend[(row - 1) * 160 + (col - 1) * 2]));
    return s;
}
// The attribute follows its character. Column 80 of row 25 is 24 * 160 + 79 * 2 + 1 = 3999, the
// last byte of the grid.
uint8_t suspendedAttr(int col, int row) {
    return gridAtSuspend[(row - 1) * 160 + (col - 1) * 2 + 1];
}

// Copies without a length check, so the strings must fit loginState's fields.
void setLogin(const char* user, const char* password, const char* host) {
    std::strcpy(loginState.user, user);
    std::strcpy(loginState.password, password);
    std::strcpy(loginState.host, host);
}

struct Launch : ::testing::Test {
    ChildBench bench;
    void SetUp() override {
        memoryDeviceReset();
        termAttachDevice(&suspendRecorder);
        termInit();
        resetScreenModel();
        std::memset(gridAtSuspend, 0, sizeof gridAtSuspend);
        // Unlike the hidden shape 0x2020, so a test can tell whether the child got the start-up
        // cursor or the menus' one.
        startupCursorShape = 0x0607;
        setLogin("scott", "tiger", "");
        bench.env.set("CONFIG_FILE", bench.dir / "config.znt");
        for (const char* tool :
             {"quillet", "brisel", "brisex", "carteo", "scrivo", "scrivex", "zin", "zot"})
            linkFixture(bench.bin, tool);
    }
    // loginState and the attached device are globals that outlive the fixture; left alone, they
    // would carry over into the next test.
    void TearDown() override {
        setLogin("", "", "");
        termAttachDevice(nullptr);
    }
};

// Text and a hidden cursor are left behind on purpose: blank rows then prove that the launch
// clears the screen, and the shape at suspend proves that it brings the start-up cursor back for
// the child.
TEST_F(Launch, ChildGetsAClearedScreenWithTheTitleBar) {
    termGoto(10, 10);
    termPutString("left over");
    termCursorHidden();
    EXPECT_EQ(runQuillet(nullptr), 0);

    EXPECT_EQ(memoryDeviceState.suspends, 1);
    EXPECT_EQ(memoryDeviceState.resumes, 1);
    EXPECT_EQ(suspendedRow(1), std::string(36, ' ') + "Quillet" + std::string(37, ' '));
    for (int col = 1; col <= 80; ++col)
        ASSERT_EQ(suspendedAttr(col, 1), palette[2]) << col;
    for (int row = 2; row <= 25; ++row) {
        EXPECT_EQ(suspendedRow(row), std::string(80, ' ')) << row;
        EXPECT_EQ(suspendedAttr(1, row), palette[0]);
        EXPECT_EQ(suspendedAttr(80, row), palette[0]);
    }
    // The cursor waits at column 1, row 3, in the shape found at start-up.
    EXPECT_EQ(colAtSuspend, 1);
    EXPECT_EQ(rowAtSuspend, 3);
    EXPECT_EQ(shapeAtSuspend, 0x0607);
    // Afterwards the menus' hidden cursor is back.
    EXPECT_EQ(termGetCursorShape(), 0x2020);
    // Styles pushed while the title was drawn must have been popped again, or the depth would grow
    // with each launch.
    EXPECT_EQ(styleDepth, 0);
}

// The title alone brings the banner; the program started here is an ordinary tool. Nine characters
// start at column (80 - 9 + 1) / 2 = 36 and end at 44. The cursor moves from row 3 to row 6, below
// the banner.
TEST_F(Launch, ShellTitleBringsTheBanner) {
    EXPECT_EQ(launchProgram("DOS Shell", "zin", 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(suspendedRow(1, 36, 44), "DOS Shell");
    EXPECT_EQ(suspendedRow(3), std::string(80, ' '));
    EXPECT_EQ(suspendedRow(4), std::string(80, ' '));
    std::string banner = "*** Type exit to return to Tolvane ***";
    EXPECT_EQ(suspendedRow(5), banner + std::string(80 - banner.size(), ' '));
    EXPECT_EQ(colAtSuspend, 1);
    EXPECT_EQ(rowAtSuspend, 6);
}

// Differs from the shell's title in the case of one letter, so the comparison has to be exact.
TEST_F(Launch, OtherTitlesHaveNoBanner) {
    EXPECT_EQ(launchProgram("DOS shell", "zin", 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(suspendedRow(5), std::string(80, ' '));
    EXPECT_EQ(rowAtSuspend, 3);
}

// Calls the drawing directly and reads the screen model, without a child. The start column is (81
// - length) / 2 rounded down, but at least 1: 7 gives 37, 8 gives 36, 78 gives 1, and 80 would
// give 0. For the empty title the column does not matter, as the row stays blank.
TEST(LaunchTitle, PlacesTheTitle) {
    memoryDeviceReset();
    termAttachDevice(&memoryDevice);
    termInit();
    struct Case {
        size_t length;
        int startCol;
    } cases[] = {{0, 0}, {7, 37}, {8, 36}, {77, 2}, {78, 1}, {79, 1}, {80, 1}, {81, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Fills characters and attributes alike with a value the drawing does not use, so cells it
        // fails to write show up in the checks below.
        std::memset(screenCells, 'X', sizeof screenCells);
        std::string title;
        for (size_t i = 0; i < c.length; ++i)
            title.push_back(static_cast<char>('a' + i % 26));
        drawLaunchTitle(title.c_str());
        std::string row1 = std::string(c.startCol > 0 ? c.startCol - 1 : 0, ' ') + title;
        if (row1.size() < 80) row1 += std::string(80 - row1.size(), ' ');
        EXPECT_EQ(rowText(1), row1.substr(0, 80));
        EXPECT_EQ(attrAt(80, 1), palette[2]);
        EXPECT_EQ(rowText(2), std::string(80, ' ')); // a longer title is cut at column 80
        EXPECT_EQ(rowText(25), std::string(80, ' '));
        EXPECT_EQ(attrAt(40, 25), palette[0]);
        EXPECT_EQ(visibleCursorCol, 1);
        EXPECT_EQ(visibleCursorRow, 3);
        EXPECT_EQ(styleDepth, 0);
    }
    termAttachDevice(nullptr);
}

// The handlers share one way of building the connect string. An empty password keeps its slash,
// and the host loses its leading blanks but keeps the trailing one, hence "scott/@db1 ".
TEST_F(Launch, EveryToolGetsItsArguments) {
    struct Case {
        const char* what;
        CommandHandler handler;
        const char* program;
        const char* title;
    } cases[] = {
        {"tvmQuil", runQuillet, "quillet", "Quillet"}, {"tvmDFX", runBrisel, "brisel", "Brisel"},
        {"tvmMenu", runCarteo, "carteo", "Carteo"},    {"tvmReport", runScrivo, "scrivo", "Scrivo"},
        {"tvmZin", runImport, "zin", "Import"},        {"tvmZot", runExport, "zot", "Export"},
    };
    setLogin("scott", "", "  db1 ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The records pile up over the launches of a bench; removing them lets the loop expect
        // exactly one run per tool.
        std::remove(bench.records.c_str());
        EXPECT_EQ(c.handler(nullptr), 0);
        auto runs = bench.runs();
        ASSERT_EQ(runs.size(), 1u);
        std::vector<std::string> expected = {bench.bin + "/" + c.program, "scott/@db1 "};
        EXPECT_EQ(runs[0].args, expected);
        std::string title = c.title;
        // The same centring as in PlacesTheTitle: "Brisel" has 6 characters, 75 / 2 = 37, so it
        // fills columns 37 to 42.
        int start = (80 - static_cast<int>(title.size()) + 1) / 2;
        EXPECT_EQ(suspendedRow(1, start, start + static_cast<int>(title.size()) - 1), title);
    }
}

// The alias is found although its case differs. Its definition goes into the connect string alone;
// the host in loginState stays as the user typed it.
TEST_F(Launch, ResolvesAnAliasHostForTheTool) {
    writeFile(bench.dir / "config.znt", "tunnex dbname prod=t:srv:PROD\n");
    setLogin("scott", "tiger", "Prod");
    EXPECT_EQ(runQuillet(nullptr), 0);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args.at(1), "scott/tiger@t:srv:PROD");
    EXPECT_STREQ(loginState.host, "Prod");
}

// Repeats a UTF-8 character.
std::string times(int n, const char* ch) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += ch;
    return s;
}

// The login goes through loginAtStart, whose stored form need not hold the original bytes, yet the
// child must get them. The cut case shows a limit of 15 whole characters for user and password: 45
// bytes of euro signs, 30 of the two-byte letter. Cases without a host follow one with a host, so
// the old host must not linger.
TEST_F(Launch, TheCommandLineLoginReachesTheToolInTheBytesItWasGivenWith) {
    writeFile(bench.dir / "config.znt", "tunnex dbname prod=t:srv:PROD\n");
    const char* euro = "\xe2\x82\xac";
    struct Case {
        const char* what;
        std::string arg;
        std::string connect;
    } cases[] = {
        {"characters code page 437 has", "j\xc3\xbcrgen/p\xc3\xa4ss@h\xc3\xb4st",
         "j\xc3\xbcrgen/p\xc3\xa4ss@h\xc3\xb4st"},
        {"characters it has not", std::string(euro) + "uro/\xe6\x97\xa5\xe6\x9c\xac@h" + euro,
         std::string(euro) + "uro/\xe6\x97\xa5\xe6\x9c\xac@h" + euro},
        {"glyphs of control codes",
         "a\xe2\x86\x92z/\xc2\xa7"
         "1",
         "a\xe2\x86\x92z/\xc2\xa7"
         "1"},
        {"not UTF-8", "j\xfcrgen/p\xe4ss", "j\xfcrgen/p\xe4ss"},
        {"cut to whole characters", times(16, euro) + "/" + times(20, "\xc3\xa9") + "@x",
         times(15, euro) + "/" + times(15, "\xc3\xa9") + "@x"},
        {"an alias host goes out as its definition", std::string("u") + euro + "/p@prod",
         std::string("u") + euro + "/p@t:srv:PROD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(bench.records.c_str());
        std::string arg = c.arg;
        char name[] = "tvm";
        char* argv[] = {name, arg.data(), nullptr};
        loginAtStart(2, argv);
        EXPECT_EQ(runQuillet(nullptr), 0);
        auto runs = bench.runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].args.at(1), c.connect);
    }
    // A part the user changed goes out as typed; the others keep their bytes.
    std::remove(bench.records.c_str());
    std::string arg = std::string(euro) + "/" + euro + "@" + euro;
    char name[] = "tvm";
    char* argv[] = {name, arg.data(), nullptr};
    loginAtStart(2, argv);
    // Changes the stored user behind loginAtStart's back, as an edit in a dialog would; the launch
    // has to notice that this part no longer matches.
    std::strcpy(loginState.user, "new");
    EXPECT_EQ(runQuillet(nullptr), 0);
    ASSERT_EQ(bench.runs().size(), 1u);
    EXPECT_EQ(bench.runs()[0].args.at(1), std::string("new/") + euro + "@" + euro);
    // TearDown resets loginState but not loginBytes, so this global is emptied here.
    loginBytes = LoginBytes{};
}

// Slot 0 is filled with the program and slot 2, the index passed as fifth argument, with the
// connect string. The caller must leave both slots free and keep the null at the end.
TEST_F(Launch, CallersVectorGetsProgramAndConnectString) {
    std::string name = "n\xC3\xA9me"; // handed on as it is
    char* v[4] = {nullptr, name.data(), nullptr, nullptr};
    EXPECT_EQ(launchProgram("Run Form", "brisex", 3, v, 2, nullptr), 0);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> expected = {bench.bin + "/brisex", "n\xC3\xA9me", "scott/tiger"};
    EXPECT_EQ(runs[0].args, expected);
    EXPECT_STREQ(v[0], "brisex");
    EXPECT_EQ(v[3], nullptr);
}

// An exit code comes back as it is, a signal as 0x100 plus its number (15 gives 271), and a failed
// start as -1.
TEST_F(Launch, StatusComesBack) {
    bench.env.set("RECORD_ARGS_EXIT", "3");
    EXPECT_EQ(runQuillet(nullptr), 3);
    bench.env.unset("RECORD_ARGS_EXIT");
    bench.env.set("RECORD_ARGS_SIGNAL", "15");
    EXPECT_EQ(runCarteo(nullptr), 0x100 | 15);
    bench.env.set("PATH", "/nonexistent-dir");
    EXPECT_EQ(runQuillet(nullptr), -1);
    // The failed start counts too: the terminal is given away before the search and must be taken
    // back even when no child ran.
    EXPECT_EQ(memoryDeviceState.suspends, 3);
    EXPECT_EQ(memoryDeviceState.resumes, 3);
}

// SHELL names a missing file, so choosing it over COMSPEC would fail. The shell gets no connect
// string, which keeps the login out of its arguments.
TEST_F(Launch, ShellIsComspecWithoutArguments) {
    bench.env.set("COMSPEC", recordArgsPath());
    bench.env.set("SHELL", "/nonexistent-shell");
    EXPECT_EQ(runShell(nullptr), 0);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, std::vector<std::string>{recordArgsPath()});
    EXPECT_EQ(suspendedRow(5, 1, 38), "*** Type exit to return to Tolvane ***");
}

// With COMSPEC unset, SHELL is used, and the shell's own exit code becomes the result.
TEST_F(Launch, ShellFallsBackToShellVariable) {
    bench.env.unset("COMSPEC");
    bench.env.set("SHELL", recordArgsPath());
    bench.env.set("RECORD_ARGS_EXIT", "7");
    EXPECT_EQ(runShell(nullptr), 7);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, std::vector<std::string>{recordArgsPath()});
}

} // namespace
