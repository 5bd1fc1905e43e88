// The program's start: answer --help and --version, find and read the screen
// script, report a script that cannot be opened or read, then hand over to
// the main screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher.h"
#include "platform/host/cp437.h"
#include "platform/host/file_places.h"
#include "platform/host/host_env.h"
#include "platform/host/text_file.h"

namespace {

constexpr const char scriptName[] = "tolvan.scr";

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

// --help and --version, answered before the script is looked for; true when
// the command line was one of them.
bool answerInfoOption(int argc, char** argv) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        writeMessage(usageLine);
        writeMessage("Keys, the screen script and the files it reads: man tvm\n");
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        writeMessage(format("%s %s\n", batchFileRule ? "tolvan" : "tvm", programVersion));
        return true;
    }
    return false;
}

// A login shell is asked for a command with -c (ssh host command, scp,
// sftp); Tolvane runs no commands, and says so where the asking program
// shows it. True when the command line was such a request.
bool refuseCommandRequest(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "-c") != 0) return false;
    std::string line = format("%s: a menu, not a command shell: -c is refused\n",
                              batchFileRule ? "tolvan" : "tvm");
    std::fwrite(line.data(), 1, line.size(), stderr);
    return true;
}

// Made someone's login shell, the launcher is what SHELL names: its own
// children (an editor's or a pager's shell escape) get a shell that runs
// commands instead.
void keepShellFromNamingLauncher() {
    if (namesOwnProgram(std::getenv("SHELL"))) setEnvironmentValue("SHELL", plainShell);
}

// The names the program cannot run without, told before the terminal is
// taken: the main screen, and the login popup unless the command line
// brings the login. False when one is missing.
bool scriptHasRequiredNames(int argc) {
    bool complete = true;
    if (!lookupByName(screenList, mainScreenName)) {
        writeMessage(format("Can't find screen called \"%s\"\n", mainScreenName));
        complete = false;
    }
    if (argc == 1 && !lookupByName(popupList, loginPopupName)) {
        writeMessage(format("Unable to find popup named \"%s\"\n", loginPopupName));
        complete = false;
    }
    return complete;
}

} // namespace

int16_t reportScriptError(int16_t code, const char* line) {
    if (code != 0)
        writeMessage(
            format("scrrd: Error %d in line:\n%s\n\n", code, controlsVisible(line).c_str()));
    return code;
}

int launcherMain(int argc, char** argv) {
    if (refuseCommandRequest(argc, argv)) return 1;
    if (answerInfoOption(argc, argv)) return 0;
    keepShellFromNamingLauncher();
    static_assert(sizeof scriptName <= sizeof scriptPath);
    std::memcpy(scriptPath, scriptName, sizeof scriptName);
    {
        FoundFile found;
        DosLineReader script{};
        if (!openProgramLines(ProgramFile::screenScript, scriptLineChars, script, found)) {
            writeMessage(controlsVisible(decodeLineToCp437(
                             programFileMissing(ProgramFile::screenScript, found))) +
                         "\n");
            return 1;
        }
        ScriptStopPlace stop;
        int16_t code = readScreenScript(std::move(script), screenList, popupList, commandTable,
                                        fieldTable, reportScriptError, &stop);
        if (code != 0) {
            // The file to mend, as it was found, and its line.
            const std::string& path = stop.userFile ? stop.userFilePath : found.path;
            writeMessage(format("Error %d reading %s, line %d\n", code,
                                controlsVisible(decodeLineToCp437(path)).c_str(), stop.line));
            return 2;
        }
        // A user-program file that is there but cannot be read leaves the
        // menu without the user's programs: the user is told why.
        if (!stop.unreadableUserFile.empty())
            mainScreenNote = fileFailureRow("Your programs were not read", stop.unreadableCode,
                                            stop.unreadableUserFile);
    }
    if (!scriptHasRequiredNames(argc)) return 2;
    runMainScreen(argc, argv);
    return 0;
}
