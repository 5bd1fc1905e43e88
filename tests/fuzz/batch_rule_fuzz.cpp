// Fuzz entry for starting a program as tolvan does (the batch rule): for a
// program name, a PATH, the files that exist and the arguments, under the
// host's rules or the DOS ones, the one program that starts is the first
// candidate of the search that exists, started with exactly the words it
// was given; a ".bat" file is started as `COMSPEC /c FILE ARGS...`, never
// by itself, and not at all without COMSPEC; under the DOS rules nothing
// starts whose command text would run past its 125 characters. Each file
// that exists is a link to a small program that writes the words it got to
// a file (tests/fuzz/fuzz_recorder.cpp), so the words are read back from a
// real start.
//
// Input: a flags byte (bit 0 the DOS rules, bit 1 COMSPEC set, bit 2 the
// batch rule off, as in tvm), then NUL-separated: the name, PATH (the
// "PATH" part "-" leaves PATH unset), the files (one per line; "/" at the
// end makes a directory), then at most eight arguments. Every name stays
// inside the entry's own directory: a leading "/" stands for it, and ".."
// goes nowhere.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "launcher/launcher.h"
#include "platform/ascii_case.h"

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "batch_rule_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

#ifndef TOLVANE_FUZZ_RECORDER
#define TOLVANE_FUZZ_RECORDER "fuzz_recorder"
#endif

constexpr int programStatus = 7; // what the recorder ends with

// The run's directory: a copy of the recorder, the interpreter COMSPEC
// names (a link to it), the file it writes, and the tree the input's files
// are made in (links to it too, on the same filesystem).
struct Run {
    ScratchDir dir{"tolvane-batch-fuzz"};
    std::string recorder = dir.path + "/recorder";
    std::string comspec = dir.path + "/comspec";
    std::string words = dir.path + "/words";
    std::string tree = dir.path + "/tree";
    Run() {
        std::string program = readBytes(TOLVANE_FUZZ_RECORDER);
        if (program.empty() || !writeBytes(recorder, program) ||
            chmod(recorder.c_str(), 0755) != 0 || link(recorder.c_str(), comspec.c_str()) != 0 ||
            mkdir(tree.c_str(), 0755) != 0) {
            std::fprintf(stderr, "batch_rule_fuzz: cannot set up %s from %s\n", dir.path.c_str(),
                         TOLVANE_FUZZ_RECORDER);
            std::abort();
        }
        setenv("TOLVANE_FUZZ_WORDS", words.c_str(), 1);
    }
    void clearTree() const { ScratchDir::removeBelow(tree, false); }
};

// A name the fuzzer wrote, kept inside the tree: "/" first stands for the
// tree's root, and a ".." step becomes a name of its own.
std::string inTree(std::string_view name, const std::string& root) {
    std::string out;
    size_t at = 0;
    if (!name.empty() && name[0] == '/') out = root;
    while (at <= name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        std::string_view step = name.substr(at, end - at);
        if (step == "..") step = "._";
        out += step;
        if (end < name.size()) out += '/';
        at = end + 1;
    }
    return out;
}

// A PATH with each element kept inside the tree.
std::string pathInTree(std::string_view path, char separator, const std::string& root) {
    std::string out;
    size_t at = 0;
    for (;;) {
        size_t end = path.find(separator, at);
        out += inTree(path.substr(at, end == std::string_view::npos ? end : end - at), root);
        if (end == std::string_view::npos) return out;
        out += separator;
        at = end + 1;
    }
}

bool existsAsProgram(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void makeFile(const std::string& path, const std::string& recorder) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    if (!path.empty() && path.back() != '/') link(recorder.c_str(), path.c_str());
}

struct Expected {
    std::string program;
    bool batch;
};

// The search as the rules say it, on the files as they are.
struct Search {
    bool dos;
    bool batchRule;

    bool separator(char c) const { return c == '/' || (dos && c == '\\'); }

    std::optional<Expected> attempt(const std::string& base) const {
        size_t from = base.size();
        while (from > 0 && !separator(base[from - 1]))
            --from;
        std::string_view last = std::string_view(base).substr(from);
        if (last.find('.') != std::string_view::npos) {
            bool bat =
                last.size() >= 4 && sameIgnoringCase(last.data() + last.size() - 4, ".bat", 4);
            if (existsAsProgram(base)) return Expected{base, batchRule && bat};
            return std::nullopt;
        }
        if (!dos && existsAsProgram(base)) return Expected{base, false};
        for (const char* ext : {".com", ".exe"})
            if (existsAsProgram(base + ext)) return Expected{base + ext, false};
        if (batchRule && existsAsProgram(base + ".bat")) return Expected{base + ".bat", true};
        return std::nullopt;
    }

    // Host rules: a name with "/" as it stands, any other along PATH only
    // (an empty element is the current directory). DOS rules: the name from
    // the current directory first, then, unless it is absolute, along the
    // first 127 characters of PATH.
    std::optional<Expected> find(const std::string& name, const char* path) const {
        if (!dos && name.find('/') != std::string::npos) return attempt(name);
        if (dos) {
            if (auto found = attempt(name)) return found;
            bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/' ||
                                              (name.size() > 1 && name[1] == ':'));
            if (absolute) return std::nullopt;
        }
        if (!path) return std::nullopt;
        std::string_view list(path);
        if (dos) list = list.substr(0, 127);
        const char listSeparator = dos ? ';' : ':';
        for (size_t at = 0;;) {
            size_t end = list.find(listSeparator, at);
            std::string dir(list.substr(at, end == std::string_view::npos ? end : end - at));
            if (!dir.empty() && !separator(dir.back())) dir += dos ? '\\' : '/';
            if (auto found = attempt(dir + name)) return found;
            if (end == std::string_view::npos) return std::nullopt;
            at = end + 1;
        }
    }
};

std::vector<std::string> wordsRead(const std::string& file) {
    std::vector<std::string> words;
    std::string bytes = readBytes(file);
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\0', at);
        if (end == std::string::npos) break;
        words.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

void showWords(const char* what, const std::vector<std::string>& words) {
    std::fprintf(stderr, "%s:", what);
    for (const std::string& w : words)
        std::fprintf(stderr, " [%s]", w.c_str());
    std::fprintf(stderr, "\n");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    absoluteArtifactPaths(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Run run;
    if (size < 1) return 0;
    const bool dos = data[0] & 1, withComspec = data[0] & 2, batchRule = !(data[0] & 4);
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = 0; at <= rest.size() && parts.size() < 11;) {
        size_t end = rest.find('\0', at);
        if (end == std::string_view::npos) end = rest.size();
        parts.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    if (parts.size() < 3) return 0;
    const std::string& root = run.tree;
    std::string name = inTree(parts[0], root);
    if (name.empty()) return 0;
    const char listSeparator = dos ? ';' : ':';
    std::optional<std::string> path;
    if (parts[1] != "-") path = pathInTree(parts[1], listSeparator, root);
    std::vector<std::string> args;
    for (size_t k = 3; k < parts.size(); ++k) {
        std::string arg(parts[k]);
        // The DOS rules count characters of code page 437: plain ASCII keeps
        // one byte one character.
        if (dos)
            for (char& c : arg)
                c = static_cast<char>(' ' + static_cast<unsigned char>(c) % 95);
        args.push_back(arg);
    }

    run.clearTree();
    std::remove(run.words.c_str());
    InDirectory here(root);
    std::string_view files = parts[2];
    for (size_t at = 0, made = 0; at < files.size() && made < 16; ++made) {
        size_t end = files.find('\n', at);
        if (end == std::string_view::npos) end = files.size();
        makeFile(inTree(files.substr(at, end - at), root), run.recorder);
        at = end + 1;
    }
    if (path)
        setenv("PATH", path->c_str(), 1);
    else
        unsetenv("PATH");
    if (withComspec)
        setenv("COMSPEC", run.comspec.c_str(), 1);
    else
        unsetenv("COMSPEC");

    std::vector<char*> argv{name.data()};
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int16_t status =
        spawnAndWaitWith(argv.data(), dos ? dosPathRules : linuxPathRules, batchRule);
    const std::vector<std::string> got = wordsRead(run.words);

    std::optional<Expected> expected =
        Search{dos, batchRule}.find(name, path ? path->c_str() : nullptr);
    std::vector<std::string> words;
    if (expected && expected->batch && withComspec)
        words = {run.comspec, "/c", expected->program};
    else if (expected && !expected->batch)
        words = {expected->program};
    words.insert(words.end(), args.begin(), args.end());
    // What the started program's command text holds: the words after its
    // name, each after a blank.
    size_t text = 0;
    for (size_t k = 1; k < words.size(); ++k)
        text += 1 + words[k].size();
    if (words.size() == args.size() || (dos && text > maxCommandText)) {
        if (status != -1) showWords("started, though not expected, with", got);
        check(status == -1);
        check(got.empty());
    } else {
        check(status == programStatus);
        if (got != words) {
            showWords("started with", got);
            showWords("expected", words);
        }
        check(got == words);
    }
    return 0;
}
