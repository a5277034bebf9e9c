// Variant 13 of the detection interface: one side, both sides, black
// backing or carrier sheet on the second-generation engines. The carrier-
// sheet procedure answers "not available".
#pragma once

#include <memory>

#include "zelip/src/detect/detect_duplex2.h"
#include "zelip/src/detect/detect_size3.h"
#include "zelip/src/detect/side_edge.h"
#include "zelip/src/detect/slant_size_base.h"
#include "zelip/src/detect/trim_four_point.h"

class CDetectSlantAndSize_OneRadiateEx : public CDetectSlantAndSizeBase {
 public:
  bool CanBandProcess() override { return true; }
  int InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int PageProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;

  const TrimMargins& front_margins() const { return m_lReviseFront; }
  const TrimMargins& back_margins() const { return m_lReviseBack; }
  const CDetectSlantAndSize_SideEdge* side_edge() const { return m_pdse.get(); }

 private:
  enum class Mode { kNone, kSimplex, kDuplex, kBlackBack, kCarrierSheet };

  int InitProc_Simplex(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int ResultProc_Simplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int InitProc_Duplex(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int ResultProc_Duplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int InitProc_BlackBack(const tagZELIMAGEINFO* image, const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int ResultProc_BlackBack(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int Band(int phase, tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
  void DefaultMargins(uint32_t shadow_top);
  void TakeMargins(const tagONERADIATE_EX_OPTION& option, bool back);

  Mode m_mode = Mode::kNone;
  bool m_bDuplex = false;
  bool m_bBlackBack = false;
  bool m_bCarrierSheet = false;
  tagZELIMAGEINFO m_imgFront{};
  tagZELIMAGEINFO m_imgBack{};
  TrimMargins m_lReviseFront{};
  TrimMargins m_lReviseBack{};
  bool m_bReverse = false;
  std::unique_ptr<CDetectSize3> m_pds;
  std::unique_ptr<CDetectSizeWithDuplex2> m_pdsd;
  std::unique_ptr<CDetectSlantAndSize_SideEdge> m_pdse;
  CDetectSlantAndSize_SideEdge::tagOPTION m_side_option{};
};
