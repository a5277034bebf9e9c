// A labelled set of near-blank pages for blank-page skipping: blank kinds
// (clean paper, sensor noise, specks, dust, recycled paper, show-through,
// a sensor streak) and printed kinds that must never be dropped (one line,
// a page number, a faint logo, a stamp, low-contrast words). Pages are A4
// colour pictures rendered at the resolution they are scanned at, with
// sizes given in millimetres, so every resolution sees the same paper.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace blank_pages {

enum class Kind {
  clean,
  sensor_noise,
  specks,
  dust,
  recycled,
  show_through_light,
  show_through_strong,
  streak,
  one_line,
  page_number,
  faint_logo,
  stamp,
  low_contrast_words,
};

struct KindInfo {
  Kind kind;
  const char* name;
  bool printed;    // carries content: must be kept at the default level
  bool text_line;  // a line of text or more: kept even at the highest level
};

const std::vector<KindInfo>& kinds();

struct Picture {
  int width = 0, height = 0;  // pixels
  std::vector<uint8_t> rgb;   // width x height x 3
};

// The page of a kind at dpi (A4, 210 x 297 mm). Variants of a kind differ
// in their random marks and, for the printed kinds, in what is printed
// where (the page number of variant 1 is a single digit).
constexpr int kVariants = 3;
Picture render(Kind kind, int dpi, int variant = 0);

// A P6 file of the picture.
void write_ppm(const Picture& picture, const std::string& path);

}  // namespace blank_pages
