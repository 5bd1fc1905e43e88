// Placeholder handlers until tool launching and aliases are built.
#include "launcher/launcher.h"
// Handlers that ignore the menu item they are given and return 0 at once, which gives the command
// table in tables.cpp a function to bind for each name.
int16_t runQuillet(MenuItem*) { return 0; }
int16_t runBrisel(MenuItem*) { return 0; }
int16_t runForm(MenuItem*) { return 0; }
int16_t runCarteo(MenuItem*) { return 0; }
int16_t runScrivo(MenuItem*) { return 0; }
int16_t runReport(MenuItem*) { return 0; }
int16_t runImport(MenuItem*) { return 0; }
int16_t runExport(MenuItem*) { return 0; }
int16_t runShell(MenuItem*) { return 0; }
int16_t showFormsMenu(MenuItem*) { return 0; }
int16_t addNetAlias(MenuItem*) { return 0; }
