/*
 * Rearranges raw sensor lines: it widens bytes to 16-bit samples, splits duplex lines into two
 * images, sorts interleaved samples into planes, unpacks 12-bit data and mirrors rows. The
 * collector classes need setInfo before CollectArray, because the final line width comes from the
 * stored record. The free functions keep no state and work on buffers that the caller has sized.
 */
#include "tessel/collect_array.h"

#include <cstring>

namespace Zel {
namespace Tessel {
namespace VKB190 {

// This model's sensor has no dummy pixels.
const tagDUMMYPIXELS DUMMY_PIXEL_600[2] = {{{0, 0, 0}}, {{0, 0, 0}}};
const tagDUMMYPIXELS DUMMY_PIXEL_300[2] = {{{0, 0, 0}}, {{0, 0, 0}}};

// A resolution other than 600 uses the 300 table, and a model other than 1 uses row 0.
const tagDUMMYPIXELS& DummyPixels(long dpi, int32_t model) {
  const int row = model == 1 ? 1 : 0;
  return dpi == 600 ? DUMMY_PIXEL_600[row] : DUMMY_PIXEL_300[row];
}

// Values are kept, not scaled: a byte of 200 becomes the sample 200, so widened lines still range
// from 0 to 255.
void WidenLine(uint16_t* destination, const unsigned char* source, size_t count) {
  for (size_t k = 0; k < count; ++k) destination[k] = source[k];
}

// The record starts with its own size in 64 bits, which must match before the whole structure is
// copied. The image is ignored here.
RTN CCollectArray::setInfo(CImg&, const void* record) {
  if (!record) return RTN_PAR;
  uint64_t size;
  std::memcpy(&size, record, sizeof size);
  if (size != sizeof(tagCOLLECTARRAYINFO)) return RTN_PAR;
  std::memcpy(&m_info, record, sizeof m_info);
  return RTN_OK;
}

// Pixel order is refused before the record is stored, since CollectArray accepts line order only.
RTN CCollectArrayForSimplex::setInfo(CImg& image, const void* record) {
  if (image.getOrder() == ORDER_PIXEL) return RTN_PAR;
  return CCollectArray::setInfo(image, record);
}

namespace {

// A 16-bit line-order image of the given width with the source's height,
// planes and resolutions.
RTN create_wide(CImg& out, const CImg& source, long width) {
  // Rows are created without padding, at width * 2 bytes, and the callers rely on this when they
  // step through the result.
  if (!out.createImg(0, 0, width, source.getHeight(), width * 2, 16, source.getSpp(), source.getOrder(),
                     source.getXResolution(), source.getYResolution()))
    return RTN_PAR;
  return out.isNull() ? RTN_MEM : RTN_OK;
}

// The last line needs just its samples, not a full row: 3 lines with 1000 bytes per row and 900
// samples need 2900 bytes.
bool plane_lines_fit(const CImg& image, size_t samples) {
  const size_t lines = static_cast<size_t>(image.getHeight()) * static_cast<size_t>(image.getSpp());
  return lines == 0 || (lines - 1) * static_cast<size_t>(image.getSync()) + samples <= image.getImageSize();
}

}  // namespace

RTN CCollectArrayForSimplex::CollectArray(CImg& image) {
  if (image.getOrder() != ORDER_LINE || image.isNull()) return RTN_PAR;
  const size_t width = static_cast<size_t>(image.getWidth());
  if (!plane_lines_fit(image, width)) return RTN_PAR;
  CImg wide;
  const RTN r = create_wide(wide, image, image.getWidth());
  if (r != RTN_OK) return r;
  const size_t lines = static_cast<size_t>(image.getHeight() * image.getSpp());
  for (size_t i = 0; i < lines; ++i)
    WidenLine(reinterpret_cast<uint16_t*>(wide.getPtr() + i * width * 2),
              image.getPtr() + i * static_cast<size_t>(image.getSync()), width);
  image.attachImg(wide);
  // Only the width is changed after the widened image is attached. The row length stays that of
  // the full line, so samples past the new width remain in the buffer but no longer count.
  image.info().lWidth = m_info.lWidthWithoutDummy;
  return RTN_OK;
}

// The first half of each line is the front and the second half the back, which is left in m_back.
// A width of 5001 gives 2500 samples each, and the last one is dropped. The input image is
// replaced only after both halves are filled.
RTN CCollectArrayForDuplex::CollectArray(CImg& image) {
  if (image.getOrder() != ORDER_LINE || image.isNull()) return RTN_PAR;
  const size_t n = static_cast<size_t>(image.getWidth());
  const size_t half = n / 2;
  if (half == 0 || !plane_lines_fit(image, n)) return RTN_PAR;
  CImg front;
  RTN r = create_wide(front, image, static_cast<long>(half));
  if (r == RTN_OK) r = create_wide(m_back, image, static_cast<long>(half));
  if (r != RTN_OK) {
    // A failure empties m_back, so that a half-made back image is not taken for a result.
    m_back.deleteImg();
    return r;
  }
  const size_t lines = static_cast<size_t>(image.getHeight() * image.getSpp());
  for (size_t i = 0; i < lines; ++i) {
    const unsigned char* source = image.getPtr() + i * static_cast<size_t>(image.getSync());
    WidenLine(reinterpret_cast<uint16_t*>(front.getPtr() + i * half * 2), source, half);
    WidenLine(reinterpret_cast<uint16_t*>(m_back.getPtr() + i * half * 2), source + half, half);
  }
  image.attachImg(front);
  image.info().lWidth = m_info.lWidthWithoutDummy;
  m_back.info().lWidth = m_info.lWidthWithoutDummy;
  return RTN_OK;
}

RTN CExtendBitData12To16::Extend12To16(CImg& image) {
  // Other depths count as success and leave the image unchanged, so this can be called without
  // checking the depth first.
  if (image.getBps() != 12) return RTN_OK;
  if (image.isNull()) return RTN_PAR;
  const size_t sync = static_cast<size_t>(image.getSync());
  CImg wide;
  if (!wide.createImg(0, 0, image.getWidth(), image.getHeight(), static_cast<long>(sync * 2), 16, image.getSpp(),
                      image.getOrder(), image.getXResolution(), image.getYResolution()))
    return RTN_PAR;
  if (wide.isNull()) return RTN_MEM;
  const size_t lines = image.getImageSize() / (sync ? sync : 1);
  for (size_t i = 0; i < lines && (i + 1) * sync * 2 <= wide.getImageSize(); ++i)
    WidenLine(reinterpret_cast<uint16_t*>(wide.getPtr() + i * sync * 2), image.getPtr() + i * sync, sync);
  image.attachImg(wide);
  return RTN_OK;
}

// Writes backwards from the last byte: with step 3 and count 3, source bytes 0, 3 and 6 go to the
// end, end - 1 and end - 2.
void ArrayCollectPara(unsigned char* destination_end, const unsigned char* source, long step, long count) {
  for (long k = 0; k < count; ++k) destination_end[-k] = source[k * step];
}

// Sorts triples into three reversed planes at fixed positions, and writes nothing for a model
// other than 0 or a resolution other than 300 and 600. At 600 dpi the third samples fill 1849 down
// to 0, the first 3253 down to 1850 and the second 5103 down to 3254, so 5104 bytes are written
// without gaps.
void ArrayCollection(unsigned char* destination, const unsigned char* source, long samples, long dpi,
                     int32_t model) {
  (void)samples;
  if (model != 0) return;
  long c1, c2, c3, A, B, C;
  if (dpi == 600) {
    c1 = 22, c2 = 1382, c3 = 446, A = 5103, B = 3253, C = 1849;
  } else if (dpi == 300) {
    c1 = 11, c2 = 691, c3 = 223, A = 2551, B = 1626, C = 924;
  } else {
    return;
  }
  const unsigned char* s = source;
  // Some samples of a triple are skipped at both ends: the first c1 triples lack the second one,
  // the next c2 are complete, the c3 after them lack the first, and the last c1 have just the
  // second. Changing one count without the start positions would make the planes overlap or leave
  // holes.
  for (long k = 0; k < c1; ++k, s += 3) destination[B--] = s[0], destination[C--] = s[2];
  for (long k = 0; k < c2; ++k, s += 3) destination[B--] = s[0], destination[A--] = s[1], destination[C--] = s[2];
  for (long k = 0; k < c3; ++k, s += 3) destination[A--] = s[1], destination[C--] = s[2];
  for (long k = 0; k < c1; ++k, s += 3) destination[A--] = s[1];
}

// Same sorting for a free length, with the dummy counts taken off. Without dummies, six samples s0
// to s5 come out as s5 s2 s3 s0 s4 s1. It returns false if the count is not a multiple of 3 or
// nothing would remain.
bool ArrayCollection(unsigned char* destination, const unsigned char* source, long samples,
                     const tagDUMMYPIXELS& dummy) {
  if (samples % 3 != 0) return false;
  const long t = samples / 3;
  const long a = dummy.count[0], b = dummy.count[1], c = dummy.count[2];
  const long out = samples - a - b - c;
  if (out <= 0 || t - a < 0 || t - b < 0 || t - c < 0) return false;
  unsigned char* end = destination + out - 1;
  ArrayCollectPara(end, source + 3 * a + 1, 3, t - c);
  end -= t - c;
  ArrayCollectPara(end, source, 3, t - b);
  end -= t - b;
  ArrayCollectPara(end, source + 2, 3, t - a);
  return true;
}

// Two samples share three bytes, low bits first: 34 12 AB in hex gives 0x234 and 0xAB1. An odd
// last sample takes two further bytes, so the source must hold them.
void Extend12To16BitCore(uint16_t* destination, const unsigned char* source, long samples) {
  for (long k = 0; k + 1 < samples; k += 2, source += 3) {
    destination[k] = static_cast<uint16_t>((source[0] | source[1] << 8) & 0xFFF);
    destination[k + 1] = static_cast<uint16_t>((source[1] | source[2] << 8) >> 4);
  }
  if (samples % 2) destination[samples - 1] = static_cast<uint16_t>((source[0] | source[1] << 8) & 0xFFF);
}

// Mirrors each row of an image that already has 16-bit samples; no bits are widened here. In pixel
// order the whole row is reversed sample by sample, so the colour order inside a pixel turns round
// as well.
RTN extend12To16WithInvert(CImg& image) {
  if (image.getBps() != 16 || image.isNull()) return RTN_PAR;
  CImg out;
  if (!out.createImg(image)) return RTN_PAR;
  const size_t sync = static_cast<size_t>(image.getSync());
  const size_t samples = static_cast<size_t>(image.getWidth()) *
                         static_cast<size_t>(image.getOrder() == ORDER_LINE ? 1 : image.getSpp());
  const size_t lines = sync ? image.getImageSize() / sync : 0;
  for (size_t i = 0; i < lines && samples * 2 <= sync; ++i) {
    const auto* in = reinterpret_cast<const uint16_t*>(image.getPtr() + i * sync);
    auto* o = reinterpret_cast<uint16_t*>(out.getPtr() + i * sync);
    for (size_t k = 0; k < samples; ++k) o[k] = in[samples - 1 - k];
  }
  image.attachImg(out);
  return RTN_OK;
}

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
