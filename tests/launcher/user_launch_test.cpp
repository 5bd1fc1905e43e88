// Running a user program: the User Popup for its prompts, and the child it
// starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/user_launch.h"
#include "launcher/user_test_support.h"
#include "support/case_name.h"

namespace {

// A user-program entry of the menu, as the file reader makes one.
struct Entry {
    // label and program own the text that item points into, so an Entry has to stay where it was
    // built: in a copy, item would still point into the strings of the source.
    std::string label;
    std::string program;
    MenuItem item{};
    // The strings are filled before the body takes their data() pointers. What the body does not
    // set in item stays zero or null from its {} initializer.
    Entry(const char* l, const char* p) : label(l), program(p) {
        item.label = label.data();
        item.program = program.data();
        item.command = runUserProgram;
    }
};

// Programs along PATH that record how they were started.
struct LaunchBench : UserScriptBench {
    std::string bin = dir / "bin";
    std::string records = dir / "records";
    LaunchBench() {
        mkdir(bin.c_str(), 0755);
        // PATH is replaced, not extended, so a program name is looked up in bin alone and no
        // program of the host can be started by mistake.
        env.set("PATH", bin);
        env.set("RECORD_ARGS_FILE", records);
        // These settings could come in with the environment of the test run and change how a child
        // behaves. A test that needs one sets it after the bench is built, as the failing-program
        // test does.
        env.unset("RECORD_ARGS_EXIT");
        env.unset("RECORD_ARGS_SIGNAL");
        env.unset("RECORD_ARGS_SIGNAL_PARENT");
        env.unset("RECORD_ARGS_ENV");
        env.unset("RECORD_ARGS_STDOUT");
        linkFixture(bin, "tool");
        // The "scott/tiger" expected by the tests below is put together from these two values.
        std::strcpy(loginState.user, "scott");
        std::strcpy(loginState.password, "tiger");
    }
    // The records are read from the file at each call, so a test calls this after runUserProgram
    // has returned.
    std::vector<ChildRecord> runs() const { return readChildRecords(records); }
};

using Args = std::vector<std::string>;

// The arguments a child got, its program name cut to the last component
// (the start passes the path it found).
Args argsOf(const ChildRecord& run) {
    // Works on a copy, as the record is const. A path such as "/x/bin/tool" becomes "tool", a name
    // without a slash stays whole, and an empty list skips the cut, which would otherwise read a
    // missing args[0].
    Args args = run.args;
    if (!args.empty() && args[0].rfind('/') != std::string::npos)
        args[0] = args[0].substr(args[0].rfind('/') + 1);
    return args;
}

TEST(UserLaunch, PlainCommandIsSplitAndStarted) {
    LaunchBench bench;
    // The first letter is the mode and not part of the command. Two blanks or a tab separate
    // arguments just as one blank does, and the blank at the end adds no empty argument.
    Entry e("Tool", "utool  one\ttwo ");
    EXPECT_EQ(runUserProgram(&e.item), 0);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(argsOf(runs[0]), (Args{"tool", "one", "two"}));
    EXPECT_TRUE(popupsShown().empty());
}

TEST(UserLaunch, ConnectModeAddsTheConnectStringLast) {
    LaunchBench bench;
    Entry e("Tool", "otool -x");
    runUserProgram(&e.item);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(argsOf(runs[0]), (Args{"tool", "-x", "scott/tiger"}));
}

TEST(UserLaunch, PromptsAreAskedAndExpanded) {
    LaunchBench bench;
    // Two prompts are asked, Table and File. %username% is filled in from the login without a
    // field, so one Tab leads from the first prompt to the last. The login appears once, where its
    // placeholder stands, and nothing follows "a.dat".
    Entry e("Load", "Otool %Table[emp]#10% %username% %File%");
    // Typing overwrites from the start of the field, so the four letters of "dept" cover all three
    // of "emp".
    queueText("dept"); // over the default
    queueKey(KeyTab);
    queueText("a.dat");
    queueKey(KeyAltO);
    EXPECT_EQ(runUserProgram(&e.item), 0);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(argsOf(runs[0]), (Args{"tool", "dept", "scott/tiger", "a.dat"}));
}

TEST(UserLaunch, DefaultsAreTakenAsTheyStand) {
    LaunchBench bench;
    Entry e("Load", "utool %From[a.txt]% %To[b.txt]%");
    queueKey(KeyAltO);
    runUserProgram(&e.item);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(argsOf(runs[0]), (Args{"tool", "a.txt", "b.txt"}));
}

TEST(UserLaunch, CancelAndEscapeStartNothing) {
    // The key that closed the popup comes back as the result, which lets a caller tell a cancelled
    // start from one that ran and returned 0.
    for (KeyCode key : {KeyAltC, KeyEsc}) {
        LaunchBench bench;
        Entry e("Load", "otool %Table%");
        queueKey(key);
        EXPECT_EQ(runUserProgram(&e.item), key);
        EXPECT_TRUE(bench.runs().empty());
        EXPECT_EQ(memoryDeviceState.suspends, 0);
    }
}

TEST(UserLaunch, LeadingBlankFailsToStart) {
    LaunchBench bench;
    // The blank right after the mode letter is not skipped, so "tool" is not taken as the program
    // name and the start fails with -1.
    Entry e("Tool", "u tool x");
    queueKey(KeyEsc);
    EXPECT_EQ(runUserProgram(&e.item), -1);
    EXPECT_EQ(popupsShown(), (std::vector<std::string>{"SPAWNERR"}));
    EXPECT_TRUE(bench.runs().empty());
}

TEST(UserLaunch, FailedProgramShowsTheUserProgramError) {
    LaunchBench bench;
    bench.env.set("RECORD_ARGS_EXIT", "3");
    Entry e("Tool", "utool");
    queueKey(KeyEsc);
    // The child's exit status is passed on as the result, here 3, after the error popup has been
    // closed by the queued Esc.
    EXPECT_EQ(runUserProgram(&e.item), 3);
    EXPECT_EQ(popupsShown(), (std::vector<std::string>{"USERERR"}));
}

TEST(UserLaunch, WithoutProgramTextNothingStarts) {
    LaunchBench bench;
    MenuItem scriptItem{};
    scriptItem.label = const_cast<char*>("Query");
    // One Esc for each of the two calls below, as each shows an error that waits for a key.
    queueKey(KeyEsc);
    queueKey(KeyEsc);
    EXPECT_EQ(runUserProgram(&scriptItem), -1);
    EXPECT_EQ(runUserProgram(nullptr), -1);
    // The same popup from both calls is listed once here, so the count of key reads on the next
    // line is what shows that each call reported its error.
    EXPECT_EQ(popupsShown(), (std::vector<std::string>{"SPAWNERR"}));
    EXPECT_EQ(keyReadViews.size(), 2u);
    EXPECT_TRUE(bench.runs().empty());
    EXPECT_EQ(memoryDeviceState.suspends, 0);
}

// ---- The User Popup on screen ----

struct LayoutCase {
    // labels, defaults and widths hold what the screen must show, one element for each visible
    // prompt. They must be equally long, since the test indexes all three up to labels.size().
    const char* name;
    std::string program;
    std::vector<std::string> labels;
    std::vector<std::string> defaults;
    std::vector<int> widths;
};

class UserPopupLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(UserPopupLayout, PlacesLabelsFieldsAndSelections) {
    const LayoutCase& c = GetParam();
    LaunchBench bench;
    Entry e("Tool", c.program.c_str());
    std::vector<std::string> before;
    // The screen is saved before the popup opens, to compare the area around the frame later. Rows
    // count from 1 but this vector from 0, hence the row - 1 below.
    for (int row = 1; row <= screenRows; ++row)
        before.push_back(rowText(row));
    // Esc is the first key read, so there is exactly one view, taken with the popup untouched.
    queueKey(KeyEsc);
    EXPECT_EQ(runUserProgram(&e.item), KeyEsc);
    ASSERT_EQ(keyReadViews.size(), 1u);
    const KeyReadView& v = keyReadViews[0];

    const int n = static_cast<int>(c.labels.size());
    // Each prompt moves the frame one row up and one row down: one prompt gives rows 9 to 15,
    // eight give rows 2 to 22.
    const int top = 10 - n, bottom = 14 + n;
    const uint8_t popupAttr = static_cast<uint8_t>(palette[6]);
    const uint8_t fieldAttr = static_cast<uint8_t>(palette[3]);
    // The double frame on columns 8..72, rows top..bottom, and nothing
    // changed outside it.
    EXPECT_EQ(static_cast<uint8_t>(v.charAt(8, top)), 201);
    // The casts matter where char is signed: a frame character above 127 would otherwise compare
    // as a negative number.
    EXPECT_EQ(static_cast<uint8_t>(v.charAt(72, top)), 187);
    EXPECT_EQ(static_cast<uint8_t>(v.charAt(8, bottom)), 200);
    EXPECT_EQ(static_cast<uint8_t>(v.charAt(72, bottom)), 188);
    EXPECT_EQ(v.attrAt(8, top), popupAttr);
    for (int row = 1; row <= screenRows; ++row) {
        if (row < top || row > bottom) {
            EXPECT_EQ(v.rows[row - 1], before[row - 1]) << "row " << row;
        } else {
            EXPECT_EQ(v.text(1, row, 7), before[row - 1].substr(0, 7)) << "row " << row;
            // Columns count from 1 and substr from 0, so column 73 is index 72; eight columns from
            // there reach the edge at 80.
            EXPECT_EQ(v.text(73, row, 8), before[row - 1].substr(72, 8)) << "row " << row;
        }
    }

    for (int k = 0; k < n; ++k) {
        // Prompts stand on every second row: a single one on row 11, eight of them on rows 4, 6
        // and so on to 18.
        const int row = 12 - n + 2 * k;
        const int width = c.widths[k];
        // Labels in the cases must not exceed 20 characters, as the unsigned subtraction would
        // wrap to a huge count. The same holds for a default longer than its width below.
        std::string label = c.labels[k] + std::string(20 - c.labels[k].size(), ' ');
        EXPECT_EQ(v.text(10, row, 20), label) << "prompt " << k;
        EXPECT_EQ(v.attrAt(10, row), popupAttr) << "prompt " << k;
        std::string value = c.defaults[k] + std::string(width - c.defaults[k].size(), ' ');
        EXPECT_EQ(v.text(30, row, width), value) << "prompt " << k;
        // The field's window in the field style over exactly its width.
        EXPECT_EQ(v.attrAt(29, row), popupAttr) << "prompt " << k;
        EXPECT_EQ(v.attrAt(30, row), fieldAttr) << "prompt " << k;
        EXPECT_EQ(v.attrAt(30 + width - 1, row), fieldAttr) << "prompt " << k;
        EXPECT_EQ(v.attrAt(30 + width, row), popupAttr) << "prompt " << k;
        // From the end of the field up to the column before the frame: with width 10 these are the
        // 32 columns 40 to 71.
        EXPECT_EQ(v.text(30 + width, row, 72 - 30 - width), std::string(72 - 30 - width, ' '))
            << "prompt " << k;
        // The row after a prompt is empty.
        EXPECT_EQ(v.text(9, row + 1, 63), std::string(63, ' ')) << "prompt " << k;
    }
    // Rows above the first prompt are empty.
    for (int row = top + 1; row < 12 - n; ++row)
        EXPECT_EQ(v.text(9, row, 63), std::string(63, ' ')) << "row " << row;
    // 24 + 2 + 10 + 6 + 21 fills the 63 columns inside the frame, with "OK" at column 33 and
    // "Cancel" at column 45.
    EXPECT_EQ(v.text(9, 12 + n, 63),
              std::string(24, ' ') + "OK" + std::string(10, ' ') + "Cancel" + std::string(21, ' '));
    // The first field has the cursor.
    EXPECT_EQ(v.cursorCol, 30);
    EXPECT_EQ(v.cursorRow, 12 - n);
}

// The cases cover the limits too: a label of 25 letters is cut to 19, which keeps a blank before
// the field, a width of 60 becomes 40, and the ninth prompt P9 gets no row.
INSTANTIATE_TEST_SUITE_P(
    Prompts, UserPopupLayout,
    ::testing::Values(
        LayoutCase{"One", "utool %Table[emp]#10%", {"Table"}, {"emp"}, {10}},
        LayoutCase{"LongLabelAndWidth",
                   "utool %ABCDEFGHIJKLMNOPQRSTUVWXY[x]#60%",
                   {"ABCDEFGHIJKLMNOPQRS"},
                   {"x"},
                   {40}},
        LayoutCase{"Eight",
                   "utool %P1[a]#5% %P2#6% %P3[ccc]#7% %P4#8% %P5#9% %P6#10% %P7#11% %P8[h]#12% "
                   "%P9#3%",
                   {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8"},
                   {"a", "", "ccc", "", "", "", "", "h"},
                   {5, 6, 7, 8, 9, 10, 11, 12}}),
    CaseName());

// The eight prompts asked are left empty and yield no arguments, not even empty ones. %I% vanishes
// between its neighbours, so "x%I%y" arrives as "xy".
TEST(UserPopupLayout, NinthPromptIsNotAskedAndExpandsToNothing) {
    LaunchBench bench;
    Entry e("Tool", "utool %A#2% %B#2% %C#2% %D#2% %E#2% %F#2% %G#2% %H#2% x%I%y");
    queueKey(KeyAltO);
    runUserProgram(&e.item);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(argsOf(runs[0]), (Args{"tool", "xy"}));
}

// A command read from the file reaches the child with the bytes the file
// holds, whatever code page 437 can show of it.
TEST(UserLaunch, CommandsFromTheFileReachTheChildByteForByte) {
    struct Case {
        const char* name;
        std::string line;  // of the user-program file
        std::string typed; // into the User Popup before OK
        Args args;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xA7"
    // directly before "12", or "\x92" before "b", would be read as one longer escape.
    const Case cases[] = {
        {"AccentSectionArrow",
         "A,A,u,tool caf\xC3\xA9 \xC2\xA7"
         "12 a\xE2\x86\x92"
         "b",
         "",
         {"tool", "caf\xC3\xA9",
          "\xC2\xA7"
          "12",
          "a\xE2\x86\x92"
          "b"}},
        {"OutsideCodePage437",
         "A,A,u,tool Umsatz-\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC",
         "",
         {"tool", "Umsatz-\xE2\x82\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"}},
        {"Latin1Line", "A,A,u,tool caf\xE9", "", {"tool", "caf\xE9"}},
        // "%%" is one "%" between the bytes around it; the prompt after it is asked.
        {"DoublePercentAmongBytes",
         "A,A,u,tool +%%Y\xE2\x86\x92%%m %%%Wer[\xC3\xA9]%",
         "",
         {"tool", "+%Y\xE2\x86\x92%m", "%\xC3\xA9"}},
        {"DefaultLeftAsItIs",
         "A,A,u,tool %Titel[\xE2\x82\xACuro]% %USERNAME%\xE2\x86\x92",
         "",
         {"tool",
          "\xE2\x82\xAC"
          "uro",
          "scott/tiger\xE2\x86\x92"}},
        // A value the user changed goes out as its code page 437 text in UTF-8.
        {"DefaultTypedOver",
         "A,A,u,tool %Titel[\xE2\x82\xAC\xC3\xA9]%",
         "x",
         {"tool", "x\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        LaunchBench bench;
        writeFile(bench.dir / "toluser.scr", c.line + "\n");
        // The bench has already read its files when it was built, so the line just written reaches
        // the menu through this second read.
        ASSERT_EQ(bench.readAgain(), 0) << c.name;
        MenuItem* entry = bench.firstItem();
        // The script's own items come first in the list and have no program; the first item with
        // one is the line under test.
        while (entry && !entry->program)
            entry = entry->next;
        ASSERT_NE(entry, nullptr) << c.name;
        // In the last case "x" overwrites just the first character of the default, so the second
        // one stays and "x\xC3\xA9" goes out. Empty text queues nothing and leaves the default
        // unchanged.
        queueText(c.typed);
        queueKey(KeyAltO);
        EXPECT_EQ(runUserProgram(entry), 0) << c.name;
        auto runs = bench.runs();
        ASSERT_EQ(runs.size(), 1u) << c.name;
        EXPECT_EQ(argsOf(runs[0]), c.args) << c.name;
    }
}

// "%USERNAME%" goes out as the login was given on the command line.
TEST(UserLaunch, TheExpandedLoginKeepsTheBytesItWasGivenWith) {
    LaunchBench bench;
    std::strcpy(loginState.user, "?ukasz");
    // The pair holds the login as loginState shows it and the bytes it was given with. The first
    // half equals loginState.user, and the second is what the child must receive.
    loginBytes.user = {"?ukasz", "\xC5\x82ukasz"};
    writeFile(bench.dir / "toluser.scr", "A,A,u,tool -u %USERNAME% %username%x\n");
    ASSERT_EQ(bench.readAgain(), 0);
    MenuItem* entry = bench.firstItem();
    while (entry && !entry->program)
        entry = entry->next;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(runUserProgram(entry), 0);
    // loginBytes is set by this test and not by the bench, so it is emptied here, before the
    // checks on the child can end the test early.
    loginBytes = LoginBytes{};
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    // Both spellings of the placeholder expand alike, and the "x" after the second joins the
    // password without a blank. Mode "u" adds no further login at the end.
    EXPECT_EQ(argsOf(runs[0]), (Args{"tool", "-u", "\xC5\x82ukasz/tiger", "\xC5\x82ukasz/tigerx"}));
}

} // namespace
