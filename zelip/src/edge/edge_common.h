// The 5x5 edge engine behind EdgeFuncEx2: each pushed line is row-filtered
// by the three distinct rows of a vertically symmetric kernel into rings of
// 16-bit sums; each popped line adds five of them and moves every sample by
// a gain times that response. Output line n comes after source line n + 2.
// One object per call, used by one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "border/zelip/records/edge_record.h"

// Row sums of one line of n pixels of `channels` interleaved samples, each
// channel within itself: out[x] = the sum of k[c] x p[x + c - 2], pixels
// outside the line taking the nearest edge pixel's value. The plain form
// keeps the low 16 bits; the vector form (SSE2) saturates.
void EdgeRowSumsPlain(int16_t* out, const uint8_t* p, int n, const int k[5], int channels = 1);
void EdgeRowSumsSse2(int16_t* out, const uint8_t* p, int n, const int k[5], int channels = 1);
// Whether 255 x the sum of |k[c]| fits 16 bits: then every row sum is
// exact and both forms above agree with the 16-bit-lane form below.
bool EdgeRowFitsSixteenBits(const int k[5]);
void EdgeRowSumsNarrowSse2(int16_t* out, const uint8_t* p, int n, const int k[5], int channels = 1);

// Gains of the pop step, the divisors being 128.
struct EdgeGains {
  int threshold1, gain1, threshold2, gain2;
};

// One output line of n samples in place: d = r0 + r1 + r2 + r3 + r4; |d| <=
// threshold2 keeps the sample, else the gain is gain1 above threshold1, else
// gain2, and the sample becomes clamp(s + d x gain / 128, 0, 255). The
// vector form adds with 16-bit saturation and takes thresholds and gains as
// 16-bit values.
void EdgePopPlain(uint8_t* line, const int16_t* const rows[5], int n, const EdgeGains& gains);
void EdgePopSse2(uint8_t* line, const int16_t* const rows[5], int n, const EdgeGains& gains);

enum class EdgePath { kProcessor, kPlain };

// The zero line and the three rings of one engine, each only growing. An
// engine takes the set its thread last gave back (none when another engine
// of the thread holds it) and gives it back when released, so calls over
// bands of a page map and fault their buffers once per thread.
struct EdgeLineBuffers {
  std::unique_ptr<int16_t[]> zero_line;  // all zeros, never written
  std::unique_ptr<int16_t[]> rings[3];   // contents undefined until pushed
  size_t zero_samples = 0, ring_samples[3] = {};

  // The zero line of `samples` samples, or false without memory.
  bool ReserveZeroLine(size_t samples);
  // Ring k of `samples` samples, or false without memory.
  bool ReserveRing(int k, size_t samples);
  size_t Samples() const;
};

class CZelEdgeCommon {
 public:
  // kProcessor: the vector path when the processor has SSE2.
  explicit CZelEdgeCommon(EdgePath path = EdgePath::kProcessor);
  virtual ~CZelEdgeCommon();
  CZelEdgeCommon(const CZelEdgeCommon&) = delete;
  CZelEdgeCommon& operator=(const CZelEdgeCommon&) = delete;

  // 0, or ZELIP_E_INVALID_ARG, ZELIP_E_OUT_OF_MEMORY, ZELIP_E_UNSUPPORTED.
  uint32_t Initialize(int width, int channels, const tagEDGEINFO2* info);
  // 0, or ZELIP_E_INVALID_ARG when three lines wait to be popped.
  uint32_t PushLine(const uint8_t* line);
  // Turns a copy of the next source line into its result; 0, or
  // ZELIP_E_INVALID_ARG when the lines it needs are not pushed yet.
  uint32_t PopLine(uint8_t* line);
  // The same from the source line itself (the line of that number the
  // caller pushed, unchanged since) into `line`, which may be that line.
  uint32_t PopLine(const uint8_t* source, uint8_t* line);
  uint32_t PushEnd();
  // On the box path, before any push: the whole image of `lines` source
  // lines `step` bytes apart into the destination lines at the same step,
  // none of which share a byte with a source line, two output lines a
  // pass. ZELIP_E_INVALID_ARG off the box path or after a push.
  uint32_t FilterBoxImage(const uint8_t* src, uint8_t* dst, int64_t lines, int64_t step);
  void Release();
  bool UsesVectorPath() const { return m_vector; }
  // The 3 x 3 kernel of weight w at the centre and -1 around it on the
  // vector path with AVX2: (w + 1) x the sample minus the 3 x 3 box sum,
  // from one ring of three-sample line sums.
  bool UsesBoxPath() const { return m_box; }
  // Leaves the box path for the general one, which takes every sample's
  // response from the pushed lines alone: for callers that pop lines
  // differing from those they pushed (buffers that partly overlap).
  void LeaveBoxPath() { m_box = false; }

 private:
  uint32_t InitializeBuffer(int width, int channels);
  void PreparePopLine(const int16_t* rows[5]) const;
  // Line y of the image within the lines pushed (edge lines repeated).
  int64_t ClampedLine(int64_t y) const;
  // w + 1 for the box kernel on the vector path, else 0.
  int BoxWeight() const;
  // Where the slot of `line` starts in a ring.
  int64_t SlotOffset(int64_t line) const;
  // Slot of `line` in a ring, to write (the ring exists).
  int16_t* Slot(int16_t* ring, int64_t line) const;
  // The sums of `line` to read: the zero line for a zero row.
  const int16_t* SumsOf(const int16_t* ring, int64_t line) const;

  using RowSums = void (*)(int16_t*, const uint8_t*, int, const int*, int);
  EdgeLineBuffers m_buffers;
  int16_t* m_ring[3] = {};  // kernel rows 0 and 4, 1 and 3, 2; null for a zero row
  const int16_t* m_zero_line = nullptr;
  RowSums m_row_sums[3] = {};  // null for a zero row
  int m_narrow_row[3] = {};     // the non-zero rows, when all fit 16 bits on the vector path
  int m_narrow_rows = 0;
  bool m_box = false;
  int m_box_weight = 0;
  int m_width = 0;
  int64_t m_pushed = 0, m_popped = 0;
  int m_channels = 0;
  int m_kernel[3][5] = {};
  EdgeGains m_gains = {};
  bool m_vector = false;
  bool m_ended = false;
  int64_t m_real_lines = 0;  // lines pushed before the end was marked
  EdgePath m_path;
};
