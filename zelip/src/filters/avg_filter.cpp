/*
 * Smooths 8-bit lines with a small horizontal average and offers it as exported calls for a whole
 * page or a series of bands. The processing exports go through RunBand, which checks the record,
 * gets the filter object kept in info->hHandle, runs one step and, for the whole-page and End
 * calls, deletes the object. Start, Cont and Finish all end in Func, which checks the buffers and
 * passes each plane line to Line. No pixels carry over from one band to the next.
 */
#include "zelip/src/filters/avg_filter.h"

#include "zelip/src/core/image_info.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

void CAvgFilter::Line(uint8_t* dst, const uint8_t* src, int64_t width) {
  if (width <= 0) return;
  if (width == 1) {
    dst[0] = src[0];
    return;
  }
  // The left neighbour is kept aside: dst may be src.
  int previous = src[0];
  dst[0] = static_cast<uint8_t>((2 * src[0] + src[1]) / 3);
  for (int64_t i = 1; i + 1 < width; ++i) {
    const int current = src[i];
    dst[i] = static_cast<uint8_t>((previous + 2 * current + src[i + 1]) >> 2);
    previous = current;
  }
  dst[width - 1] = static_cast<uint8_t>((previous + 2 * src[width - 1]) / 3);
}

bool CAvgFilter::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info) {
  return Cont(dst, src, info);
}

bool CAvgFilter::Finish(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info) {
  return Cont(dst, src, info);
}

bool CAvgFilter::Cont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info) {
  return Func(dst, src, info);
}

namespace {

// True when `image` holds `lines` lines of `bytes` bytes, a lSync apart.
bool HoldsLines(const tagZELIMAGEINFO& image, int64_t lines, int64_t bytes) {
  if (lines == 0) return true;
  // Spacing matters only from two lines on; a stride below the line length would make lines
  // overlap.
  if (image.lpImage == nullptr || (lines > 1 && image.lSync < bytes)) return false;
  int64_t end = 0;
  // The last line needs its bytes but no padding: 3 lines of 10 bytes, 12 apart, need 2 * 12 + 10
  // = 34. The checked arithmetic keeps a huge size from wrapping into a small one.
  return MulChecked(lines - 1, image.lSync, &end) && AddChecked(end, bytes, &end) &&
         image.tImageSize <= static_cast<uint64_t>(INT64_MAX) &&
         end <= static_cast<int64_t>(image.tImageSize);
}

}  // namespace

bool CAvgFilter::Func(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO*) {
  // Other layouts count as done, with dst left unwritten.
  if (src->lBps != 8 || src->dwRGBOrder != 1) return true;
  // Every plane line of the source, into the destination's lines.
  int64_t lines = 0;
  if (src->lWidth < 0 || src->lHeight < 0 || !MulChecked(src->lHeight, PlanesPerLine(*src), &lines) ||
      !HoldsLines(*src, lines, src->lWidth) || !HoldsLines(*dst, lines, src->lWidth)) {
    return false;
  }
  CImageInfo source(src);
  CImageInfo destination(dst);
  for (int64_t k = 0; k < lines; ++k) {
    Line(dst->lpImage + k * dst->lSync, src->lpImage + k * src->lSync, src->lWidth);
  }
  return true;
}

namespace {

constexpr int kRefused = -1;

bool Usable(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src, const tagAVGFILTERINFO* info) {
  return info != nullptr && info->dwSize >= sizeof(tagAVGFILTERINFO) && dst != nullptr && src != nullptr;
}

CAvgFilter* HandleOf(tagAVGFILTERINFO* info) {
  // Created on first use, so a Cont call works without a Start or CreateAvgFilterHandle before it.
  if (info->hHandle == nullptr) info->hHandle = new CAvgFilter();
  return static_cast<CAvgFilter*>(info->hHandle);
}

void Release(tagAVGFILTERINFO* info) {
  delete static_cast<CAvgFilter*>(info->hHandle);
  // Cleared so that a second release deletes null, which does nothing, and a later call makes a
  // new object.
  info->hHandle = nullptr;
}

enum class Step { kStart, kCont, kFinish };

// One band through the handle; the whole page when `release` is set.
int RunBand(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info, Step step, bool release) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> int {
        if (!Usable(dst, src, info)) return kRefused;
        CAvgFilter* filter = HandleOf(info);
        bool done = false;
        switch (step) {
          case Step::kStart: done = filter->Start(dst, src, info); break;
          case Step::kCont: done = filter->Cont(dst, src, info); break;
          case Step::kFinish: done = filter->Finish(dst, src, info); break;
        }
        if (release) Release(info);
        return done ? 0 : kRefused;
      },
      [&](int64_t) {
        // Usable may not have passed when this runs, so the record is checked again before its
        // handle is read.
        if (release && info != nullptr && info->dwSize >= sizeof(tagAVGFILTERINFO)) Release(info);
        return kRefused;
      });
}

}  // namespace

ZELIP_EXPORT int AvgFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info) {
  return RunBand(dst, src, info, Step::kStart, true);
}

ZELIP_EXPORT int AvgFilterStart(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info) {
  return RunBand(dst, src, info, Step::kStart, false);
}

ZELIP_EXPORT int AvgFilterCont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info) {
  return RunBand(dst, src, info, Step::kCont, false);
}

ZELIP_EXPORT int AvgFilterEnd(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info) {
  return RunBand(dst, src, info, Step::kFinish, true);
}

ZELIP_EXPORT void* CreateAvgFilterHandle(tagAVGFILTERINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> void* {
        if (info == nullptr || info->dwSize < sizeof(tagAVGFILTERINFO)) return nullptr;
        return HandleOf(info);
      },
      [](int64_t) -> void* { return nullptr; });
}

ZELIP_EXPORT int ReleaseAvgFilterHandle(tagAVGFILTERINFO* info) {
  StoreLastError(0);
  if (info == nullptr || info->dwSize < sizeof(tagAVGFILTERINFO)) return kRefused;
  Release(info);
  return 0;
}
