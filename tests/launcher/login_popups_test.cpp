// The login popups, the new login, about and quit: what each result does to
// the login state and to the program.
#include <string>

#include "launcher/login_child_process.h"

namespace {

// popNewLogin lists its password field before the user, although it sits a row lower, and the keys
// typed below follow that listing: input starts in the password, and Tab goes on to the user and
// then the host. Its lengths of 17 and 40 differ from popLogin's 15 and 41, which the limits test
// depends on.
const char* const loginScript = R"(screen mainScreen, Launcher
text 5, 2, MAIN
end screen
popup popLogin, 5, 10, 5, 40
field 1, 12, 15, fldUserName, 15
field 2, 12, 15, fldPassword, 15
field 3, 12, 24, fldHostStr, 41
selection ALT-L, 0, 5, 2, Login
selection ESC, 0, 5, 20, Cancel
selection ALT-X, 0
end popup
popup popLoginOK, 12, 20, 1, 20
text 1, 2, Logged in
selection ESC, 0
selection ALT-O, 0
end popup
popup popNewLogin, 5, 10, 5, 40
field 2, 12, 15, fldNewPass, 15
field 1, 12, 15, fldNewUser, 17
field 3, 12, 24, fldNewHost, 40
selection ALT-L, 0, 5, 2, Login
selection ESC, 0, 5, 20, Cancel
end popup
popup popAbout, 8, 20, 2, 30
text 1, 2, About
selection ESC, 0
selection F10, 0
end popup
popup popQuit, 10, 30, 3, 20
text 1, 2, Quit now?
selection ALT-Y, 0, 3, 2, Yes
selection ALT-N, 0, 3, 10, No
selection ESC, 0
end popup
)";

// A writable array, because argv takes char* and a string literal does not convert to that.
char progName[] = "tvm";

class LoginPopups : public ::testing::Test {
  protected:
    // The script has to be loaded last: setUpTerminal ends by resetting the screen model.
    void SetUp() override {
        setUpTerminal();
        loadScript(loginScript);
    }
};

TEST_F(LoginPopups, LeavingPopLoginOtherThanThroughAltLEndsWithStatus0) {
    for (KeyCode key : {KeyEsc, KeyAltX}) {
        SCOPED_TRACE(key);
        // The child takes the key from its own copy of the queue, so the parent's copy still holds
        // it. Without a new set-up, the Esc of the first pass would still be queued ahead of
        // Alt-X.
        SetUp();
        setLogin("scott", "tiger", "prod");
        queueKey(key);
        char* argv[] = {progName, nullptr};
        ChildOutcome out = runInChild([&] { loginAtStart(1, argv); });
        // A return from loginAtStart would give returnedStatus (100), so 0 shows that the program
        // ended inside it.
        EXPECT_EQ(out.status, 0);
        // Row 5 is where mainScreen puts its text.
        EXPECT_EQ(out.presentedRow(5).find("MAIN"), std::string::npos) << "screen cleared";
        // setUpTerminal hides the cursor after noting this start-up shape, so seeing it again
        // means it was restored on the way out.
        EXPECT_EQ(out.shape, 0x0607);
        EXPECT_EQ(out.shutdowns, 1);
    }
}

TEST_F(LoginPopups, MissingPopLoginEndsWithStatus0) {
    // Drops the popups that SetUp loaded, leaving a model with a main screen only.
    resetScreenModel();
    loadScript("screen mainScreen, Launcher\nend screen\n");
    char* argv[] = {progName, nullptr};
    ChildOutcome out = runInChild([&] { loginAtStart(1, argv); });
    EXPECT_EQ(out.status, 0);
}

TEST_F(LoginPopups, AltLTakesTheLoginWithTheOldPasswordEmptied) {
    setLogin("scott", "tiger", "prod");
    queueKeys({KeyAltL, KeyEsc}); // popLogin, then popLoginOK
    char* argv[] = {progName, nullptr};
    ChildOutcome out = runInChild([&] { loginAtStart(1, argv); });
    EXPECT_EQ(out.status, returnedStatus) << "the login goes on to the main screen";
    // Read from the child's report, since the parent's loginState still holds what setLogin put
    // there.
    EXPECT_STREQ(out.login.user, "scott");
    EXPECT_STREQ(out.login.password, "");
    EXPECT_STREQ(out.login.host, "prod");
}

TEST_F(LoginPopups, CommandLineLoginShowsPopLoginOK) {
    // One Esc is enough only if popLogin is skipped; there it would end the program.
    queueKey(KeyEsc);
    char arg[] = "scott/tiger";
    char* argv[] = {progName, arg, nullptr};
    // Runs in the test process itself, because this login is expected to return.
    loginAtStart(2, argv);
    EXPECT_EQ(memoryDeviceState.next, memoryDeviceState.codes.size()) << "popLoginOK took the key";
    EXPECT_STREQ(loginState.password, "tiger");
}

TEST_F(LoginPopups, CancelledNewLoginKeepsTheOldOne) {
    setLogin("scott", "tiger", "prod");
    // A leftover that the popup must not start with.
    std::snprintf(newPassword, sizeof newPassword, "stale");
    queueKey(KeyEsc);
    EXPECT_EQ(relogin(nullptr), KeyEsc);
    EXPECT_STREQ(loginState.user, "scott");
    EXPECT_STREQ(loginState.password, "tiger");
    EXPECT_STREQ(loginState.host, "prod");
    // The popup started with the current user and host and no password.
    EXPECT_STREQ(newUser, "scott");
    EXPECT_STREQ(newPassword, "");
    EXPECT_STREQ(newHost, "prod");
}

TEST_F(LoginPopups, ConfirmedNewLoginIsTakenAndPopLoginOKAnswers) {
    setLogin("scott", "tiger", "prod");
    queueText("lion");             // into the empty password field, which comes first
    queueKeys({KeyAltL, KeyAltO}); // popNewLogin, then popLoginOK
    // The result is the key that closed popLoginOK, not the Alt-L that confirmed popNewLogin.
    EXPECT_EQ(relogin(nullptr), KeyAltO);
    EXPECT_STREQ(loginState.user, "scott");
    EXPECT_STREQ(loginState.password, "lion");
    EXPECT_STREQ(loginState.host, "prod");
}

TEST_F(LoginPopups, NewLoginKeepsToTheLimitsOfTheLoginState) {
    // newUser holds 17 characters, user only 15; host holds 41 characters,
    // newHost only 40.
    const std::string host41(41, 'h');
    std::snprintf(loginState.host, sizeof loginState.host, "%s", host41.c_str());
    std::snprintf(loginState.user, sizeof loginState.user, "scott");
    queueKey(KeyEsc);
    relogin(nullptr);
    EXPECT_EQ(std::string(loginState.host), host41) << "cancel leaves the host whole";
    // The popup's copy loses the 41st character, while loginState.host keeps it.
    EXPECT_EQ(std::string(newHost), std::string(40, 'h'));

    // Confirmed with the host left alone (only the password typed), the
    // 41st character is kept; the user is taken as shown.
    queueText("lion");
    // The password field starts empty on each call, so "lion" is typed into it again rather than
    // added to.
    queueKeys({KeyAltL, KeyEsc});
    relogin(nullptr);
    EXPECT_EQ(std::string(loginState.host), host41) << "a host left alone stays whole";
    EXPECT_STREQ(loginState.user, "scott");
    EXPECT_STREQ(loginState.password, "lion");

    // A host the user changes is taken as the field holds it.
    queueKeys({KeyTab, KeyTab}); // from the password past the user to the host
    queueText("x");
    queueKeys({KeyAltL, KeyEsc});
    relogin(nullptr);
    // The field held 40 h's; with x in front 39 remain, and the old 41st character is not put
    // back.
    EXPECT_EQ(std::string(loginState.host), "x" + std::string(39, 'h'));
    EXPECT_STREQ(loginState.user, "scott");
}

TEST_F(LoginPopups, AboutReturnsItsPopupsResult) {
    queueKey(KeyF10);
    EXPECT_EQ(showAbout(nullptr), KeyF10);
}

TEST_F(LoginPopups, QuitEndsOnlyThroughAltY) {
    for (KeyCode key : {KeyAltN, KeyEsc}) {
        queueKey(key);
        // Both keys make confirmQuit return, so no child is needed; only Alt-Y ends the process.
        EXPECT_EQ(confirmQuit(nullptr), key);
    }
    queueKey(KeyAltY);
    ChildOutcome out = runInChild([] { confirmQuit(nullptr); });
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.shape, 0x0607);
    EXPECT_EQ(out.shutdowns, 1);
}

TEST_F(LoginPopups, ExitProgramClearsTheScreenAndPutsTheCursorBack) {
    termGoto(40, 12);
    // Gives the clearing something to erase.
    termPutString("something");
    ChildOutcome out = runInChild([] { exitProgram(2); });
    EXPECT_EQ(out.status, 2);
    // Rows count from 1, as presentedRow expects, and npos means a row holds nothing but blanks.
    for (int row = 1; row <= screenRows; ++row)
        EXPECT_EQ(out.presentedRow(row).find_first_not_of(' '), std::string::npos) << row;
    EXPECT_EQ(out.shape, 0x0607);
    EXPECT_EQ(out.shutdowns, 1);
}

} // namespace
