// Rotation of a page quadrilateral into an upright destination: the
// rotation object CRotateImage (whole page in one call, or strips of source
// and destination with a sliding window of source lines), the whole-page
// entry and the paper size. Positions are in 1/4096 source pixels.
#pragma once

#include <cstdint>
#include <memory>

#include "zelip/src/geometry/rotate_draw.h"
#include "border/zelip/records/image_record.h"
#include "border/zelip/records/rotate_image_record.h"

// Used by one caller at a time: the holder of the record whose handle field
// keeps it. No locks.
class CRotateImage {
 public:
  using DROWLINEPROC = void (CRotateImage::*)(uint8_t* dst, int64_t x, int64_t y, int64_t count);

  CRotateImage() = default;
  CRotateImage(const CRotateImage&) = delete;
  CRotateImage& operator=(const CRotateImage&) = delete;
  ~CRotateImage() { Release(); }

  // 0 or a result code; writes the window capacity into rec.
  int64_t Initialize(tagROTATEINFO* rec);
  // Draws the next destination rows from the next source lines; 0 or a
  // result code; writes lines written and consumed into rec.
  int64_t Rotate(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec);
  void Release();

  // Paper width (left-top to right-top) and height (left-top to left-bottom).
  static void GetPaperSize(const tagROTATEINFO& rec, int64_t* width, int64_t* height);

  void DrawLine_Gray(uint8_t* dst, int64_t x, int64_t y, int64_t count);
  void DrawLine_Gray2(uint8_t* dst, int64_t x, int64_t y, int64_t count);
  void DrawLineHighSpeed_Gray(uint8_t* dst, int64_t x, int64_t y, int64_t count);
  void DrawLine_Color(uint8_t* dst, int64_t x, int64_t y, int64_t count);
  void DrawLine_Color2(uint8_t* dst, int64_t x, int64_t y, int64_t count);
  void DrawLineHighSpeed_Color(uint8_t* dst, int64_t x, int64_t y, int64_t count);

 private:
  struct Point {
    int64_t x, y;
  };
  // Where the rows of one call go.
  struct Rows {
    uint8_t* next;     // first pixel of the next destination row
    int64_t sync;      // destination bytes per line
    int64_t width;     // destination pixels per line (the image's)
    int64_t left;      // rows still to produce in this call
  };

  int64_t RotateMain(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec);
  int64_t CutOutProc(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec);
  int64_t PieceLine(const uint8_t* line, Rows& rows);
  int64_t LastPiece(Rows& rows);
  int64_t DrawRows(Rows& rows, bool source_exhausted);
  int64_t SkipRows(Rows& rows, int64_t count);
  void DropLines(int64_t count);
  void ReserveLine();
  int64_t DetectBackGround(const tagZELIMAGEINFO& src);
  // The fill colour over the destination of one call, painted as the rows
  // are drawn: a drawn row only where the drawing leaves it, every other row
  // whole by EndFill; the bytes of painting it all before drawing.
  void BeginFill(const tagZELIMAGEINFO& dst);
  void FillAround(uint8_t* row, int64_t first, int64_t count);
  void FillRowsBefore(int64_t row);
  void EndFill();
  void SetRect();
  void FitFourPointtoDstImage();
  RotateWindowView View() const { return {m_window.get(), m_ux, m_uy, m_srcWidth, m_lKeepLine}; }

  // Window: m_lAllocateLine entries (one spare null slot past them), the
  // first m_lKeepLine in use; owned copies of the lines between strips.
  std::unique_ptr<const uint8_t*[]> m_window;
  std::unique_ptr<std::unique_ptr<uint8_t[]>[]> m_owned;
  int64_t m_lAllocateLine = 0;
  int64_t m_lineSize = 0;
  int64_t m_srcWidth = 0, m_dstWidth = 0, m_dstHeight = 0;
  int64_t m_row = 0;           // destination rows completed
  int64_t m_lKeepLine = 0;
  int64_t m_seen = 0;          // source lines offered
  int64_t m_consumed = 0;      // source lines taken by the translation path
  int64_t m_ux = 4096, m_uy = 0, m_rowX = 0, m_rowY = 4096;
  Point m_lt{}, m_lb{}, m_rt{}, m_rb{};
  Zel::tagRECT m_rect{};       // left, top, right, bottom of the corners
  bool m_nearest = false, m_translate = false, m_rightAligned = false, m_fill = false,
       m_detectBackground = false, m_done = false;
  uint32_t m_fillColor = 0;
  // The call's destination while it is painted: rows before m_fillNext are done.
  std::unique_ptr<uint8_t[]> m_fillLine;  // one row of the colour
  int64_t m_fillLineBytes = 0;
  uint8_t* m_fillImage = nullptr;
  int64_t m_fillSync = 0, m_fillHeight = 0, m_fillWidth = 0, m_fillNext = 0;
  DROWLINEPROC m_draw = nullptr;
  int64_t m_pixelBytes = 1;
};

// The whole page drawn in one call through a temporary rotation object:
// 0 or a result code. rec must have its whole-page byte set.
int64_t RotateImagePage(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec);

// The checks the rotation makes before it draws: a source of 8 or 24 bits
// in pixel order whose lines hold the record's source width, and a
// destination with pixels, the source's depth and rows of its width.
bool RotationImagesUsable(const tagZELIMAGEINFO& src, const tagZELIMAGEINFO& dst, const tagROTATEINFO& rec);
