// The scanner model's filter: turns each raw calibration scan into one
// averaged 16-bit line per side for the light adjustment, and owns the
// shading stages. Its own filtering passes images through unchanged.
// One process-wide object (SpecialFilter) serves the module's entry
// points; it has no lock, and one calibration runs at a time.
#pragma once

#include <cstdint>

#include "tessel/adjust_light.h"
#include "tessel/collect_array.h"
#include "tessel/normal_filter.h"
#include "tessel/shading.h"

namespace Zel {
namespace Tessel {
namespace VKB190 {

class CSpecialFilter : public CNormalFilter {
 public:
  static constexpr int64_t kInitialOffset = 8500;  // micrometres between the front and back reading lines

  CSpecialFilter();
  ~CSpecialFilter() override;

  const char* getName() const override { return "SpecialFilter"; }
  RTN IP(CImg& image) override { return VKMoroFilter(image, STATE_WHOLE); }
  RTN IPFirst(CImg& image) override { return VKMoroFilter(image, STATE_FIRST); }
  RTN IPMiddle(CImg& image) override { return VKMoroFilter(image, STATE_MIDDLE); }
  RTN IPLast(CImg& image) override { return VKMoroFilter(image, STATE_LAST); }
  RTN setInfo(CImg& image, const void* record) override;
  RTN setInfoFirst(CImg& image, const void* record) override { return setInfo(image, record); }
  RTN setInfoMiddle(CImg& image, const void* record) override { return setInfo(image, record); }
  RTN setInfoLast(CImg& image, const void* record) override { return setInfo(image, record); }
  void clear() override;

  long AdjustLightFirst(tagADJUSTINFO* record, long mode);
  RTN AdjustLightNext(CImg& scan, tagADJUSTINFO* record);
  // The reduction alone: front receives the scan's averaged line, back the
  // back half's in duplex.
  RTN AdjustLightLast(CImg& front, CImg& back, CImg& scan, tagADJUSTINFO* record);
  RTN makeShadingData(CImg& line, CImg& out, tagADJUSTINFO* record, tagSIDE side, const unsigned char* curve,
                      unsigned long curve_size);

  void getBackImage(CImg& out) { out.attachImg(m_back); }
  void setBackImage(CImg& in) { m_back.attachImg(in); }
  long getOffset(long dpi) const { return static_cast<long>(dpi * m_offset / 25400); }
  void setOffset(long offset) { m_offset = offset; }

  CAdjustLight& adjustLight() { return m_adjust; }
  CShading* shading(tagSIDE side) { return m_shading[side == SIDE_FRONT ? 0 : 1].m_stage; }

  static RTN execMackOneLineImage(CImg& image, int64_t width_without_dummy);

 private:
  RTN VKMoroFilter(CImg&, long) { return RTN_OK; }
  RTN checkParamError(tagSIDE) { return RTN_OK; }
  tagCOLLECTARRAYINFO collect_info() const;
  RTN execCollectArrayForSimplex(CImg& image, tagSIDE side, long state);
  RTN execCollectArrayForDuplex(CImg& image, CImg& back, long state);
  RTN execExtendBitData12To16(CImg& image, long state);

  tagFILTERDUPLEXINFO m_record;
  CImg m_back;
  CAdjustLight m_adjust;
  CIPController<CCollectArrayForSimplex> m_collect_simplex[2];
  CIPController<CExtendBitData12To16> m_extend;
  CIPController<CCollectArrayForDuplex> m_collect_duplex;
  CIPController<CShading> m_shading[2];
  CIPController<CIPDummy> m_unused[2];
  int64_t m_offset = kInitialOffset;
};

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
