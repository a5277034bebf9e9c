/*
 * Filters 8-bit gray or 24-bit pixel-order images with a mask, and reduces them by dropping the
 * rows and columns that a spread table marks with zero. Each exported function is a small state
 * machine driven by the record's dwOperation: 0 builds an object into a handle slot of the record,
 * later codes feed it bands of lines, and 4 releases it. HorizontalFilter works on single lines,
 * while VerticalFilter keeps a ring of recent lines across bands, so bands must arrive from top to
 * bottom. RunOperation turns thrown failures into return codes and frees the object.
 */
#include "zelip/src/geometry/moire.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "zelip/src/core/validate.h"
#include "zelip/src/geometry/resolution_convert.h"
#include "border/zelip/zelip_exports.h"

namespace MOIRE {

namespace {

struct BuiltIn {
  int64_t scan, target;
  int16_t taps[12];
  int64_t count, gain;
};

// The sum of each mask times its gain comes close to 0x4000, so MaskValue keeps flat areas nearly
// level: the first row sums to 125, and 125 * 131 = 16375 of 16384. Unused taps are zero, and
// count says how many are real.
constexpr BuiltIn g_tbl[9] = {
    {600, 100, {8, 11, 15, 18, 21, 18, 15, 11, 8}, 9, 131},
    {600, 150, {8, 17, 25, 28, 25, 17, 8}, 7, 128},
    {600, 200, {15, 30, 37, 30, 15}, 5, 129},
    {600, 240, {15, 30, 37, 30, 15}, 5, 129},
    {600, 300, {32, 64, 32}, 3, 128},
    {300, 100, {-4, 15, 35, 53, 59, 53, 35, 15, -4}, 9, 64},
    {300, 150, {-15, 22, 73, 96, 73, 22, -15}, 7, 64},
    {300, 200, {31, 61, 73, 61, 31}, 5, 64},
    {300, 240, {31, 61, 73, 61, 31}, 5, 64},
};

}  // namespace

int getIndex(int64_t scan_dpi, int64_t target_dpi) {
  for (int i = 0; i < 9; ++i) {
    if (g_tbl[i].scan == scan_dpi && g_tbl[i].target == target_dpi) return i;
  }
  return -1;
}

Mask BuiltInMask(int index) {
  Mask mask;
  mask.taps.assign(g_tbl[index].taps, g_tbl[index].taps + g_tbl[index].count);
  mask.gain = g_tbl[index].gain;
  return mask;
}

uint8_t MaskValue(const Mask& mask, const uint8_t* samples, int64_t step) {
  if (mask.taps.empty()) return 0;
  int64_t sum = 0;
  for (size_t k = 0; k < mask.taps.size(); ++k) sum += int64_t{mask.taps[k]} * samples[k * step];
  // Scaled once after summing, so the taps are not rounded singly. The clamp is needed because
  // negative taps can push the result below 0 or above 255 near an edge.
  const int64_t v = mask.gain * sum / 0x4000;
  return static_cast<uint8_t>(std::min<int64_t>(255, std::max<int64_t>(0, v)));
}

std::vector<int16_t> MakeSpreadCountTable(int64_t dst_count, int64_t src_count) {
  std::vector<int16_t> table;
  if (src_count <= 0) return table;
  std::vector<int64_t> wide(static_cast<size_t>(src_count));
  RESCON::MakeSpreadCountTable(wide.data(), dst_count, src_count);
  table.resize(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    // Capped rather than wrapped, because a count that wrapped to 0 would drop its line or column.
    table[i] = static_cast<int16_t>(std::min<int64_t>(wide[i], INT16_MAX));
  }
  return table;
}

}  // namespace MOIRE

namespace {

using MOIRE::Mask;

constexpr long kNoRecord = -1;
constexpr long kNoMemory = -2;
constexpr long kBadRequest = -4;

// Thrown by Fail so that helpers and constructors can end an operation from any depth;
// RunOperation frees the object and returns the code.
struct Failure {
  long code;
};
[[noreturn]] void Fail(long code) { throw Failure{code}; }

// Mask of the record: the caller's, or the built-in one for a resolution pair.
Mask MaskOf(const tagREDUCEMOIREFILTERINFO& rec, int64_t scan_dpi, int64_t target_dpi) {
  Mask mask;
  if (rec.dwMaskSource == 1) {
    // A missing caller mask reports -2, an unlisted resolution pair -1. The taps are copied, so
    // pMask need not outlive this call.
    if (rec.dwMaskCount == 0 || rec.pMask == nullptr) Fail(kNoMemory);
    mask.taps.assign(rec.pMask, rec.pMask + rec.dwMaskCount);
    mask.gain = rec.lMaskGain;
    return mask;
  }
  const int index = MOIRE::getIndex(scan_dpi, target_dpi);
  if (index < 0) Fail(kNoRecord);
  return MOIRE::BuiltInMask(index);
}

std::vector<int16_t> TableOf(int64_t dst_count, int64_t src_count) {
  std::vector<int16_t> table = MOIRE::MakeSpreadCountTable(dst_count, src_count);
  if (table.empty() || dst_count <= 0) Fail(kNoMemory);
  return table;
}

// Number of rows or columns that survive. An entry above 1 still counts once, because the filters
// here keep or drop and do not repeat.
int64_t NonZero(const std::vector<int16_t>& table) {
  return std::count_if(table.begin(), table.end(), [](int16_t e) { return e != 0; });
}

// 8-bit gray or 24-bit pixel-order colour with pixels.
bool IsMoireImage(const tagZELIMAGEINFO* image) {
  return IsUsableImage(image, RowsNeeded::kMayBeNone) && image->lBps == 8 &&
         (image->lSpp == 1 || (image->lSpp == 3 && image->dwRGBOrder == 0));
}

// Horizontal filter and decimation of one line: for each column whose entry
// is non-zero (or every column without a table), the mask centred there.
class HorizontalFilter {
 public:
  // m_half is taken from m_mask, not from the parameter, which has been moved from by then; this
  // and the size of m_padded rely on the declaration order of the members.
  HorizontalFilter(Mask mask, int64_t width, int64_t spp)
      : m_mask(std::move(mask)), m_width(width), m_spp(spp),
        m_half(static_cast<int64_t>(m_mask.taps.size()) / 2),
        m_padded(static_cast<size_t>((width + 2 * m_half + 1) * spp)) {}

  // Writes one output pixel per kept column into out.
  void Run(uint8_t* out, const uint8_t* line, const int16_t* table) {
    // Copying the line first, with its edge pixels repeated, has two effects: the mask needs no
    // bounds tests, and out may overlap line, which ReduceBand relies on.
    uint8_t* p = m_padded.data();
    for (int64_t k = 0; k < m_half; ++k) std::memcpy(p + k * m_spp, line, static_cast<size_t>(m_spp));
    std::memcpy(p + m_half * m_spp, line, static_cast<size_t>(m_width * m_spp));
    const uint8_t* last = line + (m_width - 1) * m_spp;
    for (int64_t k = 0; k <= m_half; ++k) {
      std::memcpy(p + (m_half + m_width + k) * m_spp, last, static_cast<size_t>(m_spp));
    }
    int64_t o = 0;
    for (int64_t j = 0; j < m_width; ++j) {
      if (table != nullptr && table[j] == 0) continue;
      // Column j sits at padded position j + half; the taps start half before.
      for (int64_t s = 0; s < m_spp; ++s) {
        // With three taps half is 1, and column 0 reads padded pixels 0, 1 and 2, which are the
        // first pixel twice and then the second.
        out[o * m_spp + s] = MOIRE::MaskValue(m_mask, p + j * m_spp + s, m_spp);
      }
      ++o;
    }
  }

 private:
  Mask m_mask;
  int64_t m_width, m_spp, m_half;
  std::vector<uint8_t> m_padded;
};

// Vertical filter and decimation over a window of the last N lines, fed one
// line at a time; lines above the first and below the last are copies of
// them.
class VerticalFilter {
 public:
  // The ring has one slot per tap, which is just enough: output line j needs source lines j -
  // m_half to j - m_half + m_n - 1.
  VerticalFilter(Mask mask, std::vector<int16_t> table, int64_t src_lines, int64_t line_bytes)
      : m_mask(std::move(mask)), m_table(std::move(table)), m_srcLines(src_lines),
        m_bytes(line_bytes), m_n(std::max<int64_t>(1, static_cast<int64_t>(m_mask.taps.size()))),
        m_half(static_cast<int64_t>(m_mask.taps.size()) / 2),
        m_ring(static_cast<size_t>(m_n * line_bytes)), m_first(static_cast<size_t>(line_bytes)),
        m_column(static_cast<size_t>(m_n)), m_out(static_cast<size_t>(line_bytes)),
        m_window(static_cast<size_t>(m_n)) {}

  int64_t bytes() const { return m_bytes; }

  // Destination lines that pushing `count` more lines (then finishing, when
  // asked) will emit.
  int64_t EmissionsFor(int64_t count, bool finish) const {
    // Repeats the limits of Push and Finish without changing any state, so a band can be refused
    // before a line is written. A change to Emit has to be matched here.
    const int64_t pushed = std::min(m_pushed + count, m_srcLines);
    const int64_t ready = finish ? pushed : std::max<int64_t>(0, pushed - (m_n - 1 - m_half));
    int64_t n = 0;
    for (int64_t k = m_next; k < ready && k < m_srcLines; ++k) n += m_table[static_cast<size_t>(k)] != 0;
    return n;
  }

  // Each emitted line is handed to sink(line); the number emitted.
  template <typename Sink>
  int64_t Push(const uint8_t* line, Sink&& sink) {
    if (m_pushed >= m_srcLines) return 0;
    std::memcpy(Slot(m_pushed), line, static_cast<size_t>(m_bytes));
    if (m_pushed == 0) std::memcpy(m_first.data(), line, static_cast<size_t>(m_bytes));
    ++m_pushed;
    return Emit(sink, m_pushed - (m_n - 1 - m_half));
  }

  template <typename Sink>
  int64_t Finish(Sink&& sink) {
    // The limit now reaches the last pushed line, and Line repeats that one for the taps below it.
    return Emit(sink, m_pushed);
  }

 private:
  uint8_t* Slot(int64_t line) { return m_ring.data() + static_cast<size_t>((line % m_n) * m_bytes); }

  const uint8_t* Line(int64_t j) {
    if (j < 0) return m_first.data();
    if (j >= m_pushed) j = m_pushed - 1;
    return Slot(j);
  }

  template <typename Sink>
  int64_t Emit(Sink& sink, int64_t ready) {
    int64_t emitted = 0;
    for (; m_next < ready && m_next < m_srcLines; ++m_next) {
      if (m_table[static_cast<size_t>(m_next)] == 0) continue;
      // Slot addresses are found once per line, then each byte column is gathered so that
      // MaskValue can run with step 1.
      for (int64_t k = 0; k < m_n; ++k) m_window[static_cast<size_t>(k)] = Line(m_next - m_half + k);
      for (int64_t b = 0; b < m_bytes; ++b) {
        for (int64_t k = 0; k < m_n; ++k) m_column[static_cast<size_t>(k)] = m_window[static_cast<size_t>(k)][b];
        m_out[static_cast<size_t>(b)] = MOIRE::MaskValue(m_mask, m_column.data(), 1);
      }
      // m_out is reused for the next line, so the sink has to copy what it wants to keep.
      sink(m_out.data());
      ++emitted;
    }
    return emitted;
  }

  Mask m_mask;
  std::vector<int16_t> m_table;
  int64_t m_srcLines, m_bytes, m_n, m_half;
  std::vector<uint8_t> m_ring, m_first, m_column, m_out;
  std::vector<const uint8_t*> m_window;
  int64_t m_pushed = 0, m_next = 0;
};

// ReduceMoire's object: both directions with one mask.
struct CZelReduceMoire {
  // Members are initialised in declaration order, so xTable exists when dstWidth counts it.
  // dstWidth is the number of columns kept, which dst->lWidth must match later, and not the
  // requested width itself.
  CZelReduceMoire(const tagREDUCEMOIREFILTERINFO& rec, Mask mask)
      : xTable(TableOf(rec.lDstWidth, rec.lSrcWidth)),
        dstWidth(NonZero(xTable)), srcWidth(rec.lSrcWidth), dstHeight(rec.lDstHeight),
        mask(std::move(mask)),
        yTable(TableOf(rec.lDstHeight, rec.lSrcHeight)), srcHeight(rec.lSrcHeight) {}

  std::vector<int16_t> xTable;
  int64_t dstWidth, srcWidth, dstHeight;
  Mask mask;
  std::vector<int16_t> yTable;
  int64_t srcHeight;
  // Both filters are built by the first band or whole page, when the samples per pixel are known.
  std::unique_ptr<HorizontalFilter> horizontal;
  std::unique_ptr<VerticalFilter> vertical;
  int64_t emitted = 0;
};

// MaskFilterV's object: the vertical filter without decimation.
struct CZelMaskFilterV {
  Mask mask;
  int64_t srcHeight;
  std::unique_ptr<VerticalFilter> vertical;
};

struct CZelMaskFilterH {
  Mask mask;
};

struct CZelResolutionConvertH {
  std::vector<int16_t> xTable;
};

struct CZelResolutionConvertV {
  int64_t dstHeight, srcHeight;
  std::vector<int16_t> yTable;
  // Next source line of the page, kept between bands.
  int64_t cursor = 0;
  int64_t produced = 0;
};

// T must be the type that was stored, as the slot is a bare void pointer. The slot is cleared, so
// a second release does nothing.
template <typename T>
void Release(void*& slot) {
  delete static_cast<T*>(slot);
  slot = nullptr;
}

bool HasBothImages(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  return dst != nullptr && src != nullptr && dst->lpImage != nullptr && src->lpImage != nullptr;
}

// Runs an operation; any failure releases the object in `slot`.
template <typename T, typename Body>
long RunOperation(void*& slot, Body&& body) {
  // Anything thrown other than a Failure, bad allocation included, becomes -2. A body that returns
  // an error code instead of throwing keeps the object, so an unknown operation code does not end
  // a running page.
  try {
    return body();
  } catch (const Failure& failure) {
    Release<T>(slot);
    return failure.code;
  } catch (...) {
    Release<T>(slot);
    return kNoMemory;
  }
}

// Band or page of ReduceMoire: every check and allocation first, then the
// in-place horizontal pass line by line, each reduced line through the
// vertical window.
long ReduceBand(CZelReduceMoire& obj, tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, bool first,
                bool finish, bool whole_page) {
  if (!HasBothImages(dst, src) || !IsMoireImage(src) || !IsMoireImage(dst)) Fail(kBadRequest);
  const int64_t spp = src->lSpp;
  const int64_t out_bytes = obj.dstWidth * spp;
  // The reduced lines land in the source at the destination's stride, so that
  // stride may not exceed the source's.
  if (dst->lSpp != spp || src->lWidth != obj.srcWidth || dst->lWidth != obj.dstWidth ||
      dst->lSync < out_bytes || dst->lSync > src->lSync) {
    Fail(kBadRequest);
  }
  if (whole_page && src->lHeight != obj.srcHeight) Fail(kBadRequest);
  if (first || whole_page) {
    obj.horizontal = std::make_unique<HorizontalFilter>(obj.mask, obj.srcWidth, spp);
    obj.vertical = std::make_unique<VerticalFilter>(obj.mask, obj.yTable, obj.srcHeight, out_bytes);
    obj.emitted = 0;
  }
  // Catches a middle or last band without a first one, and a change of channel count between
  // bands.
  if (!obj.horizontal || !obj.vertical || obj.vertical->bytes() != out_bytes) Fail(kBadRequest);
  const int64_t expected = obj.vertical->EmissionsFor(src->lHeight, finish);
  const int64_t room = whole_page ? std::min(dst->lHeight, obj.dstHeight) : dst->lHeight;
  // Refused before the loop because the horizontal pass overwrites the source. A whole page is
  // instead cut to the room it has.
  if (!whole_page && expected > room) Fail(kBadRequest);
  // Lines beyond the room are computed but not written (whole page only).
  int64_t written = 0;
  auto sink = [&](const uint8_t* line) {
    if (written < room) {
      std::memcpy(dst->lpImage + written * dst->lSync, line, static_cast<size_t>(out_bytes));
      ++written;
    }
  };
  for (int64_t y = 0; y < src->lHeight; ++y) {
    // Row y lands at y * dst->lSync, at or before its own start, and ends before source row y + 1,
    // so unread rows stay intact. For strides of 300 and 100, row 5 is read at 1500 and written at
    // 500.
    uint8_t* reduced = src->lpImage + y * dst->lSync;
    obj.horizontal->Run(reduced, src->lpImage + y * src->lSync, obj.xTable.data());
    obj.vertical->Push(reduced, sink);
  }
  if (finish) obj.vertical->Finish(sink);
  obj.emitted += written;
  // lHeight is the room on entry and the line count on return, so the caller has to set it again
  // before the next band.
  dst->lHeight = whole_page ? std::min(obj.dstHeight, written) : written;
  return 0;
}

}  // namespace

ZELIP_EXPORT long ReduceMoire(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                              tagREDUCEMOIREFILTERINFO* rec) {
  if (rec == nullptr) return kNoRecord;
  if (rec->dwSize != ZELIP_REDUCEMOIREFILTERINFO_SIZE) return kBadRequest;
  void*& slot = rec->hReduceMoire;
  return RunOperation<CZelReduceMoire>(slot, [&]() -> long {
    const uint32_t op = rec->dwOperation;
    if (op == 0) {
      Release<CZelReduceMoire>(slot);
      Mask mask = MaskOf(*rec, rec->lSrcXResolution, rec->lDstXResolution);
      slot = new CZelReduceMoire(*rec, std::move(mask));
      return 0;
    }
    if (op == 4) {
      Release<CZelReduceMoire>(slot);
      return 0;
    }
    // 1, 2 and 3 are the first, middle and last band and 5 is a whole page. The object survives a
    // successful 3 or 5, so another page can start with 1 or 5 without a new 0.
    if (op > 5) return kBadRequest;
    auto* obj = static_cast<CZelReduceMoire*>(slot);
    if (obj == nullptr) Fail(kBadRequest);
    const long rc = ReduceBand(*obj, dst, src, op == 1, op == 3 || op == 5, op == 5);
    if (op == 1 || op == 2) rec->lHeldLines = static_cast<int64_t>(obj->mask.taps.size()) - 1;
    if (op == 3 || op == 5) rec->lHeldLines = 0;
    return rc;
  });
}

ZELIP_EXPORT long MaskFilterH(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                              tagREDUCEMOIREFILTERINFO* rec) {
  if (rec == nullptr) return kNoRecord;
  if (rec->dwSize != ZELIP_REDUCEMOIREFILTERINFO_SIZE) return kBadRequest;
  void*& slot = rec->hMaskFilterH;
  return RunOperation<CZelMaskFilterH>(slot, [&]() -> long {
    const uint32_t op = rec->dwOperation;
    if (op == 0) {
      Release<CZelMaskFilterH>(slot);
      slot = new CZelMaskFilterH{MaskOf(*rec, rec->lSrcXResolution, rec->lDstXResolution)};
      return 0;
    }
    if (op == 3 || op == 4) {
      Release<CZelMaskFilterH>(slot);
      return 0;
    }
    if (op != 1 && op != 2) return kBadRequest;
    auto* obj = static_cast<CZelMaskFilterH*>(slot);
    if (obj == nullptr || !HasBothImages(dst, src) || !IsMoireImage(src) || !IsMoireImage(dst) ||
        dst->lWidth != src->lWidth || dst->lSpp != src->lSpp || dst->lHeight < src->lHeight) {
      Fail(kBadRequest);
    }
    // Rows are independent, so only the mask is kept between bands and the filter can be built per
    // call; the null table keeps every column.
    HorizontalFilter filter(obj->mask, src->lWidth, src->lSpp);
    for (int64_t y = 0; y < src->lHeight; ++y) {
      filter.Run(dst->lpImage + y * dst->lSync, src->lpImage + y * src->lSync, nullptr);
    }
    return 0;
  });
}

ZELIP_EXPORT long MaskFilterV(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                              tagREDUCEMOIREFILTERINFO* rec) {
  if (rec == nullptr) return kNoRecord;
  if (rec->dwSize != ZELIP_REDUCEMOIREFILTERINFO_SIZE) return kBadRequest;
  // The same slot as ReduceMoire's, holding another type: a record must be released from one
  // function before it is used with the other.
  void*& slot = rec->hReduceMoire;
  return RunOperation<CZelMaskFilterV>(slot, [&]() -> long {
    const uint32_t op = rec->dwOperation;
    if (op == 0) {
      Release<CZelMaskFilterV>(slot);
      // Tested here because the height later sizes the vertical table.
      if (rec->lSrcHeight <= 0) Fail(kNoMemory);
      slot = new CZelMaskFilterV{MaskOf(*rec, rec->lSrcYResolution, rec->lDstYResolution),
                                 rec->lSrcHeight, nullptr};
      return 0;
    }
    if (op == 4) {
      Release<CZelMaskFilterV>(slot);
      return 0;
    }
    if (op < 1 || op > 3) return kBadRequest;
    auto* obj = static_cast<CZelMaskFilterV*>(slot);
    if (obj == nullptr || !HasBothImages(dst, src) || !IsMoireImage(src) || !IsMoireImage(dst) ||
        dst->lWidth != src->lWidth || dst->lSync != src->lSync || dst->lSpp != src->lSpp) {
      Fail(kBadRequest);
    }
    const int64_t bytes = src->lWidth * src->lSpp;
    // Operation 2 or 3 may also open the page if no filter exists yet. A table of ones emits one
    // line for each source line.
    if (op == 1 || !obj->vertical) {
      obj->vertical = std::make_unique<VerticalFilter>(
          obj->mask, std::vector<int16_t>(static_cast<size_t>(obj->srcHeight), 1), obj->srcHeight,
          bytes);
    }
    if (obj->vertical->bytes() != bytes) Fail(kBadRequest);
    // Output lags by half a mask: nine taps and a page in two bands of 100 lines emit 96 and then
    // 104, so the last band needs more room than it has lines.
    if (obj->vertical->EmissionsFor(src->lHeight, op == 3) > dst->lHeight) Fail(kBadRequest);
    int64_t written = 0;
    auto sink = [&](const uint8_t* line) {
      std::memcpy(dst->lpImage + written * dst->lSync, line, static_cast<size_t>(bytes));
      ++written;
    };
    for (int64_t y = 0; y < src->lHeight; ++y) obj->vertical->Push(src->lpImage + y * src->lSync, sink);
    if (op == 3) obj->vertical->Finish(sink);
    dst->lHeight = written;
    rec->lHeldLines = op == 3 ? 0 : static_cast<int64_t>(obj->mask.taps.size()) - 1;
    if (op == 3) Release<CZelMaskFilterV>(slot);
    return 0;
  });
}

ZELIP_EXPORT long ResolutionConvertH(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                     tagREDUCEMOIREFILTERINFO* rec) {
  if (rec == nullptr) return kNoRecord;
  if (rec->dwSize != ZELIP_REDUCEMOIREFILTERINFO_SIZE) return kBadRequest;
  void*& slot = rec->hResolutionConvertH;
  return RunOperation<CZelResolutionConvertH>(slot, [&]() -> long {
    const uint32_t op = rec->dwOperation;
    if (op == 0) {
      Release<CZelResolutionConvertH>(slot);
      slot = new CZelResolutionConvertH{TableOf(rec->lDstWidth, rec->lSrcWidth)};
      return 0;
    }
    if (op == 3 || op == 4) {
      Release<CZelResolutionConvertH>(slot);
      return 0;
    }
    if (op != 1 && op != 2) return kBadRequest;
    auto* obj = static_cast<CZelResolutionConvertH*>(slot);
    // The source width must match the table entry for entry, and the destination width the number
    // of columns kept.
    if (obj == nullptr || !HasBothImages(dst, src) || !IsMoireImage(src) || !IsMoireImage(dst) ||
        dst->lSpp != src->lSpp || src->lWidth != static_cast<int64_t>(obj->xTable.size()) ||
        NonZero(obj->xTable) != dst->lWidth || dst->lHeight < src->lHeight) {
      Fail(kBadRequest);
    }
    const int64_t spp = src->lSpp;
    for (int64_t y = 0; y < src->lHeight; ++y) {
      const uint8_t* in = src->lpImage + y * src->lSync;
      uint8_t* out = dst->lpImage + y * dst->lSync;
      for (int64_t x = 0; x < src->lWidth; ++x) {
        // Plain selection without averaging: entries 1, 0, 1, 1 copy pixels 0, 2 and 3 side by
        // side.
        if (obj->xTable[static_cast<size_t>(x)] == 0) continue;
        std::memcpy(out, in + x * spp, static_cast<size_t>(spp));
        out += spp;
      }
    }
    return 0;
  });
}

ZELIP_EXPORT long ResolutionConvertV(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                     tagREDUCEMOIREFILTERINFO* rec) {
  if (rec == nullptr) return kNoRecord;
  if (rec->dwSize != ZELIP_REDUCEMOIREFILTERINFO_SIZE) return kBadRequest;
  void*& slot = rec->hResolutionConvertV;
  return RunOperation<CZelResolutionConvertV>(slot, [&]() -> long {
    const uint32_t op = rec->dwOperation;
    if (op == 0) {
      Release<CZelResolutionConvertV>(slot);
      slot = new CZelResolutionConvertV{rec->lDstHeight, rec->lSrcHeight,
                                        TableOf(rec->lDstHeight, rec->lSrcHeight)};
      return 0;
    }
    if (op == 4) {
      Release<CZelResolutionConvertV>(slot);
      return 0;
    }
    if (op < 1 || op > 3) return kBadRequest;
    auto* obj = static_cast<CZelResolutionConvertV*>(slot);
    if (obj == nullptr) Fail(kBadRequest);
    // Without a destination, the last band only releases the object and reports success.
    if (op == 3 && (dst == nullptr || dst->lpImage == nullptr)) {
      Release<CZelResolutionConvertV>(slot);
      return 0;
    }
    if (!HasBothImages(dst, src) || !IsMoireImage(src) || !IsMoireImage(dst)) Fail(kBadRequest);
    // Every kept line of this band must fit the destination.
    int64_t kept = 0;
    const int64_t rows = static_cast<int64_t>(obj->yTable.size());
    // Counts ahead without moving cursor, so a refusal comes before any copying; lines past the
    // end of the table are left out.
    for (int64_t y = 0; y < src->lHeight && obj->cursor + y < rows; ++y) {
      kept += obj->yTable[static_cast<size_t>(obj->cursor + y)] != 0;
    }
    if (kept > dst->lHeight) Fail(kBadRequest);
    const size_t bytes = static_cast<size_t>(std::min(dst->lSync, src->lSync));
    int64_t copied = 0;
    // cursor runs over the page and y over the band. Operation 1 does not reset cursor, so a new
    // page needs operation 0 again.
    for (int64_t y = 0; y < src->lHeight && obj->cursor < rows; ++y, ++obj->cursor) {
      if (obj->yTable[static_cast<size_t>(obj->cursor)] == 0) continue;
      std::memcpy(dst->lpImage + copied * dst->lSync, src->lpImage + y * src->lSync, bytes);
      ++copied;
    }
    obj->produced += copied;
    dst->lHeight = copied;
    if (op == 3) {
      dst->lHeight = std::min(dst->lHeight, obj->produced);
      Release<CZelResolutionConvertV>(slot);
    }
    return 0;
  });
}
