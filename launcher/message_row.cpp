// The bottom row of the screen as the place for a line the user is told
// something in, where the script has no popup for it.
#include <string>

#include "launcher/launcher.h"
#include "terminal/terminal.h"

void putMessageRow(std::string_view text) {
    std::string row(text.substr(0, screenCols));
    row.resize(screenCols, ' ');
    termSetStyle(0);
    termGoto(1, screenRows);
    termPutString(row.c_str());
    termSetStyle(-1);
}
