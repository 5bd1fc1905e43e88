// Starting a program the way the launcher does everywhere: each attempt with
// the extensions tried in a fixed order, batch files through the command
// interpreter. The host's rules search as exec does (a name with "/" as it
// stands, one without along PATH only); the DOS rules try the name from the
// current directory first, then along PATH. The DOS rules also keep DOS's
// limits: the first 127 characters of PATH and a command text of 125; the
// host's rules search all of PATH and leave the length to exec.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher.h"
#include "platform/ascii_case.h"
#include "platform/host/cp437.h"
#include "platform/host/process.h"

// tvm and tolvan define the rule in their own main; this default serves
// programs built from the library alone (the tests).
[[gnu::weak]] bool batchFileRule = false;

namespace {

constexpr size_t dosPathValueLimit = 127;

bool isSeparator(char c, const PathRules& rules) {
    return c == rules.dirSeparator || (rules.dos && (c == '\\' || c == '/'));
}

std::string_view lastComponent(std::string_view name, const PathRules& rules) {
    for (size_t i = name.size(); i > 0; --i)
        if (isSeparator(name[i - 1], rules)) return name.substr(i);
    return name;
}

bool isAbsolute(std::string_view name, const PathRules& rules) {
    if (name.empty()) return false;
    if (rules.dos) return name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':');
    return name[0] == rules.dirSeparator;
}

bool hasBatchExtension(std::string_view component) {
    return component.size() >= 4 &&
           sameIgnoringCase(component.data() + component.size() - 4, ".bat", 4);
}

// One attempt: the file itself when its last component has an extension,
// otherwise the first of the extended names that exists.
std::optional<SpawnTarget> tryName(const std::string& base, const PathRules& rules, bool batchRule,
                                   const FileProbe& exists) {
    std::string_view component = lastComponent(base, rules);
    if (component.find('.') != std::string_view::npos) {
        if (exists(base)) return SpawnTarget{base, batchRule && hasBatchExtension(component)};
        return std::nullopt;
    }
    // A native executable has no extension at all.
    if (!rules.dos && exists(base)) return SpawnTarget{base, false};
    for (const char* ext : {".com", ".exe"})
        if (exists(base + ext)) return SpawnTarget{base + ext, false};
    if (batchRule && exists(base + ".bat")) return SpawnTarget{base + ".bat", true};
    return std::nullopt;
}

} // namespace

std::optional<SpawnTarget> findSpawnTarget(std::string_view name, const char* pathValue,
                                           const PathRules& rules, bool batchRule,
                                           const FileProbe& exists) {
    std::string given(name);
    if (rules.dos) {
        // DOS looks in the current directory first.
        if (auto found = tryName(given, rules, batchRule, exists)) return found;
        if (isAbsolute(name, rules)) return std::nullopt;
    } else if (name.find(rules.dirSeparator) != std::string_view::npos) {
        // As exec does: a name with a directory in it is used as it stands.
        // One without is looked for along PATH only, never first where the
        // user happens to be, where anyone who can write that directory
        // could have put a program of the same name.
        return tryName(given, rules, batchRule, exists);
    }
    if (!pathValue) return std::nullopt;
    std::string_view path(pathValue, rules.dos ? strnlen(pathValue, dosPathValueLimit)
                                               : std::strlen(pathValue));
    while (true) {
        size_t end = path.find(rules.listSeparator);
        std::string candidate(path.substr(0, end));
        // An empty element stands for the current directory, not the root.
        if (!candidate.empty() && !isSeparator(candidate.back(), rules))
            candidate += rules.dirSeparator;
        candidate += name;
        if (auto found = tryName(candidate, rules, batchRule, exists)) return found;
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string childCommandText(char** argv) {
    std::string text = " ";
    for (char** a = argv + 1; *a; ++a) {
        if (a != argv + 1) text += ' ';
        text += *a;
    }
    return text;
}

int16_t spawnAndWaitWith(char** argv, const PathRules& rules, bool batchRule) {
    if (!argv || !argv[0]) return -1;
    // The DOS limit counts characters, not the bytes of their UTF-8 form.
    if (rules.dos && decodeLineToCp437(childCommandText(argv)).size() > maxCommandText) return -1;

    // The vector holds the bytes the child gets (its callers encode what
    // they hold in code page 437).
    std::vector<std::string> args;
    for (char** a = argv + 1; *a; ++a)
        args.emplace_back(*a);
    std::optional<SpawnTarget> target =
        findSpawnTarget(argv[0], std::getenv("PATH"), rules, batchRule, programFileExists);
    if (!target) return -1;

    std::vector<std::string> childArgs;
    std::string program = target->program;
    if (target->batch) {
        const char* comspec = std::getenv("COMSPEC");
        if (!comspec) return -1;
        program = comspec;
        childArgs = {comspec, "/c", target->program};
    } else {
        childArgs = {target->program};
    }
    childArgs.insert(childArgs.end(), args.begin(), args.end());
    // Under the DOS rules the interpreter's own command text ("/c", the
    // batch file, the arguments) must fit too: DOS would cut it.
    if (rules.dos && target->batch) {
        std::vector<char*> words;
        for (std::string& word : childArgs)
            words.push_back(word.data());
        words.push_back(nullptr);
        if (decodeLineToCp437(childCommandText(words.data())).size() > maxCommandText) return -1;
    }
    return static_cast<int16_t>(startProcessAndWait(program, childArgs));
}

const PathRules* launchPathRules = nullptr;

int16_t spawnAndWait(char** argv) {
    return spawnAndWaitWith(argv, launchPathRules ? *launchPathRules : hostPathRules,
                            batchFileRule);
}
