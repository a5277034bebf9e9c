// The analyser's front door: what lbs_interface.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

void lbs_env_init_context_params(LBS_Context* ctx);
