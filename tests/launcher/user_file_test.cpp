// The user-program file keeps what the user has: lines nobody changed keep
// their bytes, hand-written entries longer than the edit fields stay whole,
// a change made by another launcher since the file was read survives this
// one's save, and a change the file cannot take stays in the menu.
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

TEST(UserFileLongEntries, DeleteTakesTheWholeLineOut) {
    UserScriptBench bench(longLine + "\nEdit,E,u,ed\n");
    queueKey(KeyAltD);
    EXPECT_EQ(editUserProgram(bench.itemLabelled(longName.c_str()), bench.firstItem()), 0);
    EXPECT_EQ(bench.userFile(), "Edit,E,u,ed\n");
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

// While it lives, a write of the file fails (past 8 bytes) instead of
// raising SIGXFSZ.
struct FailingWrites {
    void (*oldXfsz)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    FailingWrites() {
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FailingWrites() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldXfsz);
    }
};

// A change whose save failed is not dropped: the next save writes it too.
TEST(UserFileSecondWriter, AFailedChangeGoesWithTheNextSave) {
    UserScriptBench bench("Old,O,u,old\n");
    typeEntry("First", "f", "one");
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    {
        FailingWrites failing;
        addUserProgram(bench.firstItem());
    }
    EXPECT_EQ(popupsShown(), (Shown{"ADD", "FILEERR"}));
    EXPECT_EQ(bench.userFile(), "Old,O,u,old\n");

    typeEntry("Second", "s", "two");
    queueKey(KeyAltU);
    EXPECT_EQ(addUserProgram(bench.firstItem()), 0);
    EXPECT_EQ(bench.userFile(), "Old,O,u,old\nFirst,F,u,one\nSecond,S,u,two\n");
}

// A change that waits is not written over another entry's hot key that the
// file got meanwhile: it stays in the menu only.
TEST(UserFileSecondWriter, AFailedChangeMeetingItsKeyInTheFileStaysInTheMenu) {
    UserScriptBench bench("Old,O,u,old\n");
    typeEntry("First", "f", "one");
    queueKeys({KeyAltU, KeyEsc});
    {
        FailingWrites failing;
        addUserProgram(bench.firstItem());
    }
    writeFile(bench.dir / "toluser.scr", "Old,O,u,old\nOutside,F,u,x\n");
    keyReadViews.clear();
    typeEntry("Second", "s", "two");
    queueKey(KeyAltU);
    EXPECT_EQ(addUserProgram(bench.firstItem()), 0);
    EXPECT_EQ(popupsShown(), (Shown{"ADD"}));
    EXPECT_EQ(bench.userFile(), "Old,O,u,old\nOutside,F,u,x\nSecond,S,u,two\n");
    ASSERT_NE(bench.itemLabelled("First"), nullptr);
    EXPECT_FALSE(userProgramInFile(bench.itemLabelled("First")));
    EXPECT_NE(bench.itemLabelled("Outside"), nullptr);
}

// An entry whose change waits shows that change in the edit popup, and the
// fields left alone there keep it.
TEST(UserFileSecondWriter, AnEntryWhoseChangeWaitsIsEditedAsTheMenuHasIt) {
    UserScriptBench bench("Old,O,u,old\n");
    queueKeys({KeyTab, KeyTab, KeyEnd});
    queueText(" -n");
    queueKeys({KeyAltU, KeyEsc});
    {
        FailingWrites failing;
        editUserProgram(bench.itemLabelled("Old"), bench.firstItem());
    }
    EXPECT_EQ(bench.userFile(), "Old,O,u,old\n");
    queueKey(KeyEnd);
    queueText("er");
    queueKey(KeyAltU);
    EXPECT_EQ(editUserProgram(bench.itemLabelled("Old"), bench.firstItem()), 0);
    EXPECT_EQ(bench.userFile(), "Older,O,u,old -n\n");
}

} // namespace

namespace {

using Labels = std::vector<std::string>;

Labels labelsWith(std::initializer_list<const char*> entries) {
    Labels labels{"Add program", "About", "---------"};
    labels.insert(labels.end(), entries.begin(), entries.end());
    return labels;
}

// ---- Blanks the reader skips ----

// A blank before the name or the command is kept as typed; the line is
// written with it and reads back without it.
struct BlankCase {
    const char* name;
    std::string file;
    const char* edited; // the entry edited, or null: an add
    void (*keys)();
    const char *label, *program;         // in the menu now
    std::string line;                    // in the file
    const char *readLabel, *readProgram; // at the next start
};

const BlankCase blankCases[] = {
    {"AddWithBlankBeforeTheCommand", "", nullptr, [] { typeEntry("Lead", "k", " argdump x"); },
     "Lead", "u argdump x", "Lead,K,u, argdump x", "Lead", "uargdump x"},
    {"AddWithBlankBeforeTheName", "", nullptr, [] { typeEntry(" Lead", "k", "argdump x"); },
     " Lead", "uargdump x", " Lead,K,u,argdump x", "Lead", "uargdump x"},
    {"EditPutsABlankBeforeTheCommand", "Lead,K,u,argdump x\n", "Lead",
     [] {
         queueKeys({KeyIns, KeyTab, KeyTab, KeyHome});
         queueText(" ");
     },
     "Lead", "u argdump x", "Lead,K,u, argdump x", "Lead", "uargdump x"},
    {"EditOfTheLetterKeepsTheBlank", "Lead,K,u,argdump x\n", "Lead",
     [] {
         queueKeys({KeyIns, KeyTab, KeyTab, KeyHome});
         queueText(" ");
         queueKey(KeyAltU);
         // Again, the letter only.
         queueKeys({KeyTab, KeyDel});
         queueText("q");
     },
     "Lead", "u argdump x", "Lead,Q,u,argdump x", "Lead", "uargdump x"},
};

class SkippedBlanks : public testing::TestWithParam<BlankCase> {};

TEST_P(SkippedBlanks, AreStoredAsTypedAndWritten) {
    const BlankCase& c = GetParam();
    UserScriptBench bench(c.file);
    c.keys();
    queueKey(KeyAltU);
    if (c.edited) {
        MenuItem* entry = bench.itemLabelled(c.edited);
        ASSERT_NE(entry, nullptr);
        while (memoryDeviceState.next < memoryDeviceState.codes.size())
            EXPECT_EQ(editUserProgram(entry, bench.firstItem()), 0);
    } else {
        EXPECT_EQ(addUserProgram(bench.firstItem()), 0);
    }
    for (const std::string& shown : popupsShown())
        EXPECT_TRUE(shown == "ADD" || shown == "EDIT") << shown;
    MenuItem* entry = bench.itemLabelled(c.label);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->program, c.program);
    EXPECT_EQ(bench.userFile(), c.line + "\n");

    // In this session a command with a blank first has no program name.
    if (c.program[1] == ' ') {
        keyReadViews.clear();
        queueKey(KeyEsc);
        runUserProgram(entry);
        EXPECT_EQ(popupsShown(), (Shown{"SPAWNERR"}));
    }
    EXPECT_EQ(bench.readAgain(), 0);
    entry = bench.itemLabelled(c.readLabel);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->program, c.readProgram);
}

INSTANTIATE_TEST_SUITE_P(UserFile, SkippedBlanks, testing::ValuesIn(blankCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Changes the file cannot take ----

// The menu keeps the change for the session and "popAddFileErr" says so;
// the file keeps what it has, and a later save writes only its own change.
struct NotTakenCase {
    const char* name;
    std::string file;
    std::optional<std::string> outside; // another launcher's file, after the read
    const char* edited;                 // the entry edited, or null: an add
    void (*keys)();                     // up to the last key of the popup
    Labels labels;                      // the menu afterwards
    const char* changed;                // the entry as the user left it (none: deleted)
    std::string program;
    KeyCode hotKey;
};

const NotTakenCase notTakenCases[] = {
    {"AddedNameStartingWithHash", "Edit,E,u,ed\n", std::nullopt, nullptr,
     [] {
         typeEntry("#hidden", "z", "true");
         queueKey(KeyAltU);
     },
     labelsWith({"Edit", "#hidden"}), "#hidden", "utrue", KeyAltZ},
    {"EditedNameStartingWithHash", "Edit,E,u,ed\n", std::nullopt, "Edit",
     [] {
         queueKeys({KeyIns, KeyHome});
         queueText("#");
         queueKey(KeyAltU);
     },
     labelsWith({"#Edit"}), "#Edit", "ued", KeyAltE},
    {"LineTheReaderWouldSplit", longEmptyMode + "\n", std::nullopt, "Long",
     [] {
         queueKey(KeyEnd);
         queueText("er"); // 257 characters
         queueKey(KeyAltU);
     },
     labelsWith({"Longer"}), "Longer", "u" + std::string(246, 'x'), KeyAltL},
    {"CutNameChanged", longLine + "\n", std::nullopt, longName.c_str(),
     [] {
         queueKeys({KeyEnd, KeyBackspace});
         queueKey(KeyAltU);
     },
     labelsWith({"Nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"}), "Nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
     "u" + longCommand, KeyAltL},
    {"CutCommandChanged", longLine + "\n", std::nullopt, longName.c_str(),
     [] {
         queueKeys({KeyTab, KeyTab, KeyEnd, KeyBackspace});
         queueKey(KeyAltU);
     },
     labelsWith({longName.c_str()}), longName.c_str(), "u" + longCommand.substr(0, 127), KeyAltL},
    {"EntryDeletedOutside", "A,A,u,a\nNightly,N,u,zot\n", "A,A,u,a\nOther,O,u,o\n", "Nightly",
     [] {
         queueKeys({KeyTab, KeyTab, KeyEnd});
         queueText("Z");
         queueKey(KeyAltU);
     },
     labelsWith({"A", "Nightly", "Other"}), "Nightly", "uzotZ", KeyAltN},
    {"HotKeyChangedOnAnEntryChangedOutside", "Nightly,N,u,zot\n", "Nightly,N,u,zot -v\n", "Nightly",
     [] {
         queueKeys({KeyTab, KeyDel});
         queueText("q");
         queueKey(KeyAltU);
     },
     // The user's entry, and the other launcher's.
     labelsWith({"Nightly", "Nightly"}), "Nightly", "uzot", KeyAltQ},
    {"DeleteOfAnEntryDeletedOutside", "A,A,u,a\nGone,G,u,g\n", "A,A,u,a\n", "Gone",
     [] { queueKey(KeyAltD); }, labelsWith({"A"}), nullptr, "", 0},
};

class ChangesNotTaken : public testing::TestWithParam<NotTakenCase> {};

TEST_P(ChangesNotTaken, StayInTheMenuAndTheFileKeepsItsLines) {
    const NotTakenCase& c = GetParam();
    UserScriptBench bench(c.file);
    if (c.outside) writeFile(bench.dir / "toluser.scr", *c.outside);
    const std::string fileBefore = bench.userFile().value_or("");
    c.keys();
    queueKey(KeyEsc); // the error popup
    if (c.edited) {
        MenuItem* entry = bench.itemLabelled(c.edited);
        ASSERT_NE(entry, nullptr);
        editUserProgram(entry, bench.firstItem());
        EXPECT_EQ(popupsShown(), (Shown{"EDIT", "FILEERR"}));
    } else {
        addUserProgram(bench.firstItem());
        EXPECT_EQ(popupsShown(), (Shown{"ADD", "FILEERR"}));
    }
    EXPECT_EQ(bench.userFile(), fileBefore);
    EXPECT_EQ(bench.labels(), c.labels);
    MenuItem* changed = c.changed ? bench.itemLabelled(c.changed) : nullptr;
    if (c.changed) {
        ASSERT_NE(changed, nullptr);
        EXPECT_EQ(std::string(changed->program), c.program);
        EXPECT_EQ(changed->hotKey, c.hotKey);
        EXPECT_FALSE(userProgramInFile(changed));
    }

    // A later save writes its own change and nothing of the one kept.
    keyReadViews.clear();
    typeEntry("New", "y", "new");
    queueKey(KeyAltU);
    EXPECT_EQ(addUserProgram(bench.firstItem()), 0);
    EXPECT_EQ(popupsShown(), (Shown{"ADD"}));
    EXPECT_EQ(bench.userFile(), fileBefore + "New,Y,u,new\n");
    Labels withNew = c.labels;
    withNew.push_back("New");
    EXPECT_EQ(bench.labels(), withNew);
    if (changed) {
        EXPECT_EQ(std::string(changed->program), c.program);
    }
}

INSTANTIATE_TEST_SUITE_P(UserFile, ChangesNotTaken, testing::ValuesIn(notTakenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The entry kept in the menu stands for its line still: changed again into
// one the file can take, it replaces that line.
TEST(UserFileKeptChange, EditedAgainReplacesItsLine) {
    UserScriptBench bench("Edit,E,u,ed\nMore,M,u,more\n");
    queueKeys({KeyIns, KeyHome});
    queueText("#");
    queueKeys({KeyAltU, KeyEsc});
    editUserProgram(bench.itemLabelled("Edit"), bench.firstItem());
    ASSERT_EQ(popupsShown(), (Shown{"EDIT", "FILEERR"}));
    EXPECT_EQ(bench.labels(), labelsWith({"#Edit", "More"}));
    // The edit popup shows the entry as the menu has it.
    queueKeys({KeyHome, KeyDel, KeyEnd});
    queueText("2");
    queueKeys({KeyTab, KeyTab, KeyEnd});
    queueText(" -n");
    queueKey(KeyAltU);
    EXPECT_EQ(editUserProgram(bench.itemLabelled("#Edit"), bench.firstItem()), 0);
    EXPECT_EQ(popupsShown(), (Shown{"EDIT", "FILEERR", "EDIT"}));
    EXPECT_EQ(bench.userFile(), "Edit2,E,u,ed -n\nMore,M,u,more\n");
    ASSERT_NE(bench.itemLabelled("Edit2"), nullptr);
    EXPECT_TRUE(userProgramInFile(bench.itemLabelled("Edit2")));
}

// ---- Hot keys the file has meanwhile ----

// Another launcher gave an entry of the file the hot key: "popSameKey", and
// the popup comes back with the fields as the user left them.
struct SameKeyCase {
    const char* name;
    std::string file, outside;
    const char* edited; // null: an add
    void (*keys)();     // up to Alt-U; then Esc closes popSameKey
    void (*retry)();    // in the popup that came back
    Shown shown;
    std::string fileAfter;
    Labels labels;
};

const SameKeyCase sameKeyCases[] = {
    {"AddOfAKeyAddedOutside",
     "Edit,E,u,ed\n",
     "Edit,E,u,ed\nOutside,W,u,echo outside\n",
     nullptr,
     [] { typeEntry("Prog1", "w", "prog1"); },
     [] {
         queueKeys({KeyTab, KeyDel});
         queueText("q");
         queueKey(KeyAltU);
     },
     {"ADD", "SAMEKEY", "ADD"},
     "Edit,E,u,ed\nOutside,W,u,echo outside\nProg1,Q,u,prog1\n",
     labelsWith({"Edit", "Outside", "Prog1"})},
    {"EditToAKeyAddedOutside",
     "Edit,E,u,ed\n",
     "Edit,E,u,ed\nOutside,W,u,echo outside\n",
     "Edit",
     [] {
         queueKeys({KeyTab, KeyDel});
         queueText("w");
     },
     [] { queueKey(KeyEsc); },
     {"EDIT", "SAMEKEY", "EDIT"},
     "Edit,E,u,ed\nOutside,W,u,echo outside\n",
     labelsWith({"Edit", "Outside"})},
};

class SameKeyInTheFile : public testing::TestWithParam<SameKeyCase> {};

TEST_P(SameKeyInTheFile, IsRefusedAndThePopupComesBackAsTyped) {
    const SameKeyCase& c = GetParam();
    UserScriptBench bench(c.file);
    writeFile(bench.dir / "toluser.scr", c.outside);
    c.keys();
    queueKeys({KeyAltU, KeyEsc});
    c.retry();
    if (c.edited)
        editUserProgram(bench.itemLabelled(c.edited), bench.firstItem());
    else
        addUserProgram(bench.firstItem());
    EXPECT_EQ(popupsShown(), c.shown);
    const KeyReadView* first = viewOfPopup(0);
    const KeyReadView* again = viewOfPopup(2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(again, nullptr);
    const KeyReadView* typed = &keyReadViews[0];
    for (const KeyReadView& v : keyReadViews)
        if (&v < again && v.marker == first->marker) typed = &v; // the last key read there
    for (int row : {6, 7, 8})
        EXPECT_EQ(again->text(14, row, 35), typed->text(14, row, 35)) << row;
    EXPECT_EQ(bench.userFile(), c.fileAfter);
    EXPECT_EQ(bench.labels(), c.labels);
}

INSTANTIATE_TEST_SUITE_P(UserFile, SameKeyInTheFile, testing::ValuesIn(sameKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another launcher changed an entry's line (its name, or its command) and
// this one renames it: its line is gone, and the user is told that the entry
// changed rather than that another entry has the hot key.
struct ChangedElsewhereCase {
    const char* name;
    std::string outside; // the file as the other launcher left it
    Labels labels;       // the menu afterwards
};

const ChangedElsewhereCase changedElsewhereCases[] = {
    // The changed entry stays where it stood, the file's after it.
    {"Renamed", "Older,O,u,old\n", labelsWith({"Oldest", "Older"})},
    {"CommandChanged", "Old,O,u,old -v\n", labelsWith({"Oldest", "Old"})},
};

void PrintTo(const ChangedElsewhereCase& c, std::ostream* os) {
    *os << c.name;
}

class EntryChangedElsewhere : public testing::TestWithParam<ChangedElsewhereCase> {};

TEST_P(EntryChangedElsewhere, ARenameSaysTheEntryChangedAndTheMenuKeepsIt) {
    const ChangedElsewhereCase& c = GetParam();
    UserScriptBench bench("Old,O,u,old\n");
    writeFile(bench.dir / "toluser.scr", c.outside);
    queueKey(KeyEnd);
    queueText("est");
    queueKeys({KeyAltU, KeyEsc});
    editUserProgram(bench.itemLabelled("Old"), bench.firstItem());
    EXPECT_EQ(popupsShown(), (Shown{"EDIT", "FILEERR"}));
    EXPECT_NE(rowText(screenRows).find("Another launcher changed this entry"), std::string::npos)
        << rowText(screenRows);
    EXPECT_EQ(bench.userFile(), c.outside);
    EXPECT_EQ(bench.labels(), c.labels);
    ASSERT_NE(bench.itemLabelled("Oldest"), nullptr) << "the menu keeps the change";
    EXPECT_FALSE(userProgramInFile(bench.itemLabelled("Oldest")));
}

INSTANTIATE_TEST_SUITE_P(UserFile, EntryChangedElsewhere, testing::ValuesIn(changedElsewhereCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Lines the reader takes in pieces ----

// A line longer than the reader takes at once, whose first part is not
// UTF-8: the whole line is read byte for byte, and its second piece is an
// entry of its own ("C" and the two characters 0xC3 0xA9). As a line of its
// own that piece would read as UTF-8, another name.
const std::string splitLine = "P,P,u," + std::string(248, '\xff') + "C\xc3\xa9,D,u,cmd";
const std::string splitFile = "K,K,u,one\n" + splitLine + "\nZ,Z,u,z\n";

struct SplitCase {
    const char* name;
    const char* entry; // the label of the entry edited
    void (*type)();    // in the edit popup
    Shown shown;       // the popups that came
    std::string after; // the file afterwards
};

const SplitCase splitCases[] = {
    {"FirstPieceStoredUnchanged", "P", [] { queueKey(KeyAltU); }, {"EDIT"}, splitFile},
    {"SecondPieceStoredUnchanged", "C\xc3\xa9", [] { queueKey(KeyAltU); }, {"EDIT"}, splitFile},
    {"EntryBeforeChanged",
     "K",
     [] {
         queueKeys({KeyTab, KeyTab, KeyEnd});
         queueText("x");
         queueKey(KeyAltU);
     },
     {"EDIT"},
     "K,K,u,onex\n" + splitLine + "\nZ,Z,u,z\n"},
    {"EntryAfterDeleted",
     "Z",
     [] { queueKey(KeyAltD); },
     {"EDIT"},
     "K,K,u,one\n" + splitLine + "\n"},
    // Changing the first piece would make the second one a line of its
    // own, and rename it: the change stays in the menu only.
    {"FirstPieceChangedWouldRenameTheSecond",
     "P",
     [] {
         queueKeys({KeyTab, KeyDel});
         queueText("q");
         queueKeys({KeyAltU, KeyEsc});
     },
     {"EDIT", "FILEERR"},
     splitFile},
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitLines : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, KeepTheirBytesWhenTheyAreNotChanged) {
    const SplitCase& c = GetParam();
    UserScriptBench bench(splitFile);
    MenuItem* entry = bench.itemLabelled(c.entry);
    ASSERT_NE(entry, nullptr);
    c.type();
    editUserProgram(entry, bench.firstItem());
    EXPECT_EQ(popupsShown(), c.shown);
    EXPECT_TRUE(bench.userFile() == c.after) << *bench.userFile();
    EXPECT_EQ(bench.readAgain(), 0);
    EXPECT_NE(bench.itemLabelled("C\xc3\xa9"), nullptr) << "the second piece keeps its name";
}

INSTANTIATE_TEST_SUITE_P(UserFile, SplitLines, testing::ValuesIn(splitCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
