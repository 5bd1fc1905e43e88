// Where tolvan.scr and toluser.scr are looked for, on real files in a
// temporary directory, under the host's rules and the DOS rules: each place
// in its turn, the variables that name a file outright, and the rule that
// keeps a file someone else put in the current directory from being read.
// Files of other users are made as root (skipped otherwise); /etc is a
// scratch filesystem in a mount namespace of a child's own (root only).
#include <gtest/gtest.h>

#include <cerrno>

#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/file_places.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_scope.h"

namespace {

// Each table row becomes real directories, files and environment variables through LookupBench;
// openProgramFile is then called from inside the bench's current directory, and its path, or the
// message programFileMissing builds from the result, is compared with the row. The two later tests
// make the call in a forked child, because a changed user or a new mount namespace cannot be taken
// back in the test process; the child sends its findings through a pipe as lines of text. The
// lookup depends on the process-wide environment and current directory, so both must be in place
// before the call. The number here serves as user id and as group id.
constexpr uid_t otherUser = 65534;

// The defaults describe a file of root's that everyone may read. Any other owner or group makes
// the case need root. The three signs are replaced only where a slash follows, so a path is
// written "$/bin/tolvan.scr".
struct PlacedFile {
    const char* path; // "." the current directory, "~" the home, "$" the test's directory
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0644;
};

// One row of the table. A file in the current directory is placed as "./tolvan.scr", which expands
// to a full path, but is expected in `found` as plain "tolvan.scr", because the lookup reports it
// by its relative name. Where `found` is null, `message` must be set, since the test expands it
// without checking.
struct LookupCase {
    const char* name;
    ProgramFile which;
    // Dereferenced by the test without a check, so each row has to name a set of rules.
    const PathRules* rules;
    std::vector<std::pair<const char*, const char*>> env; // values expanded like paths
    std::vector<PlacedFile> files;
    const char* found;             // expanded; null: none
    const char* message = nullptr; // when none is found
};

// Most rows also put a file in a place that should lose, so a wrong order shows as a wrong path.
// With XDG_CONFIG_DIRS "$/xdg1:relative:$/xdg2", xdg1 holds nothing, "relative" is passed over
// although ./relative/tolvane/tolvan.scr exists, and xdg2 wins before PATH is reached. The two
// group rows differ only in mode: 0664 is accepted and 0666 is not. In the DOS rows
// "bin\\tolvan.scr" is a single file name containing a backslash, as Linux gives that character no
// meaning in a path.
const LookupCase lookupCases[] = {
    {"ScriptTheCurrentDirectoryFirst",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"PATH", "$/bin"}},
     {{"./tolvan.scr"}, {"~/.config/tolvane/tolvan.scr"}, {"$/bin/tolvan.scr"}},
     "tolvan.scr"},
    {"ScriptThenConfigTolvane",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"PATH", "$/bin"}, {"XDG_CONFIG_DIRS", "$/xdg1"}},
     {{"~/.config/tolvane/tolvan.scr"}, {"$/xdg1/tolvane/tolvan.scr"}, {"$/bin/tolvan.scr"}},
     "~/.config/tolvane/tolvan.scr"},
    {"ScriptXDGCONFIGHOMEInPlaceOfConfig",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"XDG_CONFIG_HOME", "$/conf"}},
     {{"~/.config/tolvane/tolvan.scr"}, {"$/conf/tolvane/tolvan.scr"}},
     "$/conf/tolvane/tolvan.scr"},
    {"ScriptARelativeXDGCONFIGHOMEDoesNotCount",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"XDG_CONFIG_HOME", "conf"}},
     {{"./conf/tolvane/tolvan.scr"}, {"~/.config/tolvane/tolvan.scr"}},
     "~/.config/tolvane/tolvan.scr"},
    {"ScriptEachXDGCONFIGDIRSDirectoryInTurnBeforePATH",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"XDG_CONFIG_DIRS", "$/xdg1:relative:$/xdg2"}, {"PATH", "$/bin"}},
     {{"$/xdg2/tolvane/tolvan.scr"}, {"./relative/tolvane/tolvan.scr"}, {"$/bin/tolvan.scr"}},
     "$/xdg2/tolvane/tolvan.scr"},
    {"ScriptPATHLastInItsOrder",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"PATH", "$/none:$/bin:$/bin2"}},
     {{"$/bin/tolvan.scr"}, {"$/bin2/tolvan.scr"}},
     "$/bin/tolvan.scr"},
    {"ScriptTOLVANESCRIPTAlone",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"TOLVANE_SCRIPT", "$/mine.scr"}},
     {{"./tolvan.scr"}, {"$/mine.scr"}},
     "$/mine.scr"},
    {"ScriptTOLVANESCRIPTMissingFallsThroughToNothing",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"TOLVANE_SCRIPT", "$/missing.scr"}, {"PATH", "$/bin"}},
     {{"./tolvan.scr"}, {"$/bin/tolvan.scr"}},
     nullptr,
     "Unable to open $/missing.scr"},
    {"ScriptNowhere",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"PATH", "$/bin"}},
     {},
     nullptr,
     "Unable to open tolvan.scr"},
    {"ScriptAnotherUsersFileHereIsPassedBy",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"PATH", "$/bin"}},
     {{"./tolvan.scr", otherUser, otherUser}, {"$/bin/tolvan.scr", otherUser, otherUser}},
     "$/bin/tolvan.scr"},
    {"ScriptAndNamedWhenNothingElseIsFound",
     ProgramFile::screenScript,
     &linuxPathRules,
     {},
     {{"./tolvan.scr", otherUser, otherUser}},
     nullptr,
     "Unable to open tolvan.scr (skipped ./tolvan.scr: owned by another user)"},
    {"ScriptAnEmptyPATHElementIsTheCurrentDirectoryByTheSameRule",
     ProgramFile::screenScript,
     &linuxPathRules,
     {{"PATH", "$/none::$/bin"}},
     {{"./tolvan.scr", otherUser, otherUser}, {"$/bin/tolvan.scr"}},
     "$/bin/tolvan.scr"},
    {"ScriptOneOfTheUsersGroupsClosedToOthersUsed",
     ProgramFile::screenScript,
     &linuxPathRules,
     {},
     {{"./tolvan.scr", otherUser, 0, 0664}},
     "tolvan.scr"},
    {"ScriptOneOfTheUsersGroupsOpenToOthersPassedBy",
     ProgramFile::screenScript,
     &linuxPathRules,
     {},
     {{"./tolvan.scr", otherUser, 0, 0666}},
     nullptr,
     "Unable to open tolvan.scr (skipped ./tolvan.scr: owned by another user)"},
    {"ScriptRootsFileHereIsUsed",
     ProgramFile::screenScript,
     &linuxPathRules,
     {},
     {{"./tolvan.scr", 0, otherUser, 0666}},
     "tolvan.scr"},
    {"UserFileTheUsersOwnFirstBeforeTheCurrentDirectory",
     ProgramFile::userPrograms,
     &linuxPathRules,
     {{"PATH", "$/bin"}},
     {{"./toluser.scr"}, {"~/.config/tolvane/toluser.scr"}},
     "~/.config/tolvane/toluser.scr"},
    {"UserFileThenTheCurrentDirectoryThenTheSharedPlaces",
     ProgramFile::userPrograms,
     &linuxPathRules,
     {{"PATH", "$/bin"}, {"XDG_CONFIG_DIRS", "$/xdg1"}},
     {{"./toluser.scr"}, {"$/xdg1/tolvane/toluser.scr"}, {"$/bin/toluser.scr"}},
     "toluser.scr"},
    {"UserFileAnotherUsersHereIsPassedByForTheSharedOne",
     ProgramFile::userPrograms,
     &linuxPathRules,
     {{"PATH", "$/bin"}, {"XDG_CONFIG_DIRS", "$/xdg1"}},
     {{"./toluser.scr", otherUser, otherUser}, {"$/xdg1/tolvane/toluser.scr"}},
     "$/xdg1/tolvane/toluser.scr"},
    {"UserFileTOLVANEUSERFILEAlone",
     ProgramFile::userPrograms,
     &linuxPathRules,
     {{"TOLVANE_USERFILE", "$/mine.scr"}},
     {{"~/.config/tolvane/toluser.scr"}, {"$/mine.scr"}},
     "$/mine.scr"},
    {"DOSRulesHereThenPATHNoVariableNoOwnerRule",
     ProgramFile::screenScript,
     &dosPathRules,
     {{"TOLVANE_SCRIPT", "$/mine.scr"}, {"PATH", "none;bin"}},
     {{"$/mine.scr"}, {"./tolvan.scr", otherUser, otherUser}, {"./bin\\tolvan.scr"}},
     "tolvan.scr"},
    {"DOSRulesPATHWithTheDOSSeparator",
     ProgramFile::userPrograms,
     &dosPathRules,
     {{"PATH", "none;bin"}},
     {{"~/.config/tolvane/toluser.scr"}, {"./bin\\toluser.scr"}},
     "bin\\toluser.scr"},
};

// GoogleTest finds this overload by argument type and prints the case's name in its output where
// it would otherwise dump the bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

// The scene for one lookup. `dir` has to stay the first member, because `cwd` and `home` are built
// from it and members are initialised in the order they are declared. The constructor only works
// out the two paths; setUp creates them, so it must run before anything changes into `cwd`.
struct LookupBench {
    TempDir dir{"tolvane-places"};
    std::string cwd = dir / "cwd", home = dir / "home";
    ScopedEnv env;

    // "~/", "$/" and "./" at the start of a path (or after ":" or a blank)
    // stand for the home, the test's directory and the current one.
    std::string expand(const std::string& text) const {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // A colon counts as a start so that each element of a list is expanded: in
            // "$/none::$/bin" both "$" signs are replaced and the empty element between them
            // survives.
            bool start = i == 0 || text[i - 1] == ':' || text[i - 1] == ' ';
            bool dirFollows = i + 1 < text.size() && text[i + 1] == '/';
            // Only the sign is replaced; the slash after it is copied on the next turn, so
            // "~/.config" becomes the home followed by "/.config". "./" is replaced at the very
            // start of the text alone, because the expected message "(skipped ./tolvan.scr: ..."
            // has it after a blank and must keep it as written.
            if (start && dirFollows && text[i] == '~')
                out += home;
            else if (start && dirFollows && text[i] == '$')
                out += dir.path;
            else if (i == 0 && dirFollows && text[i] == '.')
                out += cwd;
            else
                out += text[i];
        }
        return out;
    }

    // Creates one file with its parent folders, then its owner and its mode. It returns void
    // because the ASSERT macros need that, and a failed one leaves this function only, not the
    // test that called it.
    void place(const PlacedFile& f) {
        std::string path = expand(f.path);
        // Makes each folder between the test's directory and the file, outermost first. With the
        // directory "/tmp/t" and the path "/tmp/t/xdg1/tolvane/tolvan.scr" the search starts at
        // index 7, past the slash after "t", and makes "/tmp/t/xdg1" and then
        // "/tmp/t/xdg1/tolvane". The result of mkdir is ignored because an earlier file may
        // already have made the folder.
        for (size_t slash = path.find('/', dir.path.size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0755);
        // The text is never empty, which the test relies on when it expects to read more than zero
        // bytes.
        writeFile(path, std::string("# ") + f.path + "\n", f.mode);
        ASSERT_EQ(chown(path.c_str(), f.uid, f.gid), 0) << path;
        // chmod is not subject to the umask, so 0664 and 0666, on which the group cases turn, come
        // out exactly as written.
        ASSERT_EQ(chmod(path.c_str(), f.mode), 0) << path;
    }

    // Prepares directories, environment and files, but does not change the current directory; the
    // caller does that afterwards.
    void setUp(const LookupCase& c) {
        mkdir(cwd.c_str(), 0755);
        mkdir(home.c_str(), 0755);
        env.set("HOME", home);
        // Values inherited from whoever runs the tests would add places of their own to the
        // search, so they are cleared before the case sets its own.
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "TOLVANE_SCRIPT", "TOLVANE_USERFILE", "PATH"})
            env.unset(name);
        // Left unset, this variable would bring in the system's default /etc/xdg. It points to a
        // directory that is never made, and it is set before the case's variables so that a case
        // can still replace it.
        env.set("XDG_CONFIG_DIRS", dir / "no-xdg");
        for (const auto& [name, value] : c.env)
            env.set(name, expand(value));
        for (const PlacedFile& f : c.files)
            place(f);
    }
};

// Carries the parameter and no state: the bench is built in the test body, after the check for
// root, so a skipped case creates nothing.
class FileLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FileLookup, FindsThePlacesInTheirOrder) {
    const LookupCase& c = GetParam();
    bool needsRoot = false;
    // A foreign group alone is enough, as in the case of root's own file with another group.
    for (const PlacedFile& f : c.files)
        needsRoot = needsRoot || f.uid != 0 || f.gid != 0;
    if (needsRoot && geteuid() != 0) GTEST_SKIP() << "files of another user are made as root";
    LookupBench bench;
    bench.setUp(c);
    // Has to follow setUp, which creates this directory, and come before the lookup, which takes
    // relative names from here.
    ScopedCwd here(bench.cwd);
    FoundFile found = openProgramFile(c.which, *c.rules);
    if (!c.found) {
        EXPECT_LT(found.fd, 0) << found.path;
        // The expected message goes through expand too, so "Unable to open $/missing.scr" is
        // compared with the real temporary path in it.
        EXPECT_EQ(programFileMissing(c.which, found), bench.expand(c.message));
        return;
    }
    ASSERT_GE(found.fd, 0) << programFileMissing(c.which, found);
    std::string expected = bench.expand(c.found);
    EXPECT_EQ(found.path, expected);
    // The descriptor is that file's.
    char buf[256] = {};
    // The files are far shorter than the buffer, so one read returns the whole file and its count
    // can be compared with the recorded size. For "./tolvan.scr" the content is "# ./tolvan.scr"
    // and a newline, 15 bytes. A descriptor not left at the start of the file would give fewer.
    ssize_t n = read(found.fd, buf, sizeof buf - 1);
    // An opened descriptor belongs to the caller of openProgramFile, so the test closes it.
    close(found.fd);
    EXPECT_GT(n, 0);
    EXPECT_EQ(found.size, n);
}

INSTANTIATE_TEST_SUITE_P(Places, FileLookup, ::testing::ValuesIn(lookupCases), CaseName());

// A place that holds something that cannot be read as the file (a
// directory, a fifo, a file this user may not read) is passed by, and named
// with the reason when nothing is found; a place that is not there, or
// that a directory this user may not search hides, is not.
TEST(FileLookup, AFileThatIsThereButCannotBeReadIsNamedWhenNoneIsFound) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> env;
        const char* make;       // "dir", "fifo", "closed" (mode 0), "hidden" (in a closed dir)
        const char* at;         // expanded
        const char* unreadable; // expanded; null: none named
        // The errno value expected beside the unreadable path, 0 when none is named. A fifo opens
        // no system error of its own here: the lookup reports it as EINVAL.
        int code;
        bool asOtherUser = false; // the lookup runs as another user (root reads any file)
    };
    const Case cases[] = {
        {"the named file a directory",
         {{"TOLVANE_USERFILE", "$/named"}},
         "dir",
         "$/named",
         "$/named",
         EISDIR},
        {"the named file a fifo",
         {{"TOLVANE_USERFILE", "$/named"}},
         "fifo",
         "$/named",
         "$/named",
         EINVAL},
        {"the named file not there", {{"TOLVANE_USERFILE", "$/named"}}, nullptr, "", nullptr, 0},
        {"the user's own file a directory",
         {},
         "dir",
         "~/.config/tolvane/toluser.scr",
         "~/.config/tolvane/toluser.scr",
         EISDIR},
        {"a file along PATH found after it: nothing named",
         {{"PATH", "$/bin"}},
         "dir+found",
         "~/.config/tolvane/toluser.scr",
         nullptr,
         0},
        {"a file this user may not read",
         {{"TOLVANE_USERFILE", "$/open/named"}},
         "closed",
         "$/open/named",
         "$/open/named",
         EACCES,
         true},
        {"behind a directory this user may not search",
         {{"TOLVANE_USERFILE", "$/shut/named"}},
         "hidden",
         "$/shut/named",
         nullptr,
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GTEST_SKIP leaves the whole test, not just this turn of the loop, so the cases that need
        // another user stand last in the table, after those that can run without root.
        if (c.asOtherUser && geteuid() != 0) GTEST_SKIP() << "another user's view is had as root";
        LookupBench bench;
        // setUp reads only the variables and the files of a case, so the name and the result stay
        // blank. The files are left out because the odd ones are made below.
        bench.setUp({"", ProgramFile::userPrograms, &linuxPathRules, c.env, {}, nullptr});
        std::string at = bench.expand(c.at);
        std::string make = c.make ? c.make : "";
        if (!make.empty()) {
            // Its folders, open to everyone so that another user may look.
            chmod(bench.dir.path.c_str(), 0755);
            for (size_t slash = at.find('/', bench.dir.path.size() + 1); slash != std::string::npos;
                 slash = at.find('/', slash + 1))
                mkdir(at.substr(0, slash).c_str(), 0755);
            if (make == "dir" || make == "dir+found") {
                ASSERT_EQ(mkdir(at.c_str(), 0755), 0) << at;
            } else if (make == "fifo") {
                ASSERT_EQ(mkfifo(at.c_str(), 0644), 0) << at;
            } else {
                // Mode 0 keeps out an ordinary user but not root, which is why the lookup for this
                // file runs under another user id.
                writeFile(at, "A,A,u,a\n", 0);
                const std::string parent = at.substr(0, at.find_last_of('/'));
                if (make == "hidden") {
                    // The folder stays root's own, so the other user cannot even learn whether the
                    // file exists. That is why this case expects no name and code 0, unlike the
                    // closed file in an open folder.
                    ASSERT_EQ(chmod(parent.c_str(), 0700), 0);
                }
            }
            // The directory in the earlier place is met first and passed by; once this file is
            // found, the result must carry no unreadable path and no code.
            if (make == "dir+found") bench.place({"$/bin/toluser.scr"});
        }
        // Changed before the fork, so the child inherits it.
        ScopedCwd here(bench.cwd);
        // The lookup in a child, which may take another user's view.
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit on every path. Returning would run the rest of the loop
        // and the destructors of `bench` and `here` a second time, in a copy of the test process.
        if (pid == 0) {
            close(pipeFds[0]);
            // When root calls setuid the change is permanent for that process. Status 3 tells a
            // failure here from a failed write, which ends with 2.
            if (c.asOtherUser && setuid(otherUser) != 0) _exit(3);
            FoundFile found = openProgramFile(ProgramFile::userPrograms, linuxPathRules);
            // Three lines: 1 or 0 for found, the unreadable path, and its code. The comparison is
            // a bool, which to_string prints as a number. For the named directory this gives 0,
            // the full path of "$/named" and the value of EISDIR.
            std::string out = std::to_string(found.fd >= 0) + "\n" + found.unreadable + "\n" +
                              std::to_string(found.unreadableCode) + "\n";
            if (write(pipeFds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size()))
                _exit(2);
            _exit(0);
        }
        // End of file comes only when every write end is closed, so the parent gives up its own
        // before reading.
        close(pipeFds[1]);
        std::string out = readToEnd(pipeFds[0]);
        close(pipeFds[0]);
        int status = 0;
        // Waited for after the pipe has been drained, so a child still writing can never be left
        // blocked while the parent waits for it.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const bool foundOne = make == "dir+found";
        std::string expected = std::to_string(foundOne) + "\n" +
                               (c.unreadable ? bench.expand(c.unreadable) : "") + "\n" +
                               std::to_string(c.code) + "\n";
        EXPECT_EQ(out, expected);
    }
}

// The system's places, /etc/xdg/tolvane by default and /etc/tolvane, on a
// scratch /etc in a mount namespace of a child's own.
TEST(FileLookup, SystemPlacesComeAfterTheUsersAndBeforePath) {
    if (geteuid() != 0) GTEST_SKIP() << "a scratch /etc needs root (a mount namespace)";
    TempDir dir{"tolvane-etc"};
    std::string home = dir / "home", bin = dir / "bin";
    mkdir(home.c_str(), 0755);
    mkdir(bin.c_str(), 0755);
    writeFile(bin + "/tolvan.scr", "# bin\n");
    // Empties the stdio buffers so that the child does not start with a copy of output still
    // waiting to be written.
    std::fflush(nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Writes straight to the pipe, one line for each report. The odd cast discards the result
        // of write without a compiler warning.
        auto report = [&](const std::string& line) {
            std::string l = line + "\n";
            (void)!write(fds[1], l.data(), l.size());
        };
        // The order matters: the child first gets its own mount table, then marks every mount
        // private so that nothing spreads back to the host, and only then covers /etc. If any step
        // fails the later ones are not tried.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/etc", "tmpfs", 0, "mode=0755") != 0) {
            // Ends with status 0 because this is no failure: the parent recognises the line and
            // skips the test.
            report("no namespace");
            _exit(0);
        }
        // The folders exist from the start but are empty, so a folder without the file in it must
        // not stop the search.
        mkdir("/etc/tolvane", 0755);
        mkdir("/etc/xdg", 0755);
        mkdir("/etc/xdg/tolvane", 0755);
        // Set directly, with nothing to restore, because the change dies with the child.
        setenv("HOME", home.c_str(), 1);
        setenv("PATH", bin.c_str(), 1);
        unsetenv("XDG_CONFIG_DIRS");
        unsetenv("XDG_CONFIG_HOME");
        // This directory holds only subfolders, so the current directory never supplies a script.
        if (chdir(dir.path.c_str()) != 0) _exit(1);
        // Passes no rules, so this test covers the function's default ones. It reports the path
        // found and closes the descriptor, as each call opens a new one.
        auto lookUp = [&] {
            FoundFile f = openProgramFile(ProgramFile::screenScript);
            if (f.fd >= 0) close(f.fd);
            report(f.fd >= 0 ? f.path : "none");
        };
        lookUp(); // PATH only
        // From here each new file goes into a place that ranks above the last one found, while the
        // earlier files stay, so every report shows one place beating another.
        writeFile("/etc/tolvane/tolvan.scr", "# etc\n");
        lookUp();
        writeFile("/etc/xdg/tolvane/tolvan.scr", "# xdg\n");
        lookUp();
        // The named directory does not exist and /etc/xdg is no longer consulted, although its
        // file is still there, so the answer falls back to /etc/tolvane.
        setenv("XDG_CONFIG_DIRS", (dir / "elsewhere").c_str(), 1);
        lookUp(); // the default /etc/xdg only while the variable is unset
        mkdir((home + "/.config").c_str(), 0755);
        mkdir((home + "/.config/tolvane").c_str(), 0755);
        writeFile(home + "/.config/tolvane/tolvan.scr", "# home\n");
        // The fifth and last report: the user's own file wins over everything placed before it.
        lookUp();
        _exit(0);
    }
    close(fds[1]);
    std::string out = readToEnd(fds[0]);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out == "no namespace\n") GTEST_SKIP() << "no mount namespace here";
    // Five lines in the order of the calls: PATH, /etc/tolvane, /etc/xdg, /etc/tolvane again, and
    // the home. A child that stopped early would leave the text short and fail here.
    EXPECT_EQ(out, bin +
                       "/tolvan.scr\n/etc/tolvane/tolvan.scr\n/etc/xdg/tolvane/tolvan.scr\n"
                       "/etc/tolvane/tolvan.scr\n" +
                       home + "/.config/tolvane/tolvan.scr\n");
}

} // namespace
