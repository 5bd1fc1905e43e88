// The Add Alias dialog: the order of its message popups, the fields kept as
// typed between them, and the line it appends.
#include <gtest/gtest.h>

#include "launch_dialog_script.h"
#include "launch_test_env.h"

namespace {

struct AliasDialog : ::testing::Test {
    TempDir dir;
    ScopedEnv env;
    std::string file = dir / "config.znt";
    void SetUp() override {
        clearNetConfig(env);
        env.set("CONFIG_FILE", file);
        writeFile(file, "tunnex dbname prod=t:srv:PROD\n");
        loadLauncherTestScript();
    }
    void TearDown() override {
        termAttachDevice(nullptr);
        resetScreenModel();
    }
};

TEST_F(AliasDialog, LeavingTheDialogReturnsItsKeyAndWritesNothing) {
    std::strcpy(aliasFld, "old");
    std::strcpy(nodeFld, "old");
    queueKeys({KeyEsc});
    EXPECT_EQ(addNetAlias(nullptr), KeyEsc);
    EXPECT_TRUE(allKeysUsed());
    // The dialog started with empty fields.
    EXPECT_STREQ(aliasFld, "");
    EXPECT_STREQ(nodeFld, "");
    EXPECT_EQ(readFile(file), "tunnex dbname prod=t:srv:PROD\n");
}

TEST_F(AliasDialog, MessagesInOrderThenTheLineAsTyped) {
    // Nothing typed: no alias.
    queueKeys({KeyAltO, KeyAlt1});
    // An alias that the file defines in another case: a duplicate, and the
    // fields stay as typed, so asking again gives the same answer.
    queueText("PROD");
    queueKeys({KeyAltO, KeyAlt2, KeyAltO, KeyAlt2});
    // A new alias without a host.
    queueKeys({KeyHome});
    queueText("new");
    queueKeys({KeyDel, KeyDel, KeyDel, KeyDel, KeyAltO, KeyAlt3});
    // Blanks only for the host count as none.
    queueKeys({KeyDown});
    queueText("   ");
    queueKeys({KeyAltO, KeyAlt3});
    // Now a host, typed after the blanks that are still there.
    queueKeys({KeyDown});
    queueText("   t:srv:NEW");
    queueKeys({KeyAltO});

    EXPECT_EQ(addNetAlias(nullptr), 0);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_STREQ(aliasFld, "new");
    EXPECT_STREQ(nodeFld, "t:srv:NEW");
    EXPECT_EQ(readFile(file), "tunnex dbname prod=t:srv:PROD\ntunnex dbname new=t:srv:NEW\n");
}

TEST_F(AliasDialog, BlanksAroundTheAliasAreIgnoredInTheTest) {
    queueText("  prod");
    queueKeys({KeyDown});
    queueText("x");
    queueKeys({KeyAltO, KeyAlt2, KeyEsc});
    EXPECT_EQ(addNetAlias(nullptr), KeyEsc);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_EQ(readFile(file), "tunnex dbname prod=t:srv:PROD\n");
}

TEST_F(AliasDialog, AliasIsWrittenAsTypedAndTheHostWithoutLeadingBlanks) {
    queueText(" Staging");
    queueKeys({KeyDown});
    queueText("  t:stage:ST");
    queueKeys({KeyAltO});
    EXPECT_EQ(addNetAlias(nullptr), 0);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_EQ(readFile(file), "tunnex dbname prod=t:srv:PROD\ntunnex dbname  Staging=t:stage:ST\n");
    // The next lookup finds it.
    EXPECT_EQ(findAliasDefinition("staging"), "staging");
}

TEST_F(AliasDialog, MissingFileIsCreated) {
    std::remove(file.c_str());
    queueText("a1");
    queueKeys({KeyDown});
    queueText("h");
    queueKeys({KeyAltO});
    EXPECT_EQ(addNetAlias(nullptr), 0);
    EXPECT_EQ(readFile(file), "tunnex dbname a1=h\n");
}

TEST_F(AliasDialog, UnwritablePlaceSaysSo) {
    std::string missing = dir / "nodir/config.znt";
    env.set("CONFIG_FILE", missing);
    queueText("a1");
    queueKeys({KeyDown});
    queueText("h");
    queueKeys({KeyAltO, KeyAltE});
    EXPECT_EQ(addNetAlias(nullptr), EOF);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_FALSE(readFile(missing).has_value());
}

TEST_F(AliasDialog, AHostTooLongForAConnectStringIsRefused) {
    // 125 characters still fit after "/" and "@"; 126 never do.
    std::string fits(maxAliasDefinition, 'h');
    queueText("wide");
    queueKeys({KeyDown});
    queueText("  " + fits + "x");
    queueKeys({KeyAltO, KeyAlt3, KeyDown, KeyEnd, KeyBackspace, KeyAltO});
    EXPECT_EQ(addNetAlias(nullptr), 0);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_EQ(readFile(file), "tunnex dbname prod=t:srv:PROD\ntunnex dbname wide=" + fits + "\n");
}

} // namespace
