/*
 * Answers 0 without touching its arguments, so null pointers are accepted.
 */
#include "vs/src/adjust.h"

long adjust_scanner(CScsiCommand*, bool, CSenseCmd*) { return 0; }
