// Placeholder until the program entry is built.
#include "launcher/launcher.h"
int launcherMain(int, char**) { return 0; }
