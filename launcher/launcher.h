// The launcher: start-up and end, the tables that bind the script's names to
// the program, the login, the tool launches, the user's own programs and the
// network aliases.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/login_argument.h"
#include "platform/host/host_env.h"

#include "screen_script/screen_model.h"
#include "screen_script/script_reader.h"

// ---- Program entry and tables ----

struct LoginState {
    char user[16];     // fldUserName
    char password[16]; // fldPassword
    char host[42];     // fldHostStr; empty when no host was given
};
extern LoginState loginState;

// Buffers bound to the script's fields (sizes include the terminating NUL).
extern char newUser[18];     // fldNewUser
extern char newPassword[16]; // fldNewPass
extern char newHost[41];     // fldNewHost
extern char aliasFld[20];    // aliasFld
extern char formName[36];    // fldFormName
extern char reportName[31];  // fldRptName
extern char reportFile[31];  // fldRptFile
extern char menuName[36];    // fldMenuName
extern char menuLetter[2];   // fldMenuLetter
extern char menuProg[129];   // fldMenuProg
extern char nodeFld[130];    // nodeFld

extern char scriptPath[128];

// The screen and the popup the program cannot start without (the popup only
// when the command line brings no login): a script that lacks them is
// refused before the terminal is taken.
constexpr const char* mainScreenName = "mainScreen";
constexpr const char* loginPopupName = "popLogin";

extern const CommandBinding commandTable[];
extern const FieldBinding fieldTable[];

// True in tolvan: a name without extension is also tried with ".bat".
extern bool batchFileRule;

// The whole program: start-up, script, then the main screen. Returns the
// exit status when it ends before the main screen.
int launcherMain(int argc, char** argv);

int16_t reportScriptError(int16_t code, const char* line);

// ---- Login, main screen and program end ----

extern uint16_t startupCursorShape;

void runMainScreen(int argc, char** argv);
[[noreturn]] void exitProgram(int status);
// The command line's form, as a wrong one and --help print it.
constexpr const char* usageLine = "usage:  tvm [username/password[@host]]\n";
[[noreturn]] void usageExit();
void loginAtStart(int argc, char** argv);
int16_t relogin(MenuItem* item);
int16_t showAbout(MenuItem* item);
int16_t confirmQuit(MenuItem* item);

// The parts of the command line's login, as given.
struct LoginBytes {
    LoginPartBytes user, password, host;
};
extern LoginBytes loginBytes;

// The connect string `connect` (built from loginState) as the child gets
// it: each part of the login in the bytes it was given with while it still
// holds the text they decoded to, everything else as UTF-8.
std::string connectStringForChild(const char* connect);

// ---- Tool launching ----

constexpr size_t connectStringSize = 128;

// user "/" password, and "@" with the resolved host when host is not empty.
// False when it had to be cut to fit.
bool buildConnectString(char (&dest)[connectStringSize]);

// The title is code page 437 (it is drawn); the program name and the
// vector hold the bytes the child gets, and the connect string is put in its
// slot as UTF-8.
int16_t launchProgram(const char* title, const char* programName, int16_t argc, char** argv,
                      int16_t connectIndex, const char* errorPopup);
void drawLaunchTitle(const char* title);
// A launch that cannot start as asked (what the child would get does not
// fit, or there is no memory to build it): nothing starts, "popSpawnErr"
// says so and the main screen is drawn again. Returns -1, a failed start.
int16_t refuseLaunch();
// -1 when not started; the exit code; 0x100 | signal for a child ended by one.
int16_t spawnAndWait(char** argv);
// The path rules spawnAndWait searches with; null stands for the host's
// (hostPathRules), and a test may put the DOS rules here. Null rather than
// &hostPathRules because that is a reference bound in another file: its
// address is known only once that file's initialisation has run, in an order
// C++ leaves open, whereas a null is in place before any code runs.
extern const PathRules* launchPathRules;

// The search behind spawnAndWait, on any host's path rules.
struct SpawnTarget {
    std::string program; // the file to start
    bool batch;          // a ".bat" file, run through COMSPEC
};
using FileProbe = std::function<bool(const std::string& path)>;
// The first existing file that `name` stands for. Under the host's rules a
// name holding "/" is tried as it stands and nothing else; any other name in
// each directory of `pathValue` in turn (an empty element is the current
// directory), never first in the current directory. Under the DOS rules the
// name itself (a relative one from the current directory), then, unless it
// is absolute, in each directory of `pathValue` (its first 127 characters
// only). A last component
// without "." is tried as it stands (on the host only), then with ".com",
// ".exe" and, with `batchRule`, ".bat". None when nothing exists.
std::optional<SpawnTarget> findSpawnTarget(std::string_view name, const char* pathValue,
                                           const PathRules& rules, bool batchRule,
                                           const FileProbe& exists);
// The child's command text: a blank, then argv[1..] joined by single blanks.
std::string childCommandText(char** argv);
// The longest command text the DOS rules start; the host's leave it to exec.
constexpr size_t maxCommandText = 125;
// spawnAndWait with explicit rules; PATH and COMSPEC come from the
// environment.
int16_t spawnAndWaitWith(char** argv, const PathRules& rules, bool batchRule);

// The shell started in place of a COMSPEC or SHELL that names the launcher
// itself (it is the user's login shell).
constexpr const char* plainShell = "/bin/sh";

int16_t runQuillet(MenuItem* item);    // tvmQuil
int16_t runBrisel(MenuItem* item);     // tvmDFX
int16_t runForm(MenuItem* item);       // tvmRFX
int16_t runCarteo(MenuItem* item);     // tvmMenu
int16_t runScrivo(MenuItem* item);     // tvmReport
int16_t runReport(MenuItem* item);     // tvmScrivex
int16_t runImport(MenuItem* item);     // tvmZin
int16_t runExport(MenuItem* item);     // tvmZot
int16_t runShell(MenuItem* item);      // tvmDos
int16_t showFormsMenu(MenuItem* item); // tvmForms

// A line on the screen's bottom row (style 0, cut or padded to its width),
// for what the user is told where the script has no popup for it.
void putMessageRow(std::string_view text);
// Why a file could not be read or written, from an errno value, in words:
// "not a regular file" for EINVAL, "locked by another program" for
// EWOULDBLOCK, else the system's text.
const char* fileFailureReason(int code);
// "LEAD: REASON: PATH" for a file that could not be read or written, the
// reason (an errno value) in words, the path's controls shown.
std::string fileFailureRow(const char* lead, int code, const std::string& path);
// A line for the bottom row once the main screen is drawn (empty: none):
// something found at start-up that the user should know.
extern std::string mainScreenNote;

// ---- Network aliases ----

// The network configuration file's path: CONFIG_FILE, else ZANTOR_HOME with
// "CONFIG.ZNT", else the suite's default place.
std::string netConfigPath(const PathRules& rules = hostPathRules);
// The file opened for reading ("r") or for reading and appending ("a+",
// created when missing); none when it does not open or is no regular file.
FILE* openNetConfig(const char* mode);
// A line for the bottom row when `host` may name an alias but the file is
// there and cannot be read (a directory, no permission): its aliases are
// not resolved. Empty otherwise, also when the file is not there.
std::string unreadableAliasesNote(const char* host);
// How long a lookup reads the file before the bottom row says so: a file
// that takes longer is no small configuration file, and the screen would
// otherwise stand still (tests set it lower).
inline long long slowLookupNoteMs = 500;
// Writes the host, or the definition of the alias it names, into dest (at
// most room - 1 characters and a NUL). False when that was cut.
bool resolveHostAlias(char* dest, int room, const char* host);
std::string findAliasDefinition(const char* alias);
int16_t checkNewAlias();
// 0 when the definition was added where the next lookup finds it; EOF when
// not, with the file as it was.
int16_t appendAliasLine(const char* host);
// The longest host an alias may stand for: room for it after the "/" and
// "@" of a connect string.
constexpr size_t maxAliasDefinition = connectStringSize - 3;
int16_t addNetAlias(MenuItem* item); // tvmNetAlias

// ---- User-defined programs ----

int16_t addUserProgram(MenuItem* item); // tvmAdd
int16_t editUserProgram(MenuItem* item, MenuItem* first);
KeyCode checkUserProgramFields(const char* popupName, MenuItem* first, MenuItem* self);
int16_t saveUserPrograms(MenuItem* first);
// Whether the user-program file holds the entry as the menu shows it (a
// change the file could not take stays in the menu for the session).
bool userProgramInFile(const MenuItem* item);
int16_t runUserProgram(MenuItem* item); // tvmUser
