// Binarisation modes 1 to 6: error diffusion, the two refusing modes,
// luminance, median threshold and dark colour.
#pragma once

#include <cstdint>
#include <vector>

#include "zelip/src/binarize/bfunc.h"

// Mode 1: two-dimensional error diffusion.
class CBFuncED : public CBFunc {
 public:
  CBFuncED();
  using CBFunc::Start;
  bool Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) override;
  void Line() override;

  // Carried error of pixel i (for tests).
  int32_t CarriedError(int64_t i) const { return m_carried[static_cast<size_t>(i + 2)]; }

 private:
  void Reserve(int64_t pixels, bool keep);
  // The carried line with two spare entries on each side, the current line
  // with two spare entries after it.
  std::vector<int32_t> m_carried;
  std::vector<int32_t> m_current;
  int64_t m_capacity = 0;
};

// Mode 2 and mode 3: refuse every image.
class CBFuncASC : public CBFunc {
 public:
  using CBFunc::Start;
  bool Start(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagBINFUNCINFO*) override { return false; }
};

class CBFuncLineAE : public CBFunc {
 public:
  using CBFunc::Start;
  bool Start(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagBINFUNCINFO*) override { return false; }
};

// Mode 4: black where 77 R + 151 G + 28 B is below slice x 256.
class CBFuncToMonoChrome : public CBFunc {
 public:
  using CBFunc::Start;
  bool Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) override;
  void Line() override;
};

// Mode 5: black below the median of a 9 x 9 window over the last eight lines
// and the current one.
class CBFuncMedian : public CBFunc {
 public:
  CBFuncMedian();
  using CBFunc::Start;
  bool Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) override;
  void Line() override;

 private:
  static constexpr int kHistoryLines = 9;
  std::vector<uint8_t> m_history;
  int64_t m_slotBytes = 0;
};

// Mode 6: black where all three samples are below the slice.
class CBFuncPellix : public CBFunc {
 public:
  using CBFunc::Start;
  bool Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) override;
  void Line() override;
};

// One-dimensional error diffusion that no mode creates: the error restarts
// at 0 on every line; sets bits without clearing the line.
class CBFuncEDOld : public CBFunc {
 public:
  void Line() override;
};
