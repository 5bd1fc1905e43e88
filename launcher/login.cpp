// The interactive part of the program: terminal set-up, the main screen, the
// first login and a new one, the about and quit commands, and every way the
// program ends once the terminal is set up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher.h"
#include "platform/host/cp437.h"
#include "platform/tty/tty_device.h"
#include "screen_runtime/dialog.h"
#include "terminal/terminal.h"

uint16_t startupCursorShape = 0x0607;
LoginBytes loginBytes;

namespace {

constexpr const char* quitPopupName = "popQuit";
constexpr size_t userLimit = sizeof LoginState::user - 1;         // 15
constexpr size_t passwordLimit = sizeof LoginState::password - 1; // 15
constexpr size_t hostLimit = sizeof LoginState::host - 1;         // 41
static_assert(userLimit == loginUserLimit && passwordLimit == loginPasswordLimit &&
              hostLimit == loginHostLimit);

// Copies at most `len` characters of `src` (and never more than `room` - 1)
// into `dest`, always terminated.
void copyTruncated(char* dest, size_t room, const char* src, size_t len) {
    size_t n = std::strlen(src);
    if (n > len) n = len;
    if (n > room - 1) n = room - 1;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

template <size_t N> void copyTruncated(char (&dest)[N], const char* src, size_t len) {
    copyTruncated(dest, N, src, len);
}

template <size_t N> void copyTruncated(char (&dest)[N], const char* src) {
    copyTruncated(dest, N, src, N - 1);
}

// At the end, by whichever way gives the terminal back (quit, Ctrl-C, a
// signal, a wrong command line): each screen or popup the script lacked, once,
// on the screen the user is left with.
void repeatMissingNames() {
    for (const std::string& message : missingNameMessages()) {
        std::string line = encodeCp437ToUtf8(message) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
}

// Ctrl-C and Ctrl-Break, delivered by the keyboard in the normal flow.
void interruptExit() {
    exitProgram(2);
}

// The login given on the command line. The password is blanked in the
// process's argument memory as soon as it is read: while the launcher runs,
// other users cannot read it in the process list. (The tools get the connect
// string on their command line, which is their interface.)
void takeLoginArgument(char* hostArg) {
    LoginArgument login = parseLoginArgument(hostArg);
    blankLoginPassword(hostArg, login);
    if (login.usage) usageExit();
    copyTruncated(loginState.user, login.user.text.c_str(), userLimit);
    copyTruncated(loginState.password, login.password.text.c_str(), passwordLimit);
    copyTruncated(loginState.host, login.host.text.c_str(), hostLimit);
    loginBytes.user = std::move(login.user);
    loginBytes.password = std::move(login.password);
    loginBytes.host = std::move(login.host);
}

void forgetChangedPart(LoginPartBytes& part, const char* text) {
    if (part.text != text) part = LoginPartBytes{};
}

// A part of the login for a child: its bytes while it holds what it was
// given, its text as UTF-8 once the user has changed it.
std::string partForChild(const char* text, const LoginPartBytes& given) {
    return given.text == text ? given.bytes : encodeCp437ToUtf8(text);
}

// Told once the login is taken: a host the aliases cannot resolve would
// otherwise reach every program as typed without a word.
void noteUnreadableAliases() {
    std::string note = unreadableAliasesNote(loginState.host);
    if (!note.empty()) putMessageRow(note);
}

} // namespace

[[noreturn]] void exitProgram(int status) {
    termClearScreen();
    termSetCursorShape(startupCursorShape);
    termGoto(1, 1);
    termShutdown();
    std::exit(status);
}

[[noreturn]] void usageExit() {
    // Written over the drawn main screen; the screen is left as it is so the
    // line stays visible after the program has gone.
    termWriteConsole(usageLine);
    termSetCursorShape(startupCursorShape);
    termShutdown();
    std::exit(1);
}

void loginAtStart(int argc, char** argv) {
    if (argc == 1) {
        loginState.password[0] = '\0';
        if (runPopup(loginPopupName, popupList) != KeyAltL) exitProgram(0);
    } else if (argc == 2) {
        takeLoginArgument(argv[1]);
    } else {
        usageExit();
    }
    runPopup("popLoginOK", popupList);
    noteUnreadableAliases();
}

int16_t relogin(MenuItem*) {
    copyTruncated(newUser, loginState.user);
    newPassword[0] = '\0';
    // newHost is one byte shorter than host: a 41-character host shows cut,
    // and stays whole unless the user changes it.
    copyTruncated(newHost, loginState.host);
    char shownHost[sizeof newHost];
    std::memcpy(shownHost, newHost, sizeof newHost);
    KeyCode r = runPopup("popNewLogin", popupList);
    if (r != KeyAltL) return r;
    copyTruncated(loginState.user, newUser, userLimit);
    copyTruncated(loginState.password, newPassword, passwordLimit);
    if (std::strcmp(newHost, shownHost) != 0) copyTruncated(loginState.host, newHost, hostLimit);
    // A part the user changed keeps no bytes of the old one: typing the same
    // text again later gives that text, as typed.
    forgetChangedPart(loginBytes.user, loginState.user);
    forgetChangedPart(loginBytes.password, loginState.password);
    forgetChangedPart(loginBytes.host, loginState.host);
    KeyCode ok = runPopup("popLoginOK", popupList);
    noteUnreadableAliases();
    return ok;
}

std::string connectStringForChild(const char* connect) {
    std::string_view rest = connect;
    std::string_view user = loginState.user, password = loginState.password;
    // connect is user "/" password ["@" host]; anything else goes out as it is.
    if (rest.substr(0, user.size()) != user || rest.substr(user.size(), 1) != "/" ||
        rest.substr(user.size() + 1, password.size()) != password)
        return encodeCp437ToUtf8(connect);
    rest.remove_prefix(user.size() + 1 + password.size());
    std::string out = partForChild(loginState.user, loginBytes.user) + "/" +
                      partForChild(loginState.password, loginBytes.password);
    if (rest.empty()) return out;
    if (rest[0] != '@') return encodeCp437ToUtf8(connect);
    rest.remove_prefix(1);
    // A host that resolved to an alias's definition goes out as that.
    out += '@';
    out += rest == loginState.host ? partForChild(loginState.host, loginBytes.host)
                                   : encodeCp437ToUtf8(rest);
    return out;
}

int16_t showAbout(MenuItem*) {
    return runPopup("popAbout", popupList);
}

int16_t confirmQuit(MenuItem*) {
    // A script without the question quits at once: otherwise nothing but
    // Ctrl-C would end the program.
    if (!lookupByName(popupList, quitPopupName)) exitProgram(0);
    KeyCode r = runPopup(quitPopupName, popupList);
    if (r == KeyAltY) exitProgram(0);
    return r;
}

namespace {

// A command line the login cannot take: more than one argument, or one
// without "/".
bool commandLineIsWrong(int argc, char** argv) {
    return argc > 2 || (argc == 2 && parseLoginArgument(argv[1]).usage);
}

} // namespace

void runMainScreen(int argc, char** argv) {
    std::string reason;
    const TerminalDevice* device = openTtyDevice(reason);
    if (!device) {
        // A wrong command line is told as such: no terminal would have
        // mended it.
        if (commandLineIsWrong(argc, argv)) {
            std::fputs(usageLine, stdout);
            std::fflush(stdout);
            std::exit(1);
        }
        if (reason.empty() || reason.back() != '\n') reason += '\n';
        std::fputs(reason.c_str(), stdout);
        std::fflush(stdout);
        std::exit(1);
    }
    termAttachDevice(device);
    // Runs after the terminal is given back: every end that gives it back
    // leaves through exit.
    std::atexit(repeatMissingNames);
    termInit();
    termClearScreen();
    termGoto(1, 1);
    startupCursorShape = termGetCursorShape();
    termSetInterruptHandler(interruptExit);
    editUserProgramHook = editUserProgram;
    termCursorHidden();
    showScreen(mainScreenName, screenList, modeDraw);
    if (!mainScreenNote.empty()) putMessageRow(mainScreenNote);
    loginAtStart(argc, argv);
    showScreen(mainScreenName, screenList, modeInteract);
    exitProgram(0);
}
