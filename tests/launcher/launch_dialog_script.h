// A small screen script for driving the launcher's commands through real
// popups: every message popup ends only on its own key, so a popup that
// opens out of turn leaves the queued keys unconsumed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher.h"
#include "support/memory_device.h"
#include "screen_script/script_reader.h"
#include "terminal/terminal.h"

inline constexpr const char* launcherTestScript = R"(screen mainScreen, Main
text 2, 2, main screen text
end screen
popup popNetAlias, 5, 10, 4, 52
text 1, 2, Alias:
field 1, 9, 19, aliasFld
text 2, 2, Host:
field 2, 9, 40, nodeFld, 129
selection ALT-O, 0
selection ESC, 0
end popup
popup popNoAlias, 12, 10, 1, 30
text 1, 2, No alias given
selection ALT-1, 0
end popup
popup popDupAlias, 12, 10, 1, 30
text 1, 2, Alias exists
selection ALT-2, 0
end popup
popup popNoHost, 12, 10, 1, 30
text 1, 2, No host given
selection ALT-3, 0
end popup
popup popNetAliasErr, 12, 10, 1, 30
text 1, 2, Alias not added
selection ALT-E, 0
end popup
popup popUserprogErr, 12, 10, 1, 30
text 1, 2, User program failed
selection ALT-P, 0
end popup
popup popRfx, 5, 10, 2, 50
text 1, 2, Form:
field 1, 9, 35, fldFormName
selection ALT-R, 0
selection ESC, 0
end popup
popup popScrivex, 5, 10, 2, 50
text 1, 2, Report:
field 1, 10, 35, fldFormName
selection ALT-R, 0
selection ESC, 0
end popup
popup popBadFrm, 12, 10, 1, 30
text 1, 2, Form failed
selection ALT-4, 0
end popup
popup popBadRep, 12, 10, 1, 30
text 1, 2, Report failed
selection ALT-5, 0
end popup
popup popZinErr, 12, 10, 1, 30
text 1, 2, Import failed
selection ALT-6, 0
end popup
popup popZotErr, 12, 10, 1, 30
text 1, 2, Export failed
selection ALT-7, 0
end popup
popup popSpawnErr, 12, 10, 1, 30
text 1, 2, Cannot start
selection ALT-8, 0
end popup
popup popComspecErr, 12, 10, 1, 30
text 1, 2, No COMSPEC
selection ALT-9, 0
end popup
popup popForms, 12, 10, 1, 30
text 1, 2, Forms
selection ALT-F, 0
end popup
)";

// Memory device attached, terminal set up, the script above (or `text`) read.
inline void loadLauncherTestScript(const TerminalDevice* device = &memoryDevice,
                                   std::string text = launcherTestScript) {
    memoryDeviceReset();
    termAttachDevice(device);
    termInit();
    resetScreenModel();
    FILE* f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    int16_t code = readScreenScript(f, screenList, popupList, commandTable, fieldTable,
                                    [](int16_t c, const char*) { return c; });
    std::fclose(f);
    ASSERT_EQ(code, 0);
}

// True when every queued keystroke has been read.
inline bool allKeysUsed() {
    return memoryDeviceState.next == memoryDeviceState.codes.size();
}
