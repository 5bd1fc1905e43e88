// The Debian package made from this build: its files, what it depends on,
// and the programs run from its contents unpacked into a temporary root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/pty_harness.h"
#include "support/command_run.h"
#include "support/test_scope.h"

namespace {

// A full path, since runCommand uses execve, which does not search PATH.
constexpr const char* dpkgDeb = "/usr/bin/dpkg-deb";

// The child gets this environment and nothing else. PATH is passed on for the programs that cpack
// and dpkg-deb start themselves; the fallback avoids building a string from a null pointer.
std::vector<std::string> hostEnv() {
    const char* path = std::getenv("PATH");
    return {std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
}

// Makes the package from the build directory into `out` and returns its
// path, or an empty path after a failure that says why.
std::string makePackage(const TempDir& out) {
    // Runs in the build directory, where cpack finds its configuration, while -B sends the package
    // to `out`. TOLVANE_BUILD_DIR must be set here; the test skips beforehand when it is not.
    CommandResult r = runCommand({TOLVANE_CPACK, "-G", "DEB", "-B", out.path}, hostEnv(),
                                 std::getenv("TOLVANE_BUILD_DIR"));
    std::string deb;
    if (DIR* d = opendir(out.path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // The size check keeps the subtraction from wrapping round for names shorter than four
            // characters.
            if (name.size() > 4 && name.substr(name.size() - 4) == ".deb") deb = out / name;
        }
        closedir(d);
    }
    // Judged by whether a package is there, not by cpack's exit status.
    if (deb.empty()) ADD_FAILURE() << "cpack made no package:\n" << r.output;
    return deb;
}

void expectFiles(const std::string& deb) {
    CommandResult r = runCommand({dpkgDeb, "-c", deb}, hostEnv());
    ASSERT_EQ(r.status, 0) << r.output;
    // path -> whether it must be executable
    const std::pair<const char*, bool> expected[] = {
        {"./usr/bin/tvm", true},
        {"./usr/bin/tolvan", true},
        {"./usr/bin/tolvan-check", true},
        {"./usr/share/man/man1/tvm.1.gz", false},
        {"./usr/share/man/man1/tolvan.1.gz", false},
        {"./usr/share/man/man1/tolvan-check.1.gz", false},
        {"./usr/share/man/man5/tolvan.scr.5.gz", false},
        {"./etc/tolvane/tolvan.scr", false},
        {"./usr/share/doc/tolvane/copyright", false},
        {"./usr/share/doc/tolvane/examples/toluser.scr", false},
        {"./usr/share/tolvane/tolvan.scr", false},
        {"./usr/share/tolvane/toluser.scr", false},
        {"./usr/share/tolvane/config.znt", false},
        {"./usr/share/tolvane/tools/quillet", true},
        {"./usr/share/tolvane/tools/lib/standin.sh", false},
    };
    std::istringstream listing(r.output);
    std::vector<std::pair<std::string, std::string>> files; // path, mode
    for (std::string line; std::getline(listing, line);) {
        std::istringstream words(line);
        std::string mode, owner, size, date, time, path;
        words >> mode >> owner >> size >> date >> time >> path;
        files.emplace_back(path, mode);
    }
    for (const auto& [path, executable] : expected) {
        auto it = std::find_if(files.begin(), files.end(),
                               [&](const auto& f) { return f.first == path; });
        ASSERT_NE(it, files.end()) << path << " not in\n" << r.output;
        EXPECT_EQ(it->second[3] == 'x', executable) << path << " " << it->second;
    }
    // Every manual page of doc/ is there, compressed, and no page is not.
    size_t pages = 0;
    for (const auto& f : files) {
        if (f.first.rfind("./usr/share/man/", 0) != 0 || f.first.back() == '/') continue;
        ++pages;
        EXPECT_EQ(f.first.substr(f.first.size() - 3), ".gz") << f.first;
    }
    size_t inDoc = 1; // tolvan.1.gz, made from tvm.1
    if (DIR* d = opendir(TOLVANE_SOURCE_DIR "/doc")) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 2 &&
                (name.substr(name.size() - 2) == ".1" || name.substr(name.size() - 2) == ".5"))
                ++inDoc;
        }
        closedir(d);
    }
    EXPECT_EQ(pages, inDoc) << r.output;
    // The system-wide script is a configuration file of the package.
    r = runCommand({dpkgDeb, "-I", deb, "conffiles"}, hostEnv());
    EXPECT_EQ(r.output, "/etc/tolvane/tolvan.scr\n");
}

void expectDependencies(const std::string& deb) {
    CommandResult r = runCommand({dpkgDeb, "-f", deb, "Package", "Version", "Depends"}, hostEnv());
    ASSERT_EQ(r.status, 0) << r.output;
    // The newline makes the whole value match: a package called "tolvane-extra" would not pass.
    EXPECT_NE(r.output.find("Package: tolvane\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Version: 1.04\n"), std::string::npos) << r.output;
    // A static build must have no Depends field at all; a dynamic one must at least name libc6.
    if (TOLVANE_PROGRAMS_STATIC)
        EXPECT_EQ(r.output.find("Depends:"), std::string::npos) << "static programs need nothing";
    else
        EXPECT_NE(r.output.find("libc6"), std::string::npos) << r.output;
}

void expectInstalledProgramsWork(const std::string& deb) {
    TempDir root("tolvane-root");
    // -x only unpacks the files, so nothing is installed on the machine and no root rights are
    // needed.
    CommandResult r = runCommand({dpkgDeb, "-x", deb, root.path}, hostEnv());
    ASSERT_EQ(r.status, 0) << r.output;
    std::string bin = root / "usr/bin";

    // An empty environment shows that --help needs no variable, not even TERM. The same goes for
    // the two --version calls.
    r = runCommand({bin + "/tvm", "--help"}, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("usage:  tvm [username/password[@host]]\n", 0), 0u) << r.output;
    r = runCommand({bin + "/tolvan", "--version"}, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "tolvan 1.04\n");
    r = runCommand({bin + "/tolvan-check", "--version"}, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "tolvan-check 1.04\n");

    // The installed demo's script reads without an error; with no terminal
    // tvm then stops with its one-line reason.
    r = runCommand({bin + "/tvm"}, {"TERM=xterm"}, root / "usr/share/tolvane");
    EXPECT_EQ(r.status, 1) << r.output;
    // Standard error is part of the output, so an error printed while reading the script would
    // come first and break this match at position 0.
    EXPECT_EQ(r.output.rfind("no terminal: ", 0), 0u) << r.output;
}

// The unpacked tvm started in a pseudo-terminal from an empty home, with
// the package's etc/tolvane bind-mounted on /etc/tolvane in a mount
// namespace of its own (so that the machine's own /etc/tolvane, if any, is
// not what it reads): it starts on that script, and a tool that is not
// installed gives popSpawnErr.
void expectStartsOnItsSystemScript(const std::string& root) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the mount namespace for /etc/tolvane needs root";
    }
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
    TempDir home("tolvane-home");
    // Where /etc/tolvane is missing, /etc itself is a scratch filesystem
    // first (inside the namespace only), to have a place to mount on.
    std::string mountIt =
        "set -e; if [ ! -d /etc/tolvane ]; then mount -t tmpfs tmpfs /etc; mkdir /etc/tolvane; "
        "fi; mount --bind '" +
        root + "/etc/tolvane' /etc/tolvane; exec '" + root + "/usr/bin/tvm' scott/tiger";
    PtyOptions options;
    options.program = "/usr/bin/unshare";
    options.args = {"-m", "/bin/sh", "-c", mountIt};
    options.cwd = home.path;
    options.env["HOME"] = home.path;
    options.env["PATH"] = "/usr/bin:/bin";
    PtySession s;
    ASSERT_TRUE(s.start(options));
    ASSERT_TRUE(s.waitForText("You are logged in.")) << describeScreen(s);
    s.send("\x1b"
           "o");
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("You are logged in."); }));
    s.send("\x1b"
           "t");
    ASSERT_TRUE(s.waitForText("Quillet query tool")) << describeScreen(s);
    s.send("q");
    ASSERT_TRUE(s.waitForText("The program could not be started.")) << describeScreen(s);
    s.send("\x1b"
           "o");
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("could not be started"); }));
    s.send("\x1b"
           "x");
    ASSERT_TRUE(s.waitForText("Quit Tolvane?")) << describeScreen(s);
    s.send("\x1b"
           "y");
    EXPECT_EQ(s.finish(), 0);
}

// Made once (packing takes a few seconds) and looked at four ways.
TEST(DebianPackage, HoldsTheProgramsTheManualAndTheDemoAndTheyRunFromIt) {
    if (!std::getenv("TOLVANE_BUILD_DIR") || access(dpkgDeb, X_OK) != 0)
        GTEST_SKIP() << "no build directory or no dpkg-deb";
    TempDir out("tolvane-package");
    std::string deb = makePackage(out);
    ASSERT_FALSE(deb.empty());
    {
        SCOPED_TRACE("the files");
        expectFiles(deb);
    }
    {
        SCOPED_TRACE("the dependencies");
        expectDependencies(deb);
    }
    {
        SCOPED_TRACE("the programs unpacked");
        expectInstalledProgramsWork(deb);
    }
    {
        SCOPED_TRACE("tvm on the package's /etc/tolvane");
        TempDir root("tolvane-root");
        CommandResult r = runCommand({dpkgDeb, "-x", deb, root.path}, hostEnv());
        ASSERT_EQ(r.status, 0) << r.output;
        expectStartsOnItsSystemScript(root.path);
    }
}

} // namespace
