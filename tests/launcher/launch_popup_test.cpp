// Tool commands with their popups: the name asked before a run, the error
// popups after a failed start or run, and the main screen drawn again.
#include <gtest/gtest.h>

#include "launch_dialog_script.h"
#include "launch_test_env.h"
#include "support/case_name.h"
#include "support/screen_text.h"

namespace {

// Drives the launcher's commands from queued keys to real child processes, and checks what the
// children received and what the screen showed. A test queues its keys first, in the order the
// popups will open, then calls a handler, and compares the returned status, the recorded runs and
// the screen. Since a popup closes only on its own key, allKeysUsed tells whether the expected
// popups opened. Later tests attach a device that also keeps the grid as it stood at the last key,
// which shows a popup while it was still open. Login, form name and screen model are global, so
// TearDown resets them.
struct ToolPopups : ::testing::Test {
    ChildBench bench;
    void SetUp() override {
        bench.env.set("CONFIG_FILE", bench.dir / "config.znt");
        for (const char* tool :
             {"quillet", "brisel", "brisex", "carteo", "scrivo", "scrivex", "zin", "zot"})
            linkFixture(bench.bin, tool);
        std::strcpy(loginState.user, "scott");
        std::strcpy(loginState.password, "tiger");
        loginState.host[0] = '\0';
        loadLauncherTestScript();
        // Blank cells here mean that the main screen's text can be found later only if the command
        // itself has drawn it.
        std::memset(screenCells, 0, sizeof screenCells);
        startupCursorShape = 0x0607;
    }
    void TearDown() override {
        loginState = LoginState{};
        formName[0] = '\0';
        termAttachDevice(nullptr);
        resetScreenModel();
    }
    // The script puts the 16-character text at row 2, column 2, so it ends in column 17.
    bool mainScreenShown() { return rowText(2, 2, 17) == "main screen text"; }
};

TEST_F(ToolPopups, RunFormAsksForTheNameAndPassesItFirst) {
    queueText("orders");
    queueKeys({KeyAltR});
    EXPECT_EQ(runForm(nullptr), 0);
    EXPECT_TRUE(allKeysUsed());
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    // The name comes before the connect string, which has no "@" because SetUp leaves the host
    // empty.
    std::vector<std::string> expected = {bench.bin + "/brisex", "orders", "scott/tiger"};
    EXPECT_EQ(runs[0].args, expected);
    EXPECT_TRUE(mainScreenShown());
}

TEST_F(ToolPopups, RunReportAsksForTheNameAndPassesItFirst) {
    queueText("sales");
    queueKeys({KeyAltR});
    EXPECT_EQ(runReport(nullptr), 0);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> expected = {bench.bin + "/scrivex", "sales", "scott/tiger"};
    EXPECT_EQ(runs[0].args, expected);
}

TEST_F(ToolPopups, NameFieldStartsEmptyEachTimeAndAnEmptyNameIsPassed) {
    queueText("draft");
    queueKeys({KeyEsc});
    EXPECT_EQ(runForm(nullptr), KeyEsc);
    EXPECT_TRUE(bench.runs().empty());
    // Leaving the name popup with Esc returns that key as the status, starts no child and never
    // suspends the terminal.
    EXPECT_EQ(memoryDeviceState.suspends, 0);

    // Only the closing key is queued now: had "draft" stayed in the field, it would turn up as the
    // first argument. The empty name is still passed as an argument of its own, so the connect
    // string keeps its place.
    queueKeys({KeyAltR});
    EXPECT_EQ(runForm(nullptr), 0);
    queueKeys({KeyAltR});
    EXPECT_EQ(runReport(nullptr), 0);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 2u);
    std::vector<std::string> form = {bench.bin + "/brisex", "", "scott/tiger"};
    std::vector<std::string> report = {bench.bin + "/scrivex", "", "scott/tiger"};
    EXPECT_EQ(runs[0].args, form);
    EXPECT_EQ(runs[1].args, report);
}

TEST_F(ToolPopups, FailedRunsShowTheirErrorPopup) {
    struct Case {
        const char* what;
        CommandHandler handler;
        bool asksName;
        // The last four tools have no popup for a failed run; their status is returned all the
        // same.
        KeyCode popupKey; // 0: no popup expected
    } cases[] = {
        {"Run Form", runForm, true, KeyAlt4},  {"Run Report", runReport, true, KeyAlt5},
        {"Import", runImport, false, KeyAlt6}, {"Export", runExport, false, KeyAlt7},
        {"Quillet", runQuillet, false, 0},     {"Brisel", runBrisel, false, 0},
        {"Carteo", runCarteo, false, 0},       {"Scrivo", runScrivo, false, 0},
    };
    bench.env.set("RECORD_ARGS_EXIT", "2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(screenCells, 0, sizeof screenCells);
        // The name popup opens before the run and the error popup after it, so their keys must be
        // queued in this order.
        if (c.asksName) queueKeys({KeyAltR});
        if (c.popupKey) queueKeys({c.popupKey});
        // The result is the child's exit status, not the key that closed the error popup.
        EXPECT_EQ(c.handler(nullptr), 2);
        EXPECT_TRUE(allKeysUsed());
        EXPECT_TRUE(mainScreenShown());
    }
}

TEST_F(ToolPopups, SuccessShowsNoPopup) {
    bench.env.set("RECORD_ARGS_STDOUT", "some output\n");
    EXPECT_EQ(runImport(nullptr), 0);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_TRUE(mainScreenShown());
}

TEST_F(ToolPopups, AbnormalEndCountsAsFailure) {
    bench.env.set("RECORD_ARGS_SIGNAL", "15");
    queueKeys({KeyAlt7});
    // An end by signal 15 gives 0x100 + 15 = 271, which lies outside the exit statuses 0 to 255
    // and so cannot be taken for one.
    EXPECT_EQ(runExport(nullptr), 0x100 | 15);
    EXPECT_TRUE(allKeysUsed());
}

TEST_F(ToolPopups, FailedStartShowsSpawnError) {
    bench.env.set("PATH", "/nonexistent-dir");
    // Import's own popup would need Alt-6, so Alt-8 being used up proves that the start error was
    // shown instead. Quillet below gets the same popup, although it has none for a failed run.
    queueKeys({KeyAlt8});
    EXPECT_EQ(runImport(nullptr), -1); // not the import's own popup
    EXPECT_TRUE(allKeysUsed());
    queueKeys({KeyAlt8});
    EXPECT_EQ(runQuillet(nullptr), -1);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_TRUE(mainScreenShown());
}

TEST_F(ToolPopups, LongCommandsStartAndOnesExecRefusesShowSpawnError) {
    queueText(std::string(35, 'n'));
    queueKeys({KeyAltR});
    std::strcpy(loginState.user, "u23456789012345");
    std::strcpy(loginState.password, "p23456789012345");
    std::strcpy(loginState.host, "h2345678901234567890123456789012345678901");
    // " " + 35 + " " + 73 = 110 characters: fits.
    EXPECT_EQ(runForm(nullptr), 0);
    ASSERT_EQ(bench.runs().size(), 1u);
    // Past the 125 characters of a DOS command text the host still starts it.
    std::string a(60, 'a'), b(64, 'b');
    // The count of 3 includes the null first slot. The arguments come to " " + 60 + " " + 64 = 126
    // characters, one past the DOS limit.
    char* v[4] = {nullptr, a.data(), b.data(), nullptr};
    EXPECT_EQ(launchProgram("Mine", "zin", 3, v, 0, "popZinErr"), 0);
    ASSERT_EQ(bench.runs().size(), 2u);
    // An argument longer than exec takes: not started.
    std::string huge(200 * 1024, 'h');
    // 204800 characters exceed the 128 KiB that Linux commonly allows for a single argument, so
    // exec itself refuses. The popup is then popSpawnErr, not the popZinErr named in the call.
    v[2] = huge.data();
    queueKeys({KeyAlt8});
    EXPECT_EQ(launchProgram("Mine", "zin", 3, v, 0, "popZinErr"), -1);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_EQ(bench.runs().size(), 2u);
}

TEST_F(ToolPopups, ShellWithoutAnyInterpreterShowsComspecError) {
    bench.env.unset("COMSPEC");
    bench.env.unset("SHELL");
    queueKeys({KeyAlt9});
    // Without an interpreter the status is the popup's key, unlike the -1 of a tool that cannot be
    // started.
    EXPECT_EQ(runShell(nullptr), KeyAlt9);
    EXPECT_TRUE(allKeysUsed());
    // No title bar, no launch, no redraw.
    EXPECT_EQ(memoryDeviceState.suspends, 0);
    EXPECT_FALSE(mainScreenShown());
}

TEST_F(ToolPopups, ShellFailureIsNotReported) {
    // COMSPEC names the recording fixture, so the "shell" is a child that ends at once with the
    // status set below.
    bench.env.set("COMSPEC", recordArgsPath());
    bench.env.set("RECORD_ARGS_EXIT", "1");
    EXPECT_EQ(runShell(nullptr), 1);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_TRUE(mainScreenShown());
}

TEST_F(ToolPopups, FormsReturnsThePopupsResult) {
    queueKeys({KeyAltF});
    EXPECT_EQ(showFormsMenu(nullptr), KeyAltF);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_TRUE(bench.runs().empty());
}

// The grid as presented when the last key was read.
uint8_t gridAtKey[4000];
// Copies the grid before each key is handed on, so after a command the copy shows the screen at
// its last key, with the popup still open.
int readCodeKeepingGrid() {
    std::memcpy(gridAtKey, memoryDeviceState.presented, sizeof gridAtKey);
    return memoryDevice.readCode();
}
// Everything but the key reading stays the memory device's own, so queued keys and suspends are
// still counted in memoryDeviceState.
TerminalDevice keyWatchingDevice() {
    TerminalDevice d = memoryDevice;
    d.readCode = readCodeKeepingGrid;
    return d;
}
const TerminalDevice keyWatcher = keyWatchingDevice();

// Rows and columns count from 1, a row takes 160 bytes and a cell two, with the character first:
// row 13, column 12 is at 12 * 160 + 11 * 2 = 1942.
std::string gridRow(const uint8_t* grid, int row, int from, int to) {
    std::string s;
    for (int col = from; col <= to; ++col)
        s.push_back(static_cast<char>(grid[(row - 1) * 160 + (col - 1) * 2]));
    return s;
}

TEST_F(ToolPopups, ErrorPopupOpensOverWhatTheChildLeft) {
    // Reading the script again attaches the watching device in place of the one from SetUp; keys
    // are queued only after this.
    loadLauncherTestScript(&keyWatcher);
    std::memset(screenCells, 0, sizeof screenCells);
    bench.env.set("RECORD_ARGS_EXIT", "1");
    queueKeys({KeyAlt6});
    EXPECT_EQ(runImport(nullptr), 1);
    EXPECT_TRUE(allKeysUsed());
    // While the popup waited: the title bar still above it, the popup's text
    // in its frame, the rest as the launch left it.
    EXPECT_EQ(gridRow(gridAtKey, 1, 37, 42), "Import");
    // The popup stands at 12, 10 and its text at 1, 2 within it, hence row 13 from column 12.
    EXPECT_EQ(gridRow(gridAtKey, 13, 12, 24), "Import failed");
    EXPECT_EQ(gridRow(gridAtKey, 20, 1, 80), std::string(80, ' '));
    // Afterwards the main screen is back and nothing of the popup stays.
    EXPECT_TRUE(mainScreenShown());
    EXPECT_EQ(rowText(13, 12, 24), std::string(13, '\xB0'));
}

// ---- Launches refused because something would be cut ----

// Runs a user program with the command text `program` (mode letter first).
int16_t runUser(std::string program) {
    // The menu item holds plain pointers, so both strings are locals that live until the command
    // has returned.
    std::string label = "Mine";
    MenuItem item{};
    item.label = label.data();
    item.program = program.data();
    item.command = runUserProgram;
    return runUserProgram(&item);
}

std::string prompted(size_t valueLength) {
    // "tool " and the default left as it is.
    return "utool %File[" + std::string(valueLength, 'v') + "]#" + std::to_string(valueLength) +
           "%";
}

// One launch near a length limit. With `starts` false, `args` may be null, as it is called only
// for a child that ran.
struct RefusalCase {
    const char* name;
    size_t connectLength; // "scott/tiger@" and an alias's definition; 0: no host
    void (*prepare)();    // keys for the popups before the launch
    int16_t (*run)();
    bool starts;
    // What the child got after its name, when it starts.
    std::vector<std::string> (*args)(const std::string& connect);
};

void noKeys() {}
void typeFormName() {
    queueText("orders");
    queueKeys({KeyAltR});
}
// Accepts the prompt with its default unchanged.
void confirmPrompt() {
    queueKeys({KeyAltO});
}
std::vector<std::string> connectOnly(const std::string& connect) {
    return {connect};
}

// The two limits differ by one: a connect string of 127 characters still starts and 128 is
// refused, while an expansion may have 128 and is refused at 129. The expansion counts "tool " as
// 5, so defaults of 123 and 124 characters fall on either side.
const RefusalCase refusalCases[] = {
    {"QuilletConnect157", 157, noKeys, [] { return runQuillet(nullptr); }, false, nullptr},
    {"QuilletConnect128", 128, noKeys, [] { return runQuillet(nullptr); }, false, nullptr},
    {"QuilletConnect127", 127, noKeys, [] { return runQuillet(nullptr); }, true, connectOnly},
    {"ImportConnect157", 157, noKeys, [] { return runImport(nullptr); }, false, nullptr},
    {"ExportConnect157", 157, noKeys, [] { return runExport(nullptr); }, false, nullptr},
    {"RunFormConnect157", 157, typeFormName, [] { return runForm(nullptr); }, false, nullptr},
    {"RunReportConnect157", 157, typeFormName, [] { return runReport(nullptr); }, false, nullptr},
    {"RunFormConnect127", 127, typeFormName, [] { return runForm(nullptr); }, true,
     [](const std::string& c) {
         return std::vector<std::string>{"orders", c};
     }},
    {"UserModeOConnect157", 157, noKeys, [] { return runUser("otool -x"); }, false, nullptr},
    {"UserModeOConnect127", 127, noKeys, [] { return runUser("otool -x"); }, true,
     [](const std::string& c) {
         // Mode "o" adds the connect string after the user's own arguments; the mode "u" case
         // below passes only what the text asks for.
         return std::vector<std::string>{"-x", c};
     }},
    {"UserNameConnect157", 157, noKeys, [] { return runUser("utool %USERNAME%"); }, false, nullptr},
    {"UserNameWithPromptConnect157", 157, confirmPrompt,
     [] { return runUser("utool %File% %username%"); }, false, nullptr},
    {"UserExpansion129", 0, confirmPrompt, [] { return runUser(prompted(124)); }, false, nullptr},
    {"UserExpansion128", 0, confirmPrompt, [] { return runUser(prompted(123)); }, true,
     [](const std::string&) { return std::vector<std::string>{std::string(123, 'v')}; }},
    // Children that do not get the connect string start whatever its length.
    {"UserModeUConnect157", 157, noKeys, [] { return runUser("utool -x"); }, true,
     [](const std::string&) { return std::vector<std::string>{"-x"}; }},
    {"ShellConnect157", 157, noKeys, [] { return runShell(nullptr); }, true,
     [](const std::string&) { return std::vector<std::string>{}; }},
};

struct LaunchLengthLimits : ToolPopups, ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LaunchLengthLimits, PastTheLimitNothingStartsAndPopSpawnErrSaysSo) {
    const RefusalCase& c = GetParam();
    linkFixture(bench.bin, "tool");
    // The shell case then starts the same recording fixture as the user programs.
    bench.env.set("COMSPEC", bench.bin + "/tool");
    std::string connect = "scott/tiger";
    if (c.connectLength > 0) {
        // "scott/tiger" and "@" take 12 characters, so a length of 127 needs a definition of 115
        // and 157 one of 145.
        std::string definition(c.connectLength - connect.size() - 1, 'h');
        writeFile(bench.dir / "config.znt", "tunnex dbname big=" + definition + "\n");
        std::strcpy(loginState.host, "big");
        connect += "@" + definition;
    }
    // Must come before prepare(), because it resets the memory device that holds the queued keys.
    loadLauncherTestScript(&keyWatcher);
    std::memset(screenCells, 0, sizeof screenCells);

    c.prepare();
    // Queued after the keys from prepare(), since a name or prompt popup is answered before the
    // launch is refused.
    if (!c.starts) queueKeys({KeyAlt8});
    int16_t status = c.run();
    EXPECT_TRUE(allKeysUsed());
    auto runs = bench.runs();
    if (c.starts) {
        EXPECT_EQ(status, 0);
        ASSERT_EQ(runs.size(), 1u);
        // The first entry is the program's own path and is left out; for the shell nothing
        // remains.
        std::vector<std::string> args(runs[0].args.begin() + 1, runs[0].args.end());
        EXPECT_EQ(args, c.args(connect));
    } else {
        EXPECT_EQ(status, -1);
        EXPECT_TRUE(runs.empty());
        EXPECT_EQ(memoryDeviceState.suspends, 0) << "the terminal was never handed over";
        // The last key was read with popSpawnErr on the screen.
        EXPECT_EQ(gridRow(gridAtKey, 13, 12, 23), "Cannot start");
    }
    // Holds for refused launches too: the main screen is drawn again once the popup has closed.
    EXPECT_TRUE(mainScreenShown());
}

INSTANTIATE_TEST_SUITE_P(Launch, LaunchLengthLimits, ::testing::ValuesIn(refusalCases), CaseName());

} // namespace
