// The connect string every tool gets: user, "/", password, and "@" with the
// host resolved through the network configuration file.
#include <gtest/gtest.h>

#include <cstring>

#include "launch_test_env.h"
#include "launcher/launcher.h"

namespace {

// Checks the text that buildConnectString makes from the global loginState and the alias lines of
// the file that CONFIG_FILE names. Each case fills loginState through setLogin, has the string
// written into a buffer of connectStringSize and compares the whole of it. The environment and the
// alias file must be in place before the call. Because loginState outlives a test, both tests end
// by emptying it.
void setLogin(const char* user, const char* password, const char* host) {
    std::strcpy(loginState.user, user);
    std::strcpy(loginState.password, password);
    std::strcpy(loginState.host, host);
}

TEST(ConnectString, EdgeCases) {
    TempDir dir;
    ScopedEnv env;
    clearNetConfig(env);
    std::string file = dir / "config.znt";
    env.set("CONFIG_FILE", file);
    writeFile(file, "tunnex dbname prod = t:server:PROD\n"
                    "tunnex dbname bare\n"
                    "tunnex dbname huge=" +
                        std::string(100, 'h') + "\n");
    struct Case {
        const char* what;
        const char* user;
        const char* password;
        const char* host;
        // For "huge", two 15-character names with "/" and "@" take 32 characters, so 95 of the
        // definition's 100 remain before the cut at 127.
        std::string expected;
    } cases[] = {
        {"no host", "scott", "tiger", "", "scott/tiger"},
        {"empty password", "scott", "", "", "scott/"},
        {"empty password with host", "scott", "", "db1", "scott/@db1"},
        {"empty user", "", "tiger", "", "/tiger"},
        {"blank host", "scott", "tiger", "   ", "scott/tiger@"},
        {"leading blanks dropped, trailing kept", "scott", "tiger", "  db1  ", "scott/tiger@db1  "},
        {"alias host", "scott", "tiger", "PROD", "scott/tiger@t:server:PROD"},
        {"alias host with trailing blanks", "scott", "tiger", " prod  ",
         "scott/tiger@t:server:PROD"},
        {"alias without =", "scott", "tiger", "bare", "scott/tiger@"},
        {"host that is no alias name", "scott", "tiger", "t:prod", "scott/tiger@t:prod"},
        {"too long definition cut to 127", "u23456789012345", "p23456789012345", "huge",
         "u23456789012345/p23456789012345@" + std::string(127 - 32, 'h')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setLogin(c.user, c.password, c.host);
        char dest[connectStringSize];
        // Filled with non-zero bytes, so that a missing terminator cannot be hidden by a zero
        // already there.
        std::memset(dest, 'X', sizeof dest);
        buildConnectString(dest);
        EXPECT_EQ(std::string(dest), c.expected);
    }
    setLogin("", "", "");
}

TEST(ConnectString, FullLengthHostWithoutAliasFile) {
    ScopedEnv env;
    clearNetConfig(env);
    env.set("CONFIG_FILE", "/nonexistent-dir/config.znt");
    // The whole string is 15 + 1 + 15 + 1 + 41 = 73 characters; with no file to read, the host
    // goes in as given.
    std::string host(41, 'x');
    setLogin("u23456789012345", "p23456789012345", host.c_str());
    char dest[connectStringSize];
    buildConnectString(dest);
    EXPECT_EQ(std::string(dest), "u23456789012345/p23456789012345@" + host);
    setLogin("", "", "");
}

} // namespace
