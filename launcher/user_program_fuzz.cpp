// Fuzz entry for running a user program: any command text, login and mode
// must give prompts that stay inside the text area (labels of at most 19
// characters, values with room for maxLen characters and a NUL), a User
// Popup whose items stay inside the popup and the screen, and words that
// hold no white space, fit the 128-character cut and leave the connect
// string's slot right after them.
//
// Input: mode byte, then the command text, the user, the password and the
// host, separated by NUL bytes.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/user_launch.h"
#include "platform/host/cp437.h"

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "user_program_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

// The host as it is, cut to the room: no configuration file is read.
bool plainHost(char* dest, int room, const char* host) {
    if (room <= 0) return host[0] == '\0';
    size_t n = strnlen(host, static_cast<size_t>(room - 1));
    std::memcpy(dest, host, n);
    dest[n] = '\0';
    return host[n] == '\0';
}

void copyPiece(char* dest, size_t size, std::string_view piece) {
    dest[piece.copy(dest, size - 1)] = '\0';
}

bool inArea(const UserPrompts& p, const char* s, size_t bytes) {
    return s >= p.area && s + bytes <= p.area + promptAreaSize;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char mode = "ouOx"[data[0] % 4];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view parts[4];
    for (auto& part : parts) {
        size_t end = rest.find('\0');
        part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    std::string_view text = parts[0];
    LoginState login{};
    copyPiece(login.user, sizeof login.user, parts[1]);
    copyPiece(login.password, sizeof login.password, parts[2]);
    copyPiece(login.host, sizeof login.host, parts[3]);

    auto prompts = std::make_unique<UserPrompts>();
    collectUserPrompts(text, *prompts);
    check(prompts->count >= 0 && prompts->count <= maxUserPrompts);
    std::vector<std::string> values;
    for (int k = 0; k < prompts->count; ++k) {
        const UserPrompt& p = prompts->prompts[k];
        check(inArea(*prompts, p.label, 1));
        size_t labelLen = strnlen(p.label, promptAreaSize);
        check(inArea(*prompts, p.label, labelLen + 1) && labelLen <= promptLabelMax);
        check(p.maxLen >= 0 && p.width >= 0 && p.width <= promptWidthMax);
        size_t valueLen = strnlen(p.value, promptAreaSize);
        size_t room = static_cast<size_t>(p.maxLen) > valueLen ? p.maxLen : valueLen;
        check(inArea(*prompts, p.value, room + 1));
        values.emplace_back(p.value);
    }

    if (prompts->count > 0) {
        auto popup = std::make_unique<UserPopup>();
        buildUserPopup(*prompts, *popup);
        const Popup& box = popup->popup;
        check(box.top >= 1 && box.bottom <= 25 && box.left >= 1 && box.right <= 80);
        for (const ScreenItem* item = popup->body.items; item; item = item->next) {
            if (item->kind == KindField) {
                auto* f = static_cast<const FieldItem*>(item->data);
                check(f->row > box.top && f->row < box.bottom);
                check(f->col > box.left && f->col + f->width <= box.right);
            } else if (item->kind == KindText) {
                auto* t = static_cast<const TextItem*>(item->data);
                check(t->row > box.top && t->row < box.bottom && t->col > box.left);
                check(t->col + static_cast<int>(std::strlen(t->text)) <= box.right);
            }
        }
        check(lookupByName(&popup->node, "u") == &popup->node);
    }

    UserCommandLine line = expandUserCommand(text, mode, login, values, plainHost);
    check(!line.words.empty());
    size_t total = 0;
    for (size_t k = 0; k < line.words.size(); ++k) {
        const std::string& w = line.words[k];
        check(k == 0 || !w.empty());
        for (char c : w)
            check(!std::isspace(static_cast<unsigned char>(c)));
        total += w.size();
    }
    if (text.find('%') != std::string_view::npos) check(total <= userExpansionRoom);
    check(line.connectIndex == 0 || static_cast<size_t>(line.connectIndex) == line.words.size());
    // Without the file's bytes, the child gets each word as UTF-8.
    check(line.hostWords.size() == line.words.size());
    for (size_t k = 0; k < line.words.size(); ++k)
        check(line.hostWords[k] == encodeCp437ToUtf8(line.words[k]));
    if (mode == 'u' || mode == 'x') check(line.connectIndex == 0);
    return 0;
}
