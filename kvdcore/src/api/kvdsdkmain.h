// The C layer's process-wide state: the one core of the process and the
// connector wrapper of the last probe. Called from one application thread.
#pragma once

#include "border/kvdsdk.h"

class IKvdCore;

// The core of the process (borrowed), or null; for tests of the C layer.
IKvdCore* kvdsdk_current_core();
