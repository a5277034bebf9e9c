/*
 * Runs edge emphasis over an image that may arrive in bands, using an engine object whose address
 * is kept in the record's hEdge. The exported calls make that object when needed, hand it the
 * bands in order and delete it at the finish. The cross engines store the first line and write it
 * once the second is there, so Start treats two lines specially, Cont then writes one line per
 * line read, and Finish adds the last. dwLinesDone carries the progress: 0 before the first line,
 * 1 after it, 2 or more once running.
 */
#include "zelip/src/edge/edge_func.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zelip/src/core/result.h"
#include "zelip/src/edge/edge_legacy.h"
#include "zelip/src/edge/edge_levels.h"
#include "border/zelip/zelip_exports.h"

namespace {

// The cross response lies within -4 x 255 .. 4 x 255, so indexes up to 1020 either way fit a table
// from -1024 to 1023.
constexpr int kLevelCentre = 1024;

uint8_t* LineAt(const tagZELIMAGEINFO& image, int64_t line) {
  return image.lpImage + line * EdgeLineStep(image);
}

// The output of one line of the cross engine; up or down may be null (no
// line there).
void CrossLine(uint8_t* out, const uint8_t* up, const uint8_t* centre, const uint8_t* down, long width,
               int channels, int sign, const int* level) {
  const long samples = width * channels;
  for (long i = 0; i < samples; ++i) {
    const int c = centre[i];
    // k counts the neighbours present, so flat areas respond with 0 at the borders too; a corner
    // has k = 2. A gray 110 among four 100s gives 4 x 110 - 400 = 40 and looks up level[40], or
    // level[-40] when sign is -1.
    int k = 0, sum = 0;
    if (up) sum += up[i], ++k;
    if (down) sum += down[i], ++k;
    if (i >= channels) sum += centre[i - channels], ++k;
    if (i + channels < samples) sum += centre[i + channels], ++k;
    out[i] = static_cast<uint8_t>(std::clamp(c + level[sign * (k * c - sum)], 0, 255));
  }
}

// The record field holds an object (not an image type or nothing).
bool HoldsObject(uint64_t field) { return field > 5; }

// A 12-byte record: the oldest engine.
bool IsLegacy(const tagEDGEINFO* info) { return info != nullptr && info->dwSize == ZELIP_EDGEINFO12_SIZE; }
tagEDGEINFO12* Legacy(tagEDGEINFO* info) { return reinterpret_cast<tagEDGEINFO12*>(info); }

// Small values in hEdge are image types, not addresses; they give null here so that they are never
// called through or deleted.
CEdgeFunc* HandleOf(const tagEDGEINFO* info) {
  return HoldsObject(info->hEdge) ? reinterpret_cast<CEdgeFunc*>(info->hEdge) : nullptr;
}

}  // namespace

// In line order lSync covers one plane of a line: 3 samples with an lSync of 100 make a step of
// 300.
int64_t EdgeLineStep(const tagZELIMAGEINFO& image) {
  return image.lSync * (image.dwRGBOrder == 1 ? image.lSpp : 1);
}

void CEdgeFuncGray::SetInfo(const tagEDGEINFO* info) {
  *static_cast<tagEDGEINFO*>(this) = *info;
}

// The answer 1 tells Start that an output line was written; an engine that has only stored its
// line answers 0.
int CEdgeFuncGray::LineStart1(uint8_t* out, const uint8_t* in, long /*width*/) {
  std::memcpy(out, in, static_cast<size_t>(m_line_bytes));
  return 1;
}
int CEdgeFuncGray::LineStart2(uint8_t* out, const uint8_t* in, long width) { return LineStart1(out, in, width); }
int CEdgeFuncGray::LineCont(uint8_t* out, const uint8_t* in, long width) { return LineStart1(out, in, width); }

long CEdgeFuncGray::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  SetInfo(info);
  dst->lHeight = src->lHeight;
  if (src->lWidth <= 0 || src->lSync <= 0 || dst->lSync <= 0) return 0;
  // The line buffer and level table are made only in state 0, so a record used for a new image has
  // to bring dwLinesDone back to 0.
  uint32_t state = dwLinesDone;
  const int64_t src_step = EdgeLineStep(*src), dst_step = EdgeLineStep(*dst);
  // In line order the planes of a line lie lSync apart.
  const int64_t plane_bytes = src->lWidth * src->lBps / 8;
  // The last plane counts only its used bytes: 30 pixels of three 8-bit samples with an lSync of
  // 32 take 2 x 32 + 30 = 94 bytes in line order, 90 in pixel order.
  m_line_bytes = src->dwRGBOrder == 1 ? (src->lSpp - 1) * src->lSync + plane_bytes : plane_bytes * src->lSpp;
  // The engine reads Channels() samples per pixel from each line it keeps.
  if (m_line_bytes > src_step || m_line_bytes < src->lWidth * Channels()) return 0;
  int64_t taken = 0, written = 0;
  if (state == 0) {
    if (src->lHeight <= 0) {
      info->dwLinesDone = dwLinesDone = 0;
      return 1;
    }
    if (UseLineBuffer() != 0) {
      m_line_buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(UseLineBuffer() * src_step)]);
      if (!m_line_buffer) return 0;
      NewBuffer(dst, src, info);
    }
    if (MakeLevelTable() == 0) return 0;
    state = 1;
    if (LineStart1(LineAt(*dst, 0), LineAt(*src, 0), static_cast<long>(src->lWidth)) != 0) {
      ++written;
    } else {
      --dst->lHeight;
    }
    taken = 1;
  }
  if (state == 1) {
    // A one-line band stops here in state 1. The next call enters with taken at 0, and its first
    // line goes to LineStart2.
    if (taken >= src->lHeight) {
      info->dwLinesDone = dwLinesDone = 1;
      return 1;
    }
    state = 2;
    if (LineStart2(LineAt(*dst, written), LineAt(*src, taken), static_cast<long>(src->lWidth)) != 0) {
      ++written;
    } else {
      --dst->lHeight;
    }
    ++taken;
  }
  // The state must be 2 before Cont is called, which would otherwise call Start again.
  info->dwLinesDone = dwLinesDone = state;
  if (taken < src->lHeight) {
    tagZELIMAGEINFO rest_dst = *dst;
    rest_dst.lpImage += written * dst_step;
    rest_dst.lYpos = 0;
    rest_dst.lHeight = dst->lHeight - written;
    rest_dst.tImageSize = static_cast<uint64_t>(rest_dst.lHeight * dst_step);
    tagZELIMAGEINFO rest_src = *src;
    rest_src.lpImage += taken * src_step;
    rest_src.lHeight = src->lHeight - taken;
    Cont(&rest_dst, &rest_src, info);
    // For 10 lines and an engine that stored the first, written is 1 and Cont adds 8, so
    // dst->lHeight becomes 9 and the last line waits for Finish.
    dst->lHeight = written + rest_dst.lHeight;
  }
  return 1;
}

long CEdgeFuncGray::Cont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  if (dwLinesDone < 2) {
    Start(dst, src, info);
    return static_cast<long>(dst->lHeight);
  }
  // m_line_bytes and the kept lines date from Start, so later bands need the width and layout of
  // the first.
  const int64_t src_step = EdgeLineStep(*src), dst_step = EdgeLineStep(*dst);
  for (int64_t i = 0; i < src->lHeight; ++i) {
    LineCont(dst->lpImage + i * dst_step, src->lpImage + i * src_step, static_cast<long>(src->lWidth));
  }
  dst->lHeight = src->lHeight;
  info->dwLinesDone += static_cast<uint32_t>(src->lHeight);
  return static_cast<long>(src->lHeight);
}

void CEdgeFuncGray::Finish(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  // Without source lines dst points at the place of the last line. Otherwise that line goes right
  // behind the band's output, so dst needs room for one line more than Cont writes.
  if (src == nullptr || src->lHeight <= 0) {
    LineFinish(dst->lpImage, nullptr, static_cast<long>(dst->lWidth));
    return;
  }
  tagZELIMAGEINFO band = *dst;
  Cont(&band, src, info);
  LineFinish(dst->lpImage + band.lHeight * EdgeLineStep(*dst), nullptr, static_cast<long>(dst->lWidth));
}

void CEdgeFuncOn::NewBuffer(tagZELIMAGEINFO* /*dst*/, tagZELIMAGEINFO* src, tagEDGEINFO* /*info*/) {
  const int64_t step = EdgeLineStep(*src);
  // The three lines share m_line_buffer, so this layout needs UseLineBuffer() to be at least 3.
  m_newest = m_line_buffer.get();
  m_previous = m_newest + step;
  m_spare = m_previous + step;
  m_lines_taken = 0;
}

bool CEdgeFuncOn::AllocateLevelTable(int half) {
  m_level_block.reset(new (std::nothrow) int[2 * static_cast<size_t>(half)]);
  // Pointing at the middle makes the indexes -half .. half - 1 valid; their values are undefined
  // until MakeLevelTable fills them.
  m_level = m_level_block ? m_level_block.get() + half : nullptr;
  return m_level != nullptr;
}

int CEdgeFuncOn::MakeLevelTable() {
  if (!AllocateLevelTable()) return 0;
  for (int i = -kLevelCentre; i < kLevelCentre; ++i) m_level[i] = std::clamp(i, -255, 255);
  return 1;
}

void CEdgeFuncOn::TakeLine(const uint8_t* in) {
  std::memcpy(m_spare, in, static_cast<size_t>(m_line_bytes));
  uint8_t* older = m_previous;
  m_previous = m_newest;
  m_newest = m_spare;
  m_spare = older;
  ++m_lines_taken;
}

int CEdgeFuncOn::LineStart1(uint8_t* /*out*/, const uint8_t* in, long /*width*/) {
  if (!m_line_buffer) return 0;
  std::memcpy(m_newest, in, static_cast<size_t>(m_line_bytes));
  m_lines_taken = 1;
  return 0;
}

int CEdgeFuncOn::LineStart2(uint8_t* out, const uint8_t* in, long width) {
  if (!m_line_buffer) return 1;
  TakeLine(in);
  CrossLine(out, nullptr, m_previous, m_newest, width, Channels(), ResponseSign(), m_level);
  return 1;
}

int CEdgeFuncOn::LineCont(uint8_t* out, const uint8_t* in, long width) {
  if (!m_line_buffer) return 1;
  TakeLine(in);
  CrossLine(out, m_spare, m_previous, m_newest, width, Channels(), ResponseSign(), m_level);
  return 1;
}

int CEdgeFuncOn::LineFinish(uint8_t* out, const uint8_t* /*in*/, long width) {
  if (!m_line_buffer || m_lines_taken == 0) return 1;
  // A one-line image has no line above its only line.
  const uint8_t* above = m_lines_taken > 1 ? m_previous : nullptr;
  CrossLine(out, above, m_newest, nullptr, width, Channels(), ResponseSign(), m_level);
  return 1;
}

EdgeLevelCurve EdgeLevelCurve::FromRecord(const tagEDGEINFO& info) {
  // One zero denominator discards the whole record, which keeps the divisions in Level defined.
  // The built-in curve gives 0 up to 192, i / 32 up to 255 and i / 16 above: 200 becomes 6 and 320
  // becomes 20.
  if (info.lLevel1d != 0 && info.lLevel2d != 0) {
    return {info.lThreshold1, info.lLevel1n, info.lLevel1d, info.lThreshold2, info.lLevel2n, info.lLevel2d};
  }
  return {255, 1, 16, 192, 1, 32};
}

int EdgeLevelCurve::Level(int64_t i) const {
  const int64_t magnitude = i < 0 ? -i : i;
  __int128 v = 0;
  if (magnitude > threshold1) {
    v = static_cast<__int128>(i) * numerator1 / denominator1;
  } else if (magnitude <= threshold2) {
    v = 0;
  } else {
    v = static_cast<__int128>(i) * numerator2 / denominator2;
  }
  return static_cast<int>(std::clamp<__int128>(v, -255, 255));
}

int CEdgeFuncV3::MakeLevelTable() {
  if (!AllocateLevelTable()) return 0;
  for (int i = -kLevelCentre; i < kLevelCentre; ++i) m_level[i] = m_curve.Level(i);
  return 1;
}

int CEdgeFuncColorV3RGB::MakeLevelTable() {
  if (!AllocateLevelTable()) return 0;
  for (int i = -kLevelCentre; i < kLevelCentre; ++i) m_level[i] = m_curve.Level(i);
  return 1;
}

ZELIP_EXPORT void* CreateEdgeFuncHandle(tagEDGEINFO* info) {
  return GuardExport(
      [&]() -> void* {
        if (info == nullptr || info->dwSize < 24) return nullptr;
        const uint64_t field = info->hEdge;
        // 0, 1, 3 and 5 ask for a new object. An address already in the field is returned as it
        // is, so a second call makes no second engine.
        if (field > 1 && field != 3 && field != 5) return reinterpret_cast<void*>(field);
        CEdgeFunc* edge = NewEdgeFunc(*info);
        info->hEdge = reinterpret_cast<uint64_t>(edge);
        return edge;
      },
      [](int64_t) -> void* { return nullptr; });
}

ZELIP_EXPORT long ReleaseEdgeFuncHandle(tagEDGEINFO* info) {
  StoreLastError(0);
  if (info == nullptr) return -1;
  if (info->dwSize < 24) return 0;
  // An image type in the field yields null, whose deletion does nothing; clearing the field makes
  // a second release harmless.
  delete HandleOf(info);
  info->hEdge = 0;
  return 0;
}

namespace {

// The handle's Start over the first band, making the handle when the record
// holds none: -1 without a handle, else the handle's own answer (1 when it
// ran, 0 when it could not).
long StartHandle(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  if (HandleOf(info) == nullptr) {
    // The samples per pixel stand in as the image type for the new engine, until
    // CreateEdgeFuncHandle replaces them with its address.
    info->hEdge = static_cast<uint64_t>(src->lSpp);
    CreateEdgeFuncHandle(info);
  }
  CEdgeFunc* edge = HandleOf(info);
  if (edge == nullptr) return -1;
  return edge->Start(dst, src, info);
}

}  // namespace

ZELIP_EXPORT long EdgeFuncStartEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (IsLegacy(info)) return LegacyEdgeFuncStartEx(dst, src, Legacy(info));
        if (info == nullptr || info->dwSize < 24 || dst == nullptr || src == nullptr) return -1;
        return StartHandle(dst, src, info) < 0 ? -1 : 0;
      },
      [](int64_t) -> long { return -1; });
}

ZELIP_EXPORT long EdgeFuncContEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (IsLegacy(info)) return LegacyEdgeFuncContEx(dst, src, Legacy(info));
        if (info == nullptr || info->dwSize < 24 || dst == nullptr || src == nullptr) return -1;
        CEdgeFunc* edge = HandleOf(info);
        if (edge == nullptr) return -1;
        edge->Cont(dst, src, info);
        return 0;
      },
      [](int64_t) -> long { return -1; });
}

ZELIP_EXPORT long EdgeFuncFinishEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (IsLegacy(info)) return LegacyEdgeFuncFinishEx(dst, src, Legacy(info));
        if (info == nullptr || info->dwSize < 24 || dst == nullptr) return -1;
        // A null src means that no further lines come. The engine is deleted with its image, so
        // Cont cannot follow without a new start.
        if (CEdgeFunc* edge = HandleOf(info)) edge->Finish(dst, src, info);
        ReleaseEdgeFuncHandle(info);
        return 0;
      },
      [](int64_t) -> long { return -1; });
}

ZELIP_EXPORT long EdgeFuncEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (IsLegacy(info)) return LegacyEdgeFuncEx(dst, src, Legacy(info));
        if (info == nullptr || info->dwSize < 24 || dst == nullptr || src == nullptr) return -1;
        // Start puts its line count into this copy, so dst->lHeight still holds the given height
        // for the bound below.
        tagZELIMAGEINFO started = *dst;
        // No handle, or a start that could not run (no line buffer or
        // level table): the page is not filtered, which is a failure; a
        // handle that could not start is released as Finish would.
        const long start = StartHandle(&started, src, info);
        if (start <= 0) {
          if (start == 0) ReleaseEdgeFuncHandle(info);
          return -1;
        }
        // One line short, such as 9 of 10, means the engine still holds the last line; finishing
        // it also frees the handle. An engine with nothing outstanding stays in the record for the
        // caller to release.
        if (started.lHeight < src->lHeight) {
          const int64_t step = EdgeLineStep(*dst);
          tagZELIMAGEINFO rest = *dst;
          rest.lpImage += started.lHeight * step;
          rest.lYpos = 0;
          rest.lHeight = std::min(dst->lHeight, src->lHeight) - started.lHeight;
          rest.tImageSize = static_cast<uint64_t>(rest.lHeight * step);
          EdgeFuncFinishEx(&rest, nullptr, info);
        }
        dst->lHeight = src->lHeight;
        return 0;
      },
      [](int64_t) -> long { return -1; });
}
