// The README's way to make Tolvane a user's menu at login without making it
// the login shell: a guarded line in ~/.profile that only an interactive
// login on a terminal runs. A login shell asked for a command (bash -lc, su -
// USER -c, what ssh host command does) must not start the menu; a login on
// a terminal must. A stand-in tvm on PATH notes each start.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "e2e/pty_harness.h"
#include "support/command_run.h"
#include "support/files.h"
#include "support/test_scope.h"

namespace {

constexpr const char* guardedLine = "case $- in *i*) [ -t 0 ] && exec tvm;; esac\n";

struct ProfileBench {
    TempDir home{"tolvane-profile"};
    std::string bin = home / "bin";
    std::string started = home / "tvm-started";
    ProfileBench() {
        mkdir(bin.c_str(), 0755);
        writeFile(bin + "/tvm", "#!/bin/sh\necho started >> '" + started + "'\n", 0755);
        writeFile(home / ".profile", "PATH='" + bin + "':$PATH\n" + guardedLine);
    }
    bool tvmStarted() const { return readFile(started).has_value(); }
};

TEST(LoginProfile, ALoginShellAskedForACommandDoesNotStartTheMenu) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    ProfileBench b;
    CommandResult r = runCommand({"/bin/bash", "-lc", "true"},
                                 {"HOME=" + b.home.path, "PATH=/usr/bin:/bin"}, b.home.path);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(b.tvmStarted()) << "bash -lc true started tvm";
    // sh as a login shell reads the same file.
    r = runCommand({"/bin/sh", "-l", "-c", "true"}, {"HOME=" + b.home.path, "PATH=/usr/bin:/bin"},
                   b.home.path);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(b.tvmStarted()) << "sh -lc true started tvm";
}

TEST(LoginProfile, AnInteractiveLoginOnATerminalStartsTheMenu) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    ProfileBench b;
    PtyOptions options;
    options.program = "/bin/bash";
    options.args = {"-l"};
    options.cwd = b.home.path;
    options.env["HOME"] = b.home.path;
    PtySession s;
    ASSERT_TRUE(s.start(options));
    EXPECT_EQ(s.finish(), 0) << "the stand-in took the shell's place and ended";
    EXPECT_TRUE(b.tvmStarted());
}

// su - USER -c reads USER's ~/.profile as a login shell does: here root's,
// with a scratch home bind-mounted on root's in a mount namespace of its own.
TEST(LoginProfile, SuDashWithACommandDoesNotStartTheMenu) {
    if (geteuid() != 0) GTEST_SKIP() << "su to a user with this profile needs root";
    if (access("/usr/bin/unshare", X_OK) != 0 || access("/bin/su", X_OK) != 0)
        GTEST_SKIP() << "no unshare or su";
    ProfileBench b;
    // The command shows PATH, so the profile is seen to have been read.
    std::string script = "mount --bind '" + b.home.path +
                         "' \"$(getent passwd root | cut -d: -f6)\" && "
                         "su - root -c 'echo \"su-ran PATH=$PATH\"'";
    CommandResult r = runCommand({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script},
                                 {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, "/");
    if (r.output.find("su-ran") == std::string::npos)
        GTEST_SKIP() << "su did not run here: " << r.output;
    EXPECT_NE(r.output.find("PATH=" + b.bin + ":"), std::string::npos)
        << "the profile was not read: " << r.output;
    EXPECT_FALSE(b.tvmStarted()) << "su - root -c true started tvm";
}

} // namespace
