// One way to start every program: the connect string, the child's argument
// vector, a title bar over a cleared screen, the child, an error popup when
// it failed, and the main screen drawn again.
#include <cstring>
#include <new>

#include "launcher/launcher.h"
#include "platform/host/cp437.h"
#include "screen_runtime/dialog.h"
#include "terminal/terminal.h"

namespace {

constexpr const char* shellTitle = "DOS Shell";
constexpr const char* shellBanner = "\n\n*** Type exit to return to Tolvane ***\n";

// Appends the NUL-terminated contents of a fixed buffer, as far as room allows.
template <size_t N> size_t appendBuffer(char* dest, size_t len, size_t room, const char (&src)[N]) {
    size_t n = strnlen(src, N);
    if (len + n > room - 1) n = room - 1 - len;
    std::memcpy(dest + len, src, n);
    dest[len + n] = '\0';
    return len + n;
}

} // namespace

bool buildConnectString(char (&dest)[connectStringSize]) {
    size_t len = 0;
    dest[0] = '\0';
    len = appendBuffer(dest, len, connectStringSize, loginState.user);
    dest[len++] = '/';
    dest[len] = '\0';
    len = appendBuffer(dest, len, connectStringSize, loginState.password);
    if (loginState.host[0] != '\0') {
        dest[len++] = '@';
        dest[len] = '\0';
        return resolveHostAlias(dest + len, static_cast<int>(connectStringSize - len),
                                loginState.host);
    }
    return true;
}

void drawLaunchTitle(const char* title) {
    termGoto(1, 1);
    termSetStyle(0);
    termClearWindow(1, 1, screenCols, screenRows);
    termSetStyle(-1);

    termSetStyle(2);
    int len = static_cast<int>(std::strlen(title));
    int start = (screenCols - len + 1) / 2;
    for (int i = 1; i < start; ++i)
        termPutChar(' ');
    termPutString(title);
    int end = (start > 1 ? start : 1) + len - 1; // column of the title's last character
    for (int col = end + 1; col <= screenCols; ++col)
        termPutChar(' ');
    termGoto(1, 3);
    termSetStyle(-1);
}

int16_t refuseLaunch() {
    runPopup("popSpawnErr", popupList);
    showScreen("mainScreen", screenList, modeDraw);
    return -1;
}

int16_t launchProgram(const char* title, const char* programName, int16_t argc, char** argv,
                      int16_t connectIndex, const char* errorPopup) {
    char* ownVector[3];
    if (!argv) {
        argv = ownVector;
        argc = 2;
        connectIndex = 1;
    }
    // A child that would get the login cut, or no memory to look it up:
    // nothing starts. A child that does not get the connect string (the
    // shell, a user program without it) is started whatever its length.
    char connect[connectStringSize];
    std::string connectBytes;
    bool refused;
    try {
        refused = !buildConnectString(connect) && connectIndex != 0;
        // The vector holds what the child gets: the login in the bytes it
        // was given with, the rest of the connect string as UTF-8.
        if (!refused && connectIndex != 0) connectBytes = connectStringForChild(connect);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    if (refused) return refuseLaunch();
    argv[0] = const_cast<char*>(programName);
    if (connectIndex != 0) argv[connectIndex] = connectBytes.data();
    argv[argc] = nullptr;

    uint16_t menuCursor = termGetCursorShape();
    termSetCursorShape(startupCursorShape);
    drawLaunchTitle(title);
    if (std::strcmp(title, shellTitle) == 0) termWriteConsole(shellBanner);

    termSuspend();
    int16_t status;
    try {
        status = spawnAndWait(argv);
    } catch (const std::bad_alloc&) {
        status = -1; // no memory to start it
    }
    termResume();

    termSetCursorShape(menuCursor);
    if (status == -1)
        runPopup("popSpawnErr", popupList);
    else if (status > 0 && errorPopup)
        runPopup(errorPopup, popupList);
    showScreen("mainScreen", screenList, modeDraw);
    return status;
}
