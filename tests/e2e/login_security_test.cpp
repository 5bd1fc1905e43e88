// The login and the shell on a shared machine: the password out of the
// launcher's own command line while the tools still get it whole, and the
// launcher made a user's login shell.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "e2e/e2e_support.h"

namespace {

std::string procCmdline(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string runQuillet(E2eRun& run, size_t runsBefore) {
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    if (!s.waitForText("Run Report")) return "no Tools menu";
    s.send(keys::alt('q'));
    if (!s.waitUntil([&] { return run.runs().size() == runsBefore + 1; })) return "no run";
    return run.runs().back().args.at(1);
}

TEST(LoginSecurity, TheCommandLineShowsNoPasswordAndTheToolGetsTheWholeLogin) {
    struct Case {
        const char* login;
        const char* shown; // the argument as /proc shows it, NULs to its old end
    } cases[] = {
        {"scott/tiger@hq", "scott/@hq"},
        {"scott/tiger", "scott/"},
        {"u/p\xc3\xa4ss/w\xc3\xb6rd@h@x", "u/@h@x"},
        {"/tiger", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        E2eRun run;
        run.recordingTool("quillet");
        ASSERT_TRUE(run.start({c.login}));
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
        std::string cmdline = procCmdline(run.session.pid());
        std::string expected = buildDir() + "/tvm";
        expected += '\0';
        expected += c.shown;
        expected.resize(buildDir().size() + 5 + std::string(c.login).size() + 1, '\0');
        EXPECT_EQ(cmdline, expected);
        EXPECT_EQ(runQuillet(run, 0), c.login);
        // Still blank after a tool has run.
        EXPECT_EQ(procCmdline(run.session.pid()), expected);
        run.session.send(keys::alt('x'));
        ASSERT_TRUE(run.session.waitForText("Quit now?"));
        run.session.send(keys::alt('y'));
        EXPECT_EQ(run.session.finish(), 0);
    }
}

// SHELL names the launcher (an administrator made it the login shell): the
// shell entry starts /bin/sh, and every child gets SHELL=/bin/sh.
TEST(LoginShell, TheShellEntryAndTheChildrenGetBinShInsteadOfTheLauncher) {
    E2eRun run;
    run.recordingTool("quillet");
    run.options.env["SHELL"] = buildDir() + "/tvm";
    run.options.env["COMSPEC"] = std::nullopt;
    run.options.env["RECORD_ARGS_ENV"] = "SHELL";
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    EXPECT_EQ(runQuillet(run, 0), "scott/tiger");
    EXPECT_EQ(run.runs().back().env["SHELL"], std::optional<std::string>("/bin/sh"));

    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('d'));
    ASSERT_TRUE(s.waitForText("Type exit to return")) << describeScreen(s);
    std::string out = run.dir / "shell-facts";
    s.send("echo \"$0 $SHELL\" > " + out + "; exit\r");
    ASSERT_TRUE(s.waitUntil([&] {
        std::optional<std::string> facts = readFile(out);
        return facts && facts->find('\n') != std::string::npos;
    })) << describeScreen(s);
    EXPECT_EQ(readFile(out).value_or(""), "/bin/sh /bin/sh\n");
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter")) << describeScreen(s);
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?"));
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
}

} // namespace
