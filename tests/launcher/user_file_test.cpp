// The user-program file keeps what the user has: lines nobody changed keep
// their bytes, hand-written entries longer than the edit fields stay whole,
// names that would not read back are refused, and a change made by another
// launcher since the file was read survives this one's save.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "launcher/user_test_support.h"

namespace {

using Shown = std::vector<std::string>;

// Adds "New,N,u,new" through the add popup.
void addNew(UserScriptBench& bench) {
    typeEntry("New", "n", "new");
    queueKey(KeyAltU);
    addUserProgram(bench.firstItem());
}

struct KeptCase {
    const char* name;
    std::string file;
    std::string afterAdd; // the file after adding New
};

const std::string longEmptyMode = "Long,L,," + std::string(246, 'x'); // 254 characters

const KeptCase keptCases[] = {
    {"OutsideCodePage437", "Rapport \xE2\x82\xAC,R,u,scrivex Umsatz-\xE2\x82\xAC \xE6\x97\xA5\n",
     "Rapport \xE2\x82\xAC,R,u,scrivex Umsatz-\xE2\x82\xAC \xE6\x97\xA5\nNew,N,u,new\n"},
    {"Latin1Byte", "Caf\xE9,C,u,cafe\n", "Caf\xE9,C,u,cafe\nNew,N,u,new\n"},
    {"TextAfterNul", std::string("Nul,X,u,a\0b\n", 12),
     std::string("Nul,X,u,a\0b\nNew,N,u,new\n", 24)},
    {"GlyphCharacter", "Backup \xE2\x86\x92 NAS,B,u,backup.sh\n",
     "Backup \xE2\x86\x92 NAS,B,u,backup.sh\nNew,N,u,new\n"},
    {"CommentsBlanksAndSmallLetters", "# mine\n\n  Edit,e,O,ed\r\n",
     "# mine\n\n  Edit,e,O,ed\r\nNew,N,u,new\n"},
    {"NoLineEndAtTheEnd", "Edit,E,u,ed", "Edit,E,u,ed\nNew,N,u,new\n"},
    {"CtrlZEndStaysAfterTheNewLine", "Edit,E,u,ed\r\n\x1a", "Edit,E,u,ed\r\nNew,N,u,new\n\x1a"},
    {"LongLineWithEmptyMode", longEmptyMode + "\n", longEmptyMode + "\nNew,N,u,new\n"},
};

class UntouchedLines : public testing::TestWithParam<KeptCase> {};

TEST_P(UntouchedLines, KeepTheirBytesThroughAnAddAndADelete) {
    const KeptCase& c = GetParam();
    UserScriptBench bench(c.file);
    addNew(bench);
    EXPECT_EQ(popupsShown(), (Shown{"ADD"}));
    EXPECT_EQ(bench.userFile(), c.afterAdd);

    queueKey(KeyAltD);
    editUserProgram(bench.itemLabelled("New"), bench.firstItem());
    std::string expected = c.file;
    if (expected.back() != '\n' && expected.back() != '\x1a') expected += '\n';
    EXPECT_EQ(bench.userFile(), expected);
}

INSTANTIATE_TEST_SUITE_P(UserFile, UntouchedLines, testing::ValuesIn(keptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UserFileText, GlyphCharactersShowAsQuestionMarksAndTheFileReadsAgain) {
    UserScriptBench bench(
        "Backup \xE2\x86\x92 NAS,B,u,backup.sh\nA\xE2\x97\x99,A,u,x\nNext,X,u,y\n");
    EXPECT_EQ(bench.labels(), (std::vector<std::string>{"Add program", "About", "---------",
                                                        "Backup ? NAS", "A?", "Next"}));
    addNew(bench);
    // The script reads again with every entry.
    EXPECT_EQ(bench.readAgain(), 0);
    EXPECT_EQ(bench.labels(), (std::vector<std::string>{"Add program", "About", "---------",
                                                        "Backup ? NAS", "A?", "Next", "New"}));
}

// ---- Names that would not come back ----

TEST(UserFileNames, ThatTheReaderWouldNotGiveBackAreRefused) {
    for (const char* name : {"#hidden", " padded", "#"}) {
        UserScriptBench bench("Edit,E,u,ed\n");
        keyReadViews.clear();
        typeEntry(name, "z", "true");
        queueKey(KeyAltU);
        queueKey(KeyEsc); // the popNoName popup
        queueKey(KeyEsc); // the add popup again
        EXPECT_EQ(addUserProgram(bench.firstItem()), KeyEsc) << name;
        EXPECT_EQ(popupsShown(), (Shown{"ADD", "NONAME", "ADD"})) << name;
        EXPECT_EQ(bench.userFile(), "Edit,E,u,ed\n") << name;
    }
    // The edit check is the same one.
    UserScriptBench bench("Edit,E,u,ed\n");
    queueKey(KeyHome);
    queueText("#");
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    queueKey(KeyEsc);
    editUserProgram(bench.itemLabelled("Edit"), bench.firstItem());
    EXPECT_EQ(popupsShown(), (Shown{"EDIT", "NONAME", "EDIT"}));
    EXPECT_EQ(bench.userFile(), "Edit,E,u,ed\n");
}

// ---- Entries longer than the edit fields ----

const std::string longName = "N" + std::string(39, 'n');        // 40: the field holds 35
const std::string longCommand = "run " + std::string(196, 'c'); // 200: the field holds 128
const std::string longLine = longName + ",L," + "u," + longCommand;

TEST(UserFileLongEntries, StoredUnchangedStayWhole) {
    UserScriptBench bench(longLine + "\nEdit,E,u,ed\n");
    MenuItem* entry = bench.itemLabelled(longName.c_str());
    ASSERT_NE(entry, nullptr);
    queueKey(KeyAltU);
    EXPECT_EQ(editUserProgram(entry, bench.firstItem()), 0);
    const KeyReadView* view = viewOfPopup(0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(14, 6, 35), longName.substr(0, 35)); // as far as it fits
    EXPECT_EQ(bench.userFile(), longLine + "\nEdit,E,u,ed\n");
    EXPECT_EQ(entry->label, longName);
    EXPECT_EQ(std::string(entry->program), "u" + longCommand);

    // Only the letter and the mode changed: both long texts stay.
    queueKey(KeyTab);
    queueKey(KeyDel);
    queueText("k");
    queueKey(KeyAltO);
    EXPECT_EQ(editUserProgram(entry, bench.firstItem()), 0);
    EXPECT_EQ(bench.userFile(), longName + ",K,o," + longCommand + "\nEdit,E,u,ed\n");
    EXPECT_EQ(std::string(entry->program), "o" + longCommand);
}

TEST(UserFileLongEntries, ChangingACutFieldIsRefusedAndDeleteWorks) {
    for (int field : {0, 2}) {
        UserScriptBench bench(longLine + "\n");
        MenuItem* entry = bench.itemLabelled(longName.c_str());
        ASSERT_NE(entry, nullptr);
        for (int k = 0; k < field; ++k)
            queueKey(KeyTab);
        queueKey(KeyEnd);
        queueKey(KeyBackspace);
        queueKey(KeyAltU);
        queueKey(KeyEsc);
        editUserProgram(entry, bench.firstItem());
        EXPECT_EQ(popupsShown(), (Shown{"EDIT", "ADDERR"})) << field;
        EXPECT_EQ(bench.userFile(), longLine + "\n") << field;
        EXPECT_EQ(entry->label, longName);
        EXPECT_EQ(std::string(entry->program), "u" + longCommand);

        queueKey(KeyAltD);
        EXPECT_EQ(editUserProgram(entry, bench.firstItem()), 0);
        EXPECT_EQ(bench.userFile(), "");
    }
}

TEST(UserFileLongEntries, AChangedLineTheReaderWouldSplitIsRefused) {
    UserScriptBench bench(longEmptyMode + "\n");
    MenuItem* entry = bench.itemLabelled("Long");
    ASSERT_NE(entry, nullptr);
    // Stored unchanged (the empty mode reads as "u"): the line stays.
    queueKey(KeyAltU);
    editUserProgram(entry, bench.firstItem());
    EXPECT_EQ(bench.userFile(), longEmptyMode + "\n");
    // A longer name makes the line 257 characters.
    queueKey(KeyEnd);
    queueText("er");
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    editUserProgram(entry, bench.firstItem());
    EXPECT_EQ(popupsShown(), (Shown{"EDIT", "ADDERR"}));
    EXPECT_EQ(bench.userFile(), longEmptyMode + "\n");
    EXPECT_STREQ(entry->label, "Long");
}

// ---- Another launcher wrote the file since it was read ----

TEST(UserFileSecondWriter, AnAddGoesIntoTheFileAsItIsNow) {
    UserScriptBench bench("A,A,u,a\n");
    writeFile(bench.dir / "toluser.scr", "A,A,u,a\nFromB,B,u,b\n"); // the other launcher
    typeEntry("FromA", "c", "c");
    queueKey(KeyAltU);
    EXPECT_EQ(addUserProgram(bench.firstItem()), 0);
    EXPECT_EQ(bench.userFile(), "A,A,u,a\nFromB,B,u,b\nFromA,C,u,c\n");
    // The menu shows what the file holds.
    EXPECT_EQ(bench.labels(), (std::vector<std::string>{"Add program", "About", "---------", "A",
                                                        "FromB", "FromA"}));
    EXPECT_STREQ(bench.itemLabelled("FromB")->program, "ub");
}

TEST(UserFileSecondWriter, AnEditOrDeleteOfAnEntryGoneChangesNothing) {
    for (bool del : {false, true}) {
        UserScriptBench bench("A,A,u,a\nGone,G,u,g\n");
        writeFile(bench.dir / "toluser.scr", "A,A,u,a\nOther,O,u,o\n");
        MenuItem* gone = bench.itemLabelled("Gone");
        ASSERT_NE(gone, nullptr);
        if (!del) queueText("x");
        queueKey(del ? KeyAltD : KeyAltU);
        queueKey(KeyEsc);
        editUserProgram(gone, bench.firstItem());
        EXPECT_EQ(popupsShown(), (Shown{"EDIT", "FILEERR"})) << del;
        EXPECT_EQ(bench.userFile(), "A,A,u,a\nOther,O,u,o\n") << del;
        EXPECT_EQ(bench.labels(),
                  (std::vector<std::string>{"Add program", "About", "---------", "A", "Other"}))
            << del;
    }
}

TEST(UserFileSecondWriter, AnEditFindsItsLineWhereverItMoved) {
    UserScriptBench bench("Ed,E,u,e\nFm,F,u,f\n");
    writeFile(bench.dir / "toluser.scr", "# sorted by hand\nFm,F,u,f\nZz,Z,u,z\nEd,E,u,e\n");
    queueKey(KeyTab);
    queueKey(KeyTab);
    queueKey(KeyEnd);
    queueText(" -v");
    queueKey(KeyAltU);
    EXPECT_EQ(editUserProgram(bench.itemLabelled("Ed"), bench.firstItem()), 0);
    EXPECT_EQ(bench.userFile(), "# sorted by hand\nFm,F,u,f\nZz,Z,u,z\nEd,E,u,e -v\n");
    EXPECT_EQ(bench.labels(),
              (std::vector<std::string>{"Add program", "About", "---------", "Fm", "Zz", "Ed"}));
}

TEST(UserFileSecondWriter, OfTwoLikeLinesTheOneEditedChanges) {
    UserScriptBench bench("Dup,D,u,d\nDup,D,u,d\n");
    MenuItem* second = bench.firstItem();
    for (int seen = 0; second; second = second->next)
        if (second->program && ++seen == 2) break;
    ASSERT_NE(second, nullptr);
    queueKeys({KeyTab, KeyDel});
    queueText("k");
    queueKeys({KeyTab, KeyEnd});
    queueText("2");
    queueKey(KeyAltU);
    EXPECT_EQ(editUserProgram(second, bench.firstItem()), 0);
    EXPECT_EQ(bench.userFile(), "Dup,D,u,d\nDup,K,u,d2\n");
}

// A change whose save failed is not dropped: the next save writes it too.
TEST(UserFileSecondWriter, AFailedChangeGoesWithTheNextSave) {
    UserScriptBench bench("Old,O,u,old\n");
    void (*oldXfsz)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 8; // the new file cannot be written
    setrlimit(RLIMIT_FSIZE, &small);
    typeEntry("First", "f", "one");
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    addUserProgram(bench.firstItem());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldXfsz);
    EXPECT_EQ(popupsShown(), (Shown{"ADD", "FILEERR"}));
    EXPECT_EQ(bench.userFile(), "Old,O,u,old\n");

    typeEntry("Second", "s", "two");
    queueKey(KeyAltU);
    EXPECT_EQ(addUserProgram(bench.firstItem()), 0);
    EXPECT_EQ(bench.userFile(), "Old,O,u,old\nFirst,F,u,one\nSecond,S,u,two\n");
}

} // namespace
