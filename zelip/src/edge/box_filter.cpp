/*
 * Filters an 8-bit gray or three-channel image with a weighted window, one output line at a time.
 * The export checks the record and weight sets, then picks the gray or colour core. The core feeds
 * source lines, split into planes for colour, into a ring of edge-padded lines; once the window is
 * centred on an output line, the line function chosen by filter type computes each channel, and
 * colour results are interleaved again. Optional dumps of source and result are controlled by a
 * stored debug counter.
 */
#include "zelip/src/edge/box_filter.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/order_convert.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/settings.h"
#include "zelip/src/edge/edge_emphasis.h"
#include "zelip/src/files/debug_bitmap.h"
#include "border/zelip/zelip_exports.h"

namespace {

const char kBoxFilterKey[] = "Software\\Norvex\\Zelip\\BoxFilter";

uint32_t GetBoxFilterDebugValue(const char* name, uint32_t fallback) {
  CReg reg;
  if (reg.Open(nullptr, kBoxFilterKey) != 0) return fallback;
  return reg.GetDW(name, fallback);
}

void SetBoxFilterDebugValue(const char* name, uint32_t value) {
  CReg reg;
  if (reg.Create(nullptr, kBoxFilterKey) == 0) reg.PutDW(name, value);
}

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

namespace BOXFILTER_FUNC {

// Per channel a ring of window-height lines, each with (height - 1) / 2
// edge samples on either side, and the window's lines oldest first.
class CBoxFilterLineBuf {
 public:
  CBoxFilterLineBuf(int lines, int channels, int64_t width)
      : m_lines(lines), m_margin((lines - 1) / 2), m_width(width),
        m_padded(static_cast<size_t>(width + 2 * m_margin)),
        m_store(static_cast<size_t>(lines * channels) * m_padded),
        m_window(static_cast<size_t>(lines * channels), nullptr) {}

  // Channel samples into the next slot, edges repeated into the margins.
  void Push(int channel, const uint8_t* samples) {
    // Needs a width of at least 1, because the first and last samples fill the margins; CoreWindow
    // refuses width 0.
    uint8_t* line = NextSlot(channel);
    std::memcpy(line + m_margin, samples, static_cast<size_t>(m_width));
    std::memset(line, samples[0], static_cast<size_t>(m_margin));
    std::memset(line + m_margin + m_width, samples[m_width - 1], static_cast<size_t>(m_margin));
    Advance(channel, line);
  }
  // The newest line again.
  void PushReplicate(int channel) {
    // Needs an earlier Push on this channel. A one-line window would copy a slot onto itself, but
    // with that height no source line repeats, so this is not reached.
    const uint8_t* newest = Window(channel)[m_lines - 1];
    uint8_t* line = NextSlot(channel);
    std::memcpy(line, newest, m_padded);
    Advance(channel, line);
  }
  const uint8_t* const* Window(int channel) const { return m_window.data() + channel * m_lines; }
  // The slot index is shared by the channels, so it moves on only after each channel has pushed
  // its line.
  void Step() { m_next = (m_next + 1) % m_lines; }

 private:
  uint8_t* NextSlot(int channel) {
    return m_store.data() + (static_cast<size_t>(channel * m_lines + m_next)) * m_padded;
  }
  void Advance(int channel, uint8_t* line) {
    const uint8_t** window = m_window.data() + channel * m_lines;
    // Drops the oldest pointer, whose slot has just been overwritten, so the rows stay in image
    // order while the stored lines stay put.
    std::copy(window + 1, window + m_lines, window);
    window[m_lines - 1] = line;
  }

  // Members are initialised in declaration order: m_padded is computed from m_margin and then
  // sizes m_store, so this order must hold. Five lines, three channels and width 100 give a margin
  // of 2, 104 bytes a line and 1560 in all.
  int m_lines;
  int64_t m_margin, m_width;
  size_t m_padded;
  std::vector<uint8_t> m_store;
  std::vector<const uint8_t*> m_window;
  int m_next = 0;
};

using LineFunc = void (*)(const uint8_t* const* rows, int64_t width, uint8_t* out, const int64_t* weights);

void BoxFilter_W5_DIV4096(const uint8_t* const* rows, int64_t width, uint8_t* out, const int64_t* weights) {
  if (IsSSE2FeatureAvailable()) {  // asked once, not a cpuid a line
    BoxFilter_W5_DIV4096_Sse2(rows, width, out, weights);
  } else {
    BoxFilter_W5_DIV4096_Simple(rows, width, out, weights);
  }
}

void BoxFilter_Dummy(const uint8_t* const* rows, int64_t width, uint8_t* out, const int64_t* /*weights*/) {
  // A one-line window has no margin, so rows[0] starts at the first real sample.
  std::memcpy(out, rows[0], static_cast<size_t>(width));
}

LineFunc GetBoxFilterFunc(uint32_t type) { return type == 1 ? BoxFilter_W5_DIV4096 : BoxFilter_Dummy; }

}  // namespace BOXFILTER_FUNC

// Checks shared by both cores; the window height, or 0 when refused.
int CoreWindow(const tagZELIMAGEINFO* src, const tagBOXFILTERINFO* info, int64_t spp) {
  if (src->lSpp != spp) return 0;
  const int lines = get_linecount_boxfilter(static_cast<uint32_t>(info->lType));
  if (static_cast<uint64_t>(lines) * static_cast<uint64_t>(lines) != info->lCoefCount) return 0;
  // An unknown type has height 0, which would match a coefficient count of 0 above; the even test
  // refuses it.
  if (src->lWidth == 0 || lines % 2 == 0) return 0;
  return lines;
}

// Output line y gets the window centred on source line y; lines beyond
// the image repeat the edge line.
int BoxFilterCore(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBOXFILTERINFO* info, int channels) {
  const int lines = CoreWindow(src, info, channels);
  if (lines == 0) return kInvalid;
  const int64_t width = src->lWidth, height = src->lHeight, half = (lines - 1) / 2;
  if (height <= 0) return 0;
  const auto filter = BOXFILTER_FUNC::GetBoxFilterFunc(static_cast<uint32_t>(info->lType));
  BOXFILTER_FUNC::CBoxFilterLineBuf buffer(lines, channels, width);
  std::vector<uint8_t> planes(static_cast<size_t>(channels == 3 ? 3 * width : 0));
  std::vector<uint8_t> results(planes.size());
  const int64_t* sets[3];
  // A single weight set serves all channels.
  for (int c = 0; c < channels; ++c) sets[c] = info->ppCoef[info->lSetCount == 1 ? 0 : c];

  int64_t pushed_source = -1;
  for (int64_t v = -half; v < height + half; ++v) {
    const int64_t source = std::clamp<int64_t>(v, 0, height - 1);
    const uint8_t* line = src->lpImage + source * src->lSync;
    if (channels == 3 && source != pushed_source) {
      ConvertPixelOrder2LineOrder(planes.data(), planes.data() + width, planes.data() + 2 * width, line, width);
    }
    for (int c = 0; c < channels; ++c) {
      if (source == pushed_source) {
        buffer.PushReplicate(c);
      } else {
        buffer.Push(c, channels == 3 ? planes.data() + c * width : line);
      }
    }
    buffer.Step();
    pushed_source = source;
    const int64_t y = v - half;
    if (y < 0) continue;
    // Line y is written only after the source lines up to y + half, or the last one, have been
    // copied into the ring, so with one shared layout for both images no line is read after being
    // overwritten.
    uint8_t* out = dst->lpImage + y * dst->lSync;
    if (channels == 1) {
      filter(buffer.Window(0), width, out, sets[0]);
    } else {
      for (int c = 0; c < 3; ++c) filter(buffer.Window(c), width, results.data() + c * width, sets[c]);
      ConvertLineOrder2PixelOrder(out, results.data(), results.data() + width, results.data() + 2 * width, width);
    }
  }
  return 0;
}

}  // namespace

int get_linecount_boxfilter(uint32_t type) { return type == 0 ? 1 : type == 1 ? 5 : 0; }

void BoxFilter_W5_DIV4096_Simple(const uint8_t* const rows[5], int64_t width, uint8_t* out,
                                 const int64_t* weights) {
  for (int64_t x = 0; x < width; ++x) {
    // 128 bits hold 25 products of any 64-bit weight with a byte. With all weights 164 and all
    // samples 100 the sum is 410000, which gives 100.
    __int128 a = 0;
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 5; ++c) a += static_cast<__int128>(weights[5 * r + c]) * rows[r][x + c];
    }
    out[x] = static_cast<uint8_t>(std::clamp<__int128>(a / 4096, 0, 255));
  }
}

void BoxFilter_W5_DIV4096_Sse2(const uint8_t* const rows[5], int64_t width, uint8_t* out,
                               const int64_t* weights) {
  const __m128i zero = _mm_setzero_si128();
  // Per row the weight pairs (0, 1), (2, 3) and (4, 0) as 16-bit values,
  // each pair multiplied and added by one madd.
  __m128i pair[5][3];
  for (int r = 0; r < 5; ++r) {
    for (int q = 0; q < 3; ++q) {
      const int16_t a = static_cast<int16_t>(weights[5 * r + 2 * q]);
      const int16_t b = q < 2 ? static_cast<int16_t>(weights[5 * r + 2 * q + 1]) : 0;
      // madd multiplies the low half by sample c and the high half by sample c + 1. The casts
      // through uint16_t keep a negative low weight from spilling sign bits into the high one.
      pair[r][q] = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16 |
                                                       static_cast<uint16_t>(a)));
    }
  }
  int64_t x = 0;
  // The furthest load of a block ends at sample x + 11, at most width + 3, which is the last byte
  // of the padded row.
  for (; x + 8 <= width; x += 8) {
    __m128i lo = zero, hi = zero;
    for (int r = 0; r < 5; ++r) {
      __m128i samples[6];
      for (int c = 0; c < 5; ++c) {
        samples[c] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[r] + x + c)), zero);
      }
      samples[5] = zero;
      for (int q = 0; q < 3; ++q) {
        const __m128i a = samples[2 * q], b = samples[2 * q + 1];
        // The 32-bit lanes cannot overflow: 25 x 32768 x 255 is 208,896,000.
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair[r][q]));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair[r][q]));
      }
    }
    // The shift rounds down where the plain form truncates toward zero, but they differ only for
    // negative sums, which the unsigned pack turns into 0. The signed pack before it saturates, so
    // large sums still end at 255.
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, 12), _mm_srai_epi32(hi, 12));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, zero));
  }
  if (x < width) {
    const uint8_t* rest[5];
    // Moving the row pointers by x keeps the plain form's five-sample window aligned; widths below
    // 8 are handled entirely here.
    for (int r = 0; r < 5; ++r) rest[r] = rows[r] + x;
    BoxFilter_W5_DIV4096_Simple(rest, width - x, out + x, weights);
  }
}

int BoxFilterCore_Gray(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBOXFILTERINFO* info) {
  return BoxFilterCore(dst, src, info, 1);
}

int BoxFilterCore_Color(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBOXFILTERINFO* info) {
  return BoxFilterCore(dst, src, info, 3);
}

ZELIP_EXPORT int BoxFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBOXFILTERINFO* info) {
  return GuardExport(
      [&]() -> int {
        // The weight sets' pointer ends the record: a record must reach it.
        if (info == nullptr || info->dwSize < sizeof(tagBOXFILTERINFO) || EdgeFuncErrorCheck(dst, src) != 0) {
          return kInvalid;
        }
        // Every line written must lie in the destination.
        if (dst->lHeight < src->lHeight) return kInvalid;
        // Accepts one shared set or exactly one per channel: with lSpp 3, counts 1 and 3 pass
        // while 0, 2 and 4 are refused.
        if (info->lSetCount > static_cast<uint64_t>(dst->lSpp) ||
            (info->lSetCount < static_cast<uint64_t>(dst->lSpp) && info->lSetCount != 1)) {
          return kInvalid;
        }
        if (info->ppCoef == nullptr) return kInvalid;
        for (uint64_t s = 0; s < info->lSetCount; ++s) {
          if (info->ppCoef[s] == nullptr) return kInvalid;
        }
        // Zero, also the answer for an absent value, turns the dumps off. The number is read once,
        // so both dumps of a call carry the same one although the stored value has already
        // advanced.
        const uint32_t counter = GetBoxFilterDebugValue("image", 0);
        if (counter != 0) {
          SetBoxFilterDebugValue("image", counter + 1);
          WriteDebugBitmap(src, "boxfilter_debug_src", counter);
        }
        int answer = static_cast<int>(ZELIP_E_UNSUPPORTED);
        if (src->lSpp == 3) {
          answer = BoxFilterCore_Color(dst, src, info);
        } else if (src->lSpp == 1) {
          answer = BoxFilterCore_Gray(dst, src, info);
        }
        if (counter != 0) WriteDebugBitmap(dst, "boxfilter_debug_dst", counter);
        return answer;
      },
      [](int64_t code) { return static_cast<int>(code); });
}
