// Drawing kernels of the rotation: one destination row of `count` pixels
// sampled from a window of source lines. x and y are the source position of
// the first pixel in 1/4096 pixels relative to window row 0; each next pixel
// adds (ux, uy). The caller clips so that every sample lies inside the
// window; a sample with a zero fraction does not read its right or lower
// neighbour.
#pragma once

#include <cstdint>

struct RotateWindowView {
  const uint8_t* const* lines;  // window rows; entry r is source line r of the window
  int64_t ux;                   // x step per destination pixel (1/4096)
  int64_t uy;                   // y step per destination pixel (1/4096)
  int64_t width;                // source pixels per window line (no read goes past them)
  int64_t rows;                 // window lines in use
};

namespace RotateDraw {

// Bilinear, row pair looked up per pixel (any uy).
void BilinearGray(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count);
void BilinearColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count);
// Bilinear in runs of one row pair (uy != 0); the same output as above.
// Groups of four pixels over consecutive source columns go through a
// vector kernel (SSE2, part of every x86-64 processor).
void BilinearRunsGray(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count);
void BilinearRunsColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count);
// Colour in groups of eight pixels, each group over the one or two row
// pairs its samples lie on (AVX2); the same output as above. Runs where
// EightsColorRun(uy): the processor runs AVX2 and 0 < 7 |uy| < 4096.
bool EightsColorRun(int64_t uy);
void BilinearEightsColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count);
// Colour where the runs apply: the eights where they run, else the runs.
void BilinearShallowColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count);
// Nearest pixel: the sample's top-left neighbour.
void NearestGray(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count);
void NearestColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count);

}  // namespace RotateDraw
