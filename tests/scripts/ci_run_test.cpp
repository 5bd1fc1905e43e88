// .ci/run on a fresh machine of stand-ins: it installs the whole list once,
// then runs the README's test command twice, normally and with sanitizers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "scripts/stand_in_machine.h"

namespace {

using Lines = std::vector<std::string>;

// The command the README's getting-started block gives for the tests.
std::string readmeTestCommand() {
    // An unreadable README reads as empty text, so the function ends up returning an empty string.
    std::istringstream readme(readFile(sourceDir() + "/README.md").value_or(""));
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        // Opening and closing fences both flip the flag; comparing only the prefix also accepts a
        // fence with a language after it.
        if (line.rfind("```", 0) == 0) inBlock = !inBlock;
        // Arguments are cut off at the first space; with no space, find gives npos and substr
        // keeps the whole line.
        if (inBlock && line.find("scripts/test") != std::string::npos)
            return line.substr(0, line.find(' '));
    }
    return "";
}

TEST(CiRun, CallsTheReadmesTestCommandTwice) {
    std::string command = readmeTestCommand();
    // This must stop the test: an empty command would make each blank line of .ci/run count as a
    // call below.
    ASSERT_EQ(command, "./scripts/test");
    std::istringstream ci(readFile(sourceDir() + "/.ci/run").value_or(""));
    int calls = 0;
    bool layersFirst = false;
    for (std::string line; std::getline(ci, line);) {
        // Counts only while no test command has been seen, which proves the order.
        if (line == "python3 scripts/check_layers" && calls == 0) layersFirst = true;
        calls += line == command;
    }
    EXPECT_EQ(calls, 2) << "the normal and the sanitizer run";
    EXPECT_TRUE(layersFirst) << "the layering is checked before anything is built";

    StandInMachine m;
    // Packages marked missing give the script something to install.
    for (const char* p : {"cmake", "libgtest-dev", "libvterm-dev", "libbenchmark-dev"})
        m.markMissing(p);
    CommandResult r = m.run(".ci/run");
    EXPECT_EQ(r.status, 0) << r.output;
    // One update and one install, though the test command runs twice.
    EXPECT_EQ(m.calls("apt-get"),
              (Lines{"apt-get update -qq",
                     "apt-get install -y -qq cmake libgtest-dev libvterm-dev libbenchmark-dev"}));
    Lines configure;
    // Other cmake calls, such as builds, are left out.
    for (const std::string& call : m.calls("cmake"))
        if (call.rfind("cmake -S . -B ", 0) == 0) configure.push_back(call);
    EXPECT_EQ(configure,
              (Lines{"cmake -S . -B build -DTOLVANE_WERROR=ON",
                     "cmake -S . -B build-asan -DTOLVANE_WERROR=ON -DTOLVANE_SANITIZE=ON"}));
    EXPECT_EQ(m.calls("ctest").size(), 2u);
}

} // namespace
