// What ends the program when an exception escapes or the C++ run-time gives
// up: one line on standard error, then abort(), whose signal gives the
// terminal back. It takes the place of the run-time's default handler,
// which would bring its symbol demangler (some 40 KB of text, paged in at
// start-up with the rest) into the static programs. Linked into each
// program itself, so that the run-time's own default is never pulled in.
#include <cstdlib>
#include <exception>

#include "platform/host/standard_error.h"

namespace {

void say(const char* text) {
    writeStandardError(text);
}

[[noreturn]] void endOnUncaught() noexcept {
    say("terminate called");
    if (std::current_exception()) {
        try {
            throw;
        } catch (const std::exception& e) {
            say(" after an exception: ");
            say(e.what());
        } catch (...) {
            say(" after an exception");
        }
    }
    say("\n");
    std::abort();
}

} // namespace

namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = endOnUncaught;
} // namespace __cxxabiv1
