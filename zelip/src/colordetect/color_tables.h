// The colour detector's built-in threshold tables: for each largest channel
// value, the channel spread a pixel must exceed to count as colour.
#pragma once

#include <cstdint>

namespace COLORDETECT {

// Table 1, 2 or 3; any other choice gives table 2. 256 entries, read-only.
const uint8_t* BuiltInThresholdTable(uint64_t choice);

}  // namespace COLORDETECT
