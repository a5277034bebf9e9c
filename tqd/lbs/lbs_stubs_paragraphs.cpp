// Stand-ins for steps of other families until they are part of the
// analyser; each answers "not available" (or a neutral answer) and changes
// nothing.
#include "tqd/lbs/lbs_records.h"

