// Placeholder handlers until the login and main screen are built.
#include "launcher/launcher.h"
int16_t relogin(MenuItem*) { return 0; }
int16_t showAbout(MenuItem*) { return 0; }
int16_t confirmQuit(MenuItem*) { return 0; }
void runMainScreen(int, char**) {}
uint16_t startupCursorShape = 0x0607;
