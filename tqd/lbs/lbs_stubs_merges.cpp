// Stand-ins for operations of other families that the merge steps call;
// each is weak so the real one replaces it, and each changes nothing.
#include "tqd/lbs/lbs_records.h"

#define LBS_WEAK __attribute__((weak))

