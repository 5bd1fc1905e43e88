// The first login from the command line, and the usage line for a wrong one.
#include <string>
#include <vector>

#include "launcher/login_child_process.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/screen_text.h"

namespace {

struct ArgCase {
    const char* name;
    const char* arg;
    const char* user;
    const char* password;
    const char* host;
};

class LoginArgument : public ::testing::TestWithParam<ArgCase> {};

TEST_P(LoginArgument, SplitsIntoUserPasswordAndHost) {
    const ArgCase& c = GetParam();
    setUpTerminal();
    setLogin("old-user", "old-pass", "old-host"); // every part is overwritten
    std::string arg = c.arg;
    char name[] = "tvm";
    char* argv[] = {name, arg.data(), nullptr};
    loginAtStart(2, argv);
    EXPECT_STREQ(loginState.user, c.user);
    EXPECT_STREQ(loginState.password, c.password);
    EXPECT_STREQ(loginState.host, c.host);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LoginArgument,
    ::testing::Values(
        ArgCase{"UserPasswordHost", "scott/tiger@prod", "scott", "tiger", "prod"},
        ArgCase{"UserPassword", "scott/tiger", "scott", "tiger", ""},
        ArgCase{"UserOnly", "scott/", "scott", "", ""},
        ArgCase{"PasswordHost", "/tiger@h", "", "tiger", "h"},
        ArgCase{"SlashOnly", "/", "", "", ""}, ArgCase{"EmptyHost", "scott/@", "scott", "", ""},
        // "@" before "/": the split at "/" comes first
        ArgCase{"AtBeforeSlash", "a@b/c", "a@b", "c", ""},
        // only the first "/" and the first "@" after it count
        ArgCase{"FirstSlashFirstAt", "u/p/q@h@x", "u", "p/q", "h@x"},
        ArgCase{"LongUserCut", "abcdefghijklmnopqrst/pw", "abcdefghijklmno", "pw", ""},
        ArgCase{"LongPasswordCut", "u/0123456789abcdefghij@h", "u", "0123456789abcde", "h"},
        ArgCase{"LongHostCut", "u/p@0123456789012345678901234567890123456789ABCDEFGH", "u", "p",
                "0123456789012345678901234567890123456789A"},
        // UTF-8 is decoded to code page 437: ü 0x81, ä 0x84, ö 0x94, ô 0x93
        ArgCase{"Utf8Decoded", "j\xc3\xbcrgen/p\xc3\xa4ssw\xc3\xb6rd@h\xc3\xb4st", "j\x81rgen",
                "p\x84ssw\x94rd", "h\x93st"},
        // the cuts count characters and never split one
        ArgCase{"Utf8UserCut",
                "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9/pw",
                "\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82", "pw", ""},
        ArgCase{"Utf8PasswordCut",
                "u/\xc3\xa5\xc3\xa5\xc3\xa5\xc3\xa5\xc3\xa5\xc3\xa5\xc3\xa5"
                "\xc3\xa5\xc3\xa5\xc3\xa5\xc3\xa5\xc3\xa5\xc3\xa5\xc3\xa5\xc3\xa5\xc3\xa5@h",
                "u", "\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86", "h"},
        // not UTF-8: taken byte for byte
        ArgCase{"NotUtf8", "j\xfcrgen/pw", "j\xfcrgen", "pw", ""}),
    CaseName());

// Something drawn before the login, standing for the main screen.
void drawMainScreenStandIn() {
    termGoto(30, 10);
    termPutString("MAIN SCREEN");
    termGoto(1, 1);
}

TEST(LoginUsage, WrongCommandLinesPrintUsageOverTheScreenAndEndWithStatus1) {
    const std::vector<std::vector<std::string>> lines = {
        {"tvm", "scott"},                // no "/"
        {"tvm", "scott@prod"},           // no "/" either
        {"tvm", "scott/tiger", "extra"}, // two arguments
        {"tvm", "a/b", "c/d", "e/f"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line[1]);
        setUpTerminal();
        drawMainScreenStandIn();
        std::vector<std::string> args = line;
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ChildOutcome out =
            runInChild([&] { loginAtStart(static_cast<int>(args.size()), argv.data()); });
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.presentedRow(1).substr(0, 39), "usage:  tvm [username/password[@host]] ");
        EXPECT_NE(out.presentedRow(10).find("MAIN SCREEN"), std::string::npos)
            << "the screen must not be cleared";
        EXPECT_EQ(out.shape, 0x0607) << "cursor shape of start-up put back";
        EXPECT_EQ(out.shutdowns, 1);
    }
}

TEST(LoginUsage, UsageLineGoesToStandardOutputWithoutATerminal) {
    // Before the terminal is set up (or after it is given back) the line is
    // a plain line on standard output.
    memoryDeviceReset();
    termAttachDevice(nullptr);
    resetScreenModel();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        char name[] = "tvm", a[] = "x", b[] = "y";
        char* argv[] = {name, a, b, nullptr};
        loginAtStart(3, argv);
        _exit(returnedStatus);
    }
    close(fds[1]);
    std::string text = readToEnd(fds[0]);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(text, "usage:  tvm [username/password[@host]]\n");
}

} // namespace
