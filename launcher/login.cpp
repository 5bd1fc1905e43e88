// The interactive part of the program: terminal set-up, the main screen, the
// first login and a new one, the about and quit commands, and every way the
// program ends once the terminal is set up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher.h"
#include "platform/cp437.h"
#include "platform/tty_device.h"
#include "screen_runtime/dialog.h"
#include "terminal/terminal.h"

uint16_t startupCursorShape = 0x0607;

namespace {

constexpr size_t userLimit = sizeof LoginState::user - 1;         // 15
constexpr size_t passwordLimit = sizeof LoginState::password - 1; // 15
constexpr size_t hostLimit = sizeof LoginState::host - 1;         // 41

// Copies at most `len` characters of `src` (and never more than `room` - 1)
// into `dest`, always terminated.
void copyCut(char* dest, size_t room, const char* src, size_t len) {
    size_t n = std::strlen(src);
    if (n > len) n = len;
    if (n > room - 1) n = room - 1;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

template <size_t N> void copyCut(char (&dest)[N], const char* src, size_t len) {
    copyCut(dest, N, src, len);
}

template <size_t N> void copyCut(char (&dest)[N], const char* src) {
    copyCut(dest, N, src, N - 1);
}

// Ctrl-C and Ctrl-Break, delivered by the keyboard in the normal flow.
void interruptExit() {
    exitProgram(2);
}

// The login given on the command line: user "/" password ["@" host]. It
// comes in the host's encoding and is decoded to code page 437 like every
// text that comes in, so the cuts count characters and the child gets back
// the UTF-8 it was given.
void takeLoginArgument(const char* hostArg) {
    std::string text = decodeLineToCp437(hostArg);
    const char* arg = text.c_str();
    const char* slash = std::strchr(arg, '/');
    if (!slash) usageExit();
    std::string user(arg, static_cast<size_t>(slash - arg));
    const char* rest = slash + 1;
    const char* at = std::strchr(rest, '@');
    std::string password = at ? std::string(rest, static_cast<size_t>(at - rest)) : rest;
    const char* host = at ? at + 1 : "";
    copyCut(loginState.user, user.c_str(), userLimit);
    copyCut(loginState.password, password.c_str(), passwordLimit);
    copyCut(loginState.host, host, hostLimit);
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
        if (runPopup("popLogin", popupList) != KeyAltL) exitProgram(0);
    } else if (argc == 2) {
        takeLoginArgument(argv[1]);
    } else {
        usageExit();
    }
    runPopup("popLoginOK", popupList);
}

int16_t relogin(MenuItem*) {
    copyCut(newUser, loginState.user);
    newPassword[0] = '\0';
    // newHost is one byte shorter than host: a 41-character host is cut.
    copyCut(newHost, loginState.host);
    KeyCode r = runPopup("popNewLogin", popupList);
    if (r != KeyAltL) return r;
    copyCut(loginState.user, newUser, userLimit);
    copyCut(loginState.password, newPassword, passwordLimit);
    copyCut(loginState.host, newHost, hostLimit);
    return runPopup("popLoginOK", popupList);
}

int16_t showAbout(MenuItem*) {
    return runPopup("popAbout", popupList);
}

int16_t confirmQuit(MenuItem*) {
    KeyCode r = runPopup("popQuit", popupList);
    if (r == KeyAltY) exitProgram(0);
    return r;
}

void runMainScreen(int argc, char** argv) {
    std::string reason;
    const TerminalDevice* device = openTtyDevice(reason);
    if (!device) {
        if (reason.empty() || reason.back() != '\n') reason += '\n';
        std::fputs(reason.c_str(), stdout);
        std::fflush(stdout);
        std::exit(1);
    }
    termAttachDevice(device);
    termInit();
    termClearScreen();
    termGoto(1, 1);
    startupCursorShape = termGetCursorShape();
    termSetInterruptHandler(interruptExit);
    editUserProgramHook = editUserProgram;
    termCursorHidden();
    showScreen("mainScreen", screenList, modeDraw);
    loginAtStart(argc, argv);
    showScreen("mainScreen", screenList, modeInteract);
    exitProgram(0);
}
