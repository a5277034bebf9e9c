// Result codes of the C API: their texts and the translations into them.
#pragma once

// The code's name ("KVD3_OK", ...); "KVD3_UNKNOWN(truly)" for a code that
// has none (the unnamed codes 41, 42, 49 included). Never null.
const char* kvderr3Tostr(long code);

// An error of IVirtualScanner::image (tagVS3_ERROR) as a KVD3_* code; any
// value without a row, 0 included, gives KVD3_UNKNOWN.
long vserror2kvderr(long vs_error);

// The core's result as the C API's result: every code of the table maps to
// itself, anything else passes unchanged.
long kvdsdk_error2kvderr(long code);
