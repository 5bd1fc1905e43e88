// scripts/check_layers over small scratch trees: each line that breaks the
// layering is named as FILE:LINE with its reason and makes the script fail;
// what the rule allows passes in silence.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "scripts/stand_in_machine.h"
#include "support/case_name.h"

namespace {

// Each case becomes a scratch tree on disk, the real checker runs on that tree, and its output and
// exit status are compared with what the case holds. The report text decides both: it is the exact
// output expected, and whether it is empty tells which status must come back, so a case cannot ask
// for a complaint and a success at once.
struct LayerCase {
    const char* name;
    // Paths are relative to the scratch tree, and their first folder is the layer the file is
    // judged as.
    std::vector<std::pair<std::string, std::string>> files; // path, text
    std::string report;                                     // empty: the tree passes
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const LayerCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckLayers : public testing::TestWithParam<LayerCase> {};

TEST_P(CheckLayers, NamesEachLineThatBreaksTheRule) {
    TempDir tree{"tolvane-layers"};
    // mkdir makes one level only, so "platform" has to come before "platform/host".
    for (const char* folder : {"launcher", "screen_runtime", "terminal", "screen_script",
                               "platform", "platform/host", "tests"})
        mkdir((tree / folder).c_str(), 0755);
    for (const auto& [path, text] : GetParam().files)
        writeFile(tree / path, text);
    // The script comes from the source tree but is given the scratch tree, so the project's own
    // files do not affect the result.
    CommandResult r =
        runCommand({"/usr/bin/python3", sourceDir() + "/scripts/check_layers", tree.path},
                   {"PATH=/usr/bin:/bin"}, tree.path, false);
    // The whole output is compared, so a missing, extra or reordered complaint fails the case.
    EXPECT_EQ(r.output, GetParam().report);
    EXPECT_EQ(r.status, GetParam().report.empty() ? 0 : 1);
}

// Passing and failing trees are mixed so that both missed and false complaints show up. In
// AFileOpenedOutsideThePlatform the second to fourth lines are reported, while the fopen() in a
// comment, the name reopen and the member call obj.open stay silent.
INSTANTIATE_TEST_SUITE_P(
    Trees, CheckLayers,
    testing::Values(
        LayerCase{
            "IncludesGoingDownPass",
            {{"launcher/a.cpp", "#include \"launcher/a.h\"\n#include \"screen_runtime/d.h\"\n"
                                "#include \"screen_script/m.h\"\n#include \"platform/r.h\"\n"},
             {"terminal/t.h", "#include \"platform/tty/terminal_device.h\"\n"},
             {"screen_script/m.h", "#include <cstdio>\n#include \"platform/pc_keys.h\"\n"}},
            ""},
        LayerCase{"AnIncludeGoingUp",
                  {{"terminal/t.h", "#pragma once\n\n#include \"screen_script/screen_model.h\"\n"}},
                  "terminal/t.h:3: terminal/ includes screen_script/, which is not below it\n"},
        LayerCase{"TheScriptReaderBesideTheTerminal",
                  {{"screen_script/r.cpp", "#include \"terminal/terminal.h\"\n"}},
                  "screen_script/r.cpp:1: screen_script/ includes terminal/, which is not below "
                  "it\n"},
        LayerCase{"ASystemHeaderOutsideThePlatform",
                  {{"launcher/x.cpp", "#include <cstring>\n#include <unistd.h>\n"
                                      "#include <sys/stat.h>\n"}},
                  "launcher/x.cpp:2: <unistd.h> outside platform/\n"
                  "launcher/x.cpp:3: <sys/stat.h> outside platform/\n"},
        LayerCase{"SystemHeadersAndOpeningInsideThePlatform",
                  {{"platform/host/f.cpp", "#include <fcntl.h>\n#include <signal.h>\n"
                                           "int f() { return open(\"x\", O_RDONLY); }\n"}},
                  ""},
        LayerCase{"AFileOpenedOutsideThePlatform",
                  {{"screen_runtime/o.cpp", "// fopen() is named in a comment only\n"
                                            "FILE* f = std::fopen(name, \"r\");\n"
                                            "int g = ::open(name, 0);\n"
                                            "FILE* t = std::tmpfile();\n"
                                            "bool reopen(int);\nint x = obj.open(1);\n"}},
                  "screen_runtime/o.cpp:2: fopen() outside platform/\n"
                  "screen_runtime/o.cpp:3: open() outside platform/\n"
                  "screen_runtime/o.cpp:4: tmpfile() outside platform/\n"},
        LayerCase{"TestsAreNotProduct",
                  {{"tests/t.cpp", "#include <unistd.h>\n#include \"launcher/launcher.h\"\n"}},
                  ""}),
    CaseName());

} // namespace
