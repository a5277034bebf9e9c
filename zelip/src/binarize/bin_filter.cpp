/*
 * Streams 1-bit lines through a three-line window and inverts the pixels whose 3 x 3 neighbourhood
 * is flagged in a 512-entry table. The filters live in the caller's record between calls: the
 * start call builds them and feeds the first band, further calls feed more bands, and the end call
 * flushes the held line and deletes them. A mode that asks for both kinds of pattern group gets
 * two filters in a chain. Output lags behind input by one line per filter, so the calls for bands
 * report the lines written, not the lines read.
 */
#include "zelip/src/binarize/bin_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Tables are plain constants: the library is loaded and unloaded around
// every operation, from more than one thread, so nothing here may need a
// static constructor.
struct PatternGroup {
  uint32_t bit;
  int patterns[4];
  // Unused entries of patterns are 0, which is itself a valid index, so this count and not the
  // contents ends the list.
  int count;
};

// Indices follow the bit order given in the header: 16 is a black pixel with eight white
// neighbours, and 495 = 511 - 16 is a white pixel with eight black ones.
constexpr PatternGroup kGroups[] = {
    {ZELIP_BINFILTER_FILL_NOTCH, {488, 203, 47, 422}, 4},
    {ZELIP_BINFILTER_REMOVE_SPUR, {23, 308, 464, 89}, 4},
    {ZELIP_BINFILTER_FILL_HOLE, {495}, 1},
    {ZELIP_BINFILTER_REMOVE_DOT, {16}, 1},
    {ZELIP_BINFILTER_CUT_NECK, {443, 254, 471, 381}, 4},
    {ZELIP_BINFILTER_BRIDGE_GAP, {68, 257, 40, 130}, 4},
};

// Patterns each level drops from the level above it (level 6: every black
// centre but the all-black window).
constexpr int kDroppedAtLevel1[] = {23, 27, 29, 30, 31, 55, 83, 85, 86, 87, 89, 90, 91, 92, 93, 94, 95, 115, 117, 118, 119, 151, 211, 213, 214, 215, 279, 283, 285, 286, 287, 311, 339, 341, 342, 343, 345, 346, 347, 348, 349, 350, 351, 371, 373, 374, 375, 407, 467, 469, 470, 471};
constexpr int kDroppedAtLevel2[] = {59, 61, 62, 63, 121, 122, 123, 124, 125, 126, 155, 157, 158, 159, 183, 187, 189, 190, 217, 218, 219, 220, 221, 222, 243, 245, 246, 249, 250, 252, 315, 317, 318, 377, 378, 380, 411, 413, 414, 473, 474, 476};
constexpr int kDroppedAtLevel3[] = {381, 477, 501};
constexpr int kDroppedAtLevel4[] = {127, 223, 247, 253, 319, 379, 382, 383, 415, 439, 445, 475, 478, 479, 499, 502, 503, 505, 508, 509};
constexpr int kDroppedAtLevel5[] = {191, 251, 254, 255, 443, 446, 447, 506, 507, 510};

struct PatternList {
  const int* patterns;
  size_t count;
};

// Entry l holds what level l drops from level l + 1. Each list must stay in ascending order,
// because LevelPatterns looks it up with a binary search.
constexpr PatternList kDroppedBelow[7] = {
    {nullptr, 0},
    {kDroppedAtLevel1, sizeof kDroppedAtLevel1 / sizeof(int)},
    {kDroppedAtLevel2, sizeof kDroppedAtLevel2 / sizeof(int)},
    {kDroppedAtLevel3, sizeof kDroppedAtLevel3 / sizeof(int)},
    {kDroppedAtLevel4, sizeof kDroppedAtLevel4 / sizeof(int)},
    {kDroppedAtLevel5, sizeof kDroppedAtLevel5 / sizeof(int)},
    {nullptr, 0},
};

constexpr int kLevelFlags = 0x7;

// The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
bool Bit(const std::vector<uint8_t>& line, int64_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1; }

}  // namespace

CBinFilter::CBinFilter(uint32_t mode, int64_t line_bytes, int64_t width)
    : m_lineBytes(line_bytes), m_width(width) {
  const size_t n = static_cast<size_t>(line_bytes);
  m_prev.resize(n);
  m_cur.resize(n);
  m_next.resize(n);
  m_out.resize(n);
  CBinFilter::SetMode(mode);
}

void CBinFilter::SetMode(uint32_t mode) {
  // Cleared first, so that a change of mode keeps no pattern of the old one.
  std::fill(std::begin(m_flags), std::end(m_flags), false);
  for (const PatternGroup& group : kGroups) {
    if (mode & group.bit) {
      for (int i = 0; i < group.count; ++i) m_flags[group.patterns[i]] = true;
    }
  }
  m_mode = mode;
}

void CBinFilter::FlagPixels(std::vector<uint8_t>& out, int64_t pixels, bool outside_left_black) const {
  // Three-pixel windows of the three lines slide one pixel at a time.
  const int64_t line_pixels = m_lineBytes * 8;
  auto at = [&](const std::vector<uint8_t>& line, int64_t px) -> int {
    // The window of the last pixel reaches one pixel past the line, which counts as white.
    return px < line_pixels ? Bit(line, px) : 0;
  };
  const int left = outside_left_black ? 1 : 0;
  // Each row starts with the outside pixel and pixel 0; the first shift in the loop adds pixel 1
  // and completes the window around pixel 0.
  int top = (left << 1) | at(m_prev, 0), mid = (left << 1) | at(m_cur, 0), bottom = (left << 1) | at(m_next, 0);
  for (int64_t x = 0; x < pixels; ++x) {
    top = ((top << 1) & 7) | at(m_prev, x + 1);
    mid = ((mid << 1) & 7) | at(m_cur, x + 1);
    bottom = ((bottom << 1) & 7) | at(m_next, x + 1);
    // The windows read the member lines while the result goes to out, so out must be a separate
    // copy of the current line or inverted pixels would leak into the next windows. A lone black
    // pixel has top 0, mid 2 and bottom 0, hence index 2 << 3 = 16.
    if (m_flags[(top << 6) | (mid << 3) | bottom]) out[x >> 3] ^= static_cast<uint8_t>(0x80u >> (x & 7));
  }
}

const std::vector<uint8_t>& CBinFilter::FilterLine(std::vector<uint8_t>& out) {
  // Indices come from the unchanged current line; the filtered line is the
  // next window's top line.
  out = m_cur;
  // Covers every bit of the line's bytes, including those past the width, where CBinFilter2 stops
  // before the last pixel.
  FlagPixels(out, m_lineBytes * 8, false);
  return out;
}

void CBinFilter::Push(const uint8_t* line, const BinFilterSink& sink) {
  const size_t n = static_cast<size_t>(m_lineBytes);
  if (!m_havePrev) {
    std::memcpy(m_prev.data(), line, n);
    m_havePrev = true;
    sink(m_prev.data());
    return;
  }
  if (!m_haveCur) {
    std::memcpy(m_cur.data(), line, n);
    m_haveCur = true;
    return;
  }
  std::memcpy(m_next.data(), line, n);
  const std::vector<uint8_t>& top = FilterLine(m_out);
  sink(m_out.data());
  // The top line may be m_out or m_cur, depending on the class, so it has to be copied before the
  // swap replaces m_cur. The swap makes the new line current without copying, and the next call
  // overwrites the buffer left in m_next.
  if (&top != &m_prev) m_prev = top;
  std::swap(m_cur, m_next);
}

void CBinFilter::Flush(const BinFilterSink& sink) {
  // A page of one line has nothing held, as Push has already given that line out.
  if (m_haveCur) sink(m_cur.data());
  m_havePrev = false;
  m_haveCur = false;
}

CBinFilter2::CBinFilter2(uint32_t mode, int64_t line_bytes, int64_t width)
    : CBinFilter(0, line_bytes, width) {
  // The base constructor cannot reach this class's SetMode, so it is given mode 0 and the table is
  // filled here.
  CBinFilter2::SetMode(mode);
}

std::vector<int> CBinFilter2::LevelPatterns(int level) {
  std::vector<int> patterns;
  if (level < 1 || level > 6) return patterns;
  // Stopping at 510 leaves out the all-black window, and bit 4 keeps only black centres, 255
  // patterns in all. Level 6 keeps them all; level 5 drops the ten of its own list and keeps 245;
  // lower levels also drop the lists in between.
  for (int index = 0; index < 511; ++index) {
    if (!(index & 0x10)) continue;
    bool dropped = false;
    for (int l = level; l < 6 && !dropped; ++l) {
      const PatternList& list = kDroppedBelow[l];
      dropped = list.count != 0 && std::binary_search(list.patterns, list.patterns + list.count, index);
    }
    if (!dropped) patterns.push_back(index);
  }
  return patterns;
}

void CBinFilter2::SetMode(uint32_t mode) {
  std::fill(std::begin(m_flags), std::end(m_flags), false);
  const bool thin = (mode & ZELIP_BINFILTER_THIN) != 0;
  // Thinning flags the patterns as they are, so black centres turn white. Thickening flags their
  // negatives: 16 becomes 16 ^ 511 = 495, and the white pixel among eight black ones is filled.
  for (int p : LevelPatterns(static_cast<int>(mode & kLevelFlags))) m_flags[thin ? p : (p ^ 511)] = true;
  m_mode = mode;
}

const std::vector<uint8_t>& CBinFilter2::FilterLine(std::vector<uint8_t>& out) {
  // Windows of unchanged lines; the unchanged current line is the next
  // window's top line.
  out = m_cur;
  // A width of 1 gives 0 pixels and leaves the line as it is. When thinning, black outside the
  // left edge keeps that edge from counting as a border with white.
  FlagPixels(out, std::min(m_width - 1, m_lineBytes * 8), (m_mode & ZELIP_BINFILTER_THIN) != 0);
  return m_cur;
}

// Exports ---------------------------------------------------------------------

namespace {

constexpr long kRefused = -1;

long Refuse() {
  StoreLastError(static_cast<int32_t>(ZELIP_E_INVALID_ARG));
  return kRefused;
}

bool RecordUsable(const tagBINFILTERINFO* info) {
  return RecordHolds(info, info ? info->dwSize : 0, ZELIP_BINFILTERINFO_SIZE);
}

bool IsBinaryImage(const tagZELIMAGEINFO* image) {
  return image != nullptr && image->lpImage != nullptr && image->lBps == 1 && image->lSpp == 1 &&
         image->lWidth > 0 && image->lYpos >= 0 && image->lSync >= (image->lWidth + 7) / 8;
}

bool SourceUsable(const tagZELIMAGEINFO* src, const tagZELIMAGEINFO* dst) {
  // Reads dst without a null test, so callers must check dst with IsBinaryImage first.
  return IsBinaryImage(src) && src->lWidth == dst->lWidth &&
         IsUsableImage(src, RowsNeeded::kMayBeNone, FirstRow::kYpos);
}

CBinFilter* Filter(void* handle) { return static_cast<CBinFilter*>(handle); }

void ReleaseFilters(tagBINFILTERINFO* info) {
  delete Filter(info->hFilter);
  delete Filter(info->hFirstPass);
  // Clearing the handles makes a second release harmless.
  info->hFilter = nullptr;
  info->hFirstPass = nullptr;
}

// The filters of a mode; none for a mode without a filter bit or with a
// level outside 1 to 6.
void CreateFilters(tagBINFILTERINFO* info, int64_t line_bytes, int64_t width) {
  // Overwrites the handles, so filters already in the record must be released beforehand. Where no
  // branch creates a filter the handles stay null, and FeedBand then reports 0 lines.
  const uint32_t mode = info->dwMode;
  const uint32_t groups = ZELIP_BINFILTER_FILL_NOTCH | ZELIP_BINFILTER_REMOVE_SPUR |
                          ZELIP_BINFILTER_FILL_HOLE | ZELIP_BINFILTER_REMOVE_DOT;
  const uint32_t joins = ZELIP_BINFILTER_CUT_NECK | ZELIP_BINFILTER_BRIDGE_GAP;
  if (mode & ZELIP_BINFILTER_LEVEL) {
    const uint32_t level = mode & kLevelFlags;
    if (level >= 1 && level <= 6) info->hFilter = new CBinFilter2(mode, line_bytes, width);
  } else if ((mode & joins) && (mode & groups)) {
    // The joins run as the first pass, so the other groups see lines that are already cut and
    // bridged.
    info->hFirstPass = new CBinFilter(mode & joins, line_bytes, width);
    info->hFilter = new CBinFilter(mode & groups, line_bytes, width);
  } else if (mode & (joins | groups)) {
    info->hFilter = new CBinFilter(mode, line_bytes, width);
  }
}

// Writes the lines the filters give into dst from its lYpos on; lines that
// would fall outside its buffer are dropped.
class DestinationSink {
 public:
  explicit DestinationSink(tagZELIMAGEINFO* dst, int64_t line_bytes)
      : m_dst(dst), m_bytes(std::min(line_bytes, dst->lSync)) {}

  void Write(const uint8_t* line) {
    const int64_t y = m_dst->lYpos + m_written;
    // A dropped line does not advance m_written, so the next one is tested against the same row
    // and is dropped as well.
    if (!HoldsRows(*m_dst, y, 1, m_bytes)) return;
    std::memcpy(m_dst->lpImage + y * m_dst->lSync, line, static_cast<size_t>(m_bytes));
    ++m_written;
  }
  int64_t Written() const { return m_written; }

 private:
  tagZELIMAGEINFO* m_dst;
  int64_t m_bytes;
  int64_t m_written = 0;
};

// The filters of the record as one chain: the first pass feeds the second.
struct FilterChain {
  CBinFilter* first;
  CBinFilter* last;
  BinFilterSink out;
  BinFilterSink into_last;

  FilterChain(tagBINFILTERINFO* info, DestinationSink& sink)
      : first(Filter(info->hFirstPass)), last(Filter(info->hFilter)) {
    out = [&sink](const uint8_t* line) { sink.Write(line); };
    // Captures this, and out refers to the sink, so the chain must not be copied or moved and the
    // sink must outlive it.
    into_last = [this](const uint8_t* line) { last->Push(line, out); };
  }
  int64_t LineBytes() const { return last->LineBytes(); }
  void Push(const uint8_t* line) { first ? first->Push(line, into_last) : last->Push(line, out); }
  void Flush() {
    // The first filter's held line has to pass through the last filter before that one is flushed,
    // or it would arrive as the first line of a new page.
    if (first) first->Flush(into_last);
    last->Flush(out);
  }
};

// Pushes the band's source lines; the destination's lHeight becomes the
// number of lines written.
void FeedBand(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src, tagBINFILTERINFO* info, bool flush) {
  if (info->hFilter == nullptr) {
    dst->lHeight = 0;
    return;
  }
  DestinationSink sink(dst, Filter(info->hFilter)->LineBytes());
  FilterChain chain(info, sink);
  if (src != nullptr) {
    const int64_t n = chain.LineBytes();
    std::vector<uint8_t> line(static_cast<size_t>(n), 0);
    // A band may have another lSync than the one the filters were built with: longer lines are
    // cut, and shorter ones keep the zero bytes of the buffer, which are white.
    const int64_t copy = std::min(n, src->lSync);
    for (int64_t y = 0; y < src->lHeight; ++y) {
      std::memcpy(line.data(), src->lpImage + (src->lYpos + y) * src->lSync, static_cast<size_t>(copy));
      chain.Push(line.data());
    }
  }
  if (flush) chain.Flush();
  dst->lHeight = sink.Written();
  // Adds up over the bands of a page; BinFilter uses it to place the last lines.
  info->lLines += sink.Written();
}

long MapFailure(int64_t code) {
  StoreLastError(static_cast<int32_t>(code));
  return kRefused;
}

}  // namespace

ZELIP_EXPORT long BinFilterCont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFILTERINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (!RecordUsable(info) || !IsBinaryImage(dst) || !SourceUsable(src, dst)) return Refuse();
        FeedBand(dst, src, info, false);
        return 1;
      },
      MapFailure);
}

ZELIP_EXPORT long BinFilterStart(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFILTERINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (!RecordUsable(info) || !IsBinaryImage(dst) || !SourceUsable(src, dst)) return Refuse();
        // Filters left from an unfinished page are deleted before new ones take their place in the
        // record.
        ReleaseFilters(info);
        info->lLines = 0;
        CreateFilters(info, src->lSync, src->lWidth);
        FeedBand(dst, src, info, false);
        return 1;
      },
      MapFailure);
}

ZELIP_EXPORT long BinFilterEnd(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFILTERINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (!RecordUsable(info) || !IsBinaryImage(dst)) return Refuse();
        // A null source is allowed here and means that only the held lines are still to come.
        if (src != nullptr && !SourceUsable(src, dst)) return Refuse();
        FeedBand(dst, src, info, true);
        ReleaseFilters(info);
        return 1;
      },
      MapFailure);
}

ZELIP_EXPORT long BinFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFILTERINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (!RecordUsable(info) || !IsBinaryImage(dst) || !SourceUsable(src, dst)) return Refuse();
        // Works on copies, because FeedBand replaces lHeight with the number of lines written.
        tagZELIMAGEINFO band = *dst;
        if (BinFilterStart(&band, src, info) != 1) return kRefused;
        // The held line goes after the lines written so far.
        tagZELIMAGEINFO rest = *dst;
        // With 10 source lines and one filter the start call writes 9, so the held line goes to
        // row lYpos + 9. With two filters it writes 8 and the end call adds 2.
        rest.lYpos = dst->lYpos + info->lLines;
        rest.lHeight = 0;
        if (BinFilterEnd(&rest, nullptr, info) != 1) return kRefused;
        dst->lHeight = src->lHeight;
        // Success is 0 here, while the start, continue and end calls answer 1.
        return 0;
      },
      MapFailure);
}

ZELIP_EXPORT void ReleaseBinFilterHandle(tagBINFILTERINFO* info) {
  StoreLastError(0);
  GuardVoidExport([&] {
    if (RecordUsable(info)) ReleaseFilters(info);
  });
}
