// What the device sends for READ (10) image data: the JPEG stream of a
// sheet and the raw strips of a calibration scan.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "emulator/device/device_state.h"
#include "emulator/device/jpeg_stream.h"
#include "emulator/device/sheet_image.h"

namespace emu {
namespace {

constexpr int32_t kTopMargin = 472;  // 1/mud inch: the driver's window starts this far above the paper

const WindowBlock* window_for(const DeviceState& s, size_t index) {
  uint8_t byte = index < s.scan_windows.size() ? s.scan_windows[index] : static_cast<uint8_t>(index);
  auto it = s.windows.find(byte);
  if (it == s.windows.end()) it = s.windows.find(static_cast<uint8_t>(index));
  return it == s.windows.end() ? nullptr : &it->second;
}

bool load_side_picture(const std::string& path, Raster& out, Trace& trace) {
  if (path.empty()) return false;
  std::string error;
  if (load_pnm(path, out, error)) return true;
  trace.violation("scenario picture: " + error);
  out = Raster();
  return false;
}

// Front above back, for a duplex stream without restart markers.
Raster stack(const Raster& top, const Raster& bottom) {
  Raster out = top;
  out.height += bottom.height;
  out.pixels.insert(out.pixels.end(), bottom.pixels.begin(), bottom.pixels.end());
  return out;
}

}  // namespace

FaultSpec* take_sheet_fault(Scenario& scenario, FaultKind kind, uint32_t sheet) {
  for (auto& f : scenario.faults) {
    if (f.kind != kind) continue;
    if (f.sheet && *f.sheet != sheet) continue;
    if (f.times != 0 && f.fired >= f.times) continue;
    ++f.fired;
    return &f;
  }
  return nullptr;
}

int autosize_mode(const DeviceState& s) {
  auto it = s.scan_parameters.find({3, 0});
  return it == s.scan_parameters.end() ? 0 : (it->second[6] & 0x30) >> 4;
}

namespace {

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Where the device's window meets the sheet, all in 1/mud inch. The
// paper lies centred across the device's width; y 0 is its leading edge.
struct ScanFrame {
  int64_t first_column = 0;   // device x of image column 0
  int64_t width = 0;          // image width
  int64_t paper_top = 0;      // the paper's leading edge below the window's top (negative: cut off)
  int64_t side_length = 0;    // image length of each side
  int32_t reported_width = 0, reported_length = 0;  // page information
  int64_t box_left = 0;       // device x of the paper's bounding box
};

ScanFrame frame_of(const DeviceState& s, const SheetSpec& sheet, const SheetSpec& paper, const WindowView& w,
                   bool duplex) {
  const int64_t mud = s.mud;
  double box_w = 0, box_l = 0;
  paper_bounding_box(paper, box_w, box_l);
  const int64_t box_width = std::llround(box_w * static_cast<double>(mud));
  const int64_t box_length = std::llround(box_l * static_cast<double>(mud));
  const int64_t area = s.identity.basic_xdpi > 0 ? int64_t{s.identity.window_width} * mud / s.identity.basic_xdpi
                                                 : box_width;
  ScanFrame f;
  f.box_left = (area - box_width) / 2;
  const int64_t xoff = w.xoffset(), yoff = w.yoffset();
  f.paper_top = -yoff;
  // the window's length bounds the paper imaged, counted from where the window meets the paper
  const int64_t first_paper = std::max<int64_t>(0, yoff);
  const int64_t paper_seen = std::max<int64_t>(0, std::min(box_length, first_paper + w.length()) - first_paper);
  if (autosize_mode(s) != 1) {  // no automatic size: the window as it is
    f.first_column = xoff;
    f.width = w.width();
    f.side_length = w.length();
    return f;
  }
  const int64_t left = std::max(f.box_left, xoff), right = std::min(f.box_left + box_width, xoff + int64_t{w.width()});
  const int64_t cropped = std::max<int64_t>(0, right - left);
  f.first_column = sheet.unknown_width ? xoff : left;
  f.width = sheet.unknown_width ? w.width() : cropped;
  // After the paper's end the device goes on for the front/back distance
  // and, in duplex, the top margin again: the length page building expects.
  f.side_length = std::max<int64_t>(0, f.paper_top) + paper_seen + mud * 8500 / 24500 + (duplex ? kTopMargin : 0);
  f.reported_width = sheet.unknown_width ? 0 : static_cast<int32_t>(cropped);
  f.reported_length = sheet.unknown_length ? 0 : static_cast<int32_t>(paper_seen);
  return f;
}

// Picture key: everything the picture of a side depends on but its marker.
std::string picture_key(const SheetSpec& paper, int side, const SideGeometry& g) {
  const std::string& pnm = side == 0 ? paper.front_pnm : paper.back_pnm;
  char text[256];
  std::snprintf(text, sizeof text, "%d %d %d %.6f %.6f %d %d %d %d %zu %zu %zu %lld %lld|", paper.width_1200,
                paper.length_1200, static_cast<int>(paper.content), paper.skew_degrees, paper.colour_gap_lines,
                paper.dark_backing, paper.show_through_percent, g.xres,
                g.yres, g.width, g.height, g.channels, static_cast<long long>(g.paper_left),
                static_cast<long long>(g.paper_top_line));
  return std::string(text) + std::to_string(side) + " " + pnm;
}

// The side's picture with its marker, encoded; the cached picture is
// rendered once per look and keeps no marker.
std::vector<uint8_t> encode_side(DeviceState& s, const SheetSpec& paper, int side, const SideGeometry& g,
                                 const Raster* pnm, int quality, bool restarts) {
  DeviceState::SidePicture& cached = s.pictures[side];
  const std::string key = picture_key(paper, side, g);
  if (cached.key != key || cached.picture.pixels.empty()) {
    cached = DeviceState::SidePicture();
    cached.picture = render_side(paper, side, g, pnm);
    cached.key = key;
  }
  Raster& picture = cached.picture;
  const ToneTable tone = document_tone(s, side);
  if (!tone.identity) {
    Raster toned = picture;
    paint_marker(toned, paper, side, s.current, g);
    for (uint8_t& p : toned.pixels) p = tone.level[p];
    return encode_jpeg(toned, quality, restarts);
  }
  size_t first = 0, end = 0;
  marker_rows(paper, side, g, first, end);
  const size_t stride = picture.width * picture.channels;
  const std::vector<uint8_t> unmarked(picture.pixels.begin() + static_cast<long>(first * stride),
                                      picture.pixels.begin() + static_cast<long>(end * stride));
  paint_marker(picture, paper, side, s.current, g);
  std::vector<uint8_t> jpeg = encode_jpeg(picture, quality, restarts);
  std::copy(unmarked.begin(), unmarked.end(), picture.pixels.begin() + static_cast<long>(first * stride));
  return jpeg;
}

// The side's picture with its marker, cut into restart intervals (one per
// MCU row). A look is rendered and encoded once and kept as its intervals
// and the unmarked MCU rows under its marker; per sheet only those rows
// are encoded again and put in place: a restart resets the decoder, so an
// MCU row's interval depends on its rows alone.
bool encode_side_parts(DeviceState& s, const SheetSpec& paper, int side, const SideGeometry& g, const Raster* pnm,
                       int quality, JpegParts& out) {
  if (!document_tone(s, side).identity) return split_jpeg(encode_side(s, paper, side, g, pnm, quality, true), out);
  DeviceState::SidePicture& cached = s.pictures[side];
  const std::string key = picture_key(paper, side, g);
  const size_t mcu = g.channels == 3 ? 16 : 8;  // lines per MCU row (4:2:0 colour, gray)
  if (cached.key != key || cached.parts_quality != quality) {
    cached = DeviceState::SidePicture();
    Raster picture = render_side(paper, side, g, pnm);
    if (!split_jpeg(encode_jpeg(picture, quality, true), cached.restart_parts)) return false;
    cached.parts_quality = quality;
    cached.key = key;
    // keep only the MCU rows the marker will be painted on
    size_t first = 0, end = 0;
    marker_rows(paper, side, g, first, end);
    if (first < end) {
      const size_t row0 = first / mcu * mcu, row1 = std::min(picture.height, (end + mcu - 1) / mcu * mcu);
      const size_t stride = picture.width * picture.channels;
      cached.marker_band.width = picture.width;
      cached.marker_band.channels = picture.channels;
      cached.marker_band.height = row1 - row0;
      cached.marker_band.pixels.assign(picture.pixels.begin() + static_cast<long>(row0 * stride),
                                       picture.pixels.begin() + static_cast<long>(row1 * stride));
      cached.marker_band_row = row0;
    }
  }
  out = cached.restart_parts;
  if (cached.marker_band.height == 0) return true;
  Raster band = cached.marker_band;
  SideGeometry band_g = g;
  band_g.height = band.height;
  band_g.paper_top_line -= static_cast<int64_t>(cached.marker_band_row);
  paint_marker(band, paper, side, s.current, band_g);
  JpegParts marked;
  const size_t first_interval = cached.marker_band_row / mcu;
  if (!split_jpeg(encode_jpeg(band, quality, true), marked) ||
      first_interval + marked.intervals.size() > out.intervals.size())
    return false;
  std::move(marked.intervals.begin(), marked.intervals.end(), out.intervals.begin() + static_cast<long>(first_interval));
  return true;
}

bool build_fresh_stream(Scenario& scenario, DeviceState& s, Trace& trace) {
  s.stream.clear();
  s.stream_pos = 0;
  s.stream_ready = true;
  if (s.current == 0 || s.current > scenario.sheets.size()) return false;
  const SheetSpec& sheet = scenario.sheets[s.current - 1];
  const WindowBlock* front_window = window_for(s, 0);
  if (front_window == nullptr) return false;
  const WindowView w{*front_window};
  const int32_t mud = s.mud;
  const int32_t xres = w.xdpi(), yres = w.ydpi();
  if (xres <= 0 || yres <= 0 || mud <= 0) return false;

  Raster pictures[2];
  const bool has_front = load_side_picture(sheet.front_pnm, pictures[0], trace);
  const bool has_back = load_side_picture(sheet.back_pnm, pictures[1], trace);
  SheetSpec paper = sheet;
  if (has_front) {  // the picture decides the paper size
    paper.width_1200 = static_cast<int32_t>(pictures[0].width * 1200 / static_cast<size_t>(sheet.front_pnm_dpi));
    paper.length_1200 = static_cast<int32_t>(pictures[0].height * 1200 / static_cast<size_t>(sheet.front_pnm_dpi));
  }
  if (!has_front) paper.front_pnm.clear();
  if (!has_back) paper.back_pnm.clear();

  const bool duplex = s.duplex;
  const bool split = duplex && !scenario.simulated;
  const ScanFrame f = frame_of(s, sheet, paper, w, duplex);
  s.autosize_width = f.reported_width;
  s.autosize_length = f.reported_length;

  SideGeometry g;
  g.xres = xres;
  g.yres = yres;
  g.channels = w.composition() == 5 ? 3 : 1;
  g.width = static_cast<size_t>(std::max<int64_t>(0, f.width * xres / mud));
  g.height = static_cast<size_t>(std::max<int64_t>(0, f.side_length * yres / mud));
  g.paper_left = (f.box_left - f.first_column) * xres / mud;
  g.paper_top_line = floor_div(f.paper_top * yres, mud);
  if (take_sheet_fault(scenario, FaultKind::jpeg_width, s.current)) {
    g.width += 16;
    trace.fault("jpeg_width sheet=" + std::to_string(s.current));
  }
  const int quality = w.quality() == 0 ? 75 : w.quality();
  // In duplex both sensors start with the window; the front one reads
  // each line of the paper the front/back distance later.
  SideGeometry front_g = g;
  if (split) front_g.paper_top_line += yres * 8500 / 24500;
  const uint16_t frame_height = sheet.unknown_length ? 0 : static_cast<uint16_t>(std::min<size_t>(
                                                                 (split ? 2 : 1) * g.height, 65535));
  if (!split) {
    s.stream = encode_side(s, paper, 0, front_g, has_front ? &pictures[0] : nullptr, quality, false);
    if (sheet.unknown_length && !s.stream.empty()) set_frame_size(s.stream, static_cast<uint16_t>(g.width), 0);
  } else if (take_sheet_fault(scenario, FaultKind::no_restart, s.current)) {
    trace.fault("no_restart sheet=" + std::to_string(s.current));
    Raster front = render_side(paper, 0, front_g, has_front ? &pictures[0] : nullptr);
    Raster back = render_side(paper, 1, g, has_back ? &pictures[1] : nullptr);
    paint_marker(front, paper, 0, s.current, front_g);
    paint_marker(back, paper, 1, s.current, g);
    s.stream = encode_jpeg(stack(front, back), quality, false);
  } else {
    JpegParts front, back;
    if (encode_side_parts(s, paper, 0, front_g, has_front ? &pictures[0] : nullptr, quality, front) &&
        encode_side_parts(s, paper, 1, g, has_back ? &pictures[1] : nullptr, quality, back))
      s.stream = interleave_duplex(front, back, frame_height);
  }
  if (s.stream.empty()) {
    trace.violation("emulator: cannot build the image of sheet " + std::to_string(s.current));
    return false;
  }
  if (take_sheet_fault(scenario, FaultKind::truncated, s.current)) {
    trace.fault("truncated sheet=" + std::to_string(s.current));
    s.stream.resize(s.stream.size() / 2);
  }
  if (take_sheet_fault(scenario, FaultKind::segment_length, s.current)) {
    // the start-of-scan segment claims more bytes than the stream holds
    trace.fault("segment_length sheet=" + std::to_string(s.current));
    for (size_t i = 2; i + 3 < s.stream.size(); ++i) {
      if (s.stream[i] == 0xFF && s.stream[i + 1] == 0xDA) {
        s.stream[i + 2] = 0xFF;
        s.stream[i + 3] = 0xFF;
        s.stream.resize(std::min(s.stream.size(), i + 64));
        break;
      }
    }
  }
  return true;
}

// Everything a sheet's stream depends on but the scenario, which stays
// fixed: the sheet, the main window, the divisor, duplex, automatic size
// and the document tone of both sides.
std::string stream_key(const DeviceState& s) {
  std::string key = std::to_string(s.current) + " " + std::to_string(s.mud) + (s.duplex ? " duplex " : " simplex ") +
                    std::to_string(autosize_mode(s)) + "|";
  if (const WindowBlock* w = window_for(s, 0)) key.append(w->begin(), w->end());
  for (int side = 0; side < 2; ++side) {
    const ToneTable tone = document_tone(s, side);
    key += tone.identity ? '=' : '~';
    if (!tone.identity) key.append(tone.level.begin(), tone.level.end());
  }
  return key;
}

}  // namespace

bool build_sheet_stream(Scenario& scenario, DeviceState& s, Trace& trace) {
  // A fault is used up by the build it fires in: with faults in the
  // scenario every stream is built afresh.
  if (!s.keep_streams || !scenario.faults.empty()) return build_fresh_stream(scenario, s, trace);
  const std::string key = stream_key(s);
  auto kept = s.kept_streams.find(key);
  if (kept == s.kept_streams.end()) {
    if (!build_fresh_stream(scenario, s, trace)) return false;
    s.kept_streams[key] = DeviceState::KeptStream{s.stream, s.autosize_width, s.autosize_length};
    return true;
  }
  s.stream = kept->second.stream;
  s.stream_pos = 0;
  s.stream_ready = true;
  s.autosize_width = kept->second.autosize_width;
  s.autosize_length = kept->second.autosize_length;
  return true;
}

}  // namespace emu
