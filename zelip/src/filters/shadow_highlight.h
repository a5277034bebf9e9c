// Shadow and highlight tone adjustment of 24-bit colour images through CIE
// L*a*b*: lightness through a tone curve built from the two levels, chroma
// scaled by the curve's gain to a power that grows with the level.
#pragma once

#include <cstdint>
#include <vector>

// The per-call tone object (no virtual functions, local to one call).
class CShadowHighlight {
 public:
  // 0, or -1 when a table cannot be allocated.
  int CreateTable();
  // Powers and the tone and gain tables of two levels in -100..100.
  void Prepare(int shadow, int highlight);
  void Convert_RGB(uint8_t r, uint8_t g, uint8_t b);
  void Change_RGB();
  void Return_RGB(uint8_t* r, uint8_t* g, uint8_t* b) const;

  static int Range_int(int v, int lo, int hi);
  static float Range_float(float v, float lo, float hi);
  // x, x^2, x^3 or x^4 for k = 1..4, else 0.
  static float Pow_count(int k, float x);

  float m_L = 0, m_a = 0, m_b = 0;  // the current pixel
  int m_highlight_power = 0, m_shadow_power = 0;
  float m_tone[1000] = {};   // output lightness x 10 for input lightness x 10
  float m_gain[1000] = {};
  float m_linear[256] = {};

 private:
  std::vector<float> m_cube_root;  // 10000 entries
  std::vector<float> m_compand;    // 30000 entries
};

namespace shadow_highlight {

// The core over raw pixels (rows `stride` bytes apart): -1 for a null buffer
// or a level outside -100..100, else 0. Both levels 0 copy src to dst.
int ShadowHighlight(const uint8_t* src, uint8_t* dst, int64_t width, int64_t height, int64_t stride, int unused,
                    int shadow, int highlight);

}  // namespace shadow_highlight
