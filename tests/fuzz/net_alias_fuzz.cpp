// Fuzz entry for the network configuration file: for any file, a lookup
// stays within its room; an alias added to it leaves every old byte where
// the reader reads it (the new line goes before the first Ctrl-Z, with a
// line end before it when the last line has none) and is found by the next
// lookup, its definition whole.
//
// Input: the file's bytes, then the alias and the host as typed into the
// dialog's fields (printable characters, as the fields take them),
// separated by NUL bytes.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_files.h"
#include "launcher/launcher.h"

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "net_alias_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

// The configuration file of the whole run, named by CONFIG_FILE.
const std::string& scratchPath() {
    static const ScratchFile scratch("tolvane-alias-fuzz");
    static const bool named = [] {
        unsetenv("ZANTOR_HOME");
        return setenv("CONFIG_FILE", scratch.path.c_str(), 1) == 0;
    }();
    (void)named;
    return scratch.path;
}

// What a field holds after typing: printable characters, at most `room`.
std::string typed(std::string_view raw, size_t room) {
    std::string s;
    for (char c : raw.substr(0, room))
        s += static_cast<char>(' ' + static_cast<unsigned char>(c) % 95);
    return s;
}

bool isWhite(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratchPath();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t end = input.find('\0');
    std::string_view old = input.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? "" : input.substr(end + 1);
    end = rest.find('\0');
    std::string alias = typed(rest.substr(0, end), sizeof aliasFld - 1);
    std::string host =
        typed(end == std::string_view::npos ? "" : rest.substr(end + 1), sizeof nodeFld - 1);

    if (!writeBytes(path, old)) return 0;

    char dest[connectStringSize];
    std::memset(dest, 'X', sizeof dest);
    resolveHostAlias(dest, 40, host.c_str());
    check(std::strlen(dest) <= 39);

    // The dialog's own refusals: no alias, one defined already, no host or
    // one too long.
    size_t skip = host.find_first_not_of(' ');
    host = skip == std::string::npos ? "" : host.substr(skip);
    if (alias.find_first_not_of(" \t") == std::string::npos || host.empty() ||
        host.size() > maxAliasDefinition || !findAliasDefinition(alias.c_str()).empty())
        return 0;
    std::strcpy(aliasFld, alias.c_str());
    check(appendAliasLine(host.c_str()) == 0);

    size_t mark = old.find('\x1A');
    if (mark == std::string_view::npos) mark = old.size();
    std::string expected(old.substr(0, mark));
    if (mark > 0 && old[mark - 1] != '\n') expected += '\n';
    expected += "tunnex dbname " + alias + "=" + host + "\n";
    expected += old.substr(mark);
    check(readBytes(path) == expected);

    // Found by the next lookup when the reader can take the alias back as a
    // name: no white space or "=" inside it.
    std::string_view name = alias;
    while (!name.empty() && isWhite(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && isWhite(name.back()))
        name.remove_suffix(1);
    bool plainName = true;
    for (char c : name)
        plainName = plainName && !isWhite(c) && c != '=';
    if (!plainName) return 0;
    check(findAliasDefinition(alias.c_str()) == std::string(name));
    bool aliasName = true;
    for (char c : name)
        aliasName =
            aliasName && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$');
    if (aliasName) {
        char resolved[connectStringSize];
        check(resolveHostAlias(resolved, sizeof resolved, std::string(name).c_str()));
        check(host == resolved);
    }
    return 0;
}
