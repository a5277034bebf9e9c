// Stand-ins for the steps of the families not yet in the analyser. Each is
// weak, so the real step replaces it; a step run in sequence goes on (1) and
// changes nothing, anything else answers "not available".
#include "tqd/lbs/lbs_records.h"

#define LBS_STUB __attribute__((weak))

// Line geometry is not a step: without it the outputs are left as given.
