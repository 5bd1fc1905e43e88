// The bottom row of the screen as the place for a line the user is told
// something in, where the script has no popup for it.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "launcher/launcher.h"
#include "platform/host/cp437.h"
#include "terminal/terminal.h"

std::string mainScreenNote;

void putMessageRow(std::string_view text) {
    std::string row(text.substr(0, screenCols));
    row.resize(screenCols, ' ');
    termSetStyle(0);
    termGoto(1, screenRows);
    termPutString(row.c_str());
    termSetStyle(-1);
}

const char* fileFailureReason(int code) {
    return code == EINVAL        ? "not a regular file"
           : code == EWOULDBLOCK ? "locked by another program"
                                 : std::strerror(code);
}

std::string fileFailureRow(const char* lead, int code, const std::string& path) {
    // The reason first: a long path is what the row cuts.
    std::string row = std::string(lead) + ": " + fileFailureReason(code);
    try {
        row += ": " + controlsVisible(decodeLineToCp437(path));
    } catch (const std::bad_alloc&) {
    }
    return row;
}
