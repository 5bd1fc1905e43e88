// Placeholder handlers until user programs are built.
#include "launcher/launcher.h"
int16_t addUserProgram(MenuItem*) { return 0; }
int16_t runUserProgram(MenuItem*) { return 0; }
