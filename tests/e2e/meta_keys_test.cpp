// Bytes above 127 from the keyboard outside a UTF-8 locale: a letter a
// Latin-1 keyboard types is a character, not an Alt key, unless the user
// asks for 8-bit meta.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/case_name.h"

namespace {

struct Typed {
    std::string name;
    std::optional<std::string> meta8; // TOLVANE_META8
    bool deletes;                     // the byte is Alt-D in the edit popup
};

void PrintTo(const Typed& t, std::ostream* os) {
    *os << t.name;
}

const Typed typed[] = {
    {"a-umlaut is a letter", std::nullopt, false},
    {"a-umlaut is a letter unless asked for exactly", "yes", false},
    {"asked for, it is Alt-D", "1", true},
};

class HighByteInTheEditPopup : public testing::TestWithParam<Typed> {};

TEST_P(HighByteInTheEditPopup, DeletesTheEntryOnlyAsAltD) {
    E2eRun run;
    const std::string userFile = run.dir / "toluser.scr";
    writeFile(userFile, "Lister,L,u,lister -l\n");
    run.options.env["LANG"] = "C";
    run.options.env["TOLVANE_META8"] = GetParam().meta8;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Lister")) << describeScreen(s);
    s.send(keys::down);
    s.send(keys::down);
    s.send(keys::altF1);
    ASSERT_TRUE(s.waitForText("Change a program")) << describeScreen(s);
    s.send("\xe4"); // what a Latin-1 keyboard sends for a-umlaut
    if (GetParam().deletes) {
        ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Change a program"); }));
        ASSERT_TRUE(s.waitUntil([&] { return readFile(userFile) == ""; }));
    } else {
        // Still open, and nothing typed: the next key goes to the field.
        s.send("x");
        ASSERT_TRUE(s.waitForText("Name:     xister")) << describeScreen(s);
        EXPECT_TRUE(s.screenContains("Change a program"));
        s.sendLoneEsc();
        ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Change a program"); }));
        EXPECT_EQ(readFile(userFile), "Lister,L,u,lister -l\n");
    }
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

INSTANTIATE_TEST_SUITE_P(MetaKeys, HighByteInTheEditPopup, testing::ValuesIn(typed), CaseName{});

} // namespace
