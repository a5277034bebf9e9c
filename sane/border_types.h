// The records and interfaces the backend shares with the core and the
// transport, taken from their border headers.
#pragma once

#include "kvdcore/src/kvdsdk.h"
#include "usb/zelusb.h"
