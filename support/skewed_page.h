// Synthetic sheets on a light backing for the page-detection tests: a paper
// rectangle turned by an angle, with a dark shadow band along its top or
// bottom end, drawn at a resolution into an 8-bit or 24-bit page.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "support/image_fixture.h"

struct SheetSpec {
  int64_t dpi = 300;
  double degrees = 0;          // positive: the top edge runs down to the right
  double bottom_turn = 0;      // degrees the bottom edge is turned against the top
  double width_mm = 150, height_mm = 100;
  double margin_mm = 6;        // backing around the turned sheet
  bool shadow_top = false;     // the shadow band above the sheet, else below
  double shadow_mm = 0.6;
  int64_t bits = 8;            // 8 or 24
  uint32_t order = 0;          // 24 bits: 0 pixel order, 1 line order
  uint8_t backing = 245, paper = 215, shadow = 60;
};

struct DrawnSheet {
  std::unique_ptr<TestImage> image;
  // True corners of the sheet (pixel centres on its edges).
  double tl[2], tr[2], bl[2], br[2];
};

inline double Millimetres(double mm, int64_t dpi) { return mm * static_cast<double>(dpi) / 25.4; }

inline DrawnSheet DrawSheet(const SheetSpec& wanted) {
  const double a = wanted.degrees * M_PI / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const double w = Millimetres(wanted.width_mm, wanted.dpi), h = Millimetres(wanted.height_mm, wanted.dpi);
  const double margin = Millimetres(wanted.margin_mm, wanted.dpi);
  const double t = Millimetres(wanted.shadow_mm, wanted.dpi);
  const int64_t width = static_cast<int64_t>(w * std::fabs(c) + h * std::fabs(s) + 2 * margin);
  const double lean = std::tan(wanted.bottom_turn * M_PI / 180.0);
  const int64_t height =
      static_cast<int64_t>(w * std::fabs(s) + h * std::fabs(c) + w * std::fabs(lean) + 2 * margin);
  DrawnSheet out;
  const int64_t spp = wanted.bits == 24 ? 3 : 1;
  out.image = std::make_unique<TestImage>(width, height, 8, spp, 0, wanted.order, wanted.backing);
  out.image->info.lXResolution = out.image->info.lYResolution = wanted.dpi;
  const double cx = width / 2.0, cy = height / 2.0 - w * lean / 4;
  auto corner = [&](double* p, double u, double v) {
    p[0] = cx + u * c - v * s;
    p[1] = cy + u * s + v * c;
  };
  corner(out.tl, -w / 2, -h / 2);
  corner(out.tr, w / 2, -h / 2);
  corner(out.bl, -w / 2, h / 2 - w / 2 * lean);
  corner(out.br, w / 2, h / 2 + w / 2 * lean);
  TestImage& img = *out.image;
  // The shadow lies column by column along the end edge, over the columns
  // that edge spans (the side edges cast none).
  const double* e0 = wanted.shadow_top ? out.tl : out.bl;
  const double* e1 = wanted.shadow_top ? out.tr : out.br;
  const double slope = (e1[1] - e0[1]) / (e1[0] - e0[0]);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double dx = px - cx, dy = py - cy;
      const double u = dx * c + dy * s, v = -dx * s + dy * c;
      uint8_t value;
      if (std::fabs(u) <= w / 2 && v >= -h / 2 && v <= h / 2 + u * lean) {
        value = wanted.paper;
      } else if (px >= e0[0] && px <= e1[0]) {
        const double edge = e0[1] + (px - e0[0]) * slope;
        const bool in_band = wanted.shadow_top ? (py < edge && py >= edge - t) : (py > edge && py <= edge + t);
        if (!in_band) continue;
        value = wanted.shadow;
      } else {
        continue;
      }
      if (spp == 1) {
        img.row(y)[x] = value;
      } else if (wanted.order == 0) {
        for (int k = 0; k < 3; ++k) img.row(y)[3 * x + k] = value;
      } else {
        for (int k = 0; k < 3; ++k) img.row(y)[k * img.info.lSync + x] = value;
      }
    }
  }
  return out;
}
