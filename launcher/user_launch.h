// The pieces behind running a user-defined program, kept apart from the
// dialog so they can be checked on their own: the prompts found in a command
// text, the popup that asks them, and the expansion of the text into the
// child's words.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher.h"
#include "screen_script/screen_model.h"

constexpr int maxUserPrompts = 8;
constexpr size_t promptAreaSize = 256; // labels, defaults and values of one launch
constexpr size_t promptLabelMax = 19;
constexpr int16_t promptWidthMax = 40;
constexpr size_t userExpansionRoom = 128; // characters of an expanded text

struct UserPrompt {
    char* label; // in the text area
    char* value; // in the text area: the default, then what the user typed
    int16_t width;
    int16_t maxLen;      // the value has room for maxLen characters and a NUL
    size_t defaultStart; // where the default begins in the command text
};

// The prompts of one launch, and the text area they live in.
struct UserPrompts {
    char area[promptAreaSize];
    UserPrompt prompts[maxUserPrompts];
    int count = 0;
};

// First pass over a command text: collects the prompts ("%label[default]#len%")
// into `out`, skipping "%USERNAME%" in any case.
void collectUserPrompts(std::string_view text, UserPrompts& out);

// The User Popup for the prompts, assembled in memory; it points into the
// prompts' text area and is valid while both live.
struct UserPopup {
    TextItem labels[maxUserPrompts];
    FieldItem fields[maxUserPrompts];
    TextItem okLabel, cancelLabel;
    SelectionItem ok, cancel, esc;
    ScreenItem items[2 * maxUserPrompts + 3];
    Screen body;
    Popup popup;
    char name[2];
    ScreenList node, end; // a list that holds only this popup
};
void buildUserPopup(UserPrompts& prompts, UserPopup& out);

// Writes as much of `host`, resolved, into dest as `room` bytes allow
// (terminator included); false when that was not all of it.
using HostResolver = bool (*)(char* dest, int room, const char* host);

// The words a user program is started with. connectIndex is the index of
// the connect string's slot after the words (0: no connect string).
struct UserCommandLine {
    std::vector<std::string> words;     // words[0] is the program name, maybe empty
    std::vector<std::string> hostWords; // the same as the child gets them
    int16_t connectIndex = 0;
    bool overflow = false; // the expansion did not fit its 128 characters
};

// Where a command text came from, so that the child gets the bytes the file
// holds: the text's bytes (decoded as UTF-8 or taken byte for byte; empty for
// an entry not read from the file), and for each prompt whose value is still
// its default, where that default begins in the text. Without it, every
// character goes out as its UTF-8.
struct CommandSource {
    std::string_view bytes;
    bool utf8 = true;
    std::vector<std::optional<size_t>> defaults;
    // What "%USERNAME%" expanded to, as the child gets it (the login in the
    // bytes it was given with); null: as UTF-8.
    std::string (*connectForChild)(const char* connect) = nullptr;
};

// Second pass and word split: "%USERNAME%" (any case) becomes the connect
// string of `login`, every other "%...%" the next of `values`; the result is
// cut at 128 characters, which sets `overflow` (a text without "%" is used
// as it is), and split at
// white space. Mode "o" or "O" adds the connect string unless "%USERNAME%"
// was expanded.
UserCommandLine expandUserCommand(std::string_view text, char mode, const LoginState& login,
                                  std::span<const std::string> values,
                                  HostResolver resolve = resolveHostAlias,
                                  const CommandSource* source = nullptr);

// The bytes of a user program's command text as its line of the file holds
// them (empty for an entry not read from the file).
std::string_view commandBytesOf(const MenuItem* item);
