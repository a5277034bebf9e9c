#include "emulator/device/sheet_image.h"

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
const Rgb kInk{16, 16, 16};

class SidePainter {
 public:
  SidePainter(const SheetSpec& sheet, int side, uint32_t number, const Raster* pnm)
      : sheet_(sheet), pnm_(pnm), w_(sheet.width_1200 / 1200.0), l_(sheet.length_1200 / 1200.0),
        marker_(std::to_string(number) + (side == 0 ? "F" : "B")), layout_(w_) {}

  // Colour of the paper at (u, v) inches from its top-left corner.
  Rgb at(double u, double v) const {
    if (pnm_ != nullptr && pnm_->width > 0) return pnm_at(u, v);
    if (sheet_.content == Content::blank) return kPaper;
    if (in_marker(u, v)) return kInk;
    if (sheet_.content != Content::bw) {
      const double size = w_ * 0.2, top = l_ * 0.4;
      for (int k = 0; k < 3; ++k) {
        const double left = w_ * (0.1 + 0.27 * k);
        if (u >= left && u < left + size && v >= top && v < top + size) {
          if (sheet_.content == Content::gray) {
            const uint8_t g = static_cast<uint8_t>(60 + 60 * k);
            return Rgb{g, g, g};
          }
          return k == 0 ? Rgb{200, 30, 30} : k == 1 ? Rgb{30, 170, 40} : Rgb{30, 40, 200};
        }
      }
    }
    // lines of "words" in the lower part of the page
    if (v >= l_ * 0.68 && v < l_ * 0.92 && u >= w_ * 0.1 && u < w_ * 0.9) {
      const double pitch = l_ * 0.03;
      const double in_line = std::fmod(v - l_ * 0.68, pitch);
      if (in_line < pitch * 0.4) {
        const int word = static_cast<int>((u - w_ * 0.1) / (w_ * 0.08));
        const double in_word = std::fmod(u - w_ * 0.1, w_ * 0.08);
        if (in_word < w_ * (0.05 + 0.002 * (word % 5))) return kInk;
      }
    }
    return kPaper;
  }

 private:
  bool in_marker(double u, double v) const {
    const double row_f = (v - layout_.top) / layout_.dot;
    if (row_f < 0 || row_f >= 7) return false;
    const double col_f = (u - layout_.left) / layout_.dot;
    if (col_f < 0) return false;
    const size_t cell = static_cast<size_t>(col_f / 6);
    if (cell >= marker_.size()) return false;
    const int col = static_cast<int>(col_f) - static_cast<int>(cell) * 6;
    if (col >= 5) return false;
    const Glyph* g = glyph_of(marker_[cell]);
    return g != nullptr && g->rows[static_cast<int>(row_f)][col] == '1';
  }

  Rgb pnm_at(double u, double v) const {
    const double dpi = pnm_dpi_;
    const long x = static_cast<long>(u * dpi), y = static_cast<long>(v * dpi);
    if (x < 0 || y < 0 || static_cast<size_t>(x) >= pnm_->width || static_cast<size_t>(y) >= pnm_->height)
      return kPaper;
    const uint8_t* p = pnm_->row(static_cast<size_t>(y)) + static_cast<size_t>(x) * pnm_->channels;
    return pnm_->channels == 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]};
  }

 public:
  double pnm_dpi_ = 300;

 private:
  const SheetSpec& sheet_;
  const Raster* pnm_;
  double w_, l_;
  std::string marker_;
  MarkerLayout layout_;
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

Raster render_side(const SheetSpec& sheet, int side, uint32_t sheet_number, const SideGeometry& g,
                   const Raster* pnm) {
  Raster out;
  out.width = g.width;
  out.height = g.height;
  out.channels = g.channels;
  out.pixels.assign(out.width * out.height * out.channels, 0);
  SidePainter painter(sheet, side, sheet_number, pnm);
  painter.pnm_dpi_ = side == 0 ? sheet.front_pnm_dpi : sheet.back_pnm_dpi;

  double box_w = 0, box_l = 0;
  paper_bounding_box(sheet, box_w, box_l);
  const double w = sheet.width_1200 / 1200.0, l = sheet.length_1200 / 1200.0;
  // The back sensor sees the sheet mirrored, so its skew turns the other way.
  const double a = (side == 0 ? 1 : -1) * sheet.skew_degrees * M_PI / 180.0;
  const double ca = std::cos(a), sa = std::sin(a);
  const uint8_t backing = sheet.dark_backing ? 24 : 226;

  for (size_t y = 0; y < out.height; ++y) {
    uint8_t* row = out.row(y);
    const double Y = (static_cast<double>(y) + 0.5 - g.paper_top_line) / g.yres - box_l / 2;
    for (size_t x = 0; x < out.width; ++x) {
      const double X = (static_cast<double>(x) + 0.5) / g.xres - box_w / 2;
      const double u = ca * X + sa * Y + w / 2;
      const double v = -sa * X + ca * Y + l / 2;
      Rgb c{backing, backing, backing};
      if (u >= 0 && u < w && v >= 0 && v < l) c = painter.at(u, v);
      if (out.channels == 3) {
        row[3 * x] = c.r;
        row[3 * x + 1] = c.g;
        row[3 * x + 2] = c.b;
      } else {
        row[x] = static_cast<uint8_t>((c.r * 299 + c.g * 587 + c.b * 114) / 1000);
      }
    }
  }
  return out;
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
