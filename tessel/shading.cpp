/*
 * Turns calibration lines into shading data and a platen colour, and applies gain and black lines
 * to image samples. makeShadingData reduces its lines through average_of to one mean per colour in
 * m_average, which fixPlatenImage takes as its fill colour, so the mean has to be set before that
 * call. ShadingColor and ShadingGray work from m_gain and m_black instead, which setInfo takes
 * from a record. Both write 8-bit output whatever the input depth.
 */
#include "tessel/shading.h"

#include <algorithm>
#include <cstring>

namespace Zel {
namespace Tessel {
namespace VKB190 {

static_assert(sizeof(CShading::tagSHADINGINFO) == 232, "tagSHADINGINFO is 232 bytes");

RTN CShading::Shading(CImg&) {
  ZelLogger::writeLog("CShading::Shading() does not need to work. The scanner has already done shading process.");
  return RTN_OK;
}

// The size is checked before gain and black are touched. A null record or one of another size
// gives RTN_PAR and leaves the shading data loaded earlier in place.
RTN CShading::setInfo(CImg&, const void* record) {
  if (!record) return RTN_PAR;
  const auto* info = static_cast<const tagSHADINGINFO*>(record);
  if (info->ulSize != 232) return RTN_PAR;
  m_size = info->ulSize;
  m_gain = info->gain;
  m_black = info->black;
  return RTN_OK;
}

// Gain is fixed-point with 4096 as 1.0: in 100, black 10 and gain 8192 give 90 * 8192 >> 12 = 180.
// Input below black returns early because the unsigned difference would wrap to a huge number.
uint8_t CShading::Shade8(unsigned in, unsigned black, unsigned gain) {
  if (in < black) return 0;
  const int32_t v = static_cast<int32_t>((in - black) * gain) >> 12;
  return static_cast<uint8_t>(std::min(v, 255));
}

// The four extra shift bits divide by 16 on top of the gain: in 3200, black 320 and gain 4096 give
// 180. The product can exceed a signed 32-bit integer, hence int64_t.
uint8_t CShading::Shade16(unsigned in, unsigned black, unsigned gain) {
  if (in < black) return 0;
  const int64_t v = (static_cast<int64_t>(in - black) * gain) >> 16;
  return static_cast<uint8_t>(std::min<int64_t>(v, 255));
}

// One black value serves all three colours of a pixel. in_plane counts bytes, gain_plane counts
// 16-bit samples: for k 2 and c 1, in[in_plane + 2] and gain[gain_plane + 2] give out[7]. No
// bounds are checked, so the caller must size the buffers.
void CShading::ShadingColorCore_OrderLine2Pixel_NonSIMD(unsigned char* out, const unsigned char* in, size_t in_plane,
                                                         const uint16_t* gain, size_t gain_plane,
                                                         const uint16_t* black, size_t count) {
  for (size_t k = 0; k < count; ++k)
    for (size_t c = 0; c < 3; ++c) out[3 * k + c] = Shade8(in[c * in_plane + k], black[k], gain[c * gain_plane + k]);
}

void CShading::ShadingGrayCore_NonSIMD(unsigned char* out, const unsigned char* in, const uint16_t* gain,
                                       const uint16_t* black, size_t count) {
  for (size_t k = 0; k < count; ++k) out[k] = Shade8(in[k], black[k], gain[k]);
}

namespace {

unsigned sample_at(const CImg& image, size_t byte_offset, size_t index) {
  if (image.getBps() == 8) return image.getPtr()[byte_offset + index];
  uint16_t v;
  std::memcpy(&v, image.getPtr() + byte_offset + 2 * index, 2);
  return v;
}

size_t samples_of(const CImg& image) {
  const size_t bytes = image.getBps() == 8 ? 1 : 2;
  return image.isNull() ? 0 : image.getImageSize() / bytes;
}

}  // namespace

// Input and gain must share one sample order because a common index walks both. A row that would
// run past the input data ends the loop, and the call still returns RTN_OK with the remaining
// output rows untouched.
RTN CShading::ShadingColor(CImg& out, CImg& in) {
  if (out.getOrder() != ORDER_PIXEL) return RTN_PAR;
  if (in.getOrder() != m_gain.getOrder() || (in.getOrder() != ORDER_PIXEL && in.getOrder() != ORDER_LINE)) return RTN_PAR;
  if (out.isNull() || in.isNull() || m_gain.isNull() || m_black.isNull()) return RTN_PAR;
  const bool eight = in.getBps() == 8;
  const size_t bytes = eight ? 1 : 2;
  const size_t width = static_cast<size_t>(in.getWidth());
  const size_t in_sync = static_cast<size_t>(in.getSync());
  const auto* gain = reinterpret_cast<const uint16_t*>(m_gain.getPtr());
  const auto* black = reinterpret_cast<const uint16_t*>(m_black.getPtr());
  const size_t gains = samples_of(m_gain), blacks = samples_of(m_black);
  const size_t gain_plane = static_cast<size_t>(m_gain.getSync()) / 2;
  for (long y = 0; y < out.getHeight(); ++y) {
    unsigned char* o = out.getPtr() + static_cast<size_t>(y) * static_cast<size_t>(out.getSync());
    if (in.getOrder() == ORDER_LINE) {
      // Line order keeps a row as one plane per colour, in_sync bytes apart. With in_sync 1000 and
      // three samples per pixel, row 2 has its planes at 6000, 7000 and 8000.
      const size_t row = static_cast<size_t>(y) * in_sync * static_cast<size_t>(in.getSpp());
      if (row + 2 * in_sync + width * bytes > in.getImageSize()) break;
      for (size_t k = 0; k < width && 3 * k + 2 < static_cast<size_t>(out.getSync()); ++k) {
        if (k >= blacks || 2 * gain_plane + k >= gains) break;
        for (size_t c = 0; c < 3; ++c) {
          const unsigned v = sample_at(in, row + c * in_sync, k);
          o[3 * k + c] = eight ? Shade8(v, black[k], gain[c * gain_plane + k]) : Shade16(v, black[k], gain[c * gain_plane + k]);
        }
      }
    } else {
      const size_t row = static_cast<size_t>(y) * in_sync;
      const size_t n = width * static_cast<size_t>(in.getSpp());
      if (row + n * bytes > in.getImageSize()) break;
      // Here black is indexed per sample, so each colour has its own black value; in the
      // line-order branch one value serves the whole pixel.
      for (size_t j = 0; j < n && j < static_cast<size_t>(out.getSync()) && j < gains && j < blacks; ++j) {
        const unsigned v = sample_at(in, row, j);
        o[j] = eight ? Shade8(v, black[j], gain[j]) : Shade16(v, black[j], gain[j]);
      }
    }
  }
  return RTN_OK;
}

RTN CShading::ShadingGray(CImg& out, CImg& in) {
  const bool eight = in.getBps() == 8;
  if (eight && (m_gain.getBps() != 16 || m_black.getBps() != 16)) return RTN_PAR;
  if (out.isNull() || in.isNull() || m_gain.isNull() || m_black.isNull()) return RTN_PAR;
  const size_t bytes = eight ? 1 : 2;
  const size_t n = std::min({m_gain.getImageSize() / 2, m_black.getImageSize() / 2, static_cast<size_t>(in.getWidth()),
                             static_cast<size_t>(out.getSync())});
  const auto* gain = reinterpret_cast<const uint16_t*>(m_gain.getPtr());
  const auto* black = reinterpret_cast<const uint16_t*>(m_black.getPtr());
  for (long y = 0; y < in.getHeight() && y < out.getHeight(); ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(in.getSync());
    if (row + n * bytes > in.getImageSize()) break;
    unsigned char* o = out.getPtr() + static_cast<size_t>(y) * static_cast<size_t>(out.getSync());
    for (size_t k = 0; k < n; ++k) {
      const unsigned v = sample_at(in, row, k);
      o[k] = eight ? Shade8(v, black[k], gain[k]) : Shade16(v, black[k], gain[k]);
    }
  }
  return RTN_OK;
}

namespace {

// Accepts a single row only. Every failure returns before a is written. On success just the fields
// of the line's colour mode are set and the others keep their old values, so readers must go by
// isColor.
template <class Sample>
RTN average_of(CImg& line, long bps, CShading::tagSHADING_AVARAGE& a) {
  if (line.isNull() || line.getBps() != bps || line.getHeight() != 1 || line.getWidth() == 0) return RTN_PAR;
  const size_t width = static_cast<size_t>(line.getWidth());
  const auto* s = reinterpret_cast<const Sample*>(line.getPtr());
  const size_t total = line.getImageSize() / sizeof(Sample);
  // mean(1, 3) reads samples 1, 4, 7 and so on. The fraction is dropped: 10 and 11 average to 10.
  // The 32-bit sum holds full-scale 16-bit samples up to a width of 65537.
  auto mean = [&](size_t first, size_t step) -> uint16_t {
    uint32_t sum = 0;
    for (size_t k = 0; k < width; ++k) sum += s[first + k * step];
    return static_cast<uint16_t>(static_cast<double>(sum) / static_cast<double>(width));
  };
  if (line.getSpp() == 1) {
    if (width > total) return RTN_PAR;
    a.gray = mean(0, 1);
  } else if (line.getSpp() == 3) {
    if (line.getOrder() == ORDER_PIXEL) {
      if (3 * width > total) return RTN_PAR;
      a.red = mean(0, 3);
      a.green = mean(1, 3);
      a.blue = mean(2, 3);
    } else if (line.getOrder() == ORDER_LINE) {
      const size_t plane = static_cast<size_t>(line.getSync()) / sizeof(Sample);
      if (2 * plane + width > total) return RTN_PAR;
      a.red = mean(0, 1);
      a.green = mean(plane, 1);
      a.blue = mean(2 * plane, 1);
    } else {
      return RTN_PAR;
    }
  } else {
    return RTN_PAR;
  }
  a.isColor = line.getSpp() == 3;
  return RTN_OK;
}

}  // namespace

RTN CShading::makeShadingAvarage8(CImg& line, tagSHADING_AVARAGE& a) { return average_of<uint8_t>(line, 8, a); }

RTN CShading::makeShadingAvarage16(CImg& line, tagSHADING_AVARAGE& a) { return average_of<uint16_t>(line, 16, a); }

// Depths other than 8 go to the 16-bit version, which refuses all but 16 with RTN_PAR. On failure
// m_average keeps its old value.
RTN CShading::makeShadingData(CImg& line) {
  return line.getBps() == 8 ? makeShadingAvarage8(line, m_average) : makeShadingAvarage16(line, m_average);
}

// Replaces each level v by the gain that brings it to target, in the scale of Shade8: target 200
// and v 100 give 8192, a gain of 2. From target = 16 * v on, the quotient would no longer fit 16
// bits, so it is capped; v = 0 takes the cap too, which avoids a division by zero.
void CShading::makeWhiteDataLine(uint16_t* values, size_t count, long target) {
  if (!values || count == 0) return;
  if (target == 0) {
    std::memset(values, 0, count * sizeof *values);
    return;
  }
  for (size_t k = 0; k < count; ++k) {
    const long v = values[k];
    values[k] = (v == 0 || target >= 16 * v) ? 65535 : static_cast<uint16_t>(target * 4096 / v);
  }
}

// The same formula and cap for interleaved pixels, with a target per colour. For v 10, target 159
// gives 65126 and target 160 is capped.
void CShading::makeWhiteDataLineColor(uint16_t* values, size_t pixels, long red, long green, long blue) {
  if (!values) return;
  const long targets[3] = {red, green, blue};
  for (size_t k = 0; k < pixels; ++k)
    for (size_t c = 0; c < 3; ++c) {
      const long v = values[3 * k + c];
      const long t = targets[c];
      values[3 * k + c] = (v == 0 || t >= 16 * v) ? 65535 : static_cast<uint16_t>(t * 4096 / v);
    }
}

// Reworks white and black in place, but only reads raw_white. m_average is replaced once all three
// averages succeed and agree; a failure at that stage leaves white and black already changed.
RTN CShading::makeShadingData(CImg& white, CImg& black, CImg& raw_white, long) {
  if (white.getBps() != 16 || black.getBps() != 16) return RTN_PAR;
  if (!white.isNull() && !black.isNull()) {
    if (white.getImageSize() != black.getImageSize()) return RTN_PAR;
    auto* w = reinterpret_cast<uint16_t*>(white.getPtr());
    const auto* b = reinterpret_cast<const uint16_t*>(black.getPtr());
    for (size_t k = 0; k < white.getImageSize() / 2; ++k) w[k] = w[k] > b[k] ? static_cast<uint16_t>(w[k] - b[k]) : 0;
  }
  constexpr long kTarget = 0;  // the gain-line target is not settled: 0, as the level is not used
  auto* w = reinterpret_cast<uint16_t*>(white.getPtr());
  const size_t width = static_cast<size_t>(std::max(0L, white.getWidth()));
  const size_t samples = white.getImageSize() / 2;
  if (w && white.getSpp() == 3 && white.getOrder() == ORDER_LINE) {
    const size_t plane = static_cast<size_t>(white.getSync()) / 2;
    for (size_t c = 0; c < 3; ++c)
      if (c * plane + width <= samples) makeWhiteDataLine(w + c * plane, width, kTarget);
  } else if (w && white.getSpp() == 3) {
    makeWhiteDataLineColor(w, std::min(width, samples / 3), kTarget, kTarget, kTarget);
  } else if (w) {
    makeWhiteDataLine(w, std::min(width, samples), kTarget);
  }
  // Brings black to the scale of calcPlatenColor, which shifts the raw value down by 4 as well:
  // 320 becomes 20. It must follow the subtraction from white, which needs black at full scale.
  if (black.getBps() == 16 && !black.isNull()) {
    auto* b = reinterpret_cast<uint16_t*>(black.getPtr());
    for (size_t k = 0; k < black.getImageSize() / 2; ++k) b[k] = static_cast<uint16_t>(b[k] >> 4);
  }
  tagSHADING_AVARAGE gain_average{}, black_average{}, raw_average{};
  RTN r = makeShadingAvarage16(white, gain_average);
  if (r == RTN_OK) r = makeShadingAvarage16(black, black_average);
  if (r == RTN_OK) r = makeShadingAvarage16(raw_white, raw_average);
  if (r != RTN_OK) return r;
  // With colour and grey lines mixed, calcPlatenColor would read fields that are still zero.
  if (gain_average.isColor != black_average.isColor || black_average.isColor != raw_average.isColor) return RTN_PAR;
  m_average = calcPlatenColor(gain_average, black_average, raw_average);
  return RTN_OK;
}

// Applies the shading formula to the mean raw white: raw 3200 becomes 200, less black 20, times
// gain 4096 / 4096, gives 180. black must already be shifted down by 4. The arithmetic is signed
// so that a raw value under black goes negative and is clamped to 0.
CShading::tagSHADING_AVARAGE CShading::calcPlatenColor(const tagSHADING_AVARAGE& gain,
                                                       const tagSHADING_AVARAGE& black,
                                                       const tagSHADING_AVARAGE& raw) {
  auto platen = [](uint16_t raw_value, uint16_t black_value, uint16_t gain_value) -> uint16_t {
    const long o = (raw_value >> 4) % 256;
    const long v = (o - black_value) * static_cast<long>(gain_value) / 4096;
    return static_cast<uint16_t>(std::clamp(v, 0L, 255L));
  };
  tagSHADING_AVARAGE out{};
  out.isColor = gain.isColor;
  if (gain.isColor) {
    out.red = platen(raw.red, black.red, gain.red);
    out.green = platen(raw.green, black.green, gain.green);
    out.blue = platen(raw.blue, black.blue, gain.blue);
  } else {
    out.gray = platen(raw.gray, black.gray, gain.gray);
  }
  return out;
}

// Stores each sample high byte first. White is reduced to 9 bits: 0x2000 >> 5 is 0x100, stored as
// 01 then 00. Black is multiplied by 4, modulo 65536. The change is made in place, so a second
// call would shift the values again.
void CShading::formatShadingData9(CImg& white, CImg& black, CImg&) {
  auto rewrite = [](CImg& image, bool is_white) {
    if (image.isNull()) return;
    const size_t n = std::min(static_cast<size_t>(std::max(0L, image.getWidth() * image.getSpp())),
                              image.getImageSize() / 2);
    for (size_t k = 0; k < n; ++k) {
      uint16_t v;
      std::memcpy(&v, image.getPtr() + 2 * k, 2);
      const uint16_t f = is_white ? static_cast<uint16_t>((v & 0x3FFF) >> 5) : static_cast<uint16_t>(v * 4u);
      image.getPtr()[2 * k] = static_cast<unsigned char>(f >> 8);
      image.getPtr()[2 * k + 1] = static_cast<unsigned char>(f);
    }
  };
  rewrite(white, true);
  rewrite(black, false);
}

// Saturates instead of wrapping: 40000 times 2 gives 65535. Null images and depths other than 16
// are left unchanged.
void CShading::mulImage(CImg& image, long factor) {
  if (image.getBps() != 16 || image.isNull()) return;
  auto* s = reinterpret_cast<uint16_t*>(image.getPtr());
  for (size_t k = 0; k < image.getImageSize() / 2; ++k)
    s[k] = static_cast<uint16_t>(std::min<long>(static_cast<long>(s[k]) * factor, 65535));
}

RTN CShading::fixPlatenImage(CImg& image, tagRECT& rectangle) {
  if (image.isNull()) return RTN_PAR;
  if ((image.getSpp() == 3) != m_average.isColor) return RTN_PAR;
  if (image.getOrder() == ORDER_LINE) {
    // A line-ordered image is replaced by a new pixel-ordered one of the same size, depth and
    // resolution; the old samples are not carried over.
    CImg fresh;
    if (!fresh.createImg(image.getWidth(), image.getHeight(), image.getBps(), image.getSpp(), ORDER_PIXEL,
                         image.getXResolution(), image.getYResolution()))
      return RTN_PAR;
    if (fresh.isNull()) return RTN_MEM;
    image.attachImg(fresh);
  }
  tagRGBQUAD colour{static_cast<unsigned char>(m_average.blue), static_cast<unsigned char>(m_average.green),
                    static_cast<unsigned char>(m_average.red), static_cast<unsigned char>(m_average.gray)};
  CImgEdit::FillColor(image, colour, rectangle);
  return RTN_OK;
}

RTN CShading::fixPlatenImage(CImg& image) {
  tagRECT everything{0, 0, 0, 0};
  return fixPlatenImage(image, everything);
}

RTN CShading::pack8OnUpperByteImage(CImg& image) {
  if (image.getBps() != 16 || image.isNull()) return RTN_OK;
  const size_t sync = static_cast<size_t>(image.getSync());
  const size_t width = static_cast<size_t>(image.getWidth());
  const size_t rows = sync ? image.getImageSize() / sync : 0;
  for (size_t y = 0; y < rows; ++y) {
    unsigned char* row = image.getPtr() + y * sync;
    // Works in place because the write position x stays behind the read position 2 * x + 1, so no
    // unread sample is overwritten.
    for (size_t x = 0; x < width && 2 * x + 1 < sync; ++x) row[x] = row[2 * x + 1];
  }
  const long new_sync = (image.getWidth() * 16 * image.getSpp() + 7) / 8;
  if (new_sync == image.getSync()) return RTN_OK;
  CImg packed;
  if (!packed.createImg(0, 0, image.getWidth(), image.getHeight(), new_sync, 8, image.getSpp(), image.getOrder(),
                        image.getXResolution(), image.getYResolution()))
    return RTN_PAR;
  if (packed.isNull()) return RTN_MEM;
  const size_t copy = std::min(static_cast<size_t>(new_sync), sync);
  const size_t packed_rows = static_cast<size_t>(new_sync) ? packed.getImageSize() / static_cast<size_t>(new_sync) : 0;
  for (size_t y = 0; y < rows && y < packed_rows; ++y)
    std::memcpy(packed.getPtr() + y * static_cast<size_t>(new_sync), image.getPtr() + y * sync, copy);
  image.attachImg(packed);
  return RTN_OK;
}

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
