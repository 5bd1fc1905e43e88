// Adding, changing and deleting user programs through their popups, and the
// user-program file that follows every change.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "launcher/user_test_support.h"
#include "support/case_name.h"

namespace {

using Shown = std::vector<std::string>;

// Gives the permission bits with set-id and sticky bits, and 0 when stat fails, so a missing file
// can't pass for one with mode 0644 or 0600. stat follows links, so a link reports its target's
// mode.
mode_t fileMode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(UserProgramAdd, AppendsTheEntryAndRewritesTheFile) {
    UserScriptBench bench("# my programs\n"
                          "\n"
                          "Edit,e,O,ed %username%\n"
                          "Mail ,m,u,mutt -f, inbox\n");
    // Keys are queued before the call because the popup takes its input from the queue while it
    // runs. typeEntry ends in the command field without closing the popup, so a closing key has to
    // follow.
    typeEntry("Shell", "s", "bash -l");
    queueKey(KeyAltO);
    EXPECT_EQ(addUserProgram(bench.firstItem()), 0);

    EXPECT_EQ(popupsShown(), (Shown{"ADD"}));
    EXPECT_EQ(bench.labels(), (std::vector<std::string>{"Add program", "About", "---------", "Edit",
                                                        "Mail ", "Shell"}));
    MenuItem* shell = bench.itemLabelled("Shell");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->hotKey, KeyAltS);
    // The stored program is one mode character followed by the command: Alt-O gives "o", so "bash
    // -l" becomes "obash -l". The file keeps the two as separate fields.
    EXPECT_STREQ(shell->program, "obash -l");
    EXPECT_EQ(shell->command, runUserProgram);
    // Every line already there keeps its bytes, comments and blank lines
    // included; script items are not written.
    EXPECT_EQ(bench.userFile(), "# my programs\n"
                                "\n"
                                "Edit,e,O,ed %username%\n"
                                "Mail ,m,u,mutt -f, inbox\n"
                                "Shell,S,o,bash -l\n");
}

TEST(UserProgramFile, HandWrittenLettersStayUntilTheEntryIsEdited) {
    // "." gives a key that no letter stands for; an empty letter gives none.
    // Edited, such an entry is written without a letter; untouched, as it was.
    UserScriptBench bench("Dot,.,u,ls\nNone,,u,pwd\nBrace,{,u,date\n");
    // The popup opens in the name field, so one Tab reaches the letter. The typed "d" is written
    // as "D", while the lines of the two entries not edited stay as they were.
    queueKey(KeyTab);
    queueText("d");
    queueKey(KeyAltU);
    editUserProgram(bench.itemLabelled("None"), bench.firstItem());
    EXPECT_EQ(bench.userFile(), "Dot,.,u,ls\nNone,D,u,pwd\nBrace,{,u,date\n");
    queueKey(KeyEnd);
    queueText("x");
    queueKey(KeyTab);
    queueText("c");
    queueKey(KeyAltU);
    editUserProgram(bench.itemLabelled("Dot"), bench.firstItem());
    EXPECT_EQ(bench.userFile(), "Dotx,C,u,ls\nNone,D,u,pwd\nBrace,{,u,date\n");
}

TEST(UserProgramAdd, UseKeyGivesModeUAndDigitLetters) {
    UserScriptBench bench("");
    typeEntry("Top", "7", "top");
    queueKey(KeyAltU);
    addUserProgram(bench.firstItem());
    EXPECT_EQ(bench.itemLabelled("Top")->hotKey, KeyAlt7);
    EXPECT_EQ(bench.userFile(), "Top,7,u,top\n");
}

// Each refused round takes two closing keys: one that submits the popup and an Esc for the
// message, after which the add popup opens again in its first field. All rounds run inside the
// single addUserProgram call below, so one key too many or too few would shift every later round.
TEST(UserProgramAdd, EveryCheckInOrderWithTheFieldsAsTyped) {
    UserScriptBench bench("Edit,E,u,vi\n");
    // Nothing typed: the name is missing (the letter too, but that is tested later).
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    // A comma in the name.
    queueText("a,b");
    // The letter is still empty here as well, so the COMMA answer shows that the name is checked
    // before the letter.
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    // A letter that is no letter.
    queueKey(KeyHome);
    // Three deletions from the start of the field clear the "a,b" left from the round before;
    // without them "Tool" would be added to it and the comma refused again.
    queueKeys({KeyDel, KeyDel, KeyDel});
    queueText("Tool");
    queueKey(KeyTab);
    queueText("-");
    // This round closes with Alt-O, the others with Alt-U, so the letter check is seen to hold for
    // both ways of submitting.
    queueKey(KeyAltO);
    queueKey(KeyEsc);
    // No letter.
    queueKey(KeyTab);
    // The letter field still holds the refused "-", which has to go before the missing letter can
    // be tested.
    queueKey(KeyDel);
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    // The Add item's own key, in small letters.
    queueKey(KeyTab);
    queueText("a");
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    // An entry's key in small letters.
    queueKey(KeyTab);
    // The field is one cell wide and still shows "a"; the typed letter takes its place, so no Del
    // is needed.
    queueText("e");
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    // At last a free key.
    queueKey(KeyTab);
    queueText("t");
    queueKey(KeyTab);
    queueText("tool --all");
    queueKey(KeyAltU);

    EXPECT_EQ(addUserProgram(bench.firstItem()), 0);
    // Six refusals give a message and a fresh ADD each, which with the first ADD makes 13 popups.
    // The add popup therefore has the even positions, and viewOfPopup(4), (6) and (10) are the
    // returns after COMMA, BADLETTER and the first SAMEKEY.
    EXPECT_EQ(popupsShown(), (Shown{"ADD", "NONAME", "ADD", "COMMA", "ADD", "BADLETTER", "ADD",
                                    "NOLETTER", "ADD", "SAMEKEY", "ADD", "SAMEKEY", "ADD"}));
    // Each time the popup comes back it shows the fields as the user left them.
    ASSERT_NE(viewOfPopup(4), nullptr);
    // The vector and substr count from 0, the screen from 1: rows[5] is screen row 6 and offset 13
    // is column 14. The trailing blanks in the expected text show that nothing else follows the
    // name.
    EXPECT_EQ(viewOfPopup(4)->rows[5].substr(13, 5), "a,b  ");
    ASSERT_NE(viewOfPopup(6), nullptr);
    EXPECT_EQ(viewOfPopup(6)->rows[5].substr(13, 5), "Tool ");
    EXPECT_EQ(viewOfPopup(6)->rows[6].substr(13, 1), "-");
    ASSERT_NE(viewOfPopup(10), nullptr);
    EXPECT_EQ(viewOfPopup(10)->rows[6].substr(13, 1), "a");
    EXPECT_EQ(bench.userFile(), "Edit,E,u,vi\n"
                                "Tool,T,u,tool --all\n");
}

TEST(UserProgramAdd, EscapeChangesNothing) {
    UserScriptBench bench("Edit,E,u,vi\n");
    typeEntry("Tool", "t", "tool");
    queueKey(KeyEsc);
    EXPECT_EQ(addUserProgram(bench.firstItem()), KeyEsc);
    // Four labels are the three script items, separator included, and Edit.
    EXPECT_EQ(bench.labels().size(), 4u);
    EXPECT_EQ(bench.userFile(), "Edit,E,u,vi\n");
}

TEST(UserProgramAdd, NameWithDashIsShownButNotWritten) {
    UserScriptBench bench("Edit,E,u,vi\n");
    typeEntry("-- tools --", "z", "true");
    queueKey(KeyAltU);
    addUserProgram(bench.firstItem());
    // The entry is in the menu only, so reading the script and the file again would not bring it
    // back.
    EXPECT_NE(bench.itemLabelled("-- tools --"), nullptr);
    EXPECT_EQ(bench.userFile(), "Edit,E,u,vi\n");
}

// With no toluser.scr anywhere, the first save makes one in the user's own
// folder (made 0700 when missing), never in the current directory; a file
// TOLVANE_USERFILE names is made where it says.
TEST(UserProgramFile, ANewFileGoesToTheUsersOwnFolder) {
    struct Case {
        const char* what;
        const char* xdgConfigHome; // below the bench's directory; null: unset
        const char* userFileVariable;
        const char* made;       // below the bench's directory
        const char* folderMade; // made with mode 0700
    } cases[] = {
        {"default: ~/.config/tolvane", nullptr, nullptr, "home/.config/tolvane/toluser.scr",
         "home/.config"},
        {"XDG_CONFIG_HOME", "xdg", nullptr, "xdg/tolvane/toluser.scr", "xdg/tolvane"},
        {"TOLVANE_USERFILE", nullptr, "mine.scr", "mine.scr", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserScriptBench bench;
        bench.env.set("HOME", bench.dir / "home");
        mkdir((bench.dir / "home").c_str(), 0755);
        if (c.xdgConfigHome)
            bench.env.set("XDG_CONFIG_HOME", bench.dir / c.xdgConfigHome);
        else
            bench.env.unset("XDG_CONFIG_HOME");
        if (c.userFileVariable)
            bench.env.set("TOLVANE_USERFILE", bench.dir / c.userFileVariable);
        else
            bench.env.unset("TOLVANE_USERFILE");
        mode_t mask = umask(022);
        typeEntry("Top", "t", "top");
        queueKey(KeyAltU);
        EXPECT_EQ(addUserProgram(bench.firstItem()), 0);
        umask(mask);
        EXPECT_EQ(popupsShown(), (Shown{"ADD"}));
        EXPECT_EQ(readFile(bench.dir / c.made), "Top,T,u,top\n");
        EXPECT_EQ(fileMode(bench.dir / c.made), 0644u);
        if (c.folderMade) {
            EXPECT_EQ(fileMode(bench.dir / c.folderMade), 0700u);
            std::string made = c.made;
            EXPECT_EQ(fileMode(bench.dir / made.substr(0, made.rfind('/'))), 0700u);
        }
        EXPECT_EQ(bench.userFile(), std::nullopt) << "nothing in the current directory";
        // The next start reads it.
        EXPECT_EQ(UserScriptBench::readAgain(), 0);
        EXPECT_NE(UserScriptBench::itemLabelled("Top"), nullptr);
    }
}

TEST(UserProgramFile, NoFileAndNoPathShowsTheFileError) {
    UserScriptBench bench;
    // This is what sets the case apart from the one above: there PATH names a directory that
    // doesn't exist and the file is created, here PATH is not set at all and the write ends in an
    // error.
    bench.env.unset("PATH");
    typeEntry("Top", "t", "top");
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    addUserProgram(bench.firstItem());
    EXPECT_EQ(popupsShown(), (Shown{"ADD", "FILEERR"}));
    // The menu keeps the entry; no file appears.
    EXPECT_NE(bench.itemLabelled("Top"), nullptr);
    EXPECT_EQ(bench.userFile(), std::nullopt);
}

TEST(UserProgramFile, FoundAlongPathIsRewrittenThereKeepingItsMode) {
    UserScriptBench bench;
    std::string elsewhere = bench.dir / "progs";
    mkdir(elsewhere.c_str(), 0755);
    // Mode 0600 differs from the 0644 a new file gets under the usual mask, so a rewrite that lost
    // the old mode would show.
    writeFile(elsewhere + "/toluser.scr", "Edit,E,u,vi\n", 0600);
    // The first directory on PATH doesn't exist, so the search has to go on past it to find the
    // file in the second.
    bench.env.set("PATH", bench.dir / "nowhere" + ":" + elsewhere);
    // The reader found it along PATH too.
    ASSERT_EQ(bench.readAgain(), 0);
    ASSERT_NE(bench.itemLabelled("Edit"), nullptr);

    typeEntry("Top", "t", "top");
    queueKey(KeyAltU);
    addUserProgram(bench.firstItem());
    EXPECT_EQ(readFile(elsewhere + "/toluser.scr"), "Edit,E,u,vi\nTop,T,u,top\n");
    EXPECT_EQ(fileMode(elsewhere + "/toluser.scr"), 0600u);
    EXPECT_EQ(bench.userFile(), std::nullopt);
    // Nothing but the file itself may remain, so a temporary file left beside it would fail here.
    EXPECT_EQ(filesIn(elsewhere), (std::vector<std::string>{"toluser.scr"}));
}

TEST(UserProgramFile, WrittenThroughASymbolicLink) {
    UserScriptBench bench;
    std::string real = bench.dir / "real.scr";
    writeFile(real, "");
    ASSERT_EQ(symlink(real.c_str(), (bench.dir / "toluser.scr").c_str()), 0);
    typeEntry("Top", "t", "top");
    queueKey(KeyAltU);
    addUserProgram(bench.firstItem());
    struct stat st {};
    // lstat looks at the link itself where stat would follow it. A rewrite that renamed a new file
    // over the link's name would leave a regular file here and the target unchanged.
    ASSERT_EQ(lstat((bench.dir / "toluser.scr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(real), "Top,T,u,top\n");
}

// Ways for the rewrite to fail that hold for root too.
struct FailedWrite {
    const char* name;
    // Called once the bench has written its own files, so that only the rewrite under test meets
    // the failure.
    void (*arrange)(UserScriptBench& bench);
    void (*undo)();
};

// The two lambdas convert to plain function pointers and so can't capture anything; what arrange
// saves for undo has to live outside them.
rlimit savedFileLimit;
void (*savedXfsz)(int);

const FailedWrite failedWrites[] = {
    {"FileSizeLimit",
     [](UserScriptBench&) {
         // Writes past 8 bytes fail (EFBIG) instead of raising SIGXFSZ.
         savedXfsz = std::signal(SIGXFSZ, SIG_IGN);
         getrlimit(RLIMIT_FSIZE, &savedFileLimit);
         rlimit small = savedFileLimit;
         // Only the soft limit is lowered. With the hard limit untouched, an unprivileged process
         // can raise the soft one again in undo.
         small.rlim_cur = 8;
         setrlimit(RLIMIT_FSIZE, &small);
     },
     [] {
         // The limit goes back before the signal's handling does, so no write in between can meet
         // the small limit with SIGXFSZ active.
         setrlimit(RLIMIT_FSIZE, &savedFileLimit);
         std::signal(SIGXFSZ, savedXfsz);
     }},
};

class UserProgramFileFailure : public ::testing::TestWithParam<FailedWrite> {};

TEST_P(UserProgramFileFailure, LeavesTheOldFileWholeAndSaysSo) {
    const std::string old = "# kept as it is\nEdit,e,u,vi notes.txt\n";
    UserScriptBench bench(old.c_str());
    typeEntry("Top", "t", "top");
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    GetParam().arrange(bench);
    addUserProgram(bench.firstItem());
    // The limit covers every file the process writes, test output sent to a file included, so it
    // is lifted before the checks can report anything. No ASSERT stands between arrange and undo,
    // as its early return would leave the limit in force.
    GetParam().undo();

    EXPECT_EQ(popupsShown(), (Shown{"ADD", "FILEERR"}));
    EXPECT_EQ(bench.userFile(), old);
    EXPECT_EQ(filesIn(bench.dir.path), (std::vector<std::string>{"toluser.scr", "tolvan.scr"}));
    EXPECT_NE(bench.itemLabelled("Top"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rewrite, UserProgramFileFailure, ::testing::ValuesIn(failedWrites),
                         CaseName());

TEST(UserProgramFile, ADirectoryInTheFilesPlaceIsNotReplaced) {
    UserScriptBench bench;
    std::string dirInPlace = bench.dir / "toluser.scr";
    mkdir(dirInPlace.c_str(), 0755);
    // The content makes the directory non-empty, so rmdir can't remove it, and gives the test
    // something to find intact afterwards.
    writeFile(dirInPlace + "/inside", "x");
    typeEntry("Top", "t", "top");
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    addUserProgram(bench.firstItem());
    EXPECT_EQ(popupsShown(), (Shown{"ADD", "FILEERR"}));
    EXPECT_EQ(readFile(dirInPlace + "/inside"), "x");
    EXPECT_EQ(filesIn(bench.dir.path), (std::vector<std::string>{"toluser.scr", "tolvan.scr"}));
}

// ---- Editing and deleting ----

TEST(UserProgramEdit, ShowsTheEntryAndKeepsItsOwnLetter) {
    UserScriptBench bench("Mail,m,o,mutt -y\nEdit,E,u,vi\n");
    MenuItem* mail = bench.itemLabelled("Mail");
    ASSERT_NE(mail, nullptr);
    // No field is touched, so the changes checked below, letter "m" to "M" and mode "o" to "u",
    // come from submitting alone.
    queueKey(KeyAltU);
    EXPECT_EQ(editUserProgram(mail, bench.firstItem()), 0);

    ASSERT_EQ(popupsShown(), (Shown{"EDIT"}));
    const KeyReadView* view = viewOfPopup(0);
    EXPECT_EQ(view->rows[5].substr(13, 6), "Mail  ");
    EXPECT_EQ(view->rows[6].substr(13, 1), "M");
    EXPECT_EQ(view->rows[7].substr(13, 9), "mutt -y  ");
    // Mode "o" became "u"; the letter is its own, not a duplicate.
    EXPECT_STREQ(mail->program, "umutt -y");
    EXPECT_EQ(bench.userFile(), "Mail,M,u,mutt -y\nEdit,E,u,vi\n");
}

TEST(UserProgramEdit, LongerTextsGetRoomOfTheirOwn) {
    UserScriptBench bench("Ed,e,u,vi\n");
    MenuItem* ed = bench.itemLabelled("Ed");
    ASSERT_NE(ed, nullptr);
    queueKey(KeyEnd);
    queueText(" and more");
    queueKey(KeyTab);
    queueText("k");
    queueKey(KeyTab);
    queueKey(KeyEnd);
    queueText(" -R file.txt");
    queueKey(KeyAltO);
    // The item is changed in place: the same pointer is read after this edit and handed to the
    // next one.
    editUserProgram(ed, bench.firstItem());
    EXPECT_STREQ(ed->label, "Ed and more");
    EXPECT_EQ(ed->hotKey, KeyAltK);
    EXPECT_STREQ(ed->program, "ovi -R file.txt");
    EXPECT_EQ(bench.userFile(), "Ed and more,K,o,vi -R file.txt\n");

    // And shorter again, in the same storage.
    queueKeys({KeyEnd, KeyBackspace, KeyBackspace, KeyBackspace, KeyBackspace, KeyBackspace,
               KeyBackspace, KeyBackspace, KeyBackspace, KeyBackspace});
    // The nine backspaces above take off exactly the nine characters of " and more", which leaves
    // "Ed".
    queueKey(KeyAltU);
    editUserProgram(ed, bench.firstItem());
    EXPECT_EQ(bench.userFile(), "Ed,K,u,vi -R file.txt\n");
}

TEST(UserProgramEdit, DuplicateOfAnotherEntryIsRefused) {
    UserScriptBench bench("Mail,M,u,mutt\nEdit,E,u,vi\n");
    queueKey(KeyTab);
    queueText("e");
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    // The first Esc closes the message, this one the edit popup that came back, and its key is
    // what editUserProgram returns.
    queueKey(KeyEsc);
    EXPECT_EQ(editUserProgram(bench.itemLabelled("Mail"), bench.firstItem()), KeyEsc);
    EXPECT_EQ(popupsShown(), (Shown{"EDIT", "SAMEKEY", "EDIT"}));
    EXPECT_EQ(bench.itemLabelled("Mail")->hotKey, KeyAltM);
    EXPECT_EQ(bench.userFile(), "Mail,M,u,mutt\nEdit,E,u,vi\n");
}

TEST(UserProgramEdit, DeleteTakesTheEntryOutOfMenuAndFile) {
    UserScriptBench bench("Mail,M,u,mutt\nEdit,E,u,vi\nTop,T,u,top\n");
    // The entry deleted is the middle one of three, so both of its neighbours have to stay linked
    // in the menu and in the file.
    queueKey(KeyAltD);
    EXPECT_EQ(editUserProgram(bench.itemLabelled("Edit"), bench.firstItem()), 0);
    EXPECT_EQ(bench.labels(),
              (std::vector<std::string>{"Add program", "About", "---------", "Mail", "Top"}));
    EXPECT_EQ(bench.userFile(), "Mail,M,u,mutt\nTop,T,u,top\n");
}

TEST(UserProgramEdit, ScriptItemWithoutProgramIsLeftAlone) {
    UserScriptBench bench("Mail,M,u,mutt\n");
    EXPECT_EQ(editUserProgram(bench.itemLabelled("About"), bench.firstItem()), 0);
    // The recording device adds a view at each key read, so an empty list means that no key was
    // asked for and no popup waited.
    EXPECT_TRUE(keyReadViews.empty());
    EXPECT_EQ(bench.userFile(), "Mail,M,u,mutt\n");
}

// The whole way from the main screen: the pull-down, the edit key, the popup.
TEST(UserProgramEdit, ReachedWithTheEditKeyFromTheMenu) {
    UserScriptBench bench("Mail,M,u,mutt\nEdit,E,u,vi\n");
    queueKey(KeyAltP);                      // open the last heading
    queueKeys({KeyDown, KeyDown, KeyDown}); // Add, About, (separator skipped) Mail
    queueKey(KeyAltF1);                     // edit Mail
    queueKey(KeyAltD);                      // delete it
    queueKey(KeyAltP);                      // the script item: no popup
    queueKeys({KeyDown, KeyDown, KeyAltF1});
    // Has to be the last key: it ends showScreen, which otherwise would go on reading from an
    // empty queue.
    queueKey(KeyAltX); // leave the main screen
    showScreen("mainScreen", screenList, modeInteract);
    EXPECT_EQ(popupsShown(), (Shown{"EDIT"}));
    EXPECT_EQ(bench.labels(),
              (std::vector<std::string>{"Add program", "About", "---------", "Edit"}));
    EXPECT_EQ(bench.userFile(), "Edit,E,u,vi\n");
}

// The popup that asks before a delete: it shows the entry's name in a field
// on the edit popup's name buffer.
std::vector<std::string> rowsOnScreen() {
    std::vector<std::string> rows;
    for (int row = 1; row <= screenRows; ++row)
        rows.push_back(rowText(row));
    return rows;
}

const std::string deleteAskPopup = "popup popDelAsk, 3, 3, 4, 40\n"
                                   "text 1, 1, #DELASK\n"
                                   "field 2, 2, 35, fldMenuName, 35, NOUPDATE\n"
                                   "selection ALT-Y, 0\n"
                                   "selection ALT-N, 0\n"
                                   "selection ESC, 0\n"
                                   "end popup\n";

// Alt-D with and without "popDelAsk": only its Alt-Y deletes; any other
// answer brings the edit popup back with the fields as the user left them,
// and the file keeps its bytes.
TEST(UserProgramEdit, DeleteAsksFirstWhenTheScriptHasPopDelAsk) {
    const std::string file = "Mail,M,u,mutt\n# mine\nEdit,e,O,vi  -x\nTop,T,u,top\n";
    const std::string withoutEdit = "Mail,M,u,mutt\n# mine\nTop,T,u,top\n";
    struct Case {
        const char* name;
        bool ask;
        std::vector<KeyCode> answers; // to popDelAsk, each followed by the edit popup again
        Shown popups;
        std::string file;
    } cases[] = {
        {"without popDelAsk", false, {}, {"EDIT"}, withoutEdit},
        {"confirmed", true, {KeyAltY}, {"EDIT", "DELASK"}, withoutEdit},
        {"refused with Esc", true, {KeyEsc}, {"EDIT", "DELASK", "EDIT"}, file},
        {"refused with another key", true, {KeyAltN}, {"EDIT", "DELASK", "EDIT"}, file},
        {"refused, then confirmed",
         true,
         {KeyEsc, KeyAltY},
         {"EDIT", "DELASK", "EDIT", "DELASK"},
         withoutEdit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserScriptBench bench(file, c.ask ? deleteAskPopup : "");
        queueKey(KeyEnd);
        queueText("2"); // the name as typed: "Edit2"
        queueKey(KeyAltD);
        for (size_t k = 0; k < c.answers.size(); ++k) {
            queueKey(c.answers[k]);
            // Back in the edit popup: Alt-D again, or after the last answer
            // the user gives up.
            if (c.answers[k] != KeyAltY) queueKey(k + 1 < c.answers.size() ? KeyAltD : KeyEsc);
        }
        MenuItem* edit = bench.itemLabelled("Edit");
        int16_t r = editUserProgram(edit, bench.firstItem());
        EXPECT_EQ(popupsShown(), c.popups);
        EXPECT_EQ(bench.userFile(), c.file);
        const bool deleted = c.file == withoutEdit;
        EXPECT_EQ(r, deleted ? 0 : KeyEsc);
        EXPECT_EQ(bench.itemLabelled("Edit") != nullptr, !deleted);
    }
}

// What the two popups show: popDelAsk the entry's own name, the edit popup
// afterwards the fields as they were typed.
TEST(UserProgramEdit, DeleteAskShowsTheNameAndGivesTheFieldsBack) {
    UserScriptBench bench("Edit,E,u,vi\n", deleteAskPopup);
    queueKey(KeyEnd);
    queueText("2");
    queueKey(KeyTab);
    queueKey(KeyTab);
    queueText("x ");
    queueKey(KeyAltD);
    queueKey(KeyEsc);
    queueKey(KeyEsc);
    const std::vector<std::string> before = rowsOnScreen();
    EXPECT_EQ(editUserProgram(bench.itemLabelled("Edit"), bench.firstItem()), KeyEsc);
    ASSERT_EQ(popupsShown(), (Shown{"EDIT", "DELASK", "EDIT"}));
    EXPECT_EQ(viewOfPopup(1)->text(5, 5, 6), "Edit  ");
    // The edit popup stays on the screen under the question.
    EXPECT_EQ(viewOfPopup(1)->text(5, 10, 24), "Use     Connect     Dele");
    EXPECT_EQ(viewOfPopup(1)->text(3, 11, 1), "\xba") << "its frame";
    EXPECT_EQ(rowsOnScreen(), before) << "and both are put back";
    EXPECT_EQ(viewOfPopup(2)->text(14, 6, 6), "Edit2 ");
    EXPECT_EQ(viewOfPopup(2)->text(14, 8, 4), "x   ");
    EXPECT_EQ(bench.userFile(), "Edit,E,u,vi\n");
}

const std::string noCommandPopup = "popup popNoCommand, 3, 3, 2, 24\n"
                                   "text 1, 1, #NOCOMMAND\n"
                                   "selection ESC, 0\n"
                                   "end popup\n";

// An entry without a command is refused after the hot-key check, by the
// script's popNoCommand or, without it, by a line on the bottom row that
// goes again with the popup; the popup comes back with the fields as typed.
TEST(UserProgramAdd, AnEmptyCommandIsRefused) {
    for (bool withPopup : {true, false}) {
        SCOPED_TRACE(withPopup ? "popNoCommand" : "bottom row");
        UserScriptBench bench("Edit,E,u,vi\n", withPopup ? noCommandPopup : "");
        termGoto(1, 25);
        termPutString("the main screen's last row");
        typeEntry("Tool", "e", "   "); // blanks only: trimmed, nothing is left
        queueKey(KeyAltU);
        queueKey(KeyEsc); // popSameKey first
        queueKey(KeyTab);
        queueKey(KeyDel);
        queueText("t");
        queueKey(KeyAltU);
        if (withPopup) queueKey(KeyEsc);
        queueKeys({KeyTab, KeyTab});
        queueText("tool -a");
        queueKey(KeyAltO);
        EXPECT_EQ(addUserProgram(bench.firstItem()), 0);
        const KeyReadView* again = nullptr;
        if (withPopup) {
            EXPECT_EQ(popupsShown(), (Shown{"ADD", "SAMEKEY", "ADD", "NOCOMMAND", "ADD"}));
            again = viewOfPopup(4);
        } else {
            // The add popup asks again at once, the line below it.
            EXPECT_EQ(popupsShown(), (Shown{"ADD", "SAMEKEY", "ADD"}));
            EXPECT_EQ(viewOfPopup(2)->text(1, 25, 26), "the main screen's last row");
            const std::string message = "A program needs a command." + std::string(80 - 26, ' ');
            for (const KeyReadView& v : keyReadViews)
                if (!again && v.text(1, 25, 80) == message) again = &v;
            EXPECT_EQ(keyReadViews.back().text(1, 25, 80), message);
        }
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->marker, "ADD");
        EXPECT_EQ(again->text(14, 6, 5), "Tool ");
        EXPECT_EQ(again->text(14, 7, 1), "t");
        EXPECT_EQ(rowText(25, 1, 26), "the main screen's last row") << "the row is put back";
        EXPECT_EQ(bench.userFile(), "Edit,E,u,vi\nTool,T,o,tool -a\n");
    }
}

// Editing the same: a command emptied with Ctrl-U is refused; an entry the
// file gives without a command can still be deleted.
TEST(UserProgramEdit, AnEmptyCommandIsRefusedButSuchAnEntryCanBeDeleted) {
    UserScriptBench bench("Edit,E,u,vi\nBare,Z,u,\n", noCommandPopup);
    queueKeys({KeyTab, KeyTab, KeyCtrlU, KeyAltU, KeyEsc, KeyEsc});
    EXPECT_EQ(editUserProgram(bench.itemLabelled("Edit"), bench.firstItem()), KeyEsc);
    EXPECT_EQ(popupsShown(), (Shown{"EDIT", "NOCOMMAND", "EDIT"}));
    EXPECT_STREQ(bench.itemLabelled("Edit")->program, "uvi");
    EXPECT_EQ(bench.userFile(), "Edit,E,u,vi\nBare,Z,u,\n");

    keyReadViews.clear();
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    queueKey(KeyAltD);
    EXPECT_EQ(editUserProgram(bench.itemLabelled("Bare"), bench.firstItem()), 0);
    EXPECT_EQ(popupsShown(), (Shown{"EDIT", "NOCOMMAND", "EDIT"}));
    EXPECT_EQ(bench.userFile(), "Edit,E,u,vi\n");
}

} // namespace
