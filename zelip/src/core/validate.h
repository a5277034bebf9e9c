// The one check every export runs on the image and parameter records it is
// given, before it reads or writes anything. All size arithmetic is 64-bit
// and overflow-checked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "border/zelip/records/image_record.h"

enum class RowsNeeded { kAtLeastOne, kMayBeNone };
// Where processing starts: the buffer's first line, or line lYpos.
enum class FirstRow { kZero, kYpos };

// True when the record is usable: record and pixels present, width > 0,
// height > 0 (or >= 0), 0 <= lYpos, bits 1, 8 or 16 with 1 or 3 samples,
// order 0 or 1, rows long enough for the width, and a buffer holding
// lHeight rows from the first row on.
bool IsUsableImage(const tagZELIMAGEINFO* image, RowsNeeded rows = RowsNeeded::kAtLeastOne,
                   FirstRow first = FirstRow::kZero);

// Bits per pixel (bits per sample x samples).
int64_t BitsPerPixel(const tagZELIMAGEINFO& image);

// Plane lines per stored line: the samples in line order, else 1.
int64_t PlanesPerLine(const tagZELIMAGEINFO& image);

// Bytes the stored lines of a pixel row occupy, from the start of one row
// to the next (lSync x planes).
int64_t RowStride(const tagZELIMAGEINFO& image);

// True when the buffer holds rows first .. first + count - 1, each
// row_bytes long (a row may be shorter than the stride).
bool HoldsRows(const tagZELIMAGEINFO& image, int64_t first, int64_t count, int64_t row_bytes);

// Overflow-checked 64-bit arithmetic.
bool MulChecked(int64_t a, int64_t b, int64_t* out);
bool AddChecked(int64_t a, int64_t b, int64_t* out);

// True when a size-first record is present and declares at least `need`
// bytes.
template <typename SizeField>
bool RecordHolds(const void* record, SizeField declared, size_t need) {
  return record != nullptr && static_cast<uint64_t>(declared) >= need;
}
