// Edge-function handles: the class frame driven band by band (Start, Cont,
// Finish), the pass-through class and the 3x3 cross engine in its gray and
// pixel-order colour forms, plain or built from explicit thresholds and
// gains. A handle belongs to one caller; the classes share no state.
#pragma once

#include <cstdint>
#include <memory>

#include "zelip/src/core/zel_ip.h"
#include "border/zelip/records/edge_record.h"
#include "border/zelip/records/image_record.h"

class CEdgeFunc : public CZelIP, public tagEDGEINFO {
 public:
  CEdgeFunc() : tagEDGEINFO() {}
  using CZelIP::Finish;
  using CZelIP::Start;
  // Answers 1 when it ran, 0 when it could not (no line buffer or table).
  virtual long Start(tagZELIMAGEINFO* /*dst*/, tagZELIMAGEINFO* /*src*/, tagEDGEINFO* /*info*/) { return 0; }
  virtual void Finish(tagZELIMAGEINFO* /*dst*/, tagZELIMAGEINFO* /*src*/, tagEDGEINFO* /*info*/) {}
  // Answers the number of lines written.
  virtual long Cont(tagZELIMAGEINFO* /*dst*/, tagZELIMAGEINFO* /*src*/, tagEDGEINFO* /*info*/) { return 0; }
};

// Bytes from one stored line to the next (three plane lines in line order).
int64_t EdgeLineStep(const tagZELIMAGEINFO& image);

// The frame of the line engines: Start takes the first two lines, Cont the
// rest; engines with a line buffer lag one line, which Finish writes.
class CEdgeFuncGray : public CEdgeFunc {
 public:
  using CEdgeFunc::Finish;
  using CEdgeFunc::Start;
  long Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) override;
  void Finish(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) override;
  long Cont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) override;

 protected:
  virtual void NewBuffer(tagZELIMAGEINFO* /*dst*/, tagZELIMAGEINFO* /*src*/, tagEDGEINFO* /*info*/) {}
  int DelayLineNum() { return UseLineBuffer() > 0 ? UseLineBuffer() - 1 : 0; }
  virtual int UseLineBuffer() { return 0; }
  void SetInfo(const tagEDGEINFO* info);
  virtual int MakeLevelTable() { return 1; }
  // Each answers 1 when it wrote the output line, 0 when it did not.
  virtual int LineStart1(uint8_t* out, const uint8_t* in, long width);
  virtual int LineStart2(uint8_t* out, const uint8_t* in, long width);
  virtual int LineCont(uint8_t* out, const uint8_t* in, long width);
  virtual int LineFinish(uint8_t* /*out*/, const uint8_t* /*in*/, long /*width*/) { return 0; }
  // Samples per pixel the line functions read (0: they only copy).
  virtual int Channels() const { return 0; }

  uint8_t* m_newest = nullptr;
  uint8_t* m_previous = nullptr;
  uint8_t* m_spare = nullptr;
  std::unique_ptr<int[]> m_level_block;
  int* m_level = nullptr;  // indexable from -1024 to 1023
  std::unique_ptr<uint8_t[]> m_line_buffer;
  int64_t m_line_bytes = 0;  // bytes copied per line
  int64_t m_lines_taken = 0;
};

class CEdgeFuncNone : public CEdgeFuncGray {};

// L = k x c - (the k neighbours up, down, left, right that lie in the
// image); output c + T[L] clamped to 0..255.
class CEdgeFuncOn : public CEdgeFuncGray {
 protected:
  void NewBuffer(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) override;
  int UseLineBuffer() override { return 3; }
  int MakeLevelTable() override;
  int LineStart1(uint8_t* out, const uint8_t* in, long width) override;
  int LineStart2(uint8_t* out, const uint8_t* in, long width) override;
  int LineCont(uint8_t* out, const uint8_t* in, long width) override;
  int LineFinish(uint8_t* out, const uint8_t* in, long width) override;
  // Each sample meets the same sample of its neighbours.
  int Channels() const override { return 1; }
  // 1: L = k x c - neighbours (emphasis); -1: neighbours - k x c
  // (smoothing).
  virtual int ResponseSign() const { return 1; }
  // A level table of 2 x half entries with its centre pointer set.
  bool AllocateLevelTable(int half = 1024);
  // Copies the line in and rotates: the line above the middle one is then
  // spare, the middle one previous and the new one newest.
  void TakeLine(const uint8_t* in);
};

class CEdgeFuncColorRGB : public CEdgeFuncOn {
 protected:
  int Channels() const override { return 3; }
};

// The six values of the level curve; the built-in curve when either
// denominator is 0.
struct EdgeLevelCurve {
  int64_t threshold1, numerator1, denominator1, threshold2, numerator2, denominator2;
  static EdgeLevelCurve FromRecord(const tagEDGEINFO& info);
  // clamp(v, -255, 255) of the curve's response to i.
  int Level(int64_t i) const;
};

class CEdgeFuncV3 : public CEdgeFuncOn {
 public:
  explicit CEdgeFuncV3(const tagEDGEINFO& info) : m_curve(EdgeLevelCurve::FromRecord(info)) {}

 protected:
  int MakeLevelTable() override;
  EdgeLevelCurve m_curve;
};

class CEdgeFuncColorV3RGB : public CEdgeFuncColorRGB {
 public:
  explicit CEdgeFuncColorV3RGB(const tagEDGEINFO& info) : m_curve(EdgeLevelCurve::FromRecord(info)) {}

 protected:
  int MakeLevelTable() override;
  EdgeLevelCurve m_curve;
};
