// Scripts that lack what the program opens by name, run in a pseudo-terminal:
// what the start cannot do without ends it before the terminal is taken,
// with status 2; a quit without its question quits; every other missing
// name is told while the program runs and once more on the normal screen
// when it ends.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

// The end-to-end script without the popup called `name`.
std::string withoutPopup(std::string script, const std::string& name) {
    size_t start = script.find("popup " + name + ",");
    if (start == std::string::npos) return script;
    size_t end = script.find("end popup\n", start);
    return script.erase(start, end + std::string("end popup\n").size() - start);
}

std::string withMainScreenCalled(std::string script, const std::string& name) {
    return script.replace(script.find("screen mainScreen,") + 7, 10, name);
}

int occurrences(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// Scripts the start refuses: the line on the normal screen, status 2, and
// the terminal never taken.
TEST(BrokenScript, WhatTheStartNeedsIsToldBeforeTheTerminalIsTaken) {
    struct Case {
        const char* title;
        std::string script;
        std::vector<std::string> args;
        const char* message;
    } const cases[] = {
        {"no main screen",
         withMainScreenCalled(launcherScript, "otherScreen"),
         {"scott/tiger"},
         "Can't find screen called \"mainScreen\""},
        {"main screen spelt with a capital",
         withMainScreenCalled(launcherScript, "MainScreen"),
         {},
         "Can't find screen called \"mainScreen\""},
        {"no login popup and no login given",
         withoutPopup(launcherScript, "popLogin"),
         {},
         "Unable to find popup named \"popLogin\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        E2eRun run(c.script);
        ASSERT_TRUE(run.start(c.args));
        PtySession& s = run.session;
        EXPECT_EQ(s.finish(), 2) << describeScreen(s);
        EXPECT_EQ(s.row(1), std::string(c.message) + std::string(80 - std::strlen(c.message), ' '))
            << describeScreen(s);
        EXPECT_EQ(s.row(2).find_first_not_of(' '), std::string::npos) << describeScreen(s);
        EXPECT_EQ(s.transcript().find("\x1b[?1049h"), std::string::npos)
            << "the alternate screen was never asked for";
        expectModesGivenBack(s);
    }
}

// With the login on the command line the login popup is never needed; with
// no quit question the quit command quits.
TEST(BrokenScript, ALoginGivenNeedsNoLoginPopupAndQuitQuitsWithoutItsQuestion) {
    struct Case {
        const char* title;
        std::string script;
        bool asks; // the quit question comes up
    } const cases[] = {
        {"no login popup, login given", withoutPopup(launcherScript, "popLogin"), true},
        {"no quit popup", withoutPopup(launcherScript, "popQuit"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        E2eRun run(c.script);
        ASSERT_TRUE(run.start({"scott/tiger"}));
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
        PtySession& s = run.session;
        s.send(keys::alt('x'));
        if (c.asks) {
            ASSERT_TRUE(s.waitForText("Quit now?")) << describeScreen(s);
            s.send(keys::alt('y'));
        }
        EXPECT_EQ(s.finish(), 0) << describeScreen(s);
        EXPECT_FALSE(s.screenContains("Unable to find")) << describeScreen(s);
        expectModesGivenBack(s);
    }
}

// A popup the script lacks, met while the program runs: told on the
// launcher's screen at once, and once more on the normal screen however the
// program ends.
TEST(BrokenScript, AMissingPopupIsToldAgainOnceWhenTheProgramEnds) {
    enum class End { quit, ctrlC, sigterm };
    struct Case {
        const char* title;
        End end;
        int status;
    } const cases[] = {
        {"quit", End::quit, 0},
        {"Ctrl-C", End::ctrlC, 2},
        {"SIGTERM", End::sigterm, 128 + SIGTERM},
    };
    const char* message = "Unable to find popup named \"popAbout\"";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        E2eRun run(withoutPopup(launcherScript, "popAbout"));
        ASSERT_TRUE(run.start({"scott/tiger"}));
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
        PtySession& s = run.session;
        for (int twice = 0; twice < 2; ++twice) {
            s.send(keys::alt('o'));
            ASSERT_TRUE(s.waitForText("Network alias")) << describeScreen(s);
            s.send(keys::alt('b'));
            // Written at the cursor; the part under the pull-down goes when
            // it closes.
            ASSERT_TRUE(s.waitForText("named \"popAbout\"")) << describeScreen(s);
            s.send(keys::esc);
            s.settle();
        }
        EXPECT_TRUE(s.altScreen());
        switch (c.end) {
        case End::quit:
            s.send(keys::alt('x'));
            ASSERT_TRUE(s.waitForText("Quit now?")) << describeScreen(s);
            s.send(keys::alt('y'));
            break;
        case End::ctrlC:
            s.send(keys::ctrlC);
            break;
        case End::sigterm:
            kill(s.pid(), SIGTERM);
            break;
        }
        EXPECT_EQ(s.finish(), c.status) << describeScreen(s);
        EXPECT_FALSE(s.altScreen());
        EXPECT_EQ(occurrences(s.screenText(), message), 1) << describeScreen(s);
        expectModesGivenBack(s);
    }
}

} // namespace
