// Running a user-defined program: its prompts asked in a popup built for
// them, "%USERNAME%" and the prompts expanded, the result split into words
// and started with the entry's name as title.
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "launcher/launcher.h"
#include "launcher/user_launch.h"
#include "platform/ascii_case.h"
#include "platform/ascii_text.h"
#include "platform/host/cp437.h"
#include "screen_runtime/dialog.h"

namespace {

constexpr std::string_view userNameTag = "%USERNAME%";
constexpr const char* userProgErrPopup = "popUserprogErr";

bool isUserNameTag(std::string_view text, size_t at) {
    return text.size() - at >= userNameTag.size() &&
           sameIgnoringCase(text.data() + at, userNameTag.data(), userNameTag.size());
}

// "%%" outside a prompt stands for one "%" that opens nothing.
bool isLiteralPercent(std::string_view text, size_t at) {
    return at + 1 < text.size() && text[at + 1] == '%';
}

// The length a prompt asks for: the number after "#" when it is above 0,
// else the standard width.
long promptLength(std::string_view text, size_t at) {
    // strtol needs a terminated text; a command line is never longer.
    char tail[256];
    std::string_view rest = text.substr(at, sizeof tail - 1);
    std::memcpy(tail, rest.data(), rest.size());
    tail[rest.size()] = '\0';
    long n = std::strtol(tail, nullptr, 10);
    return n > 0 ? n : promptWidthMax;
}

} // namespace

void collectUserPrompts(std::string_view text, UserPrompts& out) {
    out.count = 0;
    size_t used = 0; // bytes of the text area taken
    size_t i = 0;
    auto left = [&] { return promptAreaSize - used; };
    while (i < text.size()) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        if (isLiteralPercent(text, i)) {
            i += 2;
            continue;
        }
        if (isUserNameTag(text, i)) {
            i += userNameTag.size();
            continue;
        }
        if (out.count == maxUserPrompts) return;
        // A prompt needs at least its label's terminator and one byte more.
        if (left() < 2) return;
        ++i;
        UserPrompt& p = out.prompts[out.count];

        p.label = out.area + used;
        size_t labelLen = 0;
        while (i < text.size() && text[i] != '[' && text[i] != '#' && text[i] != '%') {
            if (labelLen < promptLabelMax && left() >= 2) {
                out.area[used++] = text[i];
                ++labelLen;
            }
            ++i;
        }
        out.area[used++] = '\0';
        if (left() == 0) return;

        p.value = out.area + used;
        size_t defaultLen = 0;
        const bool hasDefault = i < text.size() && text[i] == '[';
        if (hasDefault) ++i;
        p.defaultStart = i;
        if (hasDefault) {
            while (i < text.size() && text[i] != ']' && text[i] != '%' && text[i] != '#') {
                if (left() >= 2) {
                    out.area[used++] = text[i];
                    ++defaultLen;
                }
                ++i;
            }
            if (i < text.size() && text[i] == ']') ++i;
        }
        out.area[used++] = '\0';

        long length = promptWidthMax;
        if (i < text.size() && text[i] == '#') length = promptLength(text, i + 1);
        long width = length < promptWidthMax ? length : promptWidthMax;
        long room = static_cast<long>(left());
        if (length > room) length = room;
        if (width > room) width = room;
        p.maxLen = static_cast<int16_t>(length);
        p.width = static_cast<int16_t>(width);
        // The value buffer runs from the default's start over maxLen
        // characters and a terminator (or over the default, if longer).
        size_t valueBytes = (static_cast<size_t>(length) > defaultLen ? length : defaultLen) + 1;
        used = static_cast<size_t>(p.value - out.area) + valueBytes;
        std::memset(p.value + defaultLen, 0, valueBytes - defaultLen);
        ++out.count;

        while (i < text.size() && text[i] != '%')
            ++i;
        if (i == text.size()) return;
        ++i; // the closing "%"
    }
}

void buildUserPopup(UserPrompts& prompts, UserPopup& out) {
    const int16_t n = static_cast<int16_t>(prompts.count);
    int items = 0;
    auto add = [&](ItemKind kind, void* data) {
        out.items[items] = {nullptr, kind, data};
        if (items > 0) out.items[items - 1].next = &out.items[items];
        ++items;
    };
    for (int16_t k = 0; k < n; ++k) {
        const int16_t row = static_cast<int16_t>(12 - n + 2 * k);
        out.labels[k] = {row, 10, prompts.prompts[k].label};
        out.fields[k] = {row, 30, prompts.prompts[k].width, prompts.prompts[k].maxLen,
                         0,   0,  prompts.prompts[k].value};
        add(KindText, &out.labels[k]);
        add(KindField, &out.fields[k]);
    }
    const int16_t buttonRow = static_cast<int16_t>(12 + n);
    out.okLabel = {buttonRow, 33, const_cast<char*>("OK")};
    out.cancelLabel = {buttonRow, 45, const_cast<char*>("Cancel")};
    out.ok = {&out.okLabel, KeyAltO, 0, nullptr, nullptr};
    out.cancel = {&out.cancelLabel, KeyAltC, 0, nullptr, nullptr};
    out.esc = {nullptr, KeyEsc, 0, nullptr, nullptr};
    add(KindSelection, &out.ok);
    add(KindSelection, &out.cancel);
    add(KindSelection, &out.esc);

    out.body = {const_cast<char*>("User Popup"), &out.items[0]};
    out.popup = {static_cast<int16_t>(10 - n), 8, static_cast<int16_t>(14 + n), 72, &out.body, 6};
    out.name[0] = 'u';
    out.name[1] = '\0';
    out.end = {nullptr, nullptr, nullptr};
    out.node = {&out.popup, &out.end, out.name};
}

namespace {

// The bytes each character of an expansion stands for: a character of the
// command text its bytes in the file, any other its UTF-8.
struct HostMapping {
    const CommandSource* source;
    std::vector<size_t> starts; // of each character of the text in source->bytes

    HostMapping(std::string_view text, const CommandSource* s) : source(s) {
        if (!source) return;
        std::string_view bytes = source->bytes;
        size_t at = 0;
        for (char c : text) {
            // Bytes that do not hold the text are not used: an ASCII
            // character stands for itself, a "?" maybe for a character the
            // code page has not.
            auto code = static_cast<unsigned char>(c);
            auto byte = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
            bool holds = code >= 0x80 || (byte < 0x80 ? byte == code : c == '?');
            if (at >= bytes.size() || !holds) {
                starts.clear();
                return;
            }
            starts.push_back(at);
            at += hostBytesOfChars(bytes.substr(at), source->utf8, 1);
        }
        starts.push_back(at);
    }

    void append(std::string& out, char c, int origin) const {
        if (origin >= 0 && static_cast<size_t>(origin) + 1 < starts.size()) {
            size_t from = starts[origin];
            out.append(source->bytes.substr(from, starts[origin + 1] - from));
        } else {
            out += encodeCp437ToUtf8(std::string_view(&c, 1));
        }
    }
};

constexpr int notFromText = -1;
// The characters of the k-th "%USERNAME%" expansion.
int fromConnect(int k) {
    return -2 - k;
}

// A command text after the second pass, with where each of its characters
// came from: an index into the command text, notFromText, or fromConnect(k).
struct ExpandedText {
    std::string text;
    std::vector<int> origin;
    bool userNameExpanded = false;
    bool overflow = false; // it did not all fit its 128 characters
};

// The 128 characters an expansion may fill. Whatever does not fit is
// noted: a cut command is never run.
struct ExpansionRoom {
    char buffer[userExpansionRoom + 1];
    int from[userExpansionRoom + 1];
    size_t len = 0;
    bool overflow = false;

    size_t left() const { return userExpansionRoom - len; }

    // `at`: where the piece begins in the command text; none for a piece
    // from elsewhere.
    void append(std::string_view piece, std::optional<size_t> at) {
        size_t n = piece.size() < left() ? piece.size() : left();
        for (size_t k = 0; k < n; ++k) {
            from[len] = at ? static_cast<int>(*at + k) : notFromText;
            buffer[len++] = piece[k];
        }
        if (n < piece.size()) overflow = true;
    }

    // The connect string of `login`, its host resolved with the room left.
    void appendConnect(const LoginState& login, HostResolver resolve, int run) {
        const size_t runStart = len;
        append({login.user, strnlen(login.user, sizeof login.user)}, std::nullopt);
        append("/", std::nullopt);
        append({login.password, strnlen(login.password, sizeof login.password)}, std::nullopt);
        if (login.host[0] != '\0') {
            append("@", std::nullopt);
            buffer[len] = '\0';
            if (!resolve(buffer + len, static_cast<int>(sizeof buffer - len), login.host))
                overflow = true;
            len += strnlen(buffer + len, sizeof buffer - len - 1);
        }
        for (size_t k = runStart; k < len; ++k)
            from[k] = fromConnect(run);
    }
};

// The second pass, read left to right: "%%" is one "%", "%USERNAME%" the
// connect string, any other "%...%" the next prompt's value (nothing after
// the last one; an unclosed prompt ends the text).
ExpandedText expandPercents(std::string_view text, const LoginState& login,
                            std::span<const std::string> values, HostResolver resolve,
                            const CommandSource* source) {
    ExpansionRoom room;
    ExpandedText out;
    size_t next = 0; // next prompt value
    int connectRuns = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            room.append(text.substr(i, 1), i);
            ++i;
        } else if (isLiteralPercent(text, i)) {
            room.append("%", i);
            i += 2;
        } else if (isUserNameTag(text, i)) {
            room.appendConnect(login, resolve, connectRuns++);
            out.userNameExpanded = true;
            i += userNameTag.size();
        } else {
            if (next < values.size()) {
                std::optional<size_t> at;
                if (source && next < source->defaults.size()) at = source->defaults[next];
                room.append(values[next++], at);
            }
            size_t close = text.find('%', i + 1);
            if (close == std::string_view::npos) break;
            i = close + 1;
        }
    }
    out.text.assign(room.buffer, room.len);
    out.origin.assign(room.from, room.from + room.len);
    out.overflow = room.overflow;
    return out;
}

// A text without "%" is used as it is, however long.
ExpandedText copiedAsItIs(std::string_view text) {
    ExpandedText out;
    out.text.assign(text);
    for (size_t i = 0; i < text.size(); ++i)
        out.origin.push_back(static_cast<int>(i));
    return out;
}

// One word of the expansion, as the program sees it and in the bytes the
// child gets.
void addWord(UserCommandLine& line, const ExpandedText& e, const HostMapping& host,
             const CommandSource* source, size_t start, size_t end) {
    line.words.emplace_back(e.text, start, end - start);
    std::string bytes;
    for (size_t k = start; k < end; ++k) {
        if (e.origin[k] >= notFromText || !source || !source->connectForChild) {
            host.append(bytes, e.text[k], e.origin[k]);
            continue;
        }
        // The connect string's part in this word, as the child gets it.
        size_t runEnd = k;
        while (runEnd < end && e.origin[runEnd] == e.origin[k])
            ++runEnd;
        bytes += source->connectForChild(e.text.substr(k, runEnd - k).c_str());
        k = runEnd - 1;
    }
    line.hostWords.push_back(std::move(bytes));
}

// Word 0 runs up to the first white space, so a text that begins with white
// space has an empty program name; every later run of other characters is
// one more word.
void splitIntoWords(UserCommandLine& line, const ExpandedText& e, const HostMapping& host,
                    const CommandSource* source) {
    const std::string& t = e.text;
    size_t i = 0;
    while (i < t.size() && !isCSpace(t[i]))
        ++i;
    addWord(line, e, host, source, 0, i);
    while (i < t.size()) {
        while (i < t.size() && isCSpace(t[i]))
            ++i;
        size_t start = i;
        while (i < t.size() && !isCSpace(t[i]))
            ++i;
        if (i > start) addWord(line, e, host, source, start, i);
    }
}

} // namespace

UserCommandLine expandUserCommand(std::string_view text, char mode, const LoginState& login,
                                  std::span<const std::string> values, HostResolver resolve,
                                  const CommandSource* source) {
    const ExpandedText e = text.find('%') == std::string_view::npos
                               ? copiedAsItIs(text)
                               : expandPercents(text, login, values, resolve, source);
    UserCommandLine line;
    line.overflow = e.overflow;
    splitIntoWords(line, e, HostMapping(text, source), source);
    if ((mode == 'o' || mode == 'O') && !e.userNameExpanded)
        line.connectIndex = static_cast<int16_t>(line.words.size());
    return line;
}

int16_t runUserProgram(MenuItem* item) {
    // Bound to a script item or selection there is no command text to run:
    // nothing can be started. The screen is left as it is, for the dialog
    // the item belongs to.
    if (!item || !item->program) {
        runPopup("popSpawnErr", popupList);
        return -1;
    }
    const char mode = item->program[0];
    std::string_view text = mode ? std::string_view(item->program + 1) : std::string_view();

    UserPrompts prompts;
    collectUserPrompts(text, prompts);
    std::string defaults[maxUserPrompts];
    if (prompts.count > 0) {
        UserPopup popup;
        buildUserPopup(prompts, popup);
        try {
            for (int k = 0; k < prompts.count; ++k)
                defaults[k] = prompts.prompts[k].value;
        } catch (const std::bad_alloc&) {
            return runPopup(userProgErrPopup, popupList);
        }
        KeyCode r = runPopup(popup.name, &popup.node);
        if (r != KeyAltO) return r;
    }

    UserCommandLine line;
    std::vector<char*> argv;
    bool cut = false;
    try {
        // The command goes out with the bytes the file holds; a value left
        // at its default with the default's bytes.
        CommandSource source;
        source.bytes = commandBytesOf(item);
        source.utf8 = !item->source || item->source->utf8;
        std::vector<std::string> values;
        for (int k = 0; k < prompts.count; ++k) {
            const UserPrompt& p = prompts.prompts[k];
            values.emplace_back(p.value);
            source.defaults.push_back(defaults[k] == p.value ? std::optional(p.defaultStart)
                                                             : std::nullopt);
        }
        source.connectForChild = connectStringForChild;
        line = expandUserCommand(text, mode, loginState, values, resolveHostAlias, &source);
        // A command that would run cut is not started: a failed start, not
        // a program that ran and failed.
        cut = line.overflow;
        if (!cut) {
            size_t argc = line.words.size() + (line.connectIndex ? 1 : 0);
            argv.assign(argc + 1, nullptr); // launchProgram ends the vector itself
            for (size_t k = 0; k < line.hostWords.size(); ++k)
                argv[k] = line.hostWords[k].data();
        }
    } catch (const std::bad_alloc&) {
        return runPopup(userProgErrPopup, popupList);
    }
    if (cut) return refuseLaunch();
    const int16_t argc = static_cast<int16_t>(argv.size() - 1);
    return launchProgram(item->label, argv[0], argc, argv.data(), line.connectIndex,
                         userProgErrPopup);
}
