// The program's start: find and read the screen script, report a script
// that cannot be opened or read, then hand over to the main screen.
#include <cstdio>
#include <string>

#include "launcher/launcher.h"
#include "platform/cp437.h"
#include "platform/text_file.h"

namespace {

constexpr const char* scriptName = "tolvan.scr";

// A message before the terminal is set up: a plain line on standard output,
// visible at once. Texts are code page 437; the host reads UTF-8.
void writeMessage(const std::string& text) {
    std::string bytes = encodeCp437ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

template <typename... Args> std::string format(const char* fmt, Args... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}

} // namespace

int16_t reportScriptError(int16_t code, const char* line) {
    if (code != 0) writeMessage(format("scrrd: Error %d in line:\n%s\n\n", code, line));
    return code;
}

int launcherMain(int argc, char** argv) {
    std::snprintf(scriptPath, sizeof scriptPath, "%s", scriptName);
    FilePtr script(openAlongPath(scriptPath, "r"));
    if (!script) {
        writeMessage(format("Unable to open %s\n", scriptPath));
        return 1;
    }
    int16_t code = readScreenScript(script.get(), screenList, popupList, commandTable, fieldTable,
                                    reportScriptError);
    if (code != 0) {
        writeMessage(format("Error %d reading %s\n", code, scriptPath));
        return 2;
    }
    script.reset();
    runMainScreen(argc, argv);
    return 0;
}
