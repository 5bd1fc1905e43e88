// Tool commands with their popups: the name asked before a run, the error
// popups after a failed start or run, and the main screen drawn again.
#include <gtest/gtest.h>

#include "launch_dialog_script.h"
#include "launch_test_env.h"
#include "support/screen_text.h"

namespace {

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
        std::memset(screenCells, 0, sizeof screenCells);
        startupCursorShape = 0x0607;
    }
    void TearDown() override {
        loginState = LoginState{};
        formName[0] = '\0';
        termAttachDevice(nullptr);
        resetScreenModel();
    }
    bool mainScreenShown() { return rowText(2, 2, 17) == "main screen text"; }
};

TEST_F(ToolPopups, RunFormAsksForTheNameAndPassesItFirst) {
    queueText("orders");
    queueKeys({KeyAltR});
    EXPECT_EQ(runForm(nullptr), 0);
    EXPECT_TRUE(allKeysUsed());
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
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
    EXPECT_EQ(memoryDeviceState.suspends, 0);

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
        if (c.asksName) queueKeys({KeyAltR});
        if (c.popupKey) queueKeys({c.popupKey});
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
    EXPECT_EQ(runExport(nullptr), 0x100 | 15);
    EXPECT_TRUE(allKeysUsed());
}

TEST_F(ToolPopups, FailedStartShowsSpawnError) {
    bench.env.set("PATH", "/nonexistent-dir");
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
    char* v[4] = {nullptr, a.data(), b.data(), nullptr};
    EXPECT_EQ(launchProgram("Mine", "zin", 3, v, 0, "popZinErr"), 0);
    ASSERT_EQ(bench.runs().size(), 2u);
    // An argument longer than exec takes: not started.
    std::string huge(200 * 1024, 'h');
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
    EXPECT_EQ(runShell(nullptr), KeyAlt9);
    EXPECT_TRUE(allKeysUsed());
    // No title bar, no launch, no redraw.
    EXPECT_EQ(memoryDeviceState.suspends, 0);
    EXPECT_FALSE(mainScreenShown());
}

TEST_F(ToolPopups, ShellFailureIsNotReported) {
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
int readCodeKeepingGrid() {
    std::memcpy(gridAtKey, memoryDeviceState.presented, sizeof gridAtKey);
    return memoryDevice.readCode();
}
TerminalDevice keyWatchingDevice() {
    TerminalDevice d = memoryDevice;
    d.readCode = readCodeKeepingGrid;
    return d;
}
const TerminalDevice keyWatcher = keyWatchingDevice();

std::string gridRow(const uint8_t* grid, int row, int from, int to) {
    std::string s;
    for (int col = from; col <= to; ++col)
        s.push_back(static_cast<char>(grid[(row - 1) * 160 + (col - 1) * 2]));
    return s;
}

TEST_F(ToolPopups, ErrorPopupOpensOverWhatTheChildLeft) {
    loadLauncherTestScript(&keyWatcher);
    std::memset(screenCells, 0, sizeof screenCells);
    bench.env.set("RECORD_ARGS_EXIT", "1");
    queueKeys({KeyAlt6});
    EXPECT_EQ(runImport(nullptr), 1);
    EXPECT_TRUE(allKeysUsed());
    // While the popup waited: the title bar still above it, the popup's text
    // in its frame, the rest as the launch left it.
    EXPECT_EQ(gridRow(gridAtKey, 1, 37, 42), "Import");
    EXPECT_EQ(gridRow(gridAtKey, 13, 12, 24), "Import failed");
    EXPECT_EQ(gridRow(gridAtKey, 20, 1, 80), std::string(80, ' '));
    // Afterwards the main screen is back and nothing of the popup stays.
    EXPECT_TRUE(mainScreenShown());
    EXPECT_EQ(rowText(13, 12, 24), std::string(13, '\xB0'));
}

} // namespace
