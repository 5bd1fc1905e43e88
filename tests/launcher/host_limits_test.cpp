// The host's limits against DOS's, each case under both rule sets: how much
// of PATH is searched and how long a command may be give way to the host
// under its rules; the design's own sizes (the 128-character expansion and
// connect string) hold under both, and where they would cut what the user
// asked for, nothing starts and a popup says so.
#include <gtest/gtest.h>

#include "launch_dialog_script.h"
#include "launch_test_env.h"
#include "launcher/user_launch.h"
#include "support/case_name.h"

namespace {

// A tool along PATH under one rule set, the login "u"/"p", the launcher's
// test script and its own configuration file.
struct LimitBench {
    const PathRules& rules;
    ChildBench child;
    std::string config = child.dir / "config.znt";
    explicit LimitBench(const PathRules& r) : rules(r) {
        child.env.set("CONFIG_FILE", config);
        placeTool(child.bin, "quillet");
        child.env.set("PATH", child.bin);
        std::strcpy(loginState.user, "u");
        std::strcpy(loginState.password, "p");
        loginState.host[0] = '\0';
        loadLauncherTestScript();
        launchPathRules = &rules;
    }
    ~LimitBench() {
        launchPathRules = &hostPathRules;
        loginState = LoginState{};
        aliasFld[0] = nodeFld[0] = '\0';
        termAttachDevice(nullptr);
        resetScreenModel();
    }
    // The fixture where the rules look for `name` in `dir`: "dir/name" on
    // the host, "dir\name.exe" (a name with a backslash here) under DOS.
    void placeTool(const std::string& dir, const std::string& name) {
        if (rules.dos) {
            size_t slash = dir.rfind('/');
            linkFixture(dir.substr(0, slash), dir.substr(slash + 1) + "\\" + name + ".exe");
        } else {
            linkFixture(dir, name);
        }
    }
    std::string pathOf(const std::vector<std::string>& dirs) const {
        std::string path;
        for (const std::string& d : dirs)
            path += (path.empty() ? "" : std::string(1, rules.listSeparator)) + d;
        return path;
    }
};

int16_t launchWithArgument(const std::string& argument) {
    std::string arg = argument;
    char* v[3] = {nullptr, arg.data(), nullptr};
    return launchProgram("Mine", "quillet", 2, v, 0, nullptr);
}

int16_t runUserCommand(const std::string& program) {
    std::string label = "Mine", text = program;
    MenuItem item{};
    item.label = label.data();
    item.program = text.data();
    item.command = runUserProgram;
    return runUserProgram(&item);
}

// Adds alias "far" for `host` through the dialog; `refusedKey` is the key
// that closes the popup expected to refuse it (0: none).
int16_t addAlias(const std::string& host, KeyCode refusedKey) {
    queueText("far");
    queueKeys({KeyDown});
    queueText(host);
    queueKeys({KeyAltO});
    if (refusedKey) queueKeys({refusedKey, KeyEsc});
    return addNetAlias(nullptr);
}

const std::string host119 = "tcp:" + std::string(107, 'h') + ":5025/db"; // 119 characters

struct Outcome {
    int16_t status;
    size_t runs;      // children started
    KeyCode popupKey; // the key of the popup expected (0: none)
};

struct LimitCase {
    const char* name;
    int16_t (*act)(LimitBench& bench);
    Outcome host, dos;
    // What the one child got after the program name, when it must be exact.
    std::vector<std::string> (*expectedArgs)() = nullptr;
};

const LimitCase limitCases[] = {
    {"ToolInTheLastDirectoryOfA500CharacterPath",
     [](LimitBench& b) {
         std::vector<std::string> dirs;
         for (int i = 0; i < 24; ++i)
             dirs.push_back(b.child.dir / ("nowhere-" + std::to_string(100 + i)));
         dirs.push_back(b.child.bin);
         std::string path = b.pathOf(dirs);
         EXPECT_GE(path.size(), 500u);
         b.child.env.set("PATH", path);
         return runQuillet(nullptr);
     },
     {0, 1, 0},
     {-1, 0, KeyAlt8}},
    {"CommandOf200Characters",
     [](LimitBench&) { return launchWithArgument(std::string(199, 'a')); },
     {0, 1, 0},
     {-1, 0, KeyAlt8},
     [] { return std::vector<std::string>{std::string(199, 'a')}; }},
    {"ArgumentLongerThanExecTakes",
     [](LimitBench&) { return launchWithArgument(std::string(200 * 1024, 'a')); },
     {-1, 0, KeyAlt8},
     {-1, 0, KeyAlt8}},
    {"ExpansionOf128Characters",
     // "quillet " + 116 + " " + "u/p" = 128.
     [](LimitBench&) {
         return runUserCommand("uquillet " + std::string(116, 'x') + " %USERNAME%");
     },
     {0, 1, 0},
     {0, 1, 0},
     [] {
         return std::vector<std::string>{std::string(116, 'x'), "u/p"};
     }},
    {"ExpansionOf129Characters",
     [](LimitBench&) {
         return runUserCommand("uquillet " + std::string(117, 'x') + " %USERNAME%");
     },
     {-1, 0, KeyAlt8},
     {-1, 0, KeyAlt8}},
    {"ConnectStringThatWouldBeCut",
     [](LimitBench& b) {
         // "u/p@" and 124 characters make 128.
         writeFile(b.config, "tunnex dbname big=" + std::string(124, 'h') + "\n");
         std::strcpy(loginState.host, "big");
         return runQuillet(nullptr);
     },
     {-1, 0, KeyAlt8},
     {-1, 0, KeyAlt8}},
    {"AliasOf119CharactersAddedAndUsed",
     [](LimitBench&) {
         EXPECT_EQ(addAlias(host119, 0), 0);
         std::strcpy(loginState.host, "far");
         return runQuillet(nullptr);
     },
     {0, 1, 0},
     {0, 1, 0},
     [] { return std::vector<std::string>{"u/p@" + host119}; }},
    {"AliasThatCannotFitRefused",
     [](LimitBench& b) {
         int16_t r = addAlias(std::string(maxAliasDefinition + 1, 'h'), KeyAlt3);
         EXPECT_FALSE(readFile(b.config).has_value());
         return r;
     },
     {KeyEsc, 0, 0},
     {KeyEsc, 0, 0}},
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class HostLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(HostLimits, UnderBothRuleSets) {
    const LimitCase& c = GetParam();
    for (const PathRules* rules : {&linuxPathRules, &dosPathRules}) {
        SCOPED_TRACE(rules->dos ? "DOS rules" : "host rules");
        const Outcome& want = rules->dos ? c.dos : c.host;
        LimitBench bench(*rules);
        if (want.popupKey) queueKeys({want.popupKey});
        EXPECT_EQ(c.act(bench), want.status);
        EXPECT_TRUE(allKeysUsed());
        auto runs = bench.child.runs();
        ASSERT_EQ(runs.size(), want.runs);
        if (c.expectedArgs && !runs.empty()) {
            std::vector<std::string> args(runs[0].args.begin() + 1, runs[0].args.end());
            EXPECT_EQ(args, c.expectedArgs());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Launch, HostLimits, ::testing::ValuesIn(limitCases), CaseName());

} // namespace
