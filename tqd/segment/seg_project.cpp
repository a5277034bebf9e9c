/*
 * Turns black pixels of an image packed eight to a byte, leftmost pixel in the top bit, into bit
 * vectors and then into lists of black runs. Row work masks the end bytes and ORs whole bytes.
 * Column work first turns a byte column into eight bit-rows in a caller-owned cache, so
 * neighbouring columns reuse one pass over the image. Projections OR into the vector without
 * clearing it, so calls accumulate until the caller resets it. The run finder then reads such a
 * vector and can resume where it stopped.
 */
#include "tqd/segment/seg_project.h"

#include <cstring>

namespace {

constexpr uint8_t kCacheEmpty = 0;
constexpr uint8_t kCacheStrip = 1;
// In this state column_or matches the key, but strip may still hold another column, so it must be
// rebuilt before use.
constexpr uint8_t kCacheOrOnly = 2;

// Both masks keep the pixel x itself: for x = 10 the first gives 0x3F (pixels 10..15) and the last
// 0xE0 (pixels 8..10).
unsigned char first_mask(int32_t x) { return static_cast<unsigned char>(0xFFu >> (x % 8)); }
unsigned char last_mask(int32_t x) { return static_cast<unsigned char>(0xFFu << (7 - x % 8)); }

const unsigned char* row_at(const unsigned char* image, int32_t stride, int32_t y) {
  return image + static_cast<int64_t>(y) * stride;
}

// Rounds each bit-row up to whole 4-byte words: 32 rows take 4 bytes, 33 take 8.
int32_t strip_row_bytes(int32_t rows) { return (rows + 31) / 32 * 4; }

// Transposes byte column x / 8 over rows y0..y1 into the cache's strip.
void transpose_column(const unsigned char* image, int32_t stride, int32_t y0, int32_t y1,
                      int32_t x, OCRSeg_V_STAT* cache) {
  const int32_t column = x / 8;
  const int32_t rows = y1 - y0 + 1;
  const int32_t row_bytes = strip_row_bytes(rows < 0 ? 0 : rows);
  // The key leaves out image and stride, so a cache can be reused only while both, and the pixels,
  // stay the same.
  const bool same_key = cache->column == column && cache->first_row == y0 &&
                        cache->row_count == rows;
  if (same_key && cache->row_bytes == row_bytes && cache->state == kCacheStrip) return;
  // row_bytes is compared separately because ocrYExist changes the key without updating it.
  if (!same_key || cache->row_bytes != row_bytes) {
    cache->column = column;
    cache->first_row = y0;
    cache->row_count = rows;
    cache->row_bytes = row_bytes;
    cache->state = kCacheEmpty;
  }
  cache->column_or = 0;
  unsigned char* strip = cache->strip;
  int32_t group = 0;
  for (; rows > 0 && (group + 1) * 8 <= rows; ++group) {
    unsigned char in[8];
    unsigned char any = 0;
    for (int m = 0; m < 8; ++m) {
      in[m] = row_at(image, stride, y0 + group * 8 + m)[column];
      any |= in[m];
    }
    cache->column_or |= any;
    for (int r = 0; r < 8; ++r) {
      unsigned char out = 0;
      // An all-white group skips the bit work, but its zero bytes are still stored, since the
      // strip may hold an earlier column.
      if (any)
        for (int m = 0; m < 8; ++m)
          if (in[m] & (1u << r)) out |= static_cast<unsigned char>(0x80u >> m);
      strip[r * row_bytes + group] = out;
    }
  }
  // The last rows % 8 rows fill the top bits of one more byte; its low bits stay zero and so read
  // as white.
  const int32_t tail = rows > 0 ? rows % 8 : 0;
  if (tail) {
    unsigned char in[8] = {};
    for (int m = 0; m < tail; ++m) {
      in[m] = row_at(image, stride, y0 + group * 8 + m)[column];
      cache->column_or |= in[m];
    }
    for (int r = 0; r < 8; ++r) {
      unsigned char out = 0;
      for (int m = 0; m < tail; ++m)
        if (in[m] & (1u << r)) out |= static_cast<unsigned char>(0x80u >> m);
      strip[r * row_bytes + group] = out;
    }
    ++group;
  }
  // Clears the word padding: 9 rows use 2 of the 4 bytes, so 2 are zeroed in each bit-row.
  for (int r = 0; r < 8; ++r)
    if (group < row_bytes) std::memset(strip + r * row_bytes + group, 0, row_bytes - group);
  cache->state = kCacheStrip;
}

// ORs bit-row x % 8 of the cached strip into a Y vector; false when the
// column holds no black pixel.
bool project_cached_column(int32_t y0, int32_t y1, int32_t x, unsigned char* vector,
                           const OCRSeg_V_STAT* cache) {
  if (!(cache->column_or & ocrBitmask[x % 8])) return false;
  // Bit-row r was built from bit value 1 << r, so the leftmost pixel of the byte is in row 7 and
  // the order is reversed here.
  const unsigned char* bits = cache->strip + (7 - x % 8) * cache->row_bytes;
  // Row count rounded up to bytes: y0 = 0, y1 = 8 gives 16 / 8 = 2. Bit 0 of the vector stands for
  // y0, whatever its alignment.
  const int32_t bytes = (y1 - y0 + 8) / 8;
  for (int32_t i = 0; i < bytes; ++i) vector[i] |= bits[i];
  return true;
}

}  // namespace

const unsigned char ocrBitmask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Number of set bits in each byte value, built two bits at a time: 0xB1 is 10 11 00 01, giving 1 +
// 2 + 0 + 1 = 4.
const unsigned char ocrBits[256] = {
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
    B6(0), B6(1), B6(1), B6(2)
#undef B6
#undef B4
#undef B2
};

int32_t ocrXExist(const unsigned char* image, int32_t stride, int32_t x0, int32_t x1, int32_t y) {
  const unsigned char* r = row_at(image, stride, y);
  const int32_t b0 = x0 / 8, b1 = x1 / 8;
  // Both ends lie in one byte, so both masks must apply together; x1 is inclusive.
  if (b0 == b1) return (r[b0] & first_mask(x0) & last_mask(x1)) != 0;
  if (r[b0] & first_mask(x0)) return 1;
  for (int32_t b = b0 + 1; b < b1; ++b)
    if (r[b]) return 1;
  return (r[b1] & last_mask(x1)) != 0;
}

// vector[0] matches the byte holding x0, so its top bit is x0 rounded down to a multiple of 8, not
// x0 itself. The result tells whether this row has ink in the range, regardless of what the vector
// held before.
int32_t ocrXProject(const unsigned char* image, int32_t stride, int32_t x0, int32_t x1, int32_t y,
                    unsigned char* vector) {
  const unsigned char* r = row_at(image, stride, y);
  const int32_t b0 = x0 / 8, b1 = x1 / 8;
  if (b0 == b1) {
    const unsigned char v = r[b0] & first_mask(x0) & last_mask(x1);
    vector[0] |= v;
    return v != 0;
  }
  unsigned char any = r[b0] & first_mask(x0);
  vector[0] |= any;
  for (int32_t b = b0 + 1; b < b1; ++b) {
    if (r[b]) {
      vector[b - b0] |= r[b];
      any = 1;
    }
  }
  const unsigned char last = r[b1] & last_mask(x1);
  vector[b1 - b0] |= last;
  return (any | last) != 0;
}

void ocrXAreaProject(const unsigned char* image, int32_t stride, int32_t x0, int32_t x1,
                     int32_t y0, int32_t rows, unsigned char* vector) {
  for (int32_t i = 0; i < rows; ++i) ocrXProject(image, stride, x0, x1, y0 + i, vector);
}

// One pass ORs the whole byte column, which answers for all eight of its pixel columns. The result
// is the masked bit, so a hit is nonzero but not necessarily 1.
int32_t ocrYExist(const unsigned char* image, int32_t stride, int32_t y0, int32_t y1, int32_t x,
                  OCRSeg_V_STAT* cache) {
  const int32_t column = x / 8;
  const int32_t rows = y1 - y0 + 1;
  // Either state will do, as both keep column_or valid; returning here also leaves a finished
  // strip usable.
  if (cache->column == column && cache->first_row == y0 && cache->row_count == rows &&
      (cache->state == kCacheStrip || cache->state == kCacheOrOnly))
    return cache->column_or & ocrBitmask[x % 8];
  if (cache->column != column || cache->first_row != y0 || cache->row_count != rows) {
    cache->column = column;
    cache->first_row = y0;
    cache->row_count = rows;
    cache->state = kCacheEmpty;
  }
  unsigned char any = 0;
  for (int32_t i = 0; i < rows; ++i) any |= row_at(image, stride, y0 + i)[column];
  cache->column_or = any;
  cache->state = kCacheOrOnly;
  return any & ocrBitmask[x % 8];
}

int32_t ocrYProject(const unsigned char* image, int32_t stride, int32_t y0, int32_t y1, int32_t x,
                    unsigned char* vector, OCRSeg_V_STAT* cache) {
  transpose_column(image, stride, y0, y1, x, cache);
  return project_cached_column(y0, y1, x, vector, cache) ? 1 : 0;
}

void ocrYAreaProject(const unsigned char* image, int32_t stride, int32_t y0, int32_t y1,
                     int32_t x0, int32_t columns, unsigned char* vector, OCRSeg_V_STAT* cache) {
  for (int32_t x = x0; x < x0 + columns; ++x) {
    // Scans the image only when x enters a new byte column; for x = 16..23 the strip is built at
    // most once.
    transpose_column(image, stride, y0, y1, x, cache);
    project_cached_column(y0, y1, x, vector, cache);
  }
}

// Lists black runs with inclusive ends between *position and *last, where base is the coordinate
// of the vector's first bit. With base 16, bytes 0x0F 0xE0 and range 16..31, the run opens at 20
// and closes at 26. When the list fills up, *position moves past the white pixel that ended the
// last run, so another call continues from there.
int32_t ocrGetPosList(const unsigned char* vector, int32_t* position, const int32_t* last,
                      int32_t base, chopped_blk* list, int32_t maximum) {
  const int32_t p = *position;
  const int32_t end = *last;
  // An exhausted range ends a resume loop here: count is 0 and *position stays unchanged.
  if (p < 0 || p > end || maximum < 1) {
    list->count = 0;
    return 0;
  }
  const int32_t first_byte = (p - base) / 8;
  const int32_t last_byte = (end - base) / 8;
  int32_t count = 0;
  bool black = false;
  int32_t run_first = 0;

  auto close_run = [&](int32_t at) {
    list->runs[count].first = run_first;
    list->runs[count].last = at;
    ++count;
    black = false;
    return count >= maximum;
  };

  for (int32_t byte = first_byte; byte <= last_byte; ++byte) {
    const int32_t byte_pos = base + byte * 8;
    unsigned char v = vector[byte];
    // Pixels outside the range are cleared, so a run already under way at p is reported as
    // starting at p.
    if (byte == first_byte) v &= first_mask(p - base);
    if (byte == last_byte) v &= last_mask(end - base);
    // Bytes that cannot change the current colour are skipped whole; black carries over, so a run
    // may span many bytes.
    if (v == 0x00 && !black) continue;
    if (v == 0xFF && black) continue;
    if (v == 0x00) {  // black run ends before this byte
      if (close_run(byte_pos - 1)) {
        *position = byte_pos + 8;
        list->count = count;
        return count;
      }
      continue;
    }
    if (v == 0xFF) {
      black = true;
      run_first = byte_pos;
      continue;
    }
    for (int bit = 0; bit < 8; ++bit) {
      const bool set = v & (0x80u >> bit);
      if (set && !black) {
        black = true;
        run_first = byte_pos + bit;
      } else if (!set && black) {
        if (close_run(byte_pos + bit - 1)) {
          *position = byte_pos + bit + 1;
          list->count = count;
          return count;
        }
      }
    }
  }
  // A run is still open only if the range ends on the last bit of its byte, since the mask would
  // otherwise have closed it; the value passed therefore equals end.
  if (black) close_run(base + last_byte * 8 + 7);
  *position = base + (last_byte + 1) * 8;
  list->count = count;
  return count;
}
