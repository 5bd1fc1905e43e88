// Placeholder until the reader is built.
#include "screen_script/script_reader.h"
int16_t readScreenScript(FILE*, ScreenList*, ScreenList*, const CommandBinding*,
                         const FieldBinding*, ReportErrorFn) { return 0; }
