// The records and interfaces the backend shares with the core and the
// transport, taken from their border headers.
#pragma once

#include "border/kvdsdk.h"
#include "border/zelusb.h"
