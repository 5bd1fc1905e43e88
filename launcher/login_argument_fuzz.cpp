// Fuzz entry for the command line's login: any argument must split into
// parts within their limits whose bytes are the argument's own, in place
// (the user first, the password where the split says, the host last), that
// decode to the parts' texts; and blanking the password must leave exactly
// the argument without the password's bytes, NUL to its old end.
//
// Input: the argument's bytes, up to the first NUL (as a command line holds
// them).
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/login_argument.h"
#include "platform/host/cp437.h"

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "login_argument_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

bool bytesAt(std::string_view all, size_t at, const std::string& part) {
    return at <= all.size() && all.substr(at, part.size()) == part;
}

void checkBlanked(std::string_view arg, const LoginArgument& login) {
    std::string buffer(arg);
    buffer.push_back('\0');
    blankLoginPassword(buffer.data(), login);
    check(buffer.size() == arg.size() + 1 && buffer.back() == '\0');
    std::string expected(arg);
    if (!login.usage) expected.erase(login.passwordStart, login.passwordEnd - login.passwordStart);
    expected.resize(arg.size() + 1, '\0');
    check(buffer == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view arg(reinterpret_cast<const char*>(data), size);
    arg = arg.substr(0, arg.find('\0'));
    LoginArgument login = parseLoginArgument(arg);

    check(login.usage == (arg.find('/') == std::string_view::npos));
    if (login.usage) {
        check(login.user.text.empty() && login.password.text.empty() && login.host.text.empty());
        checkBlanked(arg, login);
        return 0;
    }
    check(login.user.text.size() <= loginUserLimit);
    check(login.password.text.size() <= loginPasswordLimit);
    check(login.host.text.size() <= loginHostLimit);

    // Each part's bytes are the argument's own, where the split puts them.
    check(bytesAt(arg, 0, login.user.bytes));
    check(login.passwordStart > login.user.bytes.size());
    check(arg[login.passwordStart - 1] == '/');
    check(login.passwordStart <= login.passwordEnd && login.passwordEnd <= arg.size());
    check(bytesAt(arg, login.passwordStart, login.password.bytes));
    check(login.password.bytes.size() <= login.passwordEnd - login.passwordStart);
    check(login.passwordEnd == arg.size() || arg[login.passwordEnd] == '@');
    check(bytesAt(arg, login.passwordEnd + (login.passwordEnd < arg.size() ? 1 : 0),
                  login.host.bytes));
    // The password holds no "@"; the user holds no "/".
    check(arg.substr(login.passwordStart, login.passwordEnd - login.passwordStart).find('@') ==
          std::string_view::npos);
    check(login.user.bytes.find('/') == std::string::npos);

    // In a UTF-8 argument each part's bytes decode to its text; in any other
    // every byte is a character.
    std::string text;
    bool utf8 = decodeLineToCp437(arg, text);
    for (const LoginPartBytes* part : {&login.user, &login.password, &login.host}) {
        if (utf8)
            check(decodeLineToCp437(part->bytes) == part->text);
        else
            check(part->bytes == part->text);
    }
    // Nothing cut: the parts make up the whole argument again.
    if (login.user.text.size() < loginUserLimit &&
        login.password.text.size() < loginPasswordLimit &&
        login.host.text.size() < loginHostLimit) {
        std::string whole = login.user.bytes + "/" + login.password.bytes;
        if (login.passwordEnd < arg.size()) whole += "@" + login.host.bytes;
        check(whole == arg);
    }
    checkBlanked(arg, login);
    return 0;
}
