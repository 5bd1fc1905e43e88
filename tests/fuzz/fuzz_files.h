// Files for the fuzz entries, which build without the test framework: the
// directory for scratch files (TMPDIR, else /tmp), a scratch file or
// directory for the whole run, whole files written and read back, a
// current directory of the entry's own for one input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

inline std::string scratchBase() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// An empty file made under scratchBase() and removed when the object goes.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(const char* prefix) {
        std::string name = scratchBase() + "/" + prefix + "-XXXXXX";
        int fd = mkstemp(name.data());
        if (fd < 0) std::abort();
        close(fd);
        path = name;
    }
    ~ScratchFile() { unlink(path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
};

inline bool writeBytes(const std::string& path, std::string_view bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && whole;
}

// The file's bytes; none when it does not open.
inline std::string readBytes(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            bytes.append(block, n);
        std::fclose(f);
    }
    return bytes;
}

// A directory of the run's own under scratchBase(), removed with all it
// holds when the object goes.
struct ScratchDir {
    std::string path;
    explicit ScratchDir(const char* prefix) {
        std::string name = scratchBase() + "/" + prefix + "-XXXXXX";
        if (!mkdtemp(name.data())) std::abort();
        path = name;
    }
    ~ScratchDir() { removeBelow(path, true); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // Empties the directory (keeps it).
    void clear() const { removeBelow(path, false); }
    static void removeBelow(const std::string& dir, bool self) {
        nftw(
            dir.c_str(),
            [](const char* p, const struct stat*, int, struct FTW* at) {
                return at->level == 0 ? 0 : std::remove(p);
            },
            16, FTW_DEPTH | FTW_PHYS);
        if (self) rmdir(dir.c_str());
    }
};

// The current directory moved to `dir` for one input, and back. A fuzzer
// writes its corpus between inputs, so only a finding written during an
// input needs a path that holds anywhere: see absoluteArtifactPaths.
struct InDirectory {
    std::string old;
    explicit InDirectory(const std::string& dir) {
        char buf[4096];
        if (!getcwd(buf, sizeof buf) || chdir(dir.c_str()) != 0) std::abort();
        old = buf;
    }
    ~InDirectory() {
        if (chdir(old.c_str()) != 0) std::abort();
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
};

// For LLVMFuzzerInitialize of an entry that works in another directory:
// the places a finding is written to (-artifact_prefix, by default the
// current directory, and -exact_artifact_path) made absolute before the
// fuzzer reads its flags.
inline void absoluteArtifactPaths(int* argc, char*** argv) {
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return;
    const std::string here = std::string(buf) + "/";
    bool prefixGiven = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
            size_t n = std::strlen(flag);
            if (a.compare(0, n, flag) != 0) continue;
            if (flag[1] == 'a') prefixGiven = true;
            if (a.size() > n && a[n] != '/') a.insert(n, here);
            if (a.size() == n) a += here;
        }
        args.push_back(a);
    }
    if (!prefixGiven) args.push_back("-artifact_prefix=" + here);
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = pointers.data();
}
