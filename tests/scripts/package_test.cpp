// The Debian package made from this build: its files, what it depends on,
// and the programs run from its contents unpacked into a temporary root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <string>
#include <vector>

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

// A failed ASSERT leaves only this function, so the caller still goes on to its other checks.
void expectFiles(const std::string& deb) {
    CommandResult r = runCommand({dpkgDeb, "-c", deb}, hostEnv());
    ASSERT_EQ(r.status, 0) << r.output;
    // path -> whether it must be executable
    const std::pair<const char*, bool> expected[] = {
        {"./usr/bin/tvm", true},
        {"./usr/bin/tolvan", true},
        {"./usr/bin/tolvan-check", true},
        {"./usr/share/man/man1/tvm.1", false},
        {"./usr/share/man/man1/tolvan.1", false},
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
        // A listing line has the path as its sixth field; reading by words drops whatever follows
        // it, such as the target of a link.
        words >> mode >> owner >> size >> date >> time >> path;
        files.emplace_back(path, mode);
    }
    for (const auto& [path, executable] : expected) {
        auto it = std::find_if(files.begin(), files.end(),
                               [&](const auto& f) { return f.first == path; });
        // Fatal, because `it` is dereferenced next.
        ASSERT_NE(it, files.end()) << path << " not in\n" << r.output;
        // In a mode such as "-rwxr-xr-x" index 0 is the file type and 1 to 3 are the owner's
        // rights, so index 3 is the owner's 'x'; "-rw-r--r--" has '-' there.
        EXPECT_EQ(it->second[3] == 'x', executable) << path << " " << it->second;
    }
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

// Made once (packing takes a few seconds) and looked at three ways.
TEST(DebianPackage, HoldsTheProgramsTheManualAndTheDemoAndTheyRunFromIt) {
    // Must come before makePackage, which passes the variable on as a directory without checking
    // it for null.
    if (!std::getenv("TOLVANE_BUILD_DIR") || access(dpkgDeb, X_OK) != 0)
        GTEST_SKIP() << "no build directory or no dpkg-deb";
    // Declared out here because the package lies in it and all three checks read it.
    TempDir out("tolvane-package");
    std::string deb = makePackage(out);
    ASSERT_FALSE(deb.empty());
    {
        // Names the check in any failure reported from the helper, until the block ends.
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
}

} // namespace
