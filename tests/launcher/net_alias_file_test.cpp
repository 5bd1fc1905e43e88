// The network configuration file: where it is, how its alias lines are
// read, and the exact bytes of an appended definition.
#include <gtest/gtest.h>

#include <cstring>

#include "launch_test_env.h"
#include "launcher/launcher.h"
#include "support/memory_device.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

// Checks which file holds the network settings, how its alias lines turn a host name into a
// definition, and what an append leaves on disk. The fixture clears the settings from the
// environment, then points CONFIG_FILE at a path in a temporary directory. Lookups go through
// resolve, which wraps resolveHostAlias, or ask findAliasDefinition, and they see the file as it
// stands at that moment. An append takes the alias name from the global aliasFld, so a test fills
// that first and TearDown empties it.
struct NetConfig : ::testing::Test {
    TempDir dir;
    ScopedEnv env;
    std::string file = dir / "config.znt";
    void SetUp() override {
        clearNetConfig(env);
        env.set("CONFIG_FILE", file);
    }
    // aliasFld outlives the fixture; a name left in it would reach the next test.
    void TearDown() override { aliasFld[0] = '\0'; }
    std::string resolve(const char* host, int room = 128) {
        char dest[256];
        // A missing terminator then shows as X characters behind the text instead of going
        // unnoticed in memory that happens to be zero.
        std::memset(dest, 'X', sizeof dest);
        resolveHostAlias(dest, room, host);
        return dest;
    }
};

TEST_F(NetConfig, PathComesFromConfigFileThenZantorHomeThenTheDefault) {
    clearNetConfig(env);
    EXPECT_EQ(netConfigPath(), "/opt/zantor5/config.znt");
    EXPECT_EQ(netConfigPath(dosPathRules), "c:\\zantor5\\config.znt");
    env.set("ZANTOR_HOME", "/srv/zantor");
    EXPECT_EQ(netConfigPath(), "/srv/zantor/CONFIG.ZNT");
    // The path rules choose only the separator put before the file name; slashes already in the
    // home directory stay.
    EXPECT_EQ(netConfigPath(dosPathRules), "/srv/zantor\\CONFIG.ZNT");
    env.set("conf", "/etc/by-abbreviation");
    EXPECT_EQ(netConfigPath(), "/etc/by-abbreviation");
    env.set("CONFIG_FILE", "/etc/by-name");
    // Either may come first in the environment; both are CONFIG_FILE.
    std::string p = netConfigPath();
    EXPECT_TRUE(p == "/etc/by-name" || p == "/etc/by-abbreviation") << p;
}

TEST_F(NetConfig, ZantorHomeNeedsItsFullNameAndMayBeLong) {
    clearNetConfig(env);
    env.set("ZANTOR_HOM", "/short");
    EXPECT_EQ(netConfigPath(), "/opt/zantor5/config.znt");
    std::string longHome = "/" + std::string(300, 'h');
    // Capitals do not matter, but the length does: ZANTOR_HOM above was ignored. The 301
    // characters must come back uncut.
    env.set("zantor_home", longHome);
    EXPECT_EQ(netConfigPath(), longHome + "/CONFIG.ZNT");
}

TEST_F(NetConfig, AbbreviatedConfigVariableIsUsed) {
    clearNetConfig(env);
    std::string other = dir / "other.znt";
    writeFile(other, "tunnex dbname prod=from-conf\n");
    env.set("CONF", other);
    EXPECT_EQ(resolve("prod"), "from-conf");
}

TEST_F(NetConfig, ZantorHomeFileIsUsed) {
    clearNetConfig(env);
    writeFile(dir / "CONFIG.ZNT", "tunnex dbname prod=from-home\n");
    env.set("ZANTOR_HOME", dir.path);
    EXPECT_EQ(resolve("prod"), "from-home");
    // The result is the name as the caller spelled it, neither the definition nor the file's own
    // prod.
    EXPECT_EQ(findAliasDefinition("PROD"), "PROD");
}

TEST_F(NetConfig, HowLinesDefineAliases) {
    struct Case {
        const char* what;
        const char* content;
        const char* host;
        // Where no alias matches, this is the host itself without its leading blanks, its trailing
        // ones kept. A matching name is trimmed at both ends first, so prod with two blanks on
        // each side still gives x.
        const char* resolved;
    } cases[] = {
        {"plain line", "tunnex dbname prod=t:srv:PROD\n", "prod", "t:srv:PROD"},
        {"capitals, several blanks, blanks around =", "  TUNNEX   DBNAME   Prod   =   t:srv:PROD\n",
         "prod", "t:srv:PROD"},
        {"definition keeps its trailing blanks", "tunnex dbname prod=abc  \n", "prod", "abc  "},
        {"tab after the keyword: no definition", "tunnex\tdbname prod=x\n", "prod", "prod"},
        {"tab after dbname: no definition", "tunnex dbname\tprod=x\n", "prod", "prod"},
        {"tab before the alias is white space", "tunnex dbname \tprod=x\n", "prod", "x"},
        {"two lines for one alias: the first counts",
         "tunnex dbname prod=first\ntunnex dbname PROD=second\n", "prod", "first"},
        {"text between name and = is ignored", "tunnex dbname prod junk = y\n", "prod", "y"},
        {"no = gives an empty definition", "tunnex dbname prod\n", "prod", ""},
        {"other aliases do not match", "tunnex dbname prod2=x\ntunnex dbname pro=y\n", "prod",
         "prod"},
        {"other lines are ignored", "# tunnex dbname prod=x\nprod=y\n", "prod", "prod"},
        {"CR LF line ends", "tunnex dbname prod=crlf\r\n", "prod", "crlf"},
        {"Ctrl-Z ends the file", "\x1Atunnex dbname prod=x\n", "prod", "prod"},
        {"leading and trailing blanks of the host", "tunnex dbname prod=x\n", "  prod  ", "x"},
        {"not an alias keeps its trailing blanks", "", "  other  ", "other  "},
        {"_ and $ belong to alias names", "tunnex dbname a_b$1=z\n", "a_b$1", "z"},
        {"a colon is no alias name", "tunnex dbname t:srv=x\n", "t:srv", "t:srv"},
        {"blanks only: empty", "tunnex dbname prod=x\n", "   ", ""},
        {"an inner blank is no alias name", "tunnex dbname a=x\n", "a b", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, c.content);
        EXPECT_EQ(resolve(c.host), c.resolved);
    }
}

TEST_F(NetConfig, LinesAreReadWhole) {
    // The text past 127 characters is no line of its own.
    writeFile(file, "# " + std::string(125, '-') + "tunnex dbname hidden=found\n");
    EXPECT_EQ(resolve("hidden"), "hidden");
    // A definition of 119 characters on a line of 139 comes back whole.
    std::string host = "tcp:" + std::string(107, 'h') + ":5025/db";
    writeFile(file, "tunnex dbname long1=" + host + "\n");
    // 119 characters and a terminator need 120 bytes, within the 128 that resolve allows, so a cut
    // could only come from reading the line.
    EXPECT_EQ(resolve("long1"), host);
    // Past the most a line may hold the name still counts, but the
    // definition cannot be used whole.
    std::string huge = "tunnex dbname big=" + std::string(100 * 1024, 'd') + "\nnext";
    writeFile(file, huge + "\ntunnex dbname after=ok\n");
    EXPECT_EQ(findAliasDefinition("big"), "big");
    char dest[128];
    EXPECT_FALSE(resolveHostAlias(dest, sizeof dest, "big"));
    EXPECT_EQ(resolve("after"), "ok");
    // A line cut inside its name defines nothing.
    writeFile(file, std::string(4090, ' ') + "tunnex dbname production=x\n");
    // The name starts at offset 4090 + 14 = 4104; a line cut three characters later would seem to
    // define pro.
    EXPECT_EQ(findAliasDefinition("pro"), "");
}

TEST_F(NetConfig, ResolutionIsCutToTheRoomAndSaysSo) {
    writeFile(file, "tunnex dbname prod=abcdefgh\n");
    // The room counts the terminator: 5 bytes hold abcd, and 1 byte holds just the empty string.
    EXPECT_EQ(resolve("prod", 5), "abcd");
    EXPECT_EQ(resolve("plainhost", 6), "plain");
    EXPECT_EQ(resolve("prod", 1), "");
    struct Case {
        const char* host;
        int room;
        // True from text length + 1 upwards: abcdefgh needs 9, plainhost 10, and blanks trimmed to
        // nothing need 1.
        bool whole;
    } cases[] = {{"prod", 9, true},       {"prod", 8, false}, {"plainhost", 10, true},
                 {"plainhost", 9, false}, {"", 1, true},      {"  ", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " in " + std::to_string(c.room));
        char dest[16];
        EXPECT_EQ(resolveHostAlias(dest, c.room, c.host), c.whole);
    }
}

TEST_F(NetConfig, MissingFileDefinesNothing) {
    env.set("CONFIG_FILE", dir / "missing/config.znt");
    EXPECT_EQ(resolve("prod "), "prod ");
    EXPECT_EQ(findAliasDefinition("prod"), "");
}

TEST_F(NetConfig, FindAliasDefinitionTrimsAndAcceptsAnyCharacters) {
    writeFile(file, "tunnex dbname Prod=x\ntunnex dbname t:srv=y\n");
    EXPECT_EQ(findAliasDefinition("  PROD \t"), "PROD");
    // resolve refuses a colon in an alias name, but this search compares the name as given.
    EXPECT_EQ(findAliasDefinition("t:srv"), "t:srv");
    EXPECT_EQ(findAliasDefinition("other"), "");
    EXPECT_EQ(findAliasDefinition("   "), "");
    EXPECT_EQ(findAliasDefinition(""), "");
}

TEST_F(NetConfig, AppendedLineHasExactBytes) {
    std::strcpy(aliasFld, "Prod");
    EXPECT_EQ(appendAliasLine("t:srv:PROD  "), 0);
    EXPECT_EQ(readFile(file), "tunnex dbname Prod=t:srv:PROD  \n");
    // The blank in front of b is written as it is, giving two blanks after dbname, while the
    // single bytes 82 and 81 become the UTF-8 pairs C3 A9 and C3 BC.
    std::strcpy(aliasFld, " b\x82");
    EXPECT_EQ(appendAliasLine("h\x81"), 0);
    EXPECT_EQ(readFile(file),
              "tunnex dbname Prod=t:srv:PROD  \ntunnex dbname  b\xC3\xA9=h\xC3\xBC\n");
    // In force at once.
    EXPECT_EQ(resolve("PROD"), "t:srv:PROD  ");
}

TEST_F(NetConfig, AppendKeepsExistingLinesWhole) {
    // There is no line end here. The append has to supply one first, or the new text would join
    // the definition of a.
    writeFile(file, "tunnex dbname a=one");
    std::strcpy(aliasFld, "b");
    EXPECT_EQ(appendAliasLine("two"), 0);
    EXPECT_EQ(readFile(file), "tunnex dbname a=one\ntunnex dbname b=two\n");
    EXPECT_EQ(resolve("a"), "one");
    EXPECT_EQ(resolve("b"), "two");
}

TEST_F(NetConfig, AppendWithoutTheFileWritesNothing) {
    std::string missing = dir / "missing/config.znt";
    // The directory is missing too. A file missing from an existing directory is no failure: the
    // exact-bytes test starts that way and gets 0.
    env.set("CONFIG_FILE", missing);
    std::strcpy(aliasFld, "b");
    EXPECT_EQ(appendAliasLine("two"), EOF);
    EXPECT_FALSE(readFile(missing).has_value());
}

// A lookup that reads the file long (a huge file) says so on the bottom row
// while it reads, and gives the row back afterwards; a quick one shows
// nothing. The threshold is set to nothing so that a small file will do.
TEST_F(NetConfig, ALongLookupSaysSoOnTheBottomRowWhileItReads) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "# line " + std::to_string(i) + "\n";
    writeFile(file, "tunnex dbname early=t:early\n" + text + "tunnex dbname late=t:late\n");
    memoryDeviceReset();
    termAttachDevice(&memoryDevice);
    termInit();
    termGoto(1, screenRows);
    termPutString("status line");
    const long long before = slowLookupNoteMs;
    slowLookupNoteMs = 0;
    auto presentedRow = [] {
        std::string row;
        for (int col = 0; col < screenCols; ++col)
            row += static_cast<char>(
                memoryDeviceState.presented[((screenRows - 1) * screenCols + col) * 2]);
        return row;
    };

    EXPECT_EQ(resolve("early"), "t:early");
    EXPECT_EQ(memoryDeviceState.presents, 0) << "found at once: nothing shown";
    EXPECT_EQ(resolve("late"), "t:late");
    EXPECT_EQ(memoryDeviceState.presents, 1);
    const std::string note = "Reading " + file + " ...";
    EXPECT_EQ(presentedRow().substr(0, note.size()), note);
    EXPECT_EQ(rowText(screenRows).substr(0, 11), "status line") << "the row is given back";

    slowLookupNoteMs = before;
    termAttachDevice(nullptr);
}

} // namespace
