// The screen script reader and the tables through which a script's names are
// bound to the program's commands and buffers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/host/text_file.h"
#include "screen_script/screen_model.h"

struct CommandBinding {
    const char* name; // null in the closing row
    CommandHandler handler;
};

struct FieldBinding {
    const char* name; // null in the closing row
    char* buffer;
    size_t size; // bytes, terminating NUL included; a field's maxLen is held below it
};

// Told once when the reader stops (except for error 3): 0 at a good end,
// otherwise the code and an unchanged copy of the line being read. The
// reader returns what it returns.
using ReportErrorFn = int16_t (*)(int16_t code, const char* line);

// Where the reader stopped: in the script or in the user-program file (with
// that file's path as its lookup found it), and the physical line, counted
// from 1 in that file. A piece of a line longer than the reader takes at once
// counts as the line it came from; at the end of a file, the line is its last.
struct ScriptStopPlace {
    bool userFile = false;
    std::string userFilePath;
    int line = 0;
    // The user-program file "@userdefs" looked for, when it is there but
    // could not be read (a directory, a file this user may not read), and
    // why (an errno value); else empty and 0. Its programs are missing from
    // the menu.
    std::string unreadableUserFile;
    int unreadableCode = 0;
};

// Reads the whole script into the model. `screens` and `popups` are the
// current last nodes of the two lists. Returns 0 or the first error code;
// `stop`, when given, learns where the reading ended.
int16_t readScreenScript(FILE* file, ScreenList* screens, ScreenList* popups,
                         const CommandBinding* commandTable, const FieldBinding* fieldTable,
                         ReportErrorFn reportError, ScriptStopPlace* stop = nullptr);
// The same from a reader of the script's lines, which says where they come
// from (openProgramLines, memoryLineReader); its pieces are held to
// scriptLineChars whatever it was set to.
int16_t readScreenScript(DosLineReader lines, ScreenList* screens, ScreenList* popups,
                         const CommandBinding* commandTable, const FieldBinding* fieldTable,
                         ReportErrorFn reportError, ScriptStopPlace* stop = nullptr);

// The user-program file that "@userdefs" pulls into a menu.
constexpr const char* userProgramFileName = "toluser.scr";

// The most characters the reader takes from a line at once; a longer line
// is read as several.
constexpr size_t scriptLineChars = 254;

// The four fields of a user-program line (past its leading white space), cut
// apart in place as the reader does: name, letter and mode end at the first
// three commas, white space after each comma is skipped, the command is the
// rest. False when a comma is missing.
struct UserProgramFields {
    char* name;
    char* letter;
    char* mode;
    char* command;
};
bool splitUserProgramLine(char* line, UserProgramFields& out);
// The launch mode an entry's mode field gives: its first character, "u"
// when the field is empty.
char userProgramMode(const char* modeField);

// Whether `name` is one of the style names a popup line may end with
// (compared exactly); any other gives style 0.
bool isStyleName(const char* name);

// The version that "$VSN" in a text line becomes.
constexpr const char* programVersion = "1.04";

// Key characters: a digit gives 50 + d, anything else 24 + (c - 'a'),
// upper-case letters 24 + their index.
KeyCode keyCharacterCode(char c);
// Back from a hot key: a digit for 50 and more, else a capital; 0 for none.
char hotKeyLetter(KeyCode key);

// ---- Following the reader ----
// A script checker learns through this where each line and each record came
// from, and what a field asked for before it was held to its buffer. The
// program leaves it null; the reader does the same with or without it.

enum class ScriptRecordKind : int16_t {
    screen,      // record: the Screen
    popup,       // the Popup
    text,        // the TextItem
    selection,   // the SelectionItem
    field,       // the FieldItem; `written` is its maxLen as the line gives it
    heading,     // the MenuHeading
    menuItem,    // the MenuItem of an item line
    userDefs,    // the MenuItem after which "@userdefs" appends its entries
    userProgram, // a MenuItem made from a line of the user-program file
};

struct ScriptObserver {
    void* context;
    // Every piece of a line read from the script or (userFile) from the
    // user-program file, blank and comment lines included; `line` counts
    // physical lines from 1 within that file, so both pieces of a split line
    // have the same number. At the end of a file `text` is null and `line`
    // is the file's last line.
    void (*lineRead)(void* context, bool userFile, int line, const char* text);
    // Every record built, with the physical line it came from.
    void (*recordMade)(void* context, ScriptRecordKind kind, void* record, int line, int written);
    // May be null. Right after lineRead: the bytes the piece was decoded
    // from, and whether as UTF-8 (else byte for byte).
    void (*pieceBytes)(void* context, std::string_view bytes, bool utf8) = nullptr;
};

extern ScriptObserver* scriptObserver;
