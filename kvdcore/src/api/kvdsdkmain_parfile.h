// The saved parameter file: a "[Kvd]" line, then one "KEY=VALUE" line per
// persisted parameter in catalogue order (window parameters as eight
// "KEY(n)" lines).
#pragma once

#include "border/kvdsdk.h"

class IKvdCore;

// Save callback: writes "%s=%s\n" to the FILE* given as user; answers 0.
int zelsave_value(const char* key, char* value_text, void* file);
// Restore callback: reads key from section "Kvd" of the file whose path is
// user, the default text standing in for a missing key; answers 0.
int zelrestore_value(const char* key, char* out, long out_size, char* default_text, void* path);

// 0, or KVD3_BADFILE when the file cannot be written completely.
long save_parameter_file(IKvdCore* core, const char* path);
// 0, or KVD3_BADFILE (nothing changed) when the file cannot be opened,
// holds neither the "[Kvd]" section nor a key of the parameter file, or
// holds a value its parameter does not take as it
// stands: text where a number belongs, a number outside the parameter's
// range or choices, a resolution the scanner does not offer. A key missing
// from a file that holds the section or other keys gives that parameter its
// default.
long restore_parameter_file(IKvdCore* core, const char* path);
