/*
 * Passes the command line to launcherMain; TOLVANE_BATCH_RULE picks batchFileRule's initial value
 * at compile time.
 */
#include "launcher/launcher.h"

#ifdef TOLVANE_BATCH_RULE
bool batchFileRule = true;
#else
bool batchFileRule = false;
#endif

int main(int argc, char** argv) {
    return launcherMain(argc, argv);
}
