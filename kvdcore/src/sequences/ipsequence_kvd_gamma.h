// The model's own tone curves for the image-processing steps: the
// chip-type curve of the product ini's "MSS_Color" or "MSS_Gray" section
// whose first z + X entries are the linear toe.
//
// Thread use: any thread; the only shared state is the once-only report
// of a missing product ini (atomic).
#pragma once

namespace q41 {

// Fill the 256-entry table for brightness 1..255 (128 neutral) and a
// contrast level 1..7 (4 neutral); other values are normalised first.
// count is only logged. -1 with the table untouched when the product ini
// cannot be read.
long get_gamma_table_color(unsigned char* table, long count, long brightness, long level);
long get_gamma_table_gray(unsigned char* table, long count, long brightness, long level);

}  // namespace q41
