/*
 * Reduces a raw calibration scan to one averaged line per side and feeds the result to the light
 * adjustment and the shading stages. AdjustLightFirst comes first, since it passes on the model
 * that the dummy pixel counts depend on. AdjustLightNext then runs each scan through
 * AdjustLightLast, which collects the pixels, extends them to 16 bits and averages the lines,
 * before m_adjust sees them. The stages take their geometry from m_record.in through collect_info;
 * both setInfo and AdjustLightLast overwrite that record.
 */
#include "tessel/line_reduction_filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tessel/moro_logger.h"

namespace Zel {
namespace Tessel {
namespace VKB190 {

CSpecialFilter::CSpecialFilter() : m_record{} {}

CSpecialFilter::~CSpecialFilter() = default;

// Only the collection and extension stages are cleared; the shading stages and the light
// adjustment keep their state.
void CSpecialFilter::clear() {
  for (auto& c : m_collect_simplex) c.clear();
  m_extend.clear();
  m_collect_duplex.clear();
}

// Accepts a simplex or a duplex record, told apart by size alone, and rebuilds it as the two-sided
// record the base class takes. An unknown size or a null record gives RTN_PAR before anything is
// stored.
RTN CSpecialFilter::setInfo(CImg& image, const void* record) {
  if (!record) {
    ZelLogger::writeLog("CSpecialFilter::setInfo return RTN_PAR. (lpInfo == 0)");
    return RTN_PAR;
  }
  uint64_t size;
  // Both record kinds start with their own size; memcpy reads it without assuming that the untyped
  // pointer is aligned.
  std::memcpy(&size, record, sizeof size);
  tagNORMALFILTERRECORD normal{};
  normal.ulSize = sizeof normal;
  if (size == sizeof(tagFILTERSIMPLEXINFO)) {
    tagFILTERSIMPLEXINFO r;
    std::memcpy(&r, record, sizeof r);
    VKMoroLogger::writeFILTERSIMPLEXINFO(r);
    // Zeroed first because the simplex record does not fill m_record, and bytes of an earlier
    // duplex record would otherwise remain.
    std::memset(&m_record, 0, sizeof m_record);
    std::memcpy(&m_record, &r, sizeof r);
    normal.in = r.in;
    normal.out = r.out;
    // Simplex has one set of normal settings, which serves both sides.
    normal.normal[0] = normal.normal[1] = r.normal;
  } else if (size == sizeof(tagFILTERDUPLEXINFO)) {
    std::memcpy(&m_record, record, sizeof m_record);
    VKMoroLogger::writeFILTERDUPLEXINFO(m_record);
    normal.in = m_record.in;
    normal.out = m_record.out;
    normal.normal[0] = m_record.normal[0];
    normal.normal[1] = m_record.normal[1];
  } else {
    ZelLogger::writeLog("CSpecialFilter::setInfo return RTN_PAR. (%d is not match info sizes.)", static_cast<int>(size));
    return RTN_PAR;
  }
  VKMoroLogger::writeIMAGEINFO(image);
  RTN r = CNormalFilter::setInfo(image, &normal);
  if (r == RTN_OK) r = checkParamError(SIDE_FRONT);
  if (r == RTN_OK && size == sizeof(tagFILTERDUPLEXINFO)) r = checkParamError(SIDE_BACK);
  return r;
}

// m_adjust has to run first, because the model handed to modelIndex and returned is read from it
// afterwards. A null record is not logged but is still passed on.
long CSpecialFilter::AdjustLightFirst(tagADJUSTINFO* record, long mode) {
  if (record) VKMoroLogger::writeADJUSTINFO(*record);
  m_adjust.AdjustLightFirst(record, mode);
  modelIndex(static_cast<int32_t>(m_adjust.model()));
  return m_adjust.model();
}

// The scan is used up: its pixels are reduced in place and end in front. In simplex, back reaches
// m_adjust empty. A failed reduction returns before m_adjust is called.
RTN CSpecialFilter::AdjustLightNext(CImg& scan, tagADJUSTINFO* record) {
  CImg front, back;
  const RTN reduced = AdjustLightLast(front, back, scan, record);
  if (reduced != RTN_OK) return reduced;
  return m_adjust.AdjustLightNext(front, back, record);
}

// Describes one side of the scan to the stages. With dummy counts of 10, 4 and 6, an input 1000
// pixels wide leaves 980. In duplex the input width must already be halved, as AdjustLightLast
// does.
tagCOLLECTARRAYINFO CSpecialFilter::collect_info() const {
  tagCOLLECTARRAYINFO info{};
  info.ulSize = sizeof info;
  const tagDUMMYPIXELS& dummy = DummyPixels(static_cast<long>(m_record.in.lXResolution), m_model);
  for (int i = 0; i < 3; ++i) info.dummy[i] = dummy.count[i];
  info.lWidthWithoutDummy = m_record.in.lWidth - info.dummy[0] - info.dummy[1] - info.dummy[2];
  info.lHeight = m_record.in.lHeight;
  info.lModel = m_model;
  return info;
}

namespace {

bool collectable(CImg& image) {
  // A null image passes this check and is left to the stage.
  if (image.isNull()) return true;
  return (image.getBps() == 8 || image.getBps() == 12) && (image.getSpp() == 1 || image.getSpp() == 3);
}

}  // namespace

RTN CSpecialFilter::execCollectArrayForSimplex(CImg& image, tagSIDE side, long state) {
  if (!collectable(image)) return RTN_PAR;
  const tagCOLLECTARRAYINFO info = collect_info();
  return execIP(m_collect_simplex[side == SIDE_FRONT ? 0 : 1], image, &info, state);
}

// The stage object is fetched up front because the back half leaves through it, not through
// execIP. It is collected even when execIP fails, so back may change on an error.
RTN CSpecialFilter::execCollectArrayForDuplex(CImg& image, CImg& back, long state) {
  if (!collectable(image)) return RTN_PAR;
  CCollectArrayForDuplex* stage = m_collect_duplex.stage();
  if (!stage) return RTN_MEM;
  stage->setBackImage(back);
  const tagCOLLECTARRAYINFO info = collect_info();
  const RTN r = execIP(m_collect_duplex, image, &info, state);
  stage->getBackImage(back);
  return r;
}

RTN CSpecialFilter::execExtendBitData12To16(CImg& image, long state) {
  const tagCOLLECTARRAYINFO info = collect_info();
  return execIP(m_extend, image, &info, state);
}

// Averages each sample position over all lines, rounding down: 100, 101 and 103 give 304 / 3 =
// 101. Depths other than 8 and 16 bits skip the averaging and keep the first line as it is.
RTN CSpecialFilter::execMackOneLineImage(CImg& image, int64_t width_without_dummy) {
  if (image.isNull()) return RTN_PAR;
  const long bps = image.getBps();
  if (bps == 16 || bps == 8) {
    const size_t sample = bps == 16 ? 2 : 1;
    const bool planes = image.getOrder() == ORDER_LINE && image.getSpp() == 3;
    // A line-order colour line spans three planes, and summing over the full sync treats planes,
    // channels and padding alike as plain positions.
    const size_t line_bytes = static_cast<size_t>(image.getSync()) * (planes ? 3 : 1);
    const size_t positions = line_bytes / sample;
    const size_t lines = static_cast<size_t>(image.getHeight());
    // Zero lines would divide by zero below, and a buffer shorter than its stated height would be
    // read past its end.
    if (lines == 0 || line_bytes * lines > image.getImageSize()) return RTN_PAR;
    std::vector<uint64_t> sums(positions, 0);
    for (size_t y = 0; y < lines; ++y) {
      const unsigned char* row = image.getPtr() + y * line_bytes;
      for (size_t p = 0; p < positions; ++p) {
        if (sample == 2) {
          uint16_t v;
          std::memcpy(&v, row + 2 * p, 2);
          sums[p] += v;
        } else {
          sums[p] += row[p];
        }
      }
    }
    for (size_t p = 0; p < positions; ++p) {
      const uint64_t mean = sums[p] / lines;
      if (sample == 2) {
        const uint16_t v = static_cast<uint16_t>(mean);
        // The means overwrite the first line, which is free to change because every sum is
        // complete by now.
        std::memcpy(image.getPtr() + 2 * p, &v, 2);
      } else {
        image.getPtr()[p] = static_cast<unsigned char>(mean);
      }
    }
  }
  CImg one;
  // Only the stated width shrinks; the new line keeps the old sync, so its planes stay at the same
  // offsets for the copy.
  const long width = static_cast<long>(std::min<int64_t>(width_without_dummy, image.getWidth()));
  if (!one.createImg(static_cast<long>(image.info().lXpos), static_cast<long>(image.info().lYpos), width, 1,
                     image.getSync(), image.getBps(), image.getSpp(), image.getOrder(), image.getXResolution(),
                     image.getYResolution()))
    return RTN_PAR;
  if (one.isNull()) return RTN_MEM;
  std::memcpy(one.getPtr(), image.getPtr(), std::min(one.getImageSize(), image.getImageSize()));
  image.attachImg(one);
  return RTN_OK;
}

RTN CSpecialFilter::AdjustLightLast(CImg& front, CImg& back, CImg& scan, tagADJUSTINFO* record) {
  if (!record) return RTN_PAR;
  VKMoroLogger::writeADJUSTINFO(*record);
  m_record.in = scan.info();
  // The record outlives this call, so it must not keep a pointer to the scan's pixels.
  m_record.in.lpImage = nullptr;
  const bool duplex = record->bDuplex != 0;
  // A duplex line holds front and back side by side, so each side gets half: a width of 2000
  // becomes 1000.
  if (duplex) {
    m_record.in.lWidth /= 2;
    m_record.in.lSync /= 2;
  }
  const int64_t width = collect_info().lWidthWithoutDummy;
  RTN r;
  if (!duplex) {
    r = execCollectArrayForSimplex(scan, SIDE_FRONT, STATE_WHOLE);
    if (r == RTN_OK) r = execExtendBitData12To16(scan, STATE_WHOLE);
    if (r == RTN_OK) r = execMackOneLineImage(scan, width);
  } else {
    // After collection scan holds the front half and back the other, and each is extended and
    // averaged by itself. The first failure skips the remaining steps.
    r = execCollectArrayForDuplex(scan, back, STATE_WHOLE);
    if (r == RTN_OK) r = execExtendBitData12To16(scan, STATE_WHOLE);
    if (r == RTN_OK) r = execExtendBitData12To16(back, STATE_WHOLE);
    if (r == RTN_OK) r = execMackOneLineImage(scan, width);
    if (r == RTN_OK) r = execMackOneLineImage(back, width);
  }
  // front is filled on success only, while back may already hold data when a later step fails.
  if (r == RTN_OK) front.attachImg(scan);
  return r;
}

RTN CSpecialFilter::makeShadingData(CImg& line, CImg& out, tagADJUSTINFO* record, tagSIDE side,
                                    const unsigned char* curve, unsigned long curve_size) {
  // Copied before AdjustLightCurve receives the line by non-const reference, so the shading is
  // made from the line as it came in.
  CImg line_copy(line);
  CImg out_copy(out);
  // A curve size of 0 skips the curve. A failed curve is only logged, and the return value comes
  // from the shading stage alone.
  if (curve_size != 0 && CAdjustLight::AdjustLightCurve(line, out, record, side, curve, curve_size) != RTN_OK)
    ZelLogger::writeLog("AdjustLightCurve data is not loaded.");
  CShading* stage = m_shading[side == SIDE_FRONT ? 0 : 1].stage();
  if (!stage) return RTN_MEM;
  return stage->makeShadingData(line_copy);
}

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
