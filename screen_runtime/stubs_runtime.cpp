// Placeholder until the runtime is built.
#include "screen_runtime/dialog.h"
int16_t (*editUserProgramHook)(MenuItem*, MenuItem*) = nullptr;
void showScreen(const char*, ScreenList*, int16_t) {}
KeyCode runPopup(const char*, ScreenList*) { return 0; }
