// Fuzz entry for the script checker: any file must give diagnostics that
// each name a file, a line that exists, a column with it and a message, at
// most one error at a line of the script (the reader's), and a report and
// status that agree with them.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_files.h"
#include "launcher/script_check.h"

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "script_check_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

// One scratch file for the whole run, rewritten for each input, in TMPDIR
// (or /tmp), removed when the program ends.
const std::string& scratchPath() {
    static const ScratchFile file("tolvane-check-fuzz");
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratchPath();
    if (!writeBytes(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;

    auto diagnostics = checkScreenScript(path.c_str(), "fuzz.scr");
    size_t lines = static_cast<size_t>(std::count(data, data + size, '\n')) + 1;
    int errors = 0, warnings = 0, scriptErrors = 0;
    for (const CheckDiagnostic& d : diagnostics) {
        check(!d.file.empty() && !d.message.empty());
        check(d.line >= 0);
        check(d.line == 0 ? d.column == 0 : d.column >= 1);
        if (d.severity == CheckSeverity::error) ++errors;
        if (d.severity == CheckSeverity::warning) ++warnings;
        if (d.file != "fuzz.scr") continue; // a toluser.scr found along PATH
        check(static_cast<size_t>(d.line) <= lines);
        // File-wide errors are names the script lacks.
        if (d.severity == CheckSeverity::error && d.line > 0) ++scriptErrors;
    }
    check(scriptErrors <= 1);
    int status = checkExitStatus(diagnostics);
    check(status == (errors ? 2 : warnings ? 1 : 0));

    char* text = nullptr;
    size_t length = 0;
    FILE* report = open_memstream(&text, &length);
    if (!report) return 0;
    printCheckReport(report, diagnostics, "fuzz.scr");
    std::fclose(report);
    size_t reportLines = static_cast<size_t>(std::count(text, text + length, '\n'));
    std::free(text);
    // A summary for the script and one for each other file a finding names.
    std::vector<std::string> files{"fuzz.scr"};
    for (const CheckDiagnostic& d : diagnostics)
        if (std::find(files.begin(), files.end(), d.file) == files.end()) files.push_back(d.file);
    check(reportLines == diagnostics.size() + files.size());
    return 0;
}
