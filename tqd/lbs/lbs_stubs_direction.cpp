// Stand-ins for layout-analyser entry points built on another branch; the
// real definitions override these weak ones.
#include "tqd/lbs/lbs_records.h"

// built by driver
LBS_EXPORT __attribute__((weak)) int32_t LBS_analyse(LBS_Context*) { return LBS_ERR_NOT_AVAILABLE; }
// built by driver
LBS_EXPORT __attribute__((weak)) LBS_Block* LBS_get_first_block(LBS_Context*) { return nullptr; }
