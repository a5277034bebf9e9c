// The slant debug log "/tmp/detectslant.log": used only when the file exists
// at the first query of the process; appended to, never created. Any thread:
// the switch is decided once and the writes are serialised.
#pragma once

#include <cstdio>
#include <string>

#include "border/zelip/records/image_record.h"

bool IsOutputSlantLog();
void OutputSlantData_ForDebug(const Zel::tagPOINT& slant);
// Logs the first of every two calls (front side, then back side).
void OutputSlantData_ForDebugDuplex(const Zel::tagPOINT& slant);

// The text of one log entry, newline included.
std::string FormatSlantEntry(const Zel::tagPOINT& slant);
// Opens an existing file for appending through the safe open of
// border/log_file.h (no link followed, no FIFO waited on, only a
// regular file of the user or root); null otherwise, a refusal logged.
FILE* OpenExistingLogForAppend(const char* path);
