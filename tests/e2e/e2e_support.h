// Shared set-up of the end-to-end cases: a temporary working directory with
// a screen script, a bin directory of stand-in tools on PATH, and the checks
// every way out of the program must pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/pty_harness.h"
#include "fixtures/record_args.h"
#include "support/files.h"
#include "support/process_facts.h"
#include "support/test_scope.h"

// A small script that has every name the launcher opens. Texts are chosen
// to be easy to find on the screen.
inline const char* const launcherScript = R"(# Script for the end-to-end cases
screen mainScreen, Tolvane Launcher
menu
heading Tools, T
item Quillet, Q, tvmQuil
item Brisel, B, tvmDFX
item Run Form, R, tvmRFX
item Carteo, C, tvmMenu
item Scrivo, S, tvmReport
item Run Report, P, tvmScrivex
item Import, I, tvmZin
item Export, E, tvmZot
item Shell, D, tvmDos
heading Options, O
item New login, N, tvmRelog
item Network alias, W, tvmNetAlias
item About, B, tvmAbout
item Quit, X, tvmQuit
heading User, U
item Add program, A, tvmAdd
@userdefs
end menu
text 12, CENTER, Version $VSN
text 24, 2, Alt and a highlighted letter choose a menu
selection ALT-X, tvmQuit
end screen
popup popLogin, 8, 20, 6, 40, 1_2
text 1, CENTER, Log in
text 3, 3, User name:
field 3, 15, 15, fldUserName, 15
text 4, 3, Password:
field 4, 15, 15, fldPassword, 15, INVISIBLE
text 5, 3, Host:
field 5, 15, 24, fldHostStr, 41
selection ALT-L, 0, 6, 10, Login
selection ESC, 0, 6, 25, Cancel
end popup
popup popLoginOK, 10, 25, 2, 30
text 1, CENTER, Logged in
selection ALT-O, 0, 2, 14, OK
selection ESC, 0
end popup
popup popNewLogin, 8, 20, 6, 40
text 1, CENTER, New login
text 3, 3, User name:
field 3, 15, 15, fldNewUser, 15
text 4, 3, Password:
field 4, 15, 15, fldNewPass, 15, INVISIBLE
text 5, 3, Host:
field 5, 15, 24, fldNewHost, 40
selection ALT-L, 0, 6, 10, Login
selection ESC, 0, 6, 25, Cancel
end popup
popup popAbout, 8, 20, 2, 40
text 1, CENTER, About Tolvane $VSN
selection ALT-O, 0, 2, 18, OK
selection ESC, 0
end popup
popup popQuit, 10, 30, 3, 20
text 1, CENTER, Quit now?
selection ALT-Y, 0, 3, 4, Yes
selection ALT-N, 0, 3, 12, No
selection ESC, 0
end popup
popup popForms, 6, 10, 2, 30
text 1, 2, Forms menu
selection ESC, 0
end popup
popup popRfx, 8, 15, 3, 50
text 1, 2, Form to run:
field 1, 16, 30, fldFormName, 35
selection ALT-R, 0, 3, 5, Run
selection ESC, 0, 3, 20, Cancel
end popup
popup popScrivex, 8, 15, 3, 50
text 1, 2, Report to run:
field 1, 18, 30, fldFormName, 35
selection ALT-R, 0, 3, 5, Run
selection ESC, 0, 3, 20, Cancel
end popup
popup popBadFrm, 12, 20, 1, 40
text 1, 2, The form did not run
selection ESC, 0
selection ALT-O, 0
end popup
popup popBadRep, 12, 20, 1, 40
text 1, 2, The report did not run
selection ESC, 0
selection ALT-O, 0
end popup
popup popZinErr, 12, 20, 1, 40
text 1, 2, Import failed
selection ESC, 0
selection ALT-O, 0
end popup
popup popZotErr, 12, 20, 1, 40
text 1, 2, Export failed
selection ESC, 0
selection ALT-O, 0
end popup
popup popSpawnErr, 12, 20, 1, 40
text 1, 2, Cannot start the program
selection ESC, 0
selection ALT-O, 0
end popup
popup popComspecErr, 12, 20, 1, 40
text 1, 2, No command interpreter
selection ESC, 0
selection ALT-O, 0
end popup
popup popAdd, 6, 10, 6, 60
text 1, CENTER, Add a program
text 2, 2, Name:
field 2, 12, 35, fldMenuName, 35
text 3, 2, Letter:
field 3, 12, 1, fldMenuLetter, 1, CAPS
text 4, 2, Command:
field 4, 12, 45, fldMenuProg, 128
selection ALT-U, 0, 6, 5, Use login
selection ALT-O, 0, 6, 20, Own
selection ESC, 0, 6, 35, Cancel
end popup
popup popEdit, 6, 10, 6, 60
text 1, CENTER, Change a program
text 2, 2, Name:
field 2, 12, 35, fldMenuName, 35
text 3, 2, Letter:
field 3, 12, 1, fldMenuLetter, 1, CAPS
text 4, 2, Command:
field 4, 12, 45, fldMenuProg, 128
selection ALT-U, 0, 6, 5, Use login
selection ALT-O, 0, 6, 20, Own
selection ALT-D, 0, 6, 30, Delete
selection ESC, 0, 6, 42, Cancel
end popup
popup popNoName, 12, 20, 1, 40
text 1, 2, A name is needed
selection ESC, 0
end popup
popup popAddComma, 12, 20, 1, 40
text 1, 2, No commas in the name
selection ESC, 0
end popup
popup popBadLetter, 12, 20, 1, 40
text 1, 2, The letter is taken
selection ESC, 0
end popup
popup popNoLetter, 12, 20, 1, 40
text 1, 2, A letter is needed
selection ESC, 0
end popup
popup popSameKey, 12, 20, 1, 40
text 1, 2, Same key as another entry
selection ESC, 0
end popup
popup popAddErr, 12, 20, 1, 40
text 1, 2, Cannot add the program
selection ESC, 0
end popup
popup popAddFileErr, 12, 20, 1, 40
text 1, 2, Cannot write toluser.scr
selection ESC, 0
end popup
popup popUserprogErr, 12, 20, 1, 40
text 1, 2, The program failed
selection ESC, 0
selection ALT-O, 0
end popup
popup popNetAlias, 8, 10, 4, 60
text 1, CENTER, Network alias
text 2, 2, Alias:
field 2, 10, 19, aliasFld, 19
text 3, 2, Host:
field 3, 10, 45, nodeFld, 129
selection ALT-O, 0, 4, 5, OK
selection ESC, 0, 4, 20, Cancel
end popup
popup popNoAlias, 12, 20, 1, 40
text 1, 2, An alias name is needed
selection ESC, 0
end popup
popup popDupAlias, 12, 20, 1, 40
text 1, 2, The alias exists already
selection ESC, 0
end popup
popup popNoHost, 12, 20, 1, 40
text 1, 2, A host is needed
selection ESC, 0
end popup
)";

// One end-to-end run: a working directory holding the script, a bin
// directory on PATH, and the session.
struct E2eRun {
    // Members are initialised in the order they stand here, so dir comes before the paths built
    // from it, and homeDir before home. Moving a path above its directory would read an object
    // that does not exist yet.
    TempDir dir{"tolvane-e2e"};
    // Only a path at this point; the constructor makes the directory.
    std::string bin = dir / "bin";
    std::string records = dir / "records";
    // The user's home, apart: a new toluser.scr goes to .config/tolvane/
    // there.
    TempDir homeDir{"tolvane-home"};
    std::string home = homeDir.path;
    // Only the path is formed here, and the constructor makes neither .config nor tolvane below
    // the home.
    std::string ownUserFile = home + "/.config/tolvane/toluser.scr";
    // Filled by the constructor and open to change until start() hands it to the session; DemoRun,
    // for instance, puts its own PATH in place of the one set here.
    PtyOptions options;
    // Declared last, so it is destroyed first, while both directory objects still exist.
    PtySession session;

    // An empty script means that no tolvan.scr is written: DemoRun passes "" and then puts the
    // demo's own files into dir.
    explicit E2eRun(const std::string& script = launcherScript) {
        // Has to come before recordingTool() and scriptTool(), which put their entries into this
        // directory.
        mkdir(bin.c_str(), 0755);
        options.env["HOME"] = home;
        if (!script.empty()) writeFile(dir / "tolvan.scr", script);
        options.cwd = dir.path;
        options.env["PATH"] = bin + ":/usr/bin:/bin";
        // The same path that runs() reads back, so the two must stay in step.
        options.env["RECORD_ARGS_FILE"] = records;
        // Names a file in the working directory without creating it; a case that needs aliases
        // beforehand writes config.znt itself before start().
        options.env["CONFIG_FILE"] = dir / "config.znt";
    }

    // The record_args fixture under a tool's name.
    void recordingTool(const std::string& name) {
        std::string target = bin + "/" + name;
        // symlink() does not replace an existing entry, so a second call with the same name fails
        // here. The assertion leaves only this helper, and the calling test goes on unless it
        // checks for a fatal failure.
        ASSERT_EQ(symlink(recordArgsPath().c_str(), target.c_str()), 0) << target;
    }
    // A shell script under a tool's name.
    void scriptTool(const std::string& name, const std::string& body) {
        unlink((bin + "/" + name).c_str()); // never write through a link to the fixture
        // The body follows the interpreter line directly, so it needs none of its own; the mode
        // carries the execute bits without which the tool could not be started by name.
        writeFile(bin + "/" + name, "#!/bin/sh\n" + body, 0755);
    }

    // The default gives a login on the command line, which leads to the "Logged in" popup that
    // toMainScreen() waits for. Passing {} is not the default but an empty list, as the demo case
    // does to get the login dialog.
    bool start(std::vector<std::string> args = {"scott/tiger"}) {
        options.args = std::move(args);
        return session.start(options);
    }

    std::vector<ChildRecord> runs() const { return readChildRecords(records); }

    // Past popLoginOK onto the running main screen.
    bool toMainScreen() {
        // Call this after a start() that logs in; without the popup the wait fails and no key is
        // sent.
        if (!session.waitForText("Logged in")) return false;
        session.send(keys::enter);
        // Both conditions are needed: the hint at the bottom may already show while the popup is
        // still open, and the popup's text is also missing from a screen that is only half
        // redrawn.
        return session.waitUntil([&] {
            return !session.screenContains("Logged in") &&
                   session.screenContains("Alt and a highlighted letter");
        });
    }
};

// The terminal given back as it was: canonical input, echo, signals.
inline void expectModesGivenBack(const PtySession& s) {
    auto m = s.modes();
    // Stops before the empty optional would be dereferenced below.
    ASSERT_TRUE(m.has_value());
    // Looks at single bits only, so differences in other flags pass; expectModesAsAtStart()
    // compares whole flag words.
    EXPECT_TRUE(m->c_lflag & ICANON) << "canonical mode";
    EXPECT_TRUE(m->c_lflag & ECHO) << "echo";
    EXPECT_TRUE(m->c_lflag & ISIG) << "signals";
    // Cursor visibility is not part of termios, so it needs a check of its own.
    EXPECT_TRUE(s.cursorVisible()) << "cursor shown";
}

// The terminal's modes exactly as a new pseudo-terminal has them.
inline void expectModesAsAtStart(const PtySession& s) {
    auto now = s.modes();
    ASSERT_TRUE(now.has_value());
    termios start = startupModes();
    // The comparison covers the four flag words; control characters and line speeds are not looked
    // at.
    EXPECT_EQ(now->c_iflag, start.c_iflag);
    EXPECT_EQ(now->c_oflag, start.c_oflag);
    EXPECT_EQ(now->c_lflag, start.c_lflag);
    EXPECT_EQ(now->c_cflag, start.c_cflag);
}

inline bool screenBlank(const PtySession& s) {
    std::string text = s.screenText();
    // Blank means nothing but spaces and line breaks, and empty text counts too. "  \n x" gives
    // position 4 and so false, while "  \n " gives npos and so true. Colours play no part.
    return text.find_first_not_of(" \n") == std::string::npos;
}
