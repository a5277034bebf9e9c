/*
 * Unpacks the records of a curve blob into tables of 32-bit multipliers and uses one of them to
 * correct a line in place. LoadData has to succeed before AdjustData, which fails on an empty
 * list. AdjustLightCurve runs both on a fresh set of curves and derives the kind of curve to look
 * for from the light source of the given side.
 */
#include "tessel/adjust_light_curve.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tessel/adjust_light.h"

namespace Zel {
namespace Tessel {
namespace VKB190 {
namespace {

constexpr uint32_t kNoCurves = 0xFFFFFFFFu;
// Records start after the 4-byte stamp at 0 and the record count at byte 8.
constexpr size_t kFirstRecord = 12;
// Smallest header accepted. Longer ones are allowed, and their bytes 32 and 33 fill bSpecial and
// bEmphasis, which are 0 otherwise.
constexpr size_t kHeaderBytes = 32;

// Reads n bytes, at most 4, as little-endian on any host: bytes 34 12 in hex give 0x1234.
uint32_t le(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

// A position beyond the table yields 0, which makes LightCurveAdjPixel return the base level if
// the divisor is not 0.
uint32_t CLightCurve::multiplier(size_t channel, size_t pixel) const {
  const size_t index = channel * ulEntries + pixel;
  if ((index + 1) * sizeof(uint32_t) > GetSize()) return 0;
  uint32_t v;
  std::memcpy(&v, GetPtr() + index * sizeof v, sizeof v);
  return v;
}

RTN CLightCurveAdjustData::CheckTimeStamp(const unsigned char* blob, size_t size, uint32_t stamp) {
  if (!blob || size != kLightCurveBlobSize) return RTN_PAR;
  return le(blob, 4) == stamp ? RTN_OK : static_cast<RTN>(1);
}

// Replaces the loaded curves. A failure partway through keeps the records read so far, so a caller
// must not go on with the object after an error.
RTN CLightCurveAdjustData::LoadData(const unsigned char* blob, size_t size) {
  if (!blob || size != kLightCurveBlobSize || le(blob, 4) == kNoCurves) return RTN_PAR;
  m_curves.clear();
  const uint32_t n = le(blob + 8, 4);
  size_t at = kFirstRecord;
  for (uint32_t i = 0; i < n; ++i) {
    // Every header and its data must lie inside the blob.
    if (at + kHeaderBytes > size) return RTN_PAR;
    const unsigned char* h = blob + at;
    const size_t header = le(h, 2);
    if (header < kHeaderBytes) return RTN_PAR;
    const size_t data_size = le(h + 20, 4);
    // Comparing with what remains, header first, keeps these unsigned sums from overflowing and
    // the second subtraction from going below zero.
    if (header > size - at || data_size > size - at - header) return RTN_PAR;
    auto curve = std::unique_ptr<CLightCurve>(new (std::nothrow) CLightCurve());
    if (!curve) return RTN_MEM;
    curve->usHeaderSize = static_cast<uint16_t>(header);
    curve->usSide = static_cast<uint16_t>(le(h + 2, 2));
    curve->usChannels = static_cast<uint16_t>(le(h + 4, 2));
    const uint32_t bits = le(h + 6, 2);
    curve->ulDivisor = le(h + 8, 4);
    curve->ulEntries = le(h + 12, 4);
    curve->ulChannelDistance = le(h + 16, 4);
    curve->ulDataSize = static_cast<uint32_t>(data_size);
    curve->usResolution = static_cast<uint16_t>(le(h + 24, 2));
    curve->usLayout = static_cast<uint16_t>(le(h + 26, 2));
    curve->ulFlags = le(h + 28, 4);
    curve->bSpecial = header > 32 ? h[32] : 0;
    curve->bEmphasis = header > 33 ? h[33] : 0;
    // Describes the table built here, not the record: values of 8, 16 or 32 bits are all widened
    // to 32.
    curve->usBits = 32;
    const size_t entries = curve->ulEntries;
    curve->bytes_per_channel = entries * 4;
    curve->total_bytes = curve->usChannels * curve->bytes_per_channel;
    if (bits != 8 && bits != 16 && bits != 32) return RTN_PAR;
    if (!curve->SetSize(curve->total_bytes)) return RTN_PAR;
    const unsigned char* data = h + header;
    const size_t width = bits / 8;
    const size_t channels = curve->usChannels == 3 ? 3 : 1;
    for (size_t c = 0; c < channels; ++c)
      for (size_t k = 0; k < entries; ++k) {
        // The channel distance is in bytes, while the table packs channels without gaps. With
        // 16-bit values and a distance of 2000, entry 5 of channel 1 is read at byte 2010.
        const size_t from = (channels == 3 ? c * curve->ulChannelDistance : 0) + k * width;
        const size_t to = c * entries + k;
        if (from + width > data_size || (to + 1) * 4 > curve->GetSize()) return RTN_PAR;
        const uint32_t v = le(data + from, static_cast<int>(width));
        std::memcpy(curve->GetPtr() + to * 4, &v, 4);
      }
    m_curves.push_back(std::move(curve));
    at += header + data_size;
  }
  return RTN_OK;
}

// Scales the part of v above the base b by m / d, rounded to nearest and capped at 65535. For v =
// 110, b = 10, m = 300, d = 256 this is 10 + 30128 / 256 = 127. Values at or below the base become
// the base, and a zero divisor leaves v unchanged.
uint16_t CLightCurveAdjustData::LightCurveAdjPixel(uint32_t v, uint32_t b, uint32_t m, uint32_t d) {
  if (d == 0) return static_cast<uint16_t>(v);
  if (v <= b) return static_cast<uint16_t>(b);
  const uint32_t out = b + ((v - b) * m + d / 2) / d;
  return static_cast<uint16_t>(std::min<uint32_t>(out, 65535));
}

// Takes the first curve that matches side, resolution and flag bit 0, and then the kind: dropout
// pairs a three-channel curve with a one-sample line, while the other kinds need equal channel
// counts. Asking for dropout and emphasis together is refused.
RTN CLightCurveAdjustData::AdjustData(const tagIMAGEINFO& base, tagIMAGEINFO& line, long side, long dropout,
                                      long emphasis) {
  if ((dropout && emphasis) || dropout < 0 || dropout > 3 || emphasis < 0 || emphasis > 3) return RTN_PAR;
  if (m_curves.empty()) return RTN_PAR;
  const CLightCurve* use = nullptr;
  for (const auto& c : m_curves) {
    if (c->usSide != side || c->usResolution != line.lXResolution || !(c->ulFlags & 1)) continue;
    if (dropout) {
      if (c->usChannels == 3 && line.lSpp == 1) use = c.get();
    } else if (emphasis) {
      if (c->usChannels == line.lSpp && c->bEmphasis) use = c.get();
    } else if (c->usChannels == line.lSpp && !c->bSpecial && !c->bEmphasis) {
      use = c.get();
    }
    if (use) break;
  }
  if (!use || !line.lpImage || !base.lpImage || line.lWidth <= 0) return RTN_PAR;
  // Pixels past the end of the curve keep their values.
  const size_t n = std::min<size_t>(use->ulEntries, static_cast<size_t>(line.lWidth));
  auto* samples = reinterpret_cast<uint16_t*>(line.lpImage);
  const auto* base_samples = reinterpret_cast<const uint16_t*>(base.lpImage);
  const size_t count = std::min(line.tImageSize, base.tImageSize) / 2;
  // The base is read at the same index as the line, so both need the same sample layout. Positions
  // beyond the shorter buffer are skipped.
  auto correct = [&](size_t at, size_t channel, size_t k) {
    if (at >= count) return;
    samples[at] = LightCurveAdjPixel(samples[at], base_samples[at], use->multiplier(channel, k), use->ulDivisor);
  };
  if (line.lSpp == 3) {
    const size_t plane = static_cast<size_t>(line.lSync) / 2;
    for (size_t k = 0; k < n; ++k)
      for (size_t c = 0; c < 3; ++c) correct(line.ulRGBOrder == ORDER_LINE ? c * plane + k : 3 * k + c, c, k);
  } else {
    // Dropout 2 uses channel 1 of the three-channel curve; without dropout the only channel is 0.
    const size_t channel = dropout ? static_cast<size_t>(dropout - 1) : 0;
    for (size_t k = 0; k < n; ++k) correct(k, channel, k);
  }
  return RTN_OK;
}

// Source 2 becomes dropout 2 and source 5 becomes emphasis 2. 0 and codes above 6 ask for a plain
// curve. The blob is parsed again on every call.
RTN CAdjustLight::AdjustLightCurve(CImg& line, CImg& base, tagADJUSTINFO* record, tagSIDE side,
                                   const unsigned char* curve, unsigned long size) {
  CLightCurveAdjustData data;
  const RTN loaded = data.LoadData(curve, size);
  if (loaded != RTN_OK) return loaded;
  if (!record) return RTN_PAR;
  const uint32_t source = side == SIDE_FRONT ? record->FrontLightSorce : record->BackLightSorce;
  const long dropout = source >= 1 && source <= 3 ? static_cast<long>(source) : 0;
  const long emphasis = source >= 4 && source <= 6 ? static_cast<long>(source) - 3 : 0;
  return data.AdjustData(base.info(), line.info(), side, dropout, emphasis);
}

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
