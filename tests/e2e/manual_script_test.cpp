// The minimal script that the screen script's manual page begins with, taken
// from the page itself: the checker finds nothing in it, and the launcher
// runs it from the login to its main screen and out again.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.h"
#include "support/command_run.h"

namespace {

std::string sourceDir() {
#ifdef TOLVANE_SOURCE_DIR
    return TOLVANE_SOURCE_DIR;
#else
    return ".";
#endif
}

// The lines between the page's markers, without the roff around them.
std::string minimalScriptOfTheManual() {
    std::string page = readFile(sourceDir() + "/doc/tolvan.scr.5").value_or("");
    size_t begin = page.find(".\\\" minimal-script-begin\n");
    size_t end = page.find(".\\\" minimal-script-end\n");
    if (begin == std::string::npos || end == std::string::npos) return "";
    std::string script;
    size_t at = page.find('\n', begin) + 1;
    while (at < end) {
        size_t eol = page.find('\n', at);
        std::string line = page.substr(at, eol - at);
        at = eol + 1;
        if (line == ".nf" || line == ".fi") continue;
        for (size_t dash; (dash = line.find("\\-")) != std::string::npos;)
            line.replace(dash, 2, "-");
        script += line + "\n";
    }
    return script;
}

TEST(ManualScript, TheMinimalScriptChecksCleanAndRuns) {
    std::string script = minimalScriptOfTheManual();
    ASSERT_FALSE(script.empty()) << "no minimal script in doc/tolvan.scr.5";
    EXPECT_EQ(script.find('\\'), std::string::npos) << "roff left in:\n" << script;
    E2eRun run(script);

    CommandResult check = runCommand({buildDir() + "/tolvan-check"},
                                     {"PATH=" + run.bin + ":/usr/bin:/bin"}, run.dir.path);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output, "tolvan.scr: 0 errors, 0 warnings, 0 notes\n");

    ASSERT_TRUE(run.start({}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Password:")) << describeScreen(s);
    s.send("scott\r");
    s.settle();
    s.send("tiger\r");
    s.settle();
    s.send(keys::alt('l'));
    ASSERT_TRUE(s.waitForText("Logged in: press Esc")) << describeScreen(s);
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] {
        return !s.screenContains("Logged in") && s.screenContains("Alt-T opens the menu");
    })) << describeScreen(s);
    EXPECT_EQ(s.rowText(1, 4, 10), "Tolvane") << describeScreen(s);

    // F10 asks, Alt-N stays; the menu's Quit asks again, Alt-Y ends.
    s.send(keys::f10);
    ASSERT_TRUE(s.waitForText("Quit?")) << describeScreen(s);
    s.send(keys::alt('n'));
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Quit?"); })) << describeScreen(s);
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("\u2502Quit\u2502")) << describeScreen(s);
    s.send("q");
    ASSERT_TRUE(s.waitForText("Quit?")) << describeScreen(s);
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("Unable to find")) << describeScreen(s);
    expectModesGivenBack(s);
}

} // namespace
