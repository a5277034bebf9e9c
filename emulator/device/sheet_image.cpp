#include "emulator/device/sheet_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace emu {
namespace {

struct Glyph {
  char c;
  const char* rows[7];
};
const Glyph kFont[] = {
    {'0', {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}},
    {'1', {"00100", "01100", "00100", "00100", "00100", "00100", "01110"}},
    {'2', {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}},
    {'3', {"11111", "00010", "00100", "00010", "00001", "10001", "01110"}},
    {'4', {"00010", "00110", "01010", "10010", "11111", "00010", "00010"}},
    {'5', {"11111", "10000", "11110", "00001", "00001", "10001", "01110"}},
    {'6', {"00110", "01000", "10000", "11110", "10001", "10001", "01110"}},
    {'7', {"11111", "00001", "00010", "00100", "01000", "01000", "01000"}},
    {'8', {"01110", "10001", "10001", "01110", "10001", "10001", "01110"}},
    {'9', {"01110", "10001", "10001", "01111", "00001", "00010", "01100"}},
    {'F', {"11111", "10000", "10000", "11110", "10000", "10000", "10000"}},
    {'B', {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}},
};

const Glyph* glyph_of(char c) {
  for (const auto& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

// Marker layout in paper inches.
struct MarkerLayout {
  double dot, left, top;
  explicit MarkerLayout(double paper_width_inch)
      : dot(paper_width_inch / 40.0), left(paper_width_inch * 0.1), top(paper_width_inch * 0.1) {}
};

struct Rgb {
  uint8_t r, g, b;
};

const Rgb kPaper{246, 244, 238};
// The sheet's shadow: its level and its depth (1/60 inch).
constexpr uint8_t kShadow = 60;
constexpr int64_t kShadowPerInch = 60;
const Rgb kInk{16, 16, 16};

uint8_t luma(const Rgb& c) { return static_cast<uint8_t>((c.r * 299 + c.g * 587 + c.b * 114) / 1000); }

// The sensor's colour gap: in a colour scan the one-line sensor lights its
// red, green and blue LEDs one after the other, so channel c of an image
// line reads the paper c x gap lines further along the feed; it sees that
// line and the next one in the weights of `ColourGap` (1/256), which leaves
// thin fringes along horizontal edges.
struct ColourGap {
  uint32_t next[3] = {0, 0, 0};  // weight of the next line, per channel
  ColourGap(double gap_lines, size_t channels) {
    if (channels != 3) return;
    for (uint32_t c = 1; c < 3; ++c) next[c] = static_cast<uint32_t>(std::lround(256.0 * c * gap_lines));
  }
  uint8_t mix(size_t channel, uint8_t here, uint8_t below) const {
    const uint32_t w = next[channel];
    return static_cast<uint8_t>(((256 - w) * here + w * below + 128) >> 8);
  }
};

// True where the marker of `text` inks the paper at (u, v) inches.
bool in_marker(const MarkerLayout& layout, const std::string& text, double u, double v) {
  const double row_f = (v - layout.top) / layout.dot;
  if (row_f < 0 || row_f >= 7) return false;
  const double col_f = (u - layout.left) / layout.dot;
  if (col_f < 0) return false;
  const size_t cell = static_cast<size_t>(col_f / 6);
  if (cell >= text.size()) return false;
  const int col = static_cast<int>(col_f) - static_cast<int>(cell) * 6;
  if (col >= 5) return false;
  const Glyph* g = glyph_of(text[cell]);
  return g != nullptr && g->rows[static_cast<int>(row_f)][col] == '1';
}

// The paper of one side at the image resolution, without its marker:
// per-column and per-row tables, so that a pixel is a few lookups.
class PaperPicture {
 public:
  PaperPicture(const SheetSpec& sheet, int side, const SideGeometry& g, const Raster* pnm)
      : channels_(g.channels),
        width_(std::max<int64_t>(1, int64_t{sheet.width_1200} * g.xres / 1200)),
        length_(std::max<int64_t>(1, int64_t{sheet.length_1200} * g.yres / 1200)) {
    palette_.assign(kColours * channels_, 0);
    set_colour(kPaperColour, kPaper);
    set_colour(kInkColour, kInk);
    if (pnm != nullptr && pnm->width > 0) {
      picture(*pnm, side == 0 ? sheet.front_pnm_dpi : sheet.back_pnm_dpi, g);
      return;
    }
    square_.assign(static_cast<size_t>(width_), kNone);
    word_.assign(static_cast<size_t>(width_), 0);
    row_.assign(static_cast<size_t>(length_), kNone);
    if (sheet.content == Content::blank) return;
    if (sheet.content == Content::ruled) {
      rules(g);
      return;
    }
    if (sheet.content != Content::bw) squares(sheet.content == Content::gray, g);
    words();
  }

  // Colour of paper pixel (u, v), both inside the paper.
  const uint8_t* at(int64_t u, int64_t v) const {
    if (!picture_.empty()) {
      const int32_t x = column_map_[static_cast<size_t>(u)], y = row_map_[static_cast<size_t>(v)];
      if (x < 0 || y < 0) return colour(kPaperColour);
      return &picture_[(static_cast<size_t>(y) * picture_width_ + static_cast<size_t>(x)) * channels_];
    }
    const uint8_t r = row_[static_cast<size_t>(v)];
    if (r == kSquareRow && square_[static_cast<size_t>(u)] != kNone) {
      if (!photo_.empty()) return photo_tone(u, v);
      return colour(square_[static_cast<size_t>(u)]);
    }
    if (r == kWordRow && word_[static_cast<size_t>(u)]) return colour(kInkColour);
    if (r == kRuleRow && rule_[static_cast<size_t>(u)]) return colour(kInkColour);
    if (r == kFrameRow && frame_[static_cast<size_t>(u)]) return colour(kInkColour);
    return colour(kPaperColour);
  }
  int64_t width() const { return width_; }
  int64_t length() const { return length_; }

 private:
  // Colour indexes, also the classes of the column table.
  static constexpr uint8_t kPaperColour = 0, kInkColour = 1, kSquare0 = 2, kColours = 5;
  static constexpr uint8_t kNone = 0xFF, kSquareRow = 1, kWordRow = 2, kRuleRow = 3, kFrameRow = 4;

  const uint8_t* colour(uint8_t index) const { return &palette_[index * channels_]; }
  // A gray sheet's squares are photographs: continuous tones that sweep
  // diagonally across each square, darker to lighter from the first square
  // to the last.
  const uint8_t* photo_tone(int64_t u, int64_t v) const {
    const size_t k = static_cast<size_t>(square_[static_cast<size_t>(u)] - kSquare0);
    const int64_t across = u - square_left_[k], down = v - square_top_;
    const int64_t lo = 20 + 40 * static_cast<int64_t>(k), hi = 140 + 50 * static_cast<int64_t>(k);
    const int64_t level = lo + (hi - lo) * (across + down) / std::max<int64_t>(1, square_width_ + square_length_);
    return &photo_[static_cast<size_t>(std::clamp<int64_t>(level, 0, 255)) * channels_];
  }
  void set_colour(uint8_t index, const Rgb& c) {
    uint8_t* p = &palette_[index * channels_];
    if (channels_ == 3) {
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    } else {
      p[0] = luma(c);
    }
  }

  // Three squares of w/5 at 40 % of the length: red, green, blue or three grays.
  void squares(bool gray, const SideGeometry& g) {
    const Rgb colours[3] = {{200, 30, 30}, {30, 170, 40}, {30, 40, 200}};
    for (uint8_t k = 0; k < 3; ++k) {
      const uint8_t level = static_cast<uint8_t>(60 + 60 * k);
      set_colour(static_cast<uint8_t>(kSquare0 + k), gray ? Rgb{level, level, level} : colours[k]);
      const int64_t left = width_ * (10 + 27 * k) / 100;
      square_left_[k] = left;
      for (int64_t u = left; u < std::min(width_, left + width_ / 5); ++u)
        square_[static_cast<size_t>(u)] = static_cast<uint8_t>(kSquare0 + k);
    }
    const int64_t top = length_ * 2 / 5;
    const int64_t side = width_ * g.yres / g.xres / 5;  // square in inches
    if (gray) {
      photo_.resize(256 * channels_);
      for (size_t level = 0; level < 256; ++level) std::fill_n(&photo_[level * channels_], channels_, level);
      square_top_ = top;
      square_width_ = width_ / 5;
      square_length_ = side;
    }
    for (int64_t v = top; v < std::min(length_, top + side); ++v) row_[static_cast<size_t>(v)] = kSquareRow;
  }

  // Lines of "words" over 68 % .. 92 % of the length, 10 % .. 90 % of the width.
  void words() {
    const int64_t pitch = std::max<int64_t>(1, length_ * 3 / 100);
    for (int64_t v = length_ * 68 / 100; v < length_ * 92 / 100; ++v)
      if ((v - length_ * 68 / 100) % pitch < pitch * 2 / 5) row_[static_cast<size_t>(v)] = kWordRow;
    const int64_t left = width_ / 10, word = std::max<int64_t>(1, width_ * 8 / 100);
    for (int64_t u = left; u < width_ * 9 / 10; ++u) {
      const int64_t index = (u - left) / word;
      if ((u - left) % word < width_ * (50 + 2 * (index % 5)) / 1000) word_[static_cast<size_t>(u)] = 1;
    }
  }

  // A frame of kFrameLine inch lines kFrameInset inch inside the paper's
  // edges, and rules of kRuleLine inch across the frame every kRulePitch
  // inch from 40 % of the length down to the frame's bottom line.
  static constexpr double kFrameInset = 0.4, kFrameLine = 0.03, kRuleLine = 0.02, kRulePitch = 0.5;
  void rules(const SideGeometry& g) {
    rule_.assign(static_cast<size_t>(width_), 0);
    frame_.assign(static_cast<size_t>(width_), 0);
    const auto across = [&](double inch) { return std::llround(inch * g.xres); };
    const auto along = [&](double inch) { return std::llround(inch * g.yres); };
    const int64_t left = across(kFrameInset), right = width_ - across(kFrameInset);
    const int64_t top = along(kFrameInset), bottom = length_ - along(kFrameInset);
    const int64_t line_x = std::max<int64_t>(1, across(kFrameLine)), line_y = std::max<int64_t>(1, along(kFrameLine));
    if (left + line_x >= right || top + line_y >= bottom) return;
    for (int64_t u = left; u < right; ++u) rule_[static_cast<size_t>(u)] = 1;
    for (int64_t u = left; u < left + line_x; ++u) frame_[static_cast<size_t>(u)] = 1;
    for (int64_t u = right - line_x; u < right; ++u) frame_[static_cast<size_t>(u)] = 1;
    for (int64_t v = top; v < bottom; ++v) row_[static_cast<size_t>(v)] = kFrameRow;
    const auto rule = [&](int64_t first, int64_t count) {
      for (int64_t v = first; v < std::min(bottom, first + count); ++v) row_[static_cast<size_t>(v)] = kRuleRow;
    };
    rule(top, line_y);
    rule(bottom - line_y, line_y);
    const int64_t pitch = std::max<int64_t>(1, along(kRulePitch)), thick = std::max<int64_t>(1, along(kRuleLine));
    for (int64_t v = length_ * 2 / 5; v + pitch < bottom; v += pitch) rule(v, thick);
  }

  void picture(const Raster& pnm, int32_t dpi, const SideGeometry& g) {
    picture_width_ = pnm.width;
    column_map_.assign(static_cast<size_t>(width_), -1);
    row_map_.assign(static_cast<size_t>(length_), -1);
    for (int64_t u = 0; u < width_; ++u) {
      const int64_t x = u * dpi / g.xres;
      if (x < static_cast<int64_t>(pnm.width)) column_map_[static_cast<size_t>(u)] = static_cast<int32_t>(x);
    }
    for (int64_t v = 0; v < length_; ++v) {
      const int64_t y = v * dpi / g.yres;
      if (y < static_cast<int64_t>(pnm.height)) row_map_[static_cast<size_t>(v)] = static_cast<int32_t>(y);
    }
    picture_.resize(pnm.width * pnm.height * channels_);
    for (size_t i = 0, n = pnm.width * pnm.height; i < n; ++i) {
      const uint8_t* p = &pnm.pixels[i * pnm.channels];
      if (channels_ == 3 && pnm.channels == 3) std::copy(p, p + 3, &picture_[i * 3]);
      else if (channels_ == 3) std::fill_n(&picture_[i * 3], 3, p[0]);
      else picture_[i] = pnm.channels == 3 ? luma(Rgb{p[0], p[1], p[2]}) : p[0];
    }
  }

  size_t channels_;
  int64_t width_, length_;
  std::vector<uint8_t> palette_;
  std::vector<uint8_t> square_, word_, row_;  // colour of a square column; ink column of a word; row class
  std::vector<uint8_t> photo_;                // gray sheets: the tone of each level (empty otherwise)
  int64_t square_left_[3] = {0, 0, 0}, square_top_ = 0, square_width_ = 1, square_length_ = 1;
  std::vector<uint8_t> rule_, frame_;         // ink columns of a rule; of the frame's sides
  std::vector<uint8_t> picture_;
  size_t picture_width_ = 0;
  std::vector<int32_t> column_map_, row_map_;
};

// Maps image pixels to paper coordinates: the paper turned by its skew
// (the back the other way, as a mirror view) about its bounding box's centre.
struct SkewMap {
  double w, l, box_w, box_l, ca, sa;
  SkewMap(const SheetSpec& sheet, int side) {
    w = sheet.width_1200 / 1200.0;
    l = sheet.length_1200 / 1200.0;
    paper_bounding_box(sheet, box_w, box_l);
    const double a = (side == 0 ? 1 : -1) * sheet.skew_degrees * M_PI / 180.0;
    ca = std::cos(a);
    sa = std::sin(a);
  }
  // Paper position (inches) of the centre of image pixel (x, y).
  void paper_of(const SideGeometry& g, double x, double y, double& u, double& v) const {
    const double X = (x + 0.5 - static_cast<double>(g.paper_left)) / g.xres - box_w / 2;
    const double Y = (y + 0.5 - static_cast<double>(g.paper_top_line)) / g.yres - box_l / 2;
    u = ca * X + sa * Y + w / 2;
    v = -sa * X + ca * Y + l / 2;
  }
  // Image position of paper point (u, v) inches.
  void image_of(const SideGeometry& g, double u, double v, double& x, double& y) const {
    const double du = u - w / 2, dv = v - l / 2;
    const double X = ca * du - sa * dv, Y = sa * du + ca * dv;
    x = (X + box_w / 2) * g.xres + static_cast<double>(g.paper_left) - 0.5;
    y = (Y + box_l / 2) * g.yres + static_cast<double>(g.paper_top_line) - 0.5;
  }
};

bool read_token(FILE* f, long& value) {
  int c = std::fgetc(f);
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(f);
    if (c != '#') break;
    while (c != '\n' && c != EOF) c = std::fgetc(f);
  }
  if (c < '0' || c > '9') return false;
  value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    if (value > 1000000) return false;
    c = std::fgetc(f);
  }
  return true;  // the single blank after the token is consumed
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool load_pnm(const std::string& path, Raster& out, std::string& error) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) { error = "cannot open " + path; return false; }
  char magic[2] = {0, 0};
  if (std::fread(magic, 1, 2, f.get()) != 2 || magic[0] != 'P' || (magic[1] != '4' && magic[1] != '5' && magic[1] != '6')) {
    error = path + ": not a P4, P5 or P6 file";
    return false;
  }
  long w = 0, h = 0, maxval = 1;
  if (!read_token(f.get(), w) || !read_token(f.get(), h) || (magic[1] != '4' && !read_token(f.get(), maxval)) ||
      w <= 0 || h <= 0 || w > 40000 || h > 80000 || maxval <= 0 || maxval > 255) {
    error = path + ": bad PNM header";
    return false;
  }
  out.width = static_cast<size_t>(w);
  out.height = static_cast<size_t>(h);
  out.channels = magic[1] == '6' ? 3 : 1;
  out.pixels.assign(out.width * out.height * out.channels, 0);
  if (magic[1] == '4') {
    const size_t stride = (out.width + 7) / 8;
    std::vector<uint8_t> line(stride);
    for (size_t y = 0; y < out.height; ++y) {
      if (std::fread(line.data(), 1, stride, f.get()) != stride) { error = path + ": short data"; return false; }
      for (size_t x = 0; x < out.width; ++x) out.row(y)[x] = (line[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
    }
  } else {
    if (std::fread(out.pixels.data(), 1, out.pixels.size(), f.get()) != out.pixels.size()) {
      error = path + ": short data";
      return false;
    }
    if (maxval != 255)
      for (auto& p : out.pixels) p = static_cast<uint8_t>(p * 255 / maxval);
  }
  return true;
}

void paper_bounding_box(const SheetSpec& sheet, double& width_inch, double& length_inch) {
  const double w = sheet.width_1200 / 1200.0, l = sheet.length_1200 / 1200.0;
  const double a = std::fabs(sheet.skew_degrees) * M_PI / 180.0;
  width_inch = w * std::cos(a) + l * std::sin(a);
  length_inch = w * std::sin(a) + l * std::cos(a);
}

Raster render_side(const SheetSpec& sheet, int side, const SideGeometry& g, const Raster* pnm) {
  Raster out;
  out.width = g.width;
  out.height = g.height;
  out.channels = g.channels;
  const uint8_t backing = sheet.dark_backing ? 24 : 226;
  out.pixels.assign(out.width * out.height * out.channels, backing);
  // The sheet's shadow on the backing: a thin dark line along its leading
  // edge on the front, along its trailing edge on the back.
  const uint8_t shadow = std::min(backing, kShadow);
  const int64_t shadow_lines = std::max<int64_t>(1, g.yres / kShadowPerInch);
  if (out.width == 0 || out.height == 0) return out;
  const PaperPicture paper(sheet, side, g, pnm);
  // Show-through: the other side's content, mirrored, seen faintly through
  // the paper (built-in content only).
  const int64_t through = pnm == nullptr ? sheet.show_through_percent : 0;
  std::unique_ptr<PaperPicture> reverse;
  if (through > 0) reverse = std::make_unique<PaperPicture>(sheet, 1 - side, g, nullptr);
  const SkewMap map(sheet, side);
  // Paper pixel position in 1/65536 pixel, stepped per image column.
  constexpr double kOne = 65536.0;
  const int64_t step_u = std::llround(map.ca * kOne);
  const int64_t step_v = std::llround(-map.sa * g.yres / g.xres * kOne);
  const int64_t width = paper.width(), length = paper.length();
  const ColourGap gap(sheet.colour_gap_lines, out.channels);
  const uint8_t backing_colour[3] = {backing, backing, backing};
  for (size_t y = 0; y < out.height; ++y) {
    // This line and the next one along the feed, for the colour gap.
    double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    map.paper_of(g, 0, static_cast<double>(y), u0, v0);
    map.paper_of(g, 0, static_cast<double>(y + 1), u1, v1);
    int64_t u = std::llround(u0 * g.xres * kOne), v = std::llround(v0 * g.yres * kOne);
    int64_t nu = std::llround(u1 * g.xres * kOne), nv = std::llround(v1 * g.yres * kOne);
    uint8_t* pixel = out.row(y);
    const uint8_t shadow_colour[3] = {shadow, shadow, shadow};
    // `mixed` holds the pixel when show-through changes it.
    auto sample = [&](int64_t su, int64_t sv, uint8_t* mixed) -> const uint8_t* {
      const int64_t pu = su >> 16, pv = sv >> 16;  // floor, also below zero
      if (pu >= 0 && pv >= 0 && pu < width && pv < length) {
        const uint8_t* front = paper.at(pu, pv);
        if (!reverse) return front;
        const uint8_t* back = reverse->at(width - 1 - pu, pv);
        for (size_t c = 0; c < out.channels; ++c) {
          const int64_t seen = 255 - (255 - int64_t{back[c]}) * through / 100;
          mixed[c] = static_cast<uint8_t>(std::min<int64_t>(front[c], seen));
        }
        return mixed;
      }
      const bool in_shadow = pu >= 0 && pu < width &&
                             (side == 0 ? pv < 0 && pv >= -shadow_lines : pv >= length && pv < length + shadow_lines);
      return in_shadow ? shadow_colour : backing_colour;
    };
    for (size_t x = 0; x < out.width; ++x, u += step_u, v += step_v, nu += step_u, nv += step_v,
                pixel += out.channels) {
      uint8_t here_mixed[3], below_mixed[3];
      const uint8_t* here = sample(u, v, here_mixed);
      if (out.channels == 1) {
        pixel[0] = here[0];
        continue;
      }
      const uint8_t* below = sample(nu, nv, below_mixed);
      for (size_t c = 0; c < 3; ++c) pixel[c] = gap.mix(c, here[c], below[c]);
    }
  }
  return out;
}

namespace {

// Bounding rectangle of the marker in image pixels, clipped to the image.
bool marker_box(const SheetSpec& sheet, int side, const SideGeometry& g, size_t cells, size_t& x0, size_t& x1,
                size_t& y0, size_t& y1) {
  if (sheet.content == Content::blank || !(side == 0 ? sheet.front_pnm : sheet.back_pnm).empty() || g.width == 0 ||
      g.height == 0)
    return false;
  const SkewMap map(sheet, side);
  const MarkerLayout layout(map.w);
  const double us[2] = {layout.left, layout.left + static_cast<double>(cells) * 6 * layout.dot};
  const double vs[2] = {layout.top, layout.top + 7 * layout.dot};
  double lo_x = 1e18, hi_x = -1e18, lo_y = 1e18, hi_y = -1e18;
  for (double u : us)
    for (double v : vs) {
      double x = 0, y = 0;
      map.image_of(g, u, v, x, y);
      lo_x = std::min(lo_x, x);
      hi_x = std::max(hi_x, x);
      lo_y = std::min(lo_y, y);
      hi_y = std::max(hi_y, y);
    }
  auto clip = [](double value, size_t limit) {
    return static_cast<size_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
  };
  x0 = clip(std::floor(lo_x) - 1, g.width);
  x1 = clip(std::ceil(hi_x) + 2, g.width);
  y0 = clip(std::floor(lo_y) - 1, g.height);
  y1 = clip(std::ceil(hi_y) + 2, g.height);
  return x0 < x1 && y0 < y1;
}

constexpr size_t kMarkerCells = 8;  // room for the longest marker ("9999999F")

}  // namespace

void marker_rows(const SheetSpec& sheet, int side, const SideGeometry& g, size_t& first, size_t& end) {
  size_t x0 = 0, x1 = 0;
  first = end = 0;
  if (!marker_box(sheet, side, g, kMarkerCells, x0, x1, first, end)) first = end = 0;
}

void paint_marker(Raster& image, const SheetSpec& sheet, int side, uint32_t number, const SideGeometry& g) {
  const std::string text = std::to_string(number) + (side == 0 ? "F" : "B");
  size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (!marker_box(sheet, side, g, text.size(), x0, x1, y0, y1)) return;
  const SkewMap map(sheet, side);
  const MarkerLayout layout(map.w);
  const uint8_t ink = image.channels == 3 ? kInk.r : luma(kInk);
  // The marker lies on plain paper: a pixel it touches, in this line or (for
  // the colour gap) in the next one, mixes ink and paper.
  const ColourGap gap(sheet.colour_gap_lines, image.channels);
  const uint8_t paper[3] = {kPaper.r, kPaper.g, kPaper.b};
  // paper position is linear in x: step it along the row
  const double du = map.ca / g.xres, dv = -map.sa / g.xres;
  auto inked = [&](double u, double v) {
    return u >= 0 && v >= 0 && u < map.w && v < map.l && in_marker(layout, text, u, v);
  };
  for (size_t y = y0; y < y1; ++y) {
    uint8_t* row = image.row(y);
    double u = 0, v = 0, nu = 0, nv = 0;
    map.paper_of(g, static_cast<double>(x0), static_cast<double>(y), u, v);
    map.paper_of(g, static_cast<double>(x0), static_cast<double>(y + 1), nu, nv);
    for (size_t x = x0; x < x1; ++x, u += du, v += dv, nu += du, nv += dv) {
      const bool here = inked(u, v);
      uint8_t* p = row + x * image.channels;
      if (image.channels == 1) {
        if (here) p[0] = ink;
        continue;
      }
      const bool below = inked(nu, nv);
      if (!here && !below) continue;
      for (size_t c = 0; c < 3; ++c) p[c] = gap.mix(c, here ? ink : paper[c], below ? ink : paper[c]);
    }
  }
}

std::string read_marker(const Raster& image, double left, double top, int32_t xres, int32_t yres,
                        double paper_width_inch, size_t max_chars) {
  MarkerLayout layout(paper_width_inch);
  std::string text;
  for (size_t cell = 0; cell < max_chars; ++cell) {
    char bits[7][5];
    int dark = 0;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c) {
        const double u = layout.left + (static_cast<double>(cell) * 6 + c + 0.5) * layout.dot;
        const double v = layout.top + (r + 0.5) * layout.dot;
        const long x = static_cast<long>(left + u * xres), y = static_cast<long>(top + v * yres);
        bool on = false;
        if (x >= 0 && y >= 0 && static_cast<size_t>(x) < image.width && static_cast<size_t>(y) < image.height) {
          const uint8_t* p = image.row(static_cast<size_t>(y)) + static_cast<size_t>(x) * image.channels;
          on = p[0] < 100;
        }
        bits[r][c] = on ? '1' : '0';
        dark += on;
      }
    if (dark == 0) break;
    char best = '?';
    int best_diff = 4;  // at most 3 of the 35 dots may differ
    for (const auto& g : kFont) {
      int diff = 0;
      for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c) diff += g.rows[r][c] != bits[r][c];
      if (diff < best_diff) {
        best_diff = diff;
        best = g.c;
      }
    }
    text += best;
  }
  return text;
}

}  // namespace emu
