// The command handlers that start the suite's tools and the shell.
#include <cstdlib>

#include "launcher/launcher.h"
#include "platform/host/cp437.h"
#include "screen_runtime/dialog.h"

namespace {

// Asks for a form or report name and runs `program` with it and the
// connect string when the popup ends with Alt-R.
int16_t runNamed(const char* popup, const char* title, const char* program,
                 const char* errorPopup) {
    formName[0] = '\0';
    KeyCode r = runPopup(popup, popupList);
    if (r != KeyAltR) return r;
    std::string name = encodeCp437ToUtf8(formName); // the child gets UTF-8
    char* v[4] = {nullptr, name.data(), nullptr, nullptr};
    return launchProgram(title, program, 3, v, 2, errorPopup);
}

} // namespace

int16_t runQuillet(MenuItem*) {
    return launchProgram("Quillet", "quillet", 0, nullptr, 0, nullptr);
}
int16_t runBrisel(MenuItem*) {
    return launchProgram("Brisel", "brisel", 0, nullptr, 0, nullptr);
}
int16_t runCarteo(MenuItem*) {
    return launchProgram("Carteo", "carteo", 0, nullptr, 0, nullptr);
}
int16_t runScrivo(MenuItem*) {
    return launchProgram("Scrivo", "scrivo", 0, nullptr, 0, nullptr);
}
int16_t runImport(MenuItem*) {
    return launchProgram("Import", "zin", 0, nullptr, 0, "popZinErr");
}
int16_t runExport(MenuItem*) {
    return launchProgram("Export", "zot", 0, nullptr, 0, "popZotErr");
}

int16_t runForm(MenuItem*) {
    return runNamed("popRfx", "Run Form", "brisex", "popBadFrm");
}
int16_t runReport(MenuItem*) {
    return runNamed("popScrivex", "Run Report", "scrivex", "popBadRep");
}

int16_t runShell(MenuItem*) {
    // COMSPEC is normally unset on this host; the login shell stands in.
    const char* shell = std::getenv("COMSPEC");
    if (!shell) shell = std::getenv("SHELL");
    if (!shell) return runPopup("popComspecErr", popupList);
    // The launcher as the login shell would only start itself again.
    if (namesOwnProgram(shell)) shell = plainShell;
    char* v[2] = {nullptr, nullptr};
    return launchProgram("DOS Shell", shell, 1, v, 0, nullptr); // started as the variable says
}

int16_t showFormsMenu(MenuItem*) {
    return runPopup("popForms", popupList);
}
