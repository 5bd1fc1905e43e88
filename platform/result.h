// What a platform call that can fail gives back: nothing when it worked, or
// an errno-like code and a short text saying what failed, for the launcher to
// show. The platform never ends the program itself; its callers decide.
#pragma once

struct PlatformResult {
    int code = 0;             // 0 when it worked, else an errno value
    const char* what = "";    // what failed ("lock", "write", ...), never null

    bool ok() const { return code == 0; }
    explicit operator bool() const { return ok(); }
};

inline PlatformResult platformFailure(int code, const char* what) { return {code ? code : -1, what}; }
