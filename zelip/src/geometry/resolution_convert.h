// Page resampling: spread-count tables, the general converter (pixel and
// line replication, group averaging, the fixed 2:3 stretch) and bicubic
// enlargement.
#pragma once

#include <cstdint>
#include <vector>

#include "border/zelip/records/image_record.h"

namespace RESCON {

// One entry per source sample: k >= 1 outside a group gives k destination
// samples; 0 joins a group that the next non-zero entry closes, giving one.
// The entries sum to `dst_count`. 64-bit intermediates.
void MakeSpreadCountTable(int64_t* table, int64_t dst_count, int64_t src_count);

// Positions of `dst_count` samples spread linearly over `src_count`, in
// 1/256 source samples: i x (src - 1) x 256 / (dst - 1).
void MakeLinearCountTable(int64_t* table, int64_t dst_count, int64_t src_count);

// trunc(dst x 256 / src) is 170 or 171.
bool IsStretch2_3(int64_t dst_width, int64_t src_width);

}  // namespace RESCON

// The general converter: one page, line by line, in order.
class CZelResolutionConvert {
 public:
  enum Mode : uint32_t { kBinary = 0, kGray = 1, kRGB = 2 };

  CZelResolutionConvert() = default;
  virtual ~CZelResolutionConvert() = default;

  // False for formats other than 1-bit, 8-bit gray and 24-bit RGB.
  bool SetMode(int64_t bits_per_sample, int64_t samples_per_pixel);
  bool SetXRatio(int64_t dst_width, int64_t src_width);
  bool SetYRatio(int64_t dst_height, int64_t src_height);
  bool StartConvert();
  // Destination lines this source line completed; negative on failure.
  int64_t WriteLine(const uint8_t* line, int64_t width);
  // Emits a pending partial reduction group (unused by the export: tables
  // always end with a non-zero entry).
  int64_t WriteLastLine();

  virtual void SetWriteToPtr(uint8_t* out) { m_pOut = out; }
  virtual uint8_t* WriteToPtr() { return m_pOut; }
  virtual bool WriteToNextLine() {
    if (m_pOut == nullptr) return false;
    m_pOut += m_lOutSync;
    return true;
  }
  virtual void SetWriteToSync(int64_t sync) { m_lOutSync = sync; }

 private:
  int64_t WriteReductLine(const uint8_t* line);
  int64_t WriteExpandLine(const uint8_t* line);
  void Accumulate(const uint8_t* line);
  void EmitReduction();
  void Stretch(uint8_t* out, const uint8_t* line) const;

  int64_t m_dstWidth = 0, m_srcWidth = 1, m_dstHeight = 0, m_srcHeight = 1;
  uint32_t m_mode = kGray;
  uint8_t* m_pOut = nullptr;
  int64_t m_currentLine = 0;
  int64_t m_lOutSync = 0;
  int64_t m_linesAccumulated = 0;
  int64_t m_linesWritten = 0;
  bool m_stretch2_3 = false;
  std::vector<int64_t> m_xTable, m_yTable;
  // For tables of groups only (entries 0 and 1): where destination pixel
  // d's group starts; one extra entry ends the last group. Empty otherwise.
  std::vector<int64_t> m_groupStart;
  // ceil(2^32 / n) for counts n below kReciprocals: exact quotients of sums
  // up to 255 n.
  static constexpr uint32_t kReciprocals = 4096;
  std::vector<uint64_t> m_reciprocal;
  // Gray halving in both directions: the pair sums of the first line of
  // each pair of lines.
  bool m_halving = false;
  std::vector<uint16_t> m_pairSums;
  std::vector<uint64_t> m_sums;
  std::vector<uint32_t> m_counts;  // one extra zero entry ends the line
};

// Line stretchers (one destination line from one source line).
namespace RESCON {
// Gray halving: sums[d] = line[2d] + line[2d + 1]; then the 2 x 2 means
// (sums[d] + line[2d] + line[2d + 1]) / 4.
void PairSumsPlain(uint16_t* sums, const uint8_t* line, int64_t pairs);
void PairSumsVector(uint16_t* sums, const uint8_t* line, int64_t pairs);
void PairMeansPlain(uint8_t* out, const uint16_t* sums, const uint8_t* line, int64_t pairs);
void PairMeansVector(uint8_t* out, const uint16_t* sums, const uint8_t* line, int64_t pairs);
void StretchData(uint8_t* dst, const uint8_t* src, int64_t src_width, const int64_t* table,
                 int channels);
void StretchBinData(uint8_t* dst, const uint8_t* src, int64_t src_width, const int64_t* table);
// False when the line is too short for the 2:3 groups.
bool StretchFix2_3Data(uint8_t* dst, int64_t dst_width, const uint8_t* src, int64_t src_width,
                       int channels);
}  // namespace RESCON

// Bicubic enlargement (kernel parameter -8, positions in 1/64 pixel).
namespace BICUBIC {
// Weights w0..w3 in units of 2^18 for a fraction t in 1/64.
void Weights(int t, int64_t w[4]);
uint8_t Mix(int t, int p0, int p1, int p2, int p3);
// One line enlarged from src_width to dst_width samples per channel.
void ExpandLine(uint8_t* dst, int64_t dst_width, const uint8_t* src, int64_t src_width,
                int channels);
// Destination lines of a page; the number written.
int64_t ConvertPage(const tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src);
}  // namespace BICUBIC
