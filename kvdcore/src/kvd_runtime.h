// The core runtime functions the core object and the C layer use.
#pragma once

#include "kvdcore/src/global_apis.h"
#include "kvdcore/src/zellogwrite.h"
