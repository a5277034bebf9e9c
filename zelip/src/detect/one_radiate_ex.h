// Variant 13 of the detection interface: one side, both sides, black
// backing or carrier sheet on the second-generation engines. The carrier-
// sheet procedure (carrier_sheet.cpp) detects the whole carrier, then the
// document inside it on upright working images of both sides.
#pragma once

#include <memory>

#include "zelip/src/detect/detect_duplex2.h"
#include "zelip/src/detect/detect_size3.h"
#include "zelip/src/detect/side_edge.h"
#include "zelip/src/detect/slant_size_base.h"
#include "zelip/src/detect/trim_four_point.h"
#include "border/zelip/records/rotate_image_record.h"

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
  bool second_pass() const { return m_bSecondPass; }
  const tagROTATEINFO& front_rotation() const { return m_rotFront; }
  const tagROTATEINFO& back_rotation() const { return m_rotBack; }

  // Writes the record's results (and, with a duplex back block, the back
  // results) to the library log, one value a line; nothing while the log is
  // off. A diagnostic: no phase calls it.
  static void DumpResult(const tagDETECTSLANTSIZEEX_ONERADIATE_EX* record);

 private:
  enum class Mode { kNone, kSimplex, kDuplex, kBlackBack, kCarrierSheet };

  int InitProc_Simplex(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int ResultProc_Simplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int InitProc_Duplex(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int ResultProc_Duplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int InitProc_BlackBack(const tagZELIMAGEINFO* image, const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int ResultProc_BlackBack(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int InitProc_CarrierSheet(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  int InitializeCore_CarrierSheet(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record, const tagZELIMAGEINFO& front,
                                  int pass);
  int PageProc_CarrierSheet(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
  int PageProc_CarrierSheet_SecondPrepare(tagZELIMAGEINFO* image, const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record,
                                          const tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO& entry,
                                          tagZELIMAGEINFO& front, tagZELIMAGEINFO& back);
  int ResultProc_CarrierSheet(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);
  void ReleaseDetectSizeClass();
  int Band(int phase, tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
  void DefaultMargins(uint32_t shadow_top);
  void TakeMargins(const tagONERADIATE_EX_OPTION& option, bool back);

  Mode m_mode = Mode::kNone;
  bool m_bDuplex = false;
  bool m_bBlackBack = false;
  bool m_bCarrierSheet = false;
  bool m_bSecondPass = false;  // the carrier's second pass holds the results
  tagROTATEINFO m_rotFront{};  // how each side's working image was drawn
  tagROTATEINFO m_rotBack{};
  int64_t m_xres = 0, m_yres = 0;  // the duplex engine's resolutions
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
