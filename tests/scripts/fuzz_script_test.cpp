// scripts/fuzz against stand-ins: arguments it cannot use give its usage
// before anything is installed or built; a run starts each entry in its own
// output directory with its own TMPDIR, which libFuzzer's files (a fork's
// job logs and corpora) and the entry's scratch files go to and which is
// gone afterwards, and sums the entries' last status lines up.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scripts/stand_in_machine.h"

namespace {

using Lines = std::vector<std::string>;

const char usage[] = "usage: scripts/fuzz [SECONDS [JOBS [ENTRY...]]] | scripts/fuzz corpus "
                     "[ENTRY...] | scripts/fuzz build\n";

// The names in a directory, or none where there is none.
Lines namesIn(const std::string& dir) {
    Lines names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

struct FuzzMachine : StandInMachine {
    std::string build = dir / "build-fuzz";
    std::string out = dir / "out";
    std::string tmp = dir / "tmp"; // the TMPDIR the script is started with

    FuzzMachine() {
        for (const char* tool :
             {"nice", "mktemp", "find", "wc", "du", "cut", "grep", "sed", "tee", "cat", "tail"})
            linkRealTool(tool);
        mkdir(tmp.c_str(), 0755);
        mkdir(build.c_str(), 0755);
        mkdir((build + "/tests").c_str(), 0755);
        mkdir((build + "/tests/fuzz").c_str(), 0755);
    }

    // A stand-in entry: notes where and how it was started, leaves what a
    // run cut short leaves in TMPDIR, writes a finding and one status line.
    void addEntry(const std::string& name) {
        std::string fuzz = build + "/tests/fuzz/" + name;
        writeFile(fuzz + "_fuzz_seeds", "#!/bin/bash\necho seed >\"$1/seed\"\n", 0755);
        writeFile(fuzz + "_fuzzer",
                  "#!/bin/bash\n"
                  "{ echo \"cwd $PWD\"; echo \"TMPDIR $TMPDIR\"; echo \"args $*\"; } >" +
                      dir / (name + ".started") +
                      "\n"
                      "mkdir \"$TMPDIR/libFuzzerTemp.FuzzWithFork$$.dir\"\n"
                      "echo job >\"$TMPDIR/libFuzzerTemp.FuzzWithFork$$.dir/1.log\"\n"
                      "echo scratch >\"$TMPDIR/tolvane-" +
                      name +
                      "-fuzz-1\"\n"
                      "for a; do [[ $a == -artifact_prefix=* ]] && "
                      "echo found >\"${a#-artifact_prefix=}crash-1\"; done\n"
                      "echo '#1000: cov: 10 ft: 20 corp: 3 exec/s 100 time: 1s job: 1'\n"
                      "echo '#1234: cov: 56 ft: 78 corp: 9 exec/s 10 oom/timeout/crash: 0/0/1 "
                      "time: 7s job: 2 dft_time: 0'\n"
                      "echo 'INFO: exiting: 0 time: 7s'\n",
                  0755);
    }

    CommandResult runFuzz(const Lines& args) {
        return run("scripts/fuzz",
                   {"TOLVANE_FUZZ_BUILD_DIR=" + build, "TOLVANE_FUZZ_OUT=" + out, "TMPDIR=" + tmp},
                   args);
    }
};

TEST(FuzzScript, ArgumentsItCannotUseGiveTheUsageBeforeAnythingElse) {
    const Lines cases[] = {{"0"},       {"abc"},     {"-5"},       {"1.5"},       {"1e3"},
                           {"60", "0"}, {"60", "x"}, {"60", "-1"}, {"60", "2.5"}, {"60s", "2"}};
    for (const Lines& args : cases) {
        std::string shown;
        for (const std::string& a : args)
            shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        FuzzMachine m;
        CommandResult r = m.runFuzz(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, usage);
        EXPECT_EQ(m.log(), Lines{}) << "nothing installed or built";
        EXPECT_EQ(namesIn(m.out), Lines{}) << "no output directory";
    }
}

TEST(FuzzScript, ABuildWithoutEntriesOrAnEntryNotBuiltStops) {
    FuzzMachine m;
    CommandResult r = m.runFuzz({"5", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("scripts/fuzz: no entries in " + m.build + "/tests/fuzz\n"),
              std::string::npos)
        << r.output;
    m.addEntry("alpha");
    r = m.runFuzz({"5", "1", "alpha", "omega"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("scripts/fuzz: no entry called omega\n"), std::string::npos)
        << r.output;
    EXPECT_NE(access((m.dir / "alpha.started").c_str(), F_OK), 0) << "nothing run";
    EXPECT_EQ(namesIn(m.out), Lines{});
}

TEST(FuzzScript, EachEntryRunsInItsOwnDirectoryAndLeavesNothingElsewhere) {
    FuzzMachine m;
    m.addEntry("alpha");
    m.addEntry("beta");
    CommandResult r = m.runFuzz({"7", "4"});
    ASSERT_EQ(r.status, 0) << r.output;

    // Built with clang, the entries only.
    Lines cmake = m.calls("cmake");
    ASSERT_EQ(cmake.size(), 2u) << r.output;
    EXPECT_NE(cmake[0].find("-DCMAKE_CXX_COMPILER=clang++ -DTOLVANE_FUZZERS=ON"), std::string::npos)
        << cmake[0];
    EXPECT_NE(cmake[1].find("--target fuzzers"), std::string::npos) << cmake[1];

    for (const std::string entry : {"alpha", "beta"}) {
        SCOPED_TRACE(entry);
        std::string dir = m.out + "/" + entry;
        std::string started = readFile(m.dir / (entry + ".started")).value_or("");
        EXPECT_EQ(started, "cwd " + dir + "\nTMPDIR " + dir +
                               "/tmp\nargs -fork=2 -ignore_crashes=1 -max_total_time=7 "
                               "-max_len=2048 -timeout=60 -artifact_prefix=" +
                               dir + "/ " + dir + "/corpus\n");
        // What libFuzzer and the entry left in TMPDIR went with it.
        Lines kept = namesIn(dir);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, (Lines{"corpus", "crash-1", "log"}));
        EXPECT_EQ(namesIn(dir + "/corpus"), Lines{"seed"});
        EXPECT_NE(readFile(dir + "/log").value_or("").find("#1234: cov: 56"), std::string::npos)
            << readFile(dir + "/log").value_or("");
    }
    EXPECT_EQ(namesIn(m.tmp), Lines{}) << "nothing in the TMPDIR the script was given";
    EXPECT_EQ(readFile(m.out + "/summary").value_or(""),
              "entry          executions   time    cov      ft corpus findings\n"
              "alpha                1234      7     56      78      9 1\n"
              "beta                 1234      7     56      78      9 1\n");
}

// A directory left by a run that was cut short is emptied before the entry
// runs again.
TEST(FuzzScript, WhatARunCutShortLeftIsGoneAfterTheNext) {
    FuzzMachine m;
    m.addEntry("alpha");
    std::string left = m.out + "/alpha/tmp/libFuzzerTemp.FuzzWithFork1.dir";
    for (const std::string& d : {m.out, m.out + "/alpha", m.out + "/alpha/tmp", left})
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    writeFile(left + "/3.log", "job\n");
    CommandResult r = m.runFuzz({"5", "1", "alpha"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(namesIn(m.out + "/alpha/tmp"), Lines{});
    EXPECT_NE(readFile(m.dir / "alpha.started").value_or("").find("-fork=1 "), std::string::npos);
}

// A run takes hours; a checkout or a rebase that changes the script
// meanwhile changes nothing of the run.
TEST(FuzzScript, ARunIsNotDisturbedByTheScriptChangingUnderIt) {
    FuzzMachine m;
    m.addEntry("alpha");
    // The script from a tree of its own, which the entry changes.
    std::string tree = m.dir / "tree";
    for (const std::string& d : {tree, tree + "/scripts"})
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    std::string script = tree + "/scripts/fuzz";
    writeFile(script, readFile(sourceDir() + "/scripts/fuzz").value_or(""), 0755);
    writeFile(tree + "/scripts/packages.sh",
              readFile(sourceDir() + "/scripts/packages.sh").value_or(""));
    std::string fuzzer = m.build + "/tests/fuzz/alpha_fuzzer";
    writeFile(fuzzer,
              "#!/bin/bash\nprintf 'echo changed\\nexit 3\\n\\x27\\n' >>" + script + "\n" +
                  readFile(fuzzer).value_or("").substr(12),
              0755);

    CommandResult r =
        runCommand({script, "5", "1"},
                   {"PATH=" + m.bin, "HOME=" + m.dir.path, "TOLVANE_FUZZ_BUILD_DIR=" + m.build,
                    "TOLVANE_FUZZ_OUT=" + m.out, "TMPDIR=" + m.tmp},
                   m.dir.path);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("changed"), std::string::npos) << r.output;
    EXPECT_NE(readFile(m.out + "/summary").value_or("").find("alpha                1234"),
              std::string::npos);
    EXPECT_NE(readFile(script).value_or("").find("exit 3"), std::string::npos)
        << "the entry did change the script";
}

} // namespace
