/*
 * Sharpens an 8- or 24-bit image by adding a scaled 5x5 kernel response to its samples.
 * EdgeFuncEx2 checks both records first, and the filters rely on that check for matching strides
 * and buffer sizes. It then takes one route: a plain copy, the per-sample reference filter, the
 * cross engine reached through an edge-function handle, or the line engine fed by pushes and pops.
 * Registry values read during the call switch the reference filter on and number the bitmap dumps.
 */
#include "zelip/src/edge/edge_emphasis.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/core/settings.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/edge/edge_func.h"
#include "zelip/src/files/debug_bitmap.h"
#include "border/zelip/zelip_exports.h"

namespace {

const char kEdgeFuncKey[] = "Software\\Norvex\\Zelip\\EdgeFunc";

uint32_t GetEdgeFuncDebugValue(const char* name, uint32_t fallback) {
  CReg reg;
  if (reg.Open(nullptr, kEdgeFuncKey) != 0) return fallback;
  return reg.GetDW(name, fallback);
}

void SetEdgeFuncDebugValue(const char* name, uint32_t value) {
  CReg reg;
  if (reg.Create(nullptr, kEdgeFuncKey) == 0) reg.PutDW(name, value);
}

bool IsDebugEdgeFuncMode() { return GetEdgeFuncDebugValue("DebugMode", 0) != 0; }

// With both numerators 0 the correction is 0 whatever the thresholds and denominators, so
// filtering would change no sample.
bool bIsCancel(const tagEDGEINFO2& info) { return info.lLevel1n == 0 && info.lLevel2n == 0; }

// The buffer holds lHeight lines of lSync bytes, each long enough for the
// width.
bool HoldsLines(const tagZELIMAGEINFO& image) {
  if (image.lpImage == nullptr || image.lWidth <= 0 || image.lHeight < 0) return false;
  int64_t row = 0, bytes = 0;
  // The row is counted in bits and rounded up to bytes: 10 pixels of 24 bits are 240 bits, so
  // lSync must be at least 30.
  if (!MulChecked(image.lWidth, image.lBps * image.lSpp, &row) || image.lSync < (row + 7) / 8) return false;
  return MulChecked(image.lSync, image.lHeight, &bytes) && image.tImageSize >= static_cast<uint64_t>(bytes);
}

void CopyPixels(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  std::memmove(dst->lpImage, src->lpImage, static_cast<size_t>(std::min(src->tImageSize, dst->tImageSize)));
}

// The two buffers share no byte.
bool Separate(const tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src) {
  // Addresses are compared as integers, since ordering pointers into unrelated buffers has no
  // specified result. Buffers that merely touch count as separate: 100 bytes at 1000 and a buffer
  // at 1100.
  const auto first = [](const tagZELIMAGEINFO& image) { return reinterpret_cast<uintptr_t>(image.lpImage); };
  return first(dst) + dst.tImageSize <= first(src) || first(src) + src.tImageSize <= first(dst);
}

uint32_t EdgeFunc_3x3_Mode(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, const tagEDGEINFO2& info) {
  // Only 8-bit pixel-order colour goes to the colour class; the 5x5 engine
  // takes gray and refuses other layouts.
  if (src->lSpp != 3 || src->lBps != 8) return EdgeFunc_5x5_Mode(dst, src, info);
  // Zeroed, so dwLinesDone is 0 and the handle's Start begins a new image.
  tagEDGEINFO record{};
  record.dwSize = ZELIP_EDGEINFO_SIZE;
  record.hEdge = 5;
  record.bUseParam = 1;
  record.lThreshold1 = info.lThreshold1;
  record.lLevel1n = info.lLevel1n;
  record.lLevel1d = info.lLevel1d;
  record.lThreshold2 = info.lThreshold2;
  record.lLevel2n = info.lLevel2n;
  record.lLevel2d = info.lLevel2d;
  if (CreateEdgeFuncHandle(&record) == nullptr) return ZELIP_E_NOT_AVAILABLE;
  // Colour is taken as pixel order whatever the records say.
  tagZELIMAGEINFO pixel_dst = *dst, pixel_src = *src;
  pixel_dst.dwRGBOrder = pixel_src.dwRGBOrder = 0;
  const long answer = EdgeFuncEx(&pixel_dst, &pixel_src, &record);
  // EdgeFuncEx normally ends by releasing the handle and clearing hEdge, which makes this a no-op;
  // after an image of no lines the handle is still there and is freed here.
  ReleaseEdgeFuncHandle(&record);
  return answer == 0 ? 0 : ZELIP_E_NOT_AVAILABLE;
}

uint8_t ReferenceSample(const tagZELIMAGEINFO& src, const tagEDGEINFO2& info, int64_t y, int64_t x, int64_t ch,
                        int64_t channels) {
  // Positions outside the image take the nearest edge sample. With the cross kernel a sample of
  // 110 among 100s gives d = 440 - 400 = 40; with lThreshold1 = 30 and level 1/2 the correction is
  // 20 and the result 130.
  __int128 d = 0;
  for (int r = 0; r < 5; ++r) {
    const int64_t line = std::clamp<int64_t>(y + r - 2, 0, src.lHeight - 1);
    const uint8_t* p = src.lpImage + line * src.lSync;
    for (int c = 0; c < 5; ++c) {
      const int64_t column = std::clamp<int64_t>(x + c - 2, 0, src.lWidth - 1);
      d += static_cast<__int128>(info.lCoef[5 * r + c]) * p[column * channels + ch];
    }
  }
  const __int128 magnitude = d < 0 ? -d : d;
  __int128 correction = 0;
  // lThreshold1 is tested first, so its level applies above it even when lThreshold2 is larger.
  // Division truncates toward zero, so d and -d give opposite corrections.
  if (magnitude > info.lThreshold1) {
    if (info.lLevel1d != 0) correction = d * info.lLevel1n / info.lLevel1d;
  } else if (magnitude > info.lThreshold2) {
    if (info.lLevel2d != 0) correction = d * info.lLevel2n / info.lLevel2d;
  }
  const int sample = src.lpImage[y * src.lSync + x * channels + ch];
  return static_cast<uint8_t>(std::clamp<__int128>(sample + correction, 0, 255));
}

void LineGray(uint8_t* out, const tagZELIMAGEINFO& src, const tagEDGEINFO2& info, int64_t y) {
  for (int64_t x = 0; x < src.lWidth; ++x) out[x] = ReferenceSample(src, info, y, x, 0, 1);
}

void LineColor(uint8_t* out, const tagZELIMAGEINFO& src, const tagEDGEINFO2& info, int64_t y) {
  for (int64_t x = 0; x < src.lWidth; ++x) {
    for (int64_t ch = 0; ch < 3; ++ch) out[3 * x + ch] = ReferenceSample(src, info, y, x, ch, 3);
  }
}

}  // namespace

int EdgeFuncErrorCheck(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  if (dst == nullptr || src == nullptr) return -1;
  if (dst->lWidth != src->lWidth || dst->lSync != src->lSync) return -1;
  const int64_t bits = src->lBps * src->lSpp;
  if (dst->lBps * dst->lSpp != bits || (bits != 8 && bits != 24)) return -1;
  return HoldsLines(*dst) && HoldsLines(*src) ? 0 : -1;
}

bool Is3x3Mode(const tagEDGEINFO2& info) {
  for (int i = 0; i < 25; ++i) {
    // Coefficients are stored row by row as 5 x row + column: 12 is the centre, 7 and 17 lie above
    // and below it, 11 and 13 beside it.
    const int64_t expected = i == 12 ? 4 : (i == 7 || i == 11 || i == 13 || i == 17) ? -1 : 0;
    if (info.lCoef[i] != expected) return false;
  }
  return true;
}

uint32_t EdgeFunc_5x5_Mode(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, const tagEDGEINFO2& info, EdgePath path) {
  // The engine filters 8-bit samples.
  if (src->lBps != 8) return ZELIP_E_UNSUPPORTED;
  CZelEdgeCommon engine(path);
  const uint32_t answer =
      engine.Initialize(static_cast<int>(src->lWidth), static_cast<int>(src->lSpp), &info);
  if (answer != 0) return answer;
  // Separate buffers: each result line comes straight from its source line
  // and the bytes beside the samples are copied; otherwise the destination
  // takes a copy of the source first and is filtered in place.
  const bool separate = Separate(*dst, *src);
  const size_t line_bytes = static_cast<size_t>(src->lSync);
  const size_t sample_bytes = static_cast<size_t>(src->lWidth * src->lSpp);
  const size_t lines_bytes = line_bytes * static_cast<size_t>(src->lHeight);
  if (separate) {
    const size_t copied = static_cast<size_t>(std::min(src->tImageSize, dst->tImageSize));
    if (copied > lines_bytes) std::memcpy(dst->lpImage + lines_bytes, src->lpImage + lines_bytes, copied - lines_bytes);
  } else {
    CopyPixels(dst, src);
  }
  if (separate && engine.UsesBoxPath()) {
    for (int64_t y = 0; y < src->lHeight; ++y) {
      // With 10 colour pixels and an lSync of 32 this copies bytes 30 and 31 of the line.
      const size_t at = static_cast<size_t>(y) * line_bytes + sample_bytes;
      std::memcpy(dst->lpImage + at, src->lpImage + at, line_bytes - sample_bytes);
    }
    return engine.FilterBoxImage(src->lpImage, dst->lpImage, src->lHeight, src->lSync);
  }
  // The box form weighs the popped line's own samples; where the buffers
  // partly overlap those may differ from the pushed ones.
  if (!separate && dst->lpImage != src->lpImage) engine.LeaveBoxPath();
  const uint8_t* in = src->lpImage;
  const uint8_t* from = separate ? src->lpImage : dst->lpImage;
  uint8_t* out = dst->lpImage;
  const auto pop = [&]() {
    // A refused pop leaves both pointers where they are, so the same line is tried again later.
    if (engine.PopLine(from, out) != 0) return false;
    if (separate) std::memcpy(out + sample_bytes, from + sample_bytes, line_bytes - sample_bytes);
    from += line_bytes, out += line_bytes;
    return true;
  };
  for (int64_t pushed = 0; pushed < src->lHeight;) {
    const bool took = engine.PushLine(in) == 0;
    if (took) in += line_bytes, ++pushed;
    const bool gave = pop();
    if (!took && !gave) return ZELIP_E_NOT_AVAILABLE;
  }
  // After the end mark the outstanding lines can be popped with the bottom line repeated: of 5
  // lines, 0 to 2 come out in the loop above, 3 and 4 below.
  engine.PushEnd();
  for (const uint8_t* end = dst->lpImage + lines_bytes; out < end;) {
    if (!pop()) return ZELIP_E_NOT_AVAILABLE;
  }
  return 0;
}

void EdgeFunc_DebugMode(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src, const tagEDGEINFO2& info) {
  for (int64_t y = 0; y < src->lHeight; ++y) {
    uint8_t* out = dst->lpImage + y * dst->lSync;
    if (src->lSpp == 3) {
      LineColor(out, *src, info, y);
    } else {
      LineGray(out, *src, info, y);
    }
  }
}

ZELIP_EXPORT int EdgeFuncEx2(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO2* info) {
  return GuardExport(
      [&]() -> int {
        const bool usable = EdgeFuncErrorCheck(dst, src) == 0;
        // dst->lHeight is read last, because only a passed check guarantees that both pointers are
        // non-null.
        if (info == nullptr || dst == src || !usable || dst->lHeight != src->lHeight) {
          return static_cast<int>(ZELIP_E_INVALID_ARG);
        }
        if (bIsCancel(*info)) {
          CopyPixels(dst, src);
          return 0;
        }
        uint32_t answer = 0;
        if (IsDebugEdgeFuncMode()) {
          EdgeFunc_DebugMode(dst, src, *info);
        } else if (Is3x3Mode(*info)) {
          answer = EdgeFunc_3x3_Mode(dst, src, *info);
        } else {
          answer = EdgeFunc_5x5_Mode(dst, src, *info);
        }
        const uint32_t counter = GetEdgeFuncDebugValue("image", 0);
        // 0 turns the dumps off. A counter of 7 numbers this pair 7 and stores 8 for the next
        // call. Both dumps follow the filtering, so when the images share one buffer the source
        // dump shows the result too.
        if (counter != 0) {
          SetEdgeFuncDebugValue("image", counter + 1);
          WriteDebugBitmap(src, "edge_debug_src", counter);
          WriteDebugBitmap(dst, "edge_debug_dst", counter);
        }
        return static_cast<int>(answer);
      },
      [](int64_t code) { return static_cast<int>(code); });
}
