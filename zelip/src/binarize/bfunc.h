// Binariser interface: every binarisation mode is a class derived from
// CBFunc. The base class is the fixed-slice method (mode 0).
//
// A mode object belongs to one tagBINFUNCINFO record and serves one page at
// a time on the caller's thread; it is not shared. A page may arrive in
// bands: lines done 0 marks the first band, later bands continue from the
// current slice and lines done written back into the record.
//
// To add a mode: derive from CBFunc in a file of its own, override Start
// (format checks, per-page set-up on lines done 0, then CBFunc::Start) and
// Line() (one destination line from the source line at m_pSrc, ending with
// NextLine()), and define its factory declared in bfunc_registry.h.
#pragma once

#include <cstdint>

#include "zelip/src/core/zel_ip.h"
#include "border/zelip/records/binarize_record.h"

class CBFunc : public CZelIP {
 public:
  CBFunc() = default;
  ~CBFunc() override = default;

  using CZelIP::Start;
  void Line() override;  // fixed slice
  void Rect() override;  // Line() once per line left

  virtual void SetDst(tagZELIMAGEINFO* dst);
  virtual void SetSrc(tagZELIMAGEINFO* src);
  virtual void SetSlice(const tagBINFUNCINFO* info);
  virtual void SetBInfo(const tagBINFUNCINFO* info);
  // SetDst, SetSrc, SetBInfo; false refuses the images (nothing written).
  virtual bool Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info);
  // One line: SetDst, SetSrc, Line(), then write back slice and lines done.
  virtual void Line(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info);
  // Start; unless refused, Rect() and write back slice and lines done.
  virtual void Rect(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info);

  // Destination lines and pixels per source line and pixel (2 for the
  // double-resolution modes); the export checks the destination against it.
  virtual int64_t OutputScale() const { return 1; }

  // The plain and the vector form of the fixed-slice line: pixel i black
  // when its byte is below the slice (compared as signed 32-bit); bits after
  // the width in the last byte keep their value.
  static void SliceLinePlain(uint8_t* dst, const uint8_t* src, int64_t width, uint32_t slice);
  static void SliceLineVector(uint8_t* dst, const uint8_t* src, int64_t width, uint32_t slice);

 protected:
  // Advances both line pointers (the source by all its planes) and counts
  // the line as done.
  void NextLine();
  void WriteBack(tagBINFUNCINFO* info) const;

  int64_t m_lSrcSync = 0;
  int64_t m_lDstSync = 0;
  uint8_t* m_pDst = nullptr;
  const uint8_t* m_pSrc = nullptr;
  uint32_t m_dwCurSlice = 128;
  uint32_t m_dwSlice = 128;
  uint32_t m_dwSecondLevel = 128;
  int64_t m_lWidth = 0;
  int64_t m_lLinesLeft = 0;
  uint32_t m_dwLines = 0;
  uint32_t m_dwRGBOrder = 0;
  int64_t m_lXResolution = 300;
  int64_t m_lYResolution = 300;
  int64_t m_lSrcPlanes = 1;  // plane lines per source line (line order: samples)
};
