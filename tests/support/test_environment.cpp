// Linked into every test program: before any test runs, the home and the
// shared configuration places point below /dev/null, where nothing can be
// made (not even by root), so that the machine's and the developer's own
// files are never read and never written. A test that wants such a place
// sets its own.
#include <cstdlib>
#include <initializer_list>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        setenv("HOME", "/dev/null/tolvane-test-home", 1);
        setenv("XDG_CONFIG_DIRS", "/dev/null/tolvane-test-xdg", 1);
        for (const char* name : {"XDG_CONFIG_HOME", "TOLVANE_SCRIPT", "TOLVANE_USERFILE"})
            unsetenv(name);
    }
} testEnvironment;

} // namespace
