// Planted in the lowest layer of the core: a call of the C API at the top,
// declared through the border as such a call would be.
#include "border/kvdsdk.h"

long planted_upward_call(tagINIT_INFORMATION* info) { return KvdInit(info); }
