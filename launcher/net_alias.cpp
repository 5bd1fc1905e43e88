// Network aliases: short names for host strings, defined by lines of the
// database network configuration file ("tunnex dbname NAME=DEFINITION").
// Every lookup reads the file from its start; the Add Alias dialog appends.
#include <cctype>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "launcher/launcher.h"
#include "platform/text_file.h"
#include "screen_runtime/dialog.h"

namespace {

// The file is read as through a 128-byte line buffer.
constexpr size_t configPieceLimit = 127;

bool isWhite(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view skipWhite(std::string_view s) {
    while (!s.empty() && isWhite(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view trimTrailing(std::string_view s) {
    while (!s.empty() && isWhite(s.back()))
        s.remove_suffix(1);
    return s;
}

bool takeKeyword(std::string_view& s, std::string_view keyword) {
    if (s.size() < keyword.size() || strncasecmp(s.data(), keyword.data(), keyword.size()) != 0)
        return false;
    s.remove_prefix(keyword.size());
    return true;
}

// The alias name and definition of a definition line; false for any other
// line. The blank after each keyword belongs to the keyword.
bool parseAliasLine(std::string_view line, std::string_view& name, std::string_view& definition) {
    std::string_view s = skipWhite(line);
    if (!takeKeyword(s, "tunnex ")) return false;
    s = skipWhite(s);
    if (!takeKeyword(s, "dbname ")) return false;
    s = skipWhite(s);
    size_t n = 0;
    while (n < s.size() && !isWhite(s[n]) && s[n] != '=')
        ++n;
    name = s.substr(0, n);
    size_t eq = s.find('=', n);
    definition = eq == std::string_view::npos ? std::string_view() : skipWhite(s.substr(eq + 1));
    return true;
}

bool sameAlias(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Reads the configuration file for the first line that defines `alias`;
// its definition goes to *definition. False when none does or the file
// does not open.
bool lookUpAlias(std::string_view alias, std::string* definition) {
    FilePtr file(openNetConfig("r"));
    if (!file) return false;
    DosLineReader reader{};
    reader.file = file.get();
    reader.limit = configPieceLimit;
    std::string line;
    while (readDosLine(reader, line)) {
        std::string_view name, def;
        if (parseAliasLine(line, name, def) && sameAlias(name, alias)) {
            if (definition) definition->assign(def);
            return true;
        }
    }
    return false;
}

void copyCut(char* dest, int room, std::string_view text) {
    if (room <= 0) return;
    size_t n = text.size() < static_cast<size_t>(room - 1) ? text.size() : room - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

bool isAliasName(std::string_view s) {
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
    return true;
}

} // namespace

std::string netConfigPath(const PathRules& rules) {
    if (const char* file = lookupEnv("CONFIG_FILE", 4)) return file;
    if (const char* home = lookupEnv("ZANTOR_HOME", 11)) {
        std::string path = home;
        path += rules.dirSeparator;
        path += "CONFIG.ZNT";
        return path;
    }
    return rules.dos ? "c:\\zantor5\\config.znt" : "/opt/zantor5/config.znt";
}

FILE* openNetConfig(const char* mode) {
    return std::fopen(netConfigPath().c_str(), mode);
}

void resolveHostAlias(char* dest, int room, const char* host) {
    std::string_view s = skipWhite(host);
    if (s.empty()) {
        copyCut(dest, room, s);
        return;
    }
    std::string_view wanted = trimTrailing(s);
    std::string definition;
    if (isAliasName(wanted) && lookUpAlias(wanted, &definition)) {
        copyCut(dest, room, definition);
        return;
    }
    copyCut(dest, room, s);
}

std::string findAliasDefinition(const char* alias) {
    std::string_view wanted = trimTrailing(skipWhite(alias));
    if (wanted.empty() || !lookUpAlias(wanted, nullptr)) return {};
    return std::string(wanted);
}

int16_t checkNewAlias() {
    if (aliasFld[0] == '\0') {
        runPopup("popNoAlias", popupList);
        return 1;
    }
    if (!findAliasDefinition(aliasFld).empty()) {
        runPopup("popDupAlias", popupList);
        return 1;
    }
    return 0;
}

int16_t appendAliasLine(const char* host) {
    FILE* f = openNetConfig("a+");
    if (!f) return 0;
    // A last line without its line end would swallow the new definition.
    bool needLineEnd = false;
    if (std::fseek(f, -1, SEEK_END) == 0) {
        int last = std::fgetc(f);
        needLineEnd = last != EOF && last != '\n';
    }
    std::fseek(f, 0, SEEK_END); // a read must be followed by a seek before a write
    std::string line = needLineEnd ? "\n" : "";
    line += "tunnex dbname ";
    line += aliasFld;
    line += '=';
    line += host;
    line += '\n';
    bool written = writeHostText(f, line);
    int closed = std::fclose(f);
    return static_cast<int16_t>(written ? closed : EOF);
}

int16_t addNetAlias(MenuItem*) {
    nodeFld[0] = '\0';
    aliasFld[0] = '\0';
    for (;;) {
        KeyCode r = runPopup("popNetAlias", popupList);
        if (r != KeyAltO) return r;
        if (checkNewAlias() != 0) continue;
        size_t skip = std::strspn(nodeFld, " ");
        if (nodeFld[skip] == '\0') {
            runPopup("popNoHost", popupList);
            continue;
        }
        std::memmove(nodeFld, nodeFld + skip, std::strlen(nodeFld + skip) + 1);
        return appendAliasLine(nodeFld);
    }
}
