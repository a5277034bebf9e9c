// Variants 8 and 11 of the detection interface, on the first-generation
// engines: variant 8 drives the single-side engine through the older
// DetectSlantAndSize export; variant 11 drives the duplex engine for front
// and back together, or works as variant 8 for one side. One object per
// caller record; not for two threads at once.
#pragma once

#include <memory>

#include "zelip/src/detect/legacy_detect_duplex.h"
#include "zelip/src/detect/slant_size_base.h"
#include "border/zelip/records/legacy_detect_record.h"

// The adapter onto DetectSlantAndSize: it holds the older export's record,
// whose handle field holds the engine. Reached only through variant 8.
class CDetectSlantAndSizeBackShadow : public CDetectSlantAndSizeBase {
 public:
  ~CDetectSlantAndSizeBackShadow() override;
  bool CanBandProcess() override { return false; }
  int InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  // Ends the engine's life: a second result answers the export's
  // missing-engine code.
  int ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;

 private:
  int Operation(uint32_t operation, tagZELIMAGEINFO* image);
  void TakeOptions(const tagDETECTSLANTSIZEEXBASIC* record);

  SLANTSIZEINFO m_info{};
};

// Variant 8. The record must be exactly 224 bytes.
class CDetectSlantAndSize_OneRadiate : public CDetectSlantAndSizeBase {
 public:
  bool CanBandProcess() override { return true; }
  int InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;

 private:
  std::unique_ptr<CDetectSlantAndSizeBackShadow> m_adapter;
};

// The duplex back end of variant 11: the front from the image argument, the
// back from the record's +232. Reached only through variant 11.
class CDetectSlantAndSize_OneRadiate_With_Duplex_Main : public CDetectSlantAndSizeBase {
 public:
  bool CanBandProcess() override { return false; }
  int InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;

 private:
  int Band(uint32_t phase, tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);

  std::unique_ptr<CDetectSizeWithDuplex> m_engine;
  CDetectSizeWithDuplex::tagOPTION m_option{};
};

// Variant 11. Byte +224 is read only from records of at least 232 bytes;
// front and back together need 384. One side runs on a private 224-byte
// copy of the record, so the caller's record size is never rewritten.
class CDetectSlantAndSize_OneRadiate_With_Duplex : public CDetectSlantAndSizeBase {
 public:
  bool CanBandProcess() override { return true; }
  int InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;

  bool duplex() const { return m_nested != nullptr && !m_single_side; }

 private:
  using Operation = int (CDetectSlantAndSizeBase::*)(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*);
  int Forward(Operation operation, tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);

  std::unique_ptr<CDetectSlantAndSizeBase> m_nested;
  bool m_single_side = false;
};
