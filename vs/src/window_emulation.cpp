/*
 * Both sides come back untouched, so the caller's images stay valid.
 */
#include "vs/src/window_emulation.h"

void emulate_window(CSettingsFramework*, IZelImage**, IZelImage**) {}
