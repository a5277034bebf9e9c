// What the device sends for READ (10) image data: the JPEG stream of a
// sheet (the raw calibration strips are in sensor_model.cpp).
#include <algorithm>
#include <cmath>

#include "emulator/device/device_state.h"
#include "emulator/device/jpeg_stream.h"
#include "emulator/device/sensor_model.h"
#include "emulator/device/sheet_image.h"

namespace emu {
namespace {

constexpr int32_t kTopMargin = 472;  // the window starts this far (1/mud inch) above the paper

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

bool build_sheet_stream(Scenario& scenario, DeviceState& s, Trace& trace) {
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
  if (xres <= 0 || yres <= 0) return false;

  Raster pictures[2];
  const bool has_front = load_side_picture(sheet.front_pnm, pictures[0], trace);
  const bool has_back = load_side_picture(sheet.back_pnm, pictures[1], trace);
  SheetSpec paper = sheet;
  if (has_front) {  // the picture decides the paper size
    paper.width_1200 = static_cast<int32_t>(pictures[0].width * 1200 / static_cast<size_t>(sheet.front_pnm_dpi));
    paper.length_1200 = static_cast<int32_t>(pictures[0].height * 1200 / static_cast<size_t>(sheet.front_pnm_dpi));
  }

  // automatic size as the device measures it, clipped to its window
  double box_w = 0, box_l = 0;
  paper_bounding_box(paper, box_w, box_l);
  const int32_t max_w = s.identity.basic_xdpi > 0
                            ? static_cast<int32_t>(int64_t{s.identity.window_width} * mud / s.identity.basic_xdpi)
                            : 0;
  const int32_t max_l = s.identity.basic_ydpi > 0
                            ? static_cast<int32_t>(int64_t{s.identity.window_length} * mud / s.identity.basic_ydpi)
                            : 0;
  s.autosize_width = std::min(static_cast<int32_t>(std::lround(box_w * mud)), max_w);
  s.autosize_length = std::min(static_cast<int32_t>(std::lround(box_l * mud)), max_l);

  const bool duplex = s.duplex;
  const bool split = duplex && !scenario.simulated;
  const int32_t offset_units = mud * 8500 / 24500;
  const int32_t margins = duplex ? 2 * kTopMargin : kTopMargin;
  SideGeometry g;
  g.xres = xres;
  g.yres = yres;
  g.channels = w.composition() == 5 ? 3 : 1;
  g.width = static_cast<size_t>(int64_t{s.autosize_width} * xres / mud);
  g.height = static_cast<size_t>((int64_t{s.autosize_length} + offset_units + margins) * yres / mud);
  if (take_sheet_fault(scenario, FaultKind::jpeg_width, s.current)) {
    g.width += 16;
    trace.fault("jpeg_width sheet=" + std::to_string(s.current));
  }
  const double margin_lines = static_cast<double>(kTopMargin) * yres / mud;
  const double offset_lines = static_cast<double>(yres * 8500 / 24500);

  const int quality = w.quality() == 0 ? 75 : w.quality();
  // The front sensor reads each line later than the back one.
  SideGeometry front_g = g;
  front_g.paper_top_line = scenario.simulated ? margin_lines : margin_lines + offset_lines;
  Raster front = render_side(paper, 0, s.current, front_g, has_front ? &pictures[0] : nullptr);
  apply_calibration(scenario, s, 0, xres, front);
  if (!split) {
    s.stream = encode_jpeg(front, quality, false);
  } else {
    SideGeometry back_g = g;
    back_g.paper_top_line = margin_lines;
    Raster back = render_side(paper, 1, s.current, back_g, has_back ? &pictures[1] : nullptr);
    apply_calibration(scenario, s, 1, xres, back);
    if (take_sheet_fault(scenario, FaultKind::no_restart, s.current)) {
      trace.fault("no_restart sheet=" + std::to_string(s.current));
      s.stream = encode_jpeg(stack(front, back), quality, false);
    } else {
      s.stream = interleave_duplex(encode_jpeg(front, quality, true), encode_jpeg(back, quality, true),
                                   static_cast<uint16_t>(std::min<size_t>(2 * g.height, 65535)));
    }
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

}  // namespace emu
