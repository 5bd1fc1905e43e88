// Starting programs: the order of the attempts along PATH under the Linux and
// DOS rules, batch files, the command text limit, the status of a child, and
// what a child inherits.
#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include "launch_test_env.h"
#include "launcher/launcher.h"

namespace {

// A file system of the listed files that remembers what was asked.
struct ProbeLog {
    std::set<std::string> files;
    std::vector<std::string> asked;
    // The lambda keeps a pointer to this log, so the log must stay in place and outlive the probe.
    // A path is noted before it is answered, so misses are recorded as well as hits.
    FileProbe probe() {
        return [this](const std::string& p) {
            asked.push_back(p);
            return files.count(p) != 0;
        };
    }
};

// One search against an imaginary file system. `files` are the names that exist, and `asked` is
// the exact list of probes in order, which ends at the first hit. `foundBatch` matters only when
// `found` has a value.
struct SearchCase {
    const char* what;
    const PathRules* rules;
    bool batch;
    const char* name;
    const char* path; // null: PATH unset
    std::set<std::string> files;
    std::vector<std::string> asked;
    std::optional<std::string> found;
    bool foundBatch;
};

// Works on names alone, without touching the disk. In the first case PATH "/a:/b/" gives three
// probes for /a and three for /b, with no second slash after "/b/", and stops at quillet.exe.
// Files that exist but are missing from `asked` show where the search must not look, or where it
// must already have ended.
TEST(SpawnSearch, AttemptsInOrder) {
    const SearchCase cases[] = {
        {"linux: as it stands, then .com and .exe, directory by directory",
         &linuxPathRules,
         false,
         "quillet",
         "/a:/b/",
         {"/b/quillet.exe", "/b/quillet.com.exe"},
         {"/a/quillet", "/a/quillet.com", "/a/quillet.exe", "/b/quillet", "/b/quillet.com",
          "/b/quillet.exe"},
         "/b/quillet.exe",
         false},
        {"linux: a native executable wins over .com",
         &linuxPathRules,
         false,
         "zin",
         "/a",
         {"/a/zin", "/a/zin.com"},
         {"/a/zin"},
         "/a/zin",
         false},
        {"linux: a name without / is never taken from the current directory",
         &linuxPathRules,
         false,
         "zot",
         "/a",
         {"zot", "zot.exe", "/a/zot"},
         {"/a/zot"},
         "/a/zot",
         false},
        {"linux: a name without / found nowhere along PATH is not started from here",
         &linuxPathRules,
         false,
         "zot",
         "/a",
         {"zot", "zot.exe"},
         {"/a/zot", "/a/zot.com", "/a/zot.exe"},
         std::nullopt,
         false},
        {"linux: a name with / is used as it stands and not searched",
         &linuxPathRules,
         false,
         "./zot",
         "/a",
         {"./zot.exe", "/a/zot"},
         {"./zot", "./zot.com", "./zot.exe"},
         "./zot.exe",
         false},
        {"linux: so is a relative name with a directory",
         &linuxPathRules,
         false,
         "bin/zot",
         "/a",
         {"/a/bin/zot"},
         {"bin/zot", "bin/zot.com", "bin/zot.exe"},
         std::nullopt,
         false},
        {"linux: the batch rule searches the same way",
         &linuxPathRules,
         true,
         "job",
         "/a",
         {"job.bat", "/a/job.bat"},
         {"/a/job", "/a/job.com", "/a/job.exe", "/a/job.bat"},
         "/a/job.bat",
         true},
        {"dos: found in the current directory first",
         &dosPathRules,
         false,
         "zot",
         "C:\\A",
         {"zot.exe", "C:\\A\\zot.exe"},
         {"zot.com", "zot.exe"},
         "zot.exe",
         false},
        {"dos: .com then .exe, no bare name; separator added unless present",
         &dosPathRules,
         false,
         "quillet",
         "C:\\A;D:\\B\\;E:/C/",
         {"E:/C/quillet.exe"},
         {"quillet.com", "quillet.exe", "C:\\A\\quillet.com", "C:\\A\\quillet.exe",
          "D:\\B\\quillet.com", "D:\\B\\quillet.exe", "E:/C/quillet.com", "E:/C/quillet.exe"},
         "E:/C/quillet.exe",
         false},
        {"dos: batch rule probes .bat last",
         &dosPathRules,
         true,
         "run",
         "C:\\BIN",
         {"C:\\BIN\\run.bat"},
         {"run.com", "run.exe", "run.bat", "C:\\BIN\\run.com", "C:\\BIN\\run.exe",
          "C:\\BIN\\run.bat"},
         "C:\\BIN\\run.bat",
         true},
        {"dos: .exe wins over .bat",
         &dosPathRules,
         true,
         "run",
         "C:\\BIN",
         {"C:\\BIN\\run.bat", "C:\\BIN\\run.exe"},
         {"run.com", "run.exe", "run.bat", "C:\\BIN\\run.com", "C:\\BIN\\run.exe"},
         "C:\\BIN\\run.exe",
         false},
        {"dos: without the batch rule .bat is never probed",
         &dosPathRules,
         false,
         "run",
         "C:\\BIN",
         {"C:\\BIN\\run.bat"},
         {"run.com", "run.exe", "C:\\BIN\\run.com", "C:\\BIN\\run.exe"},
         std::nullopt,
         false},
        {"dos: a named .BAT goes through the interpreter",
         &dosPathRules,
         true,
         "JOB.BAT",
         "C:\\BIN",
         {"C:\\BIN\\JOB.BAT"},
         {"JOB.BAT", "C:\\BIN\\JOB.BAT"},
         "C:\\BIN\\JOB.BAT",
         true},
        {"dos: a named .bat without the rule is an ordinary file",
         &dosPathRules,
         false,
         "job.bat",
         "C:\\BIN",
         {"job.bat"},
         {"job.bat"},
         "job.bat",
         false},
        {"dos: an extension is taken as it is",
         &dosPathRules,
         false,
         "tool.exe",
         "C:\\BIN",
         {},
         {"tool.exe", "C:\\BIN\\tool.exe"},
         std::nullopt,
         false},
        {"dos: a dot in a directory is no extension",
         &dosPathRules,
         false,
         "my.dir\\prog",
         nullptr,
         {"my.dir\\prog.exe"},
         {"my.dir\\prog.com", "my.dir\\prog.exe"},
         "my.dir\\prog.exe",
         false},
        {"dos: names beginning with \\ are not searched",
         &dosPathRules,
         false,
         "\\t\\q",
         "C:\\BIN",
         {},
         {"\\t\\q.com", "\\t\\q.exe"},
         std::nullopt,
         false},
        {"dos: names beginning with / are not searched",
         &dosPathRules,
         false,
         "/t/q",
         "C:\\BIN",
         {},
         {"/t/q.com", "/t/q.exe"},
         std::nullopt,
         false},
        {"dos: a drive letter is not searched",
         &dosPathRules,
         false,
         "c:q",
         "C:\\BIN",
         {},
         {"c:q.com", "c:q.exe"},
         std::nullopt,
         false},
        {"dos: a relative path is searched",
         &dosPathRules,
         false,
         "sub\\q",
         "C:\\BIN",
         {"C:\\BIN\\sub\\q.com"},
         {"sub\\q.com", "sub\\q.exe", "C:\\BIN\\sub\\q.com"},
         "C:\\BIN\\sub\\q.com",
         false},
        {"linux: absolute names are not searched",
         &linuxPathRules,
         false,
         "/opt/q",
         "/a",
         {},
         {"/opt/q", "/opt/q.com", "/opt/q.exe"},
         std::nullopt,
         false},
        {"linux: a backslash is an ordinary character",
         &linuxPathRules,
         false,
         "a\\b.x",
         "/a",
         {},
         {"/a/a\\b.x"},
         std::nullopt,
         false},
        {"linux: no PATH, nowhere to look",
         &linuxPathRules,
         false,
         "q",
         nullptr,
         {"q"},
         {},
         std::nullopt,
         false},
        {"dos: no PATH, only the name itself",
         &dosPathRules,
         false,
         "q",
         nullptr,
         {},
         {"q.com", "q.exe"},
         std::nullopt,
         false},
        {"an empty element is the current directory",
         &linuxPathRules,
         false,
         "q.x",
         "/a::/b",
         {},
         {"/a/q.x", "q.x", "/b/q.x"},
         std::nullopt,
         false},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh log for each case, so that probes of earlier cases do not count.
        ProbeLog log;
        log.files = c.files;
        auto target = findSpawnTarget(c.name, c.path, *c.rules, c.batch, log.probe());
        EXPECT_EQ(log.asked, c.asked);
        // Has to be an ASSERT: were a target found where none is expected, the lines below would
        // read an empty optional.
        ASSERT_EQ(target.has_value(), c.found.has_value());
        if (target) {
            EXPECT_EQ(target->program, *c.found);
            EXPECT_EQ(target->batch, c.foundBatch);
        }
    }
}

// The name has an extension, so there is one probe per directory, and the log lists no files, so
// the search runs through the whole PATH. The probes then show how much of it was read; the result
// itself is not needed.
TEST(SpawnSearch, DosRulesReadOnlyTheFirst127CharactersOfPathTheHostsAll) {
    std::string first = "/" + std::string(120, 'd'); // 121 characters
    // 121 + 1 + 5: under the DOS rules the second element is cut to "/abcd".
    for (const PathRules* rules : {&dosPathRules, &linuxPathRules}) {
        std::string sep(1, rules->listSeparator);
        std::string path = first + sep + "/abcdefgh" + sep + "/last";
        ProbeLog log;
        findSpawnTarget("p.x", path.c_str(), *rules, false, log.probe());
        std::string dirSep(1, rules->dirSeparator);
        std::vector<std::string> expected = {first + dirSep + "p.x"};
        // The DOS rules try the current directory before PATH, so the bare name comes first.
        if (rules->dos) expected.insert(expected.begin(), "p.x");
        if (rules->dos) {
            // The cut falls inside the second element, and what remains is still searched as a
            // directory. "/last" lies beyond the limit and is not asked for.
            expected.push_back("/abcd" + dirSep + "p.x");
        } else {
            expected.push_back("/abcdefgh/p.x");
            expected.push_back("/last/p.x");
        }
        EXPECT_EQ(log.asked, expected) << (rules->dos ? "dos" : "linux");
    }
}

// The program name is left out. The empty argument still brings its blank, hence two blanks
// between "one" and "three"; without arguments the text is a single blank.
TEST(CommandText, IsABlankAndTheArgumentsJoinedByBlanks) {
    char a0[] = "x", a1[] = "one", a2[] = "", a3[] = "three";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    EXPECT_EQ(childCommandText(argv), " one  three");
    char* none[] = {a0, nullptr};
    EXPECT_EQ(childCommandText(none), " ");
}

// Takes the arguments by value: argv needs writable strings, and these copies live until the child
// has ended. The closing null is added here, so callers list just the program and its arguments.
// Gives back the status, or -1 when nothing was started.
int16_t spawn(std::vector<std::string> args, const PathRules& rules = linuxPathRules,
              bool batch = false) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return spawnAndWaitWith(argv.data(), rules, batch);
}

// Runs in a directory other than that of the tool, so the recorded directory shows what the child
// inherited. "two words" must arrive as one argument, and the accented text byte for byte.
TEST(SpawnChild, FindsTheProgramAlongPathAndPassesArgumentsAndDirectory) {
    ChildBench bench;
    linkFixture(bench.bin, "quillet");
    ScopedCwd cwd(bench.dir.path);
    // A directory of the same name here does not end the search.
    mkdir((bench.dir / "quillet").c_str(), 0755);
    // Names the variable whose value the fixture is to report back in its record.
    bench.env.set("RECORD_ARGS_ENV", "TOLVANE_PROBE");
    bench.env.set("TOLVANE_PROBE", "inherited");

    EXPECT_EQ(spawn({"quillet", "scott/tiger", "two words", "\xC3\xA9t\xC3\xA9"}), 0);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> expected = {bench.bin + "/quillet", "scott/tiger", "two words",
                                         "\xC3\xA9t\xC3\xA9"};
    EXPECT_EQ(runs[0].args, expected);
    char buf[4096];
    EXPECT_EQ(runs[0].cwd, getcwd(buf, sizeof buf));
    EXPECT_EQ(runs[0].env["TOLVANE_PROBE"], "inherited");
}

// A program planted in the directory the user starts from, under the name of
// a tool on PATH (it would get the login): the host's rules pass it by, the
// DOS rules start it, as DOS did; an empty PATH element asks for it.
TEST(SpawnChild, AProgramPlantedInTheCurrentDirectory) {
    struct Case {
        const char* what;
        const PathRules* rules;
        const char* pathStart; // put before the bench's PATH
        const char* planted;   // the planted file started, null: the tool on PATH
    } cases[] = {
        {"host rules: the tool on PATH", &linuxPathRules, "", nullptr},
        {"host rules, empty PATH element first: the planted one", &linuxPathRules, ":", "quillet"},
        {"DOS rules: the planted one", &dosPathRules, "", "quillet.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildBench bench;
        std::string here = bench.dir / "here";
        mkdir(here.c_str(), 0755);
        // Both names exist in both directories, so a missing file cannot decide the outcome; the
        // rules and PATH do.
        linkFixture(here, "quillet");
        linkFixture(here, "quillet.exe");
        linkFixture(bench.bin, "quillet");
        linkFixture(bench.bin, "quillet.exe");
        // A leading ":" makes the first element empty, which stands for the current directory.
        bench.env.set("PATH", std::string(c.pathStart) + bench.bin);
        ScopedCwd cwd(here);
        EXPECT_EQ(spawn({"quillet", "scott/tiger"}, *c.rules), 0);
        auto runs = bench.runs();
        ASSERT_EQ(runs.size(), 1u);
        // A program found in the current directory is started under its bare name, one found along
        // PATH under its full path, so argv[0] tells which of the two files ran.
        EXPECT_EQ(runs[0].args[0], c.planted ? c.planted : bench.bin + "/quillet");
        EXPECT_EQ(runs[0].args[1], "scott/tiger");
    }
}

// The bare names do not exist here, so the search goes on to .com and then .exe. The child sees
// the name that was found, with its extension, not the one that was asked for.
TEST(SpawnChild, TriesExtensionsOnTheHost) {
    ChildBench bench;
    linkFixture(bench.bin, "brisel.exe");
    linkFixture(bench.bin, "carteo.com");
    EXPECT_EQ(spawn({"brisel"}), 0);
    EXPECT_EQ(spawn({"carteo"}), 0);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].args[0], bench.bin + "/brisel.exe");
    EXPECT_EQ(runs[1].args[0], bench.bin + "/carteo.com");
}

// The three kinds of result do not overlap: exit codes take 0 to 255, a signal sets 0x100 on top
// of its number (SIGKILL gives 0x109 = 265), and -1 means that nothing was started.
TEST(SpawnChild, StatusOfTheChild) {
    struct Case {
        const char* what;
        const char* exitCode;
        const char* signal;
        const char* program;
        int16_t status;
    } cases[] = {
        {"exit 0", "0", nullptr, "tool", 0},
        {"exit 3", "3", nullptr, "tool", 3},
        {"exit 255", "255", nullptr, "tool", 255},
        {"killed by SIGTERM", nullptr, "15", "tool", 0x100 | SIGTERM},
        {"killed by SIGKILL", nullptr, "9", "tool", 0x100 | SIGKILL},
        {"missing program", nullptr, nullptr, "no-such-tool", -1},
    };
    ChildBench bench;
    linkFixture(bench.bin, "tool");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bench is shared by the cases, so a setting the case does not use must be removed, or
        // the one before it would still act on the child.
        if (c.exitCode)
            bench.env.set("RECORD_ARGS_EXIT", c.exitCode);
        else
            bench.env.unset("RECORD_ARGS_EXIT");
        if (c.signal)
            bench.env.set("RECORD_ARGS_SIGNAL", c.signal);
        else
            bench.env.unset("RECORD_ARGS_SIGNAL");
        EXPECT_EQ(spawn({c.program, "arg"}), c.status);
    }
    // Six cases, five records: the missing program leaves none, while the killed children wrote
    // theirs before the signal.
    EXPECT_EQ(bench.runs().size(), 5u);
}

// The first "tool" exists but has no execute permission. The search settles on the file it finds,
// so the start fails, and the good tool in the next directory is not tried in its place.
TEST(SpawnChild, AFileThatCannotBeStartedEndsTheSearch) {
    ChildBench bench;
    std::string first = bench.dir / "first";
    mkdir(first.c_str(), 0755);
    writeFile(first + "/tool", "not a program\n", 0644);
    linkFixture(bench.bin, "tool");
    bench.env.set("PATH", first + ":" + bench.bin);
    EXPECT_EQ(spawn({"tool"}), -1);
    EXPECT_TRUE(bench.runs().empty());
}

TEST(SpawnChild, DosRulesLimitTheCommandTextTo125Characters) {
    ChildBench bench;
    linkFixture(bench.bin, "tool.x");
    // An absolute name with an extension is started as it stands.
    std::string tool = bench.bin + "/tool.x";
    // " " + 60 + " " + 63 = 125 characters.
    EXPECT_EQ(spawn({tool, std::string(60, 'a'), std::string(63, 'b')}, dosPathRules), 0);
    // One character more makes 126, and the child is not started at all rather than given a
    // shortened text.
    EXPECT_EQ(spawn({tool, std::string(60, 'a'), std::string(64, 'b')}, dosPathRules), -1);
    // The limit counts characters, not the bytes of their UTF-8 form.
    std::string shades;
    for (int i = 0; i < 124; ++i)
        shades += "\xE2\x96\x91";
    // The leading blank and 124 characters make 125, although the text takes 1 + 124 * 3 = 373
    // bytes.
    EXPECT_EQ(spawn({tool, shades}, dosPathRules), 0);
    auto runs = bench.runs();
    // Two records from three calls: the one over the limit left none.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].args.size(), 3u);
    EXPECT_EQ(runs[1].args[1].size(), 124u * 3);
}

// A batch file's interpreter gets "/c", the file and the arguments: under
// the DOS rules that text must fit the 125 characters as well.
TEST(SpawnChild, DosRulesLimitTheInterpretersCommandTextToo) {
    ChildBench bench;
    bench.env.set("COMSPEC", recordArgsPath());
    // The length of this path goes into the sum below and must stay under 120, or `rest`, which is
    // unsigned, would come out as zero or wrap round to a huge number.
    std::string job = bench.bin + "/j.bat";
    writeFile(job, "exit 0\n");
    // " /c " + job + " " + rest = 125 characters.
    size_t rest = 125 - 4 - job.size() - 1;
    EXPECT_EQ(spawn({job, std::string(rest, 'a')}, dosPathRules, true), 0);
    EXPECT_EQ(spawn({job, std::string(rest + 1, 'a')}, dosPathRules, true), -1);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    // The interpreter, "/c", the batch file and the one long argument.
    EXPECT_EQ(runs[0].args.size(), 4u);
}

// The first command text has 1 + 60 + 1 + 139 = 201 characters, well past the DOS limit, and
// starts all the same. For the second the refusal comes from exec: with 4 KiB pages Linux takes at
// most 131072 bytes in one argument, and this one has 204800.
TEST(SpawnChild, HostRulesLeaveTheCommandLengthToExec) {
    ChildBench bench;
    linkFixture(bench.bin, "tool");
    EXPECT_EQ(spawn({"tool", std::string(60, 'a'), std::string(139, 'b')}), 0);
    // One argument past what exec takes (E2BIG) is a start that failed.
    EXPECT_EQ(spawn({"tool", std::string(200 * 1024, 'c')}), -1);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args[2].size(), 139u);
}

// Ignored signals and the signal mask survive exec, so without a reset the child would inherit
// whatever the launcher had set. The test first makes its own process differ from the defaults to
// make that visible.
TEST(SpawnChild, ChildGetsDefaultSignalsAndAnEmptyMask) {
    ChildBench bench;
    linkFixture(bench.bin, "tool");
    struct sigaction ignore {
    }, oldPipe{}, oldTstp{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGTSTP, &ignore, &oldTstp);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigprocmask(SIG_BLOCK, &block, &oldMask);

    EXPECT_EQ(spawn({"tool"}), 0);

    // The process state is put back before the first ASSERT, which could leave the function early
    // and pass the ignored signals on to later tests.
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGTSTP, &oldTstp, nullptr);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    // SIGINT and SIGQUIT are in the list because the parent ignores them while it waits, and that
    // must not reach the child either.
    for (const char* sig : {"sigint", "sigquit", "sigtstp", "sigpipe"})
        EXPECT_EQ(runs[0].facts[sig], "default") << sig;
    EXPECT_EQ(runs[0].facts["sigmask"], "empty");
}

// Written from a signal handler, for which volatile sig_atomic_t is the type that may be used.
volatile sig_atomic_t interruptsSeen = 0;

// An interrupt typed at the keyboard is meant for the child, so the launcher must not react to it
// while it waits. Its own handlers have to be back afterwards, not the default action.
TEST(SpawnChild, InterruptsAreIgnoredWhileWaitingAndHandledAgainAfter) {
    ChildBench bench;
    linkFixture(bench.bin, "tool");
    struct sigaction handler {
    }, oldInt{}, oldQuit{};
    handler.sa_handler = [](int) { interruptsSeen = interruptsSeen + 1; };
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, &oldInt);
    sigaction(SIGQUIT, &handler, &oldQuit);
    interruptsSeen = 0;

    // Makes the fixture send this signal to its parent, which is the test process waiting for it.
    bench.env.set("RECORD_ARGS_SIGNAL_PARENT", std::to_string(SIGINT));
    EXPECT_EQ(spawn({"tool"}), 0);
    bench.env.set("RECORD_ARGS_SIGNAL_PARENT", std::to_string(SIGQUIT));
    EXPECT_EQ(spawn({"tool"}), 0);
    EXPECT_EQ(interruptsSeen, 0);

    // With a null new action sigaction changes nothing and just reports the handler in force.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, handler.sa_handler);
    sigaction(SIGQUIT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, handler.sa_handler);
    // raise returns after the handler has run, so the count can be read at once. It also shows
    // that SIGINT was not left blocked.
    raise(SIGINT);
    EXPECT_EQ(interruptsSeen, 1);

    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
}

// The interpreter gets "/c", the full path found along PATH and then the arguments, still
// separate, so "b c" stays whole. Naming the extension leads to the same file as leaving it out.
TEST(SpawnChild, BatchFilesRunThroughComspecWithSlashC) {
    ChildBench bench;
    // The interpreter here is the fixture itself, so its argv shows the call.
    bench.env.set("COMSPEC", recordArgsPath());
    writeFile(bench.bin + "/job.bat", "exit 0\n");
    EXPECT_EQ(spawn({"job", "a", "b c"}, linuxPathRules, true), 0);
    EXPECT_EQ(spawn({"job.bat"}, linuxPathRules, true), 0);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 2u);
    std::vector<std::string> first = {recordArgsPath(), "/c", bench.bin + "/job.bat", "a", "b c"};
    EXPECT_EQ(runs[0].args, first);
    std::vector<std::string> second = {recordArgsPath(), "/c", bench.bin + "/job.bat"};
    EXPECT_EQ(runs[1].args, second);

    // Without the rule the batch file is not looked for.
    EXPECT_EQ(spawn({"job"}, linuxPathRules, false), -1);
    // Without COMSPEC it cannot be run.
    bench.env.unset("COMSPEC");
    // The file is found as before, but there is no interpreter to hand it to, so this counts as a
    // failed start.
    EXPECT_EQ(spawn({"job"}, linuxPathRules, true), -1);
    EXPECT_EQ(bench.runs().size(), 2u);
}

// The call passes through three programs: the interpreter script, the shell it starts with the
// batch file, and the fixture. The first two hand over with exec, so the fixture's exit code 4 is
// what the launcher receives.
TEST(SpawnChild, ABatchFileRunsAndItsStatusComesBack) {
    ChildBench bench;
    // A small interpreter that understands "/c FILE ARGS".
    std::string comspec = bench.dir / "comspec";
    // Exits with 99 unless its first argument is "/c", so a wrong call would show in the status.
    // The shift drops "/c", which leaves the file and its arguments for the shell.
    writeFile(comspec, "#!/bin/sh\n[ \"$1\" = /c ] || exit 99\nshift\nexec /bin/sh \"$@\"\n", 0755);
    bench.env.set("COMSPEC", comspec);
    writeFile(bench.bin + "/job.bat", "exec " + recordArgsPath() + " \"$@\"\n");
    bench.env.set("RECORD_ARGS_EXIT", "4");
    EXPECT_EQ(spawn({"job", "x", "y"}, linuxPathRules, true), 4);
    auto runs = bench.runs();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> expected = {recordArgsPath(), "x", "y"};
    EXPECT_EQ(runs[0].args, expected);
}

// spawnAndWait takes no rules as arguments and reads the global batchFileRule at each call. Just
// job.bat exists, so the same argv starts with the rule on and fails with it off.
TEST(SpawnChild, HostRulesAreTheBuildsOwn) {
    ChildBench bench;
    bench.env.set("COMSPEC", recordArgsPath());
    writeFile(bench.bin + "/job.bat", "exit 0\n");
    // The flag is shared with the other tests, so it is put back at the end. The checks in between
    // are EXPECTs, which do not leave the function before that.
    bool saved = batchFileRule;
    batchFileRule = true;
    std::string name = "job";
    char* argv[] = {name.data(), nullptr};
    EXPECT_EQ(spawnAndWait(argv), 0);
    batchFileRule = false;
    EXPECT_EQ(spawnAndWait(argv), -1);
    batchFileRule = saved;
    EXPECT_EQ(bench.runs().size(), 1u);
}

} // namespace
