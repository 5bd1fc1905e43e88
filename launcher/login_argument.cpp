#include "launcher/login_argument.h"

#include <cstring>

#include "platform/host/cp437.h"

namespace {

// The characters [from, from + min(count, limit)) of `text`, decoded from
// `bytes`, with the bytes they stand for.
LoginPartBytes partOf(std::string_view bytes, bool utf8, const std::string& text, size_t from,
                      size_t count, size_t limit) {
    if (count > limit) count = limit;
    size_t start = hostBytesOfChars(bytes, utf8, from);
    size_t end = hostBytesOfChars(bytes, utf8, from + count);
    return {text.substr(from, count), std::string(bytes.substr(start, end - start))};
}

} // namespace

LoginArgument parseLoginArgument(std::string_view bytes) {
    LoginArgument login;
    std::string text;
    bool utf8 = decodeLineToCp437(bytes, text);
    size_t slash = text.find('/');
    if (slash == std::string::npos) {
        login.usage = true;
        return login;
    }
    size_t rest = slash + 1;
    size_t at = text.find('@', rest);
    size_t passwordEnd = at == std::string::npos ? text.size() : at;
    size_t hostStart = at == std::string::npos ? text.size() : at + 1;
    login.user = partOf(bytes, utf8, text, 0, slash, loginUserLimit);
    login.password = partOf(bytes, utf8, text, rest, passwordEnd - rest, loginPasswordLimit);
    login.host = partOf(bytes, utf8, text, hostStart, text.size() - hostStart, loginHostLimit);
    login.passwordStart = hostBytesOfChars(bytes, utf8, rest);
    login.passwordEnd = hostBytesOfChars(bytes, utf8, passwordEnd);
    return login;
}

void blankLoginPassword(char* arg, const LoginArgument& login) {
    size_t size = std::strlen(arg);
    if (login.usage || login.passwordEnd > size || login.passwordStart >= login.passwordEnd) return;
    size_t tail = size - login.passwordEnd;
    std::memmove(arg + login.passwordStart, arg + login.passwordEnd, tail);
    std::memset(arg + login.passwordStart + tail, '\0', login.passwordEnd - login.passwordStart);
}
