// The binariser base: record handling, band bookkeeping and the fixed-slice
// line (mode 0).
#include "zelip/src/binarize/bfunc.h"

#include <tmmintrin.h>

#include <cstring>

#include "zelip/src/core/bit_order.h"
#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/validate.h"

void CBFunc::SetDst(tagZELIMAGEINFO* dst) {
  m_lDstSync = dst->lSync;
  m_pDst = dst->lpImage + dst->lYpos * RowStride(*dst);
}

void CBFunc::SetSrc(tagZELIMAGEINFO* src) {
  m_lSrcSync = src->lSync;
  m_lSrcPlanes = PlanesPerLine(*src);
  m_pSrc = src->lpImage + src->lYpos * RowStride(*src);
  m_lWidth = src->lWidth;
  m_lLinesLeft = src->lHeight;
  m_dwRGBOrder = src->dwRGBOrder;
  m_lXResolution = src->lXResolution;
  m_lYResolution = src->lYResolution;
}

void CBFunc::SetSlice(const tagBINFUNCINFO* info) {
  m_dwCurSlice = info->dwLines != 0 ? info->dwCurSlice : info->dwSlice;
}

void CBFunc::SetBInfo(const tagBINFUNCINFO* info) {
  m_dwLines = info->dwLines;
  SetSlice(info);
  m_dwSlice = info->dwSlice;
  // On the first band this is the caller's second level. WriteBack then stores the running slice
  // in the same field, so from the second band on the value read here is that slice.
  m_dwSecondLevel = info->dwCurSlice;
}

bool CBFunc::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  SetDst(dst);
  SetSrc(src);
  SetBInfo(info);
  return true;
}

// The loop only counts lines: Line() must move the pointers itself through NextLine(), or the same
// line would be done again.
void CBFunc::Rect() {
  while (m_lLinesLeft > 0) {
    Line();
    --m_lLinesLeft;
  }
}

void CBFunc::WriteBack(tagBINFUNCINFO* info) const {
  info->dwCurSlice = m_dwCurSlice;
  info->dwLines = m_dwLines;
}

void CBFunc::Line(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  SetDst(dst);
  SetSrc(src);
  Line();
  WriteBack(info);
}

void CBFunc::Rect(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  if (!Start(dst, src, info)) return;
  Rect();
  WriteBack(info);
}

void CBFunc::NextLine() {
  m_pDst += m_lDstSync;
  m_pSrc += m_lSrcSync * m_lSrcPlanes;
  ++m_dwLines;
}

void CBFunc::Line() {
  // The processor's answer is cached: asking per line costs more than the
  // line on some virtual machines.
  if (UseVectorKernels()) {
    SliceLineVector(m_pDst, m_pSrc, m_lWidth, m_dwCurSlice);
  } else {
    SliceLinePlain(m_pDst, m_pSrc, m_lWidth, m_dwCurSlice);
  }
  NextLine();
}

void CBFunc::SliceLinePlain(uint8_t* dst, const uint8_t* src, int64_t width, uint32_t slice) {
  // A slice of 0x80000000 or more turns negative here, so no pixel is below it.
  const int32_t level = static_cast<int32_t>(slice);
  const int64_t whole = width / 8;
  for (int64_t b = 0; b < whole; ++b) {
    const uint8_t* p = src + b * 8;
    uint8_t bits = 0;
    for (int k = 0; k < 8; ++k) bits = static_cast<uint8_t>((bits << 1) | (p[k] < level));
    dst[b] = bits;
  }
  const int rest = static_cast<int>(width % 8);
  if (rest != 0) {
    const uint8_t* p = src + whole * 8;
    const uint8_t mask = HighBitsMask(rest);
    uint8_t bits = 0;
    for (int k = 0; k < rest; ++k) {
      if (p[k] < level) bits |= static_cast<uint8_t>(0x80u >> k);
    }
    // With a width of 11, pixels 8 to 10 fill the top three bits of the second byte and its low
    // five bits stay as they were.
    dst[whole] = static_cast<uint8_t>((dst[whole] & ~mask) | bits);
  }
}

namespace {

// Pixels below the slice (1..255) of 16-pixel groups; lanes are reversed
// within each half so the mask bits come out most significant first.
__attribute__((target("ssse3"))) void SliceGroups(uint8_t* dst, const uint8_t* src, int64_t groups,
                                                   int32_t level) {
  // SSE2 has no unsigned less-than for bytes, so p < level is tested as min(p, level - 1) == p. At
  // level 128 a pixel of 127 gives 127 and is black, while 128 gives 127 and is white.
  const __m128i below = _mm_set1_epi8(static_cast<char>(level - 1));
  // movemask takes lane 0 to bit 0, so pixel 0 has to sit in lane 7 to reach bit 7. The low byte
  // is stored first and holds pixels 0 to 7.
  const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  for (int64_t g = 0; g < groups; ++g) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + g * 16)), reverse);
    const __m128i black = _mm_cmpeq_epi8(_mm_min_epu8(v, below), v);
    const uint16_t lanes = static_cast<uint16_t>(_mm_movemask_epi8(black));
    std::memcpy(dst + g * 2, &lanes, 2);
  }
}

}  // namespace

void CBFunc::SliceLineVector(uint8_t* dst, const uint8_t* src, int64_t width, uint32_t slice) {
  const int32_t level = static_cast<int32_t>(slice);
  const int64_t groups = width / 16;
  // SliceGroups needs level - 1 to fit in a byte: level 0 would wrap to 255 and make every pixel
  // black, and 300 would act as 44.
  if (level <= 0 || level > 255) {
    // Nothing or everything is below the slice.
    std::memset(dst, level > 255 ? 0xFF : 0x00, static_cast<size_t>(groups * 2));
  } else {
    SliceGroups(dst, src, groups, level);
  }
  // Sixteen pixels fill two whole bytes, so the rest starts on a byte boundary: a width of 37
  // leaves 5 pixels, written from byte 4.
  if (width > groups * 16) {
    SliceLinePlain(dst + groups * 2, src + groups * 16, width - groups * 16, slice);
  }
}
