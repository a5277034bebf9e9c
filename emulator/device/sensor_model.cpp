// The sensor model follows the driver's light-adjustment arithmetic: the
// gain register amplifies by its dB step, one offset register step moves
// the dark level by 0.4992 x the gain (256 x 2.34 / 1200), the back
// sensor's segments are mirrored along the line, and each LED adds light
// in proportion to its register above a threshold.
#include "emulator/device/sensor_model.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace emu {
namespace {

// Decibels for gain registers 0..15. The last entry, 11.97 dB, is a factor of about 3.97.
constexpr double kGainDb[16] = {0.0,  0.78, 1.49, 2.36, 3.15, 4.05, 4.86,  5.6,
                                6.42, 7.16, 7.96, 8.79, 9.63, 10.4, 11.19, 11.97};
constexpr double kOffsetSlope = 256.0 * 2.34 / 1200.0;
// Level of an unlit sample whose offset register equals its kOffsetZero entry. The offset term is
// then zero, so this level holds at every gain.
constexpr double kDarkTarget = 4.0;
// Offset register giving the dark target, per side and sensor segment.
constexpr int kOffsetZero[2][4] = {{70, 74, 66, 78}, {72, 68, 76, 64}};
constexpr double kLedThreshold = 60.0;
// Level per LED register step at 300 dpi and gain 0, per side and colour.
constexpr double kLedSensitivity[2][3] = {{0.36, 0.40, 0.33}, {0.35, 0.38, 0.32}};
// The white the device's shading needs to reach 255 on paper.
constexpr double kShadingWhite = 170.0;

// Registers above 15 use the last table entry, so the power-on gain 0x40 amplifies by about 3.97.
// Dividing by 20 makes it an amplitude ratio.
double gain_factor(uint8_t g) { return std::pow(10.0, kGainDb[std::min<int>(g, 15)] / 20.0); }

double sensitivity(int side, int colour, int32_t dpi) {
  return kLedSensitivity[side][colour] * 300.0 / std::max<int32_t>(dpi, 300);
}

// Bright in the middle of every segment, a little darker between them.
double illumination(int side, int colour, size_t x) {
  // Swings between 0.84 and 1.00 with a period of about 628 pixels. The peak of 1.00 is the shape
  // exposed_white passes to light().
  return 0.92 + 0.08 * std::sin(0.01 * static_cast<double>(x) + side + colour);
}

// Light before amplification; callers multiply it by the gain factor. A register at or below the
// threshold gives zero, never a negative contribution.
double light(const SideRegisters& r, int side, int colour, double shape, int32_t dpi) {
  return shape * std::max(0.0, r.led[colour] - kLedThreshold) * sensitivity(side, colour, dpi);
}

}  // namespace

SideRegisters side_registers(const DeviceState& s, int side) {
  SideRegisters r;
  auto it = s.adjust.find(3);
  // A block shorter than 40 bytes counts as missing, which keeps the reads for side 1 (bytes 20 to
  // 35) inside the data.
  if (it == s.adjust.end() || it->second.size() < 40) {  // power-on values
    r.gain = 0x40;
    std::fill(std::begin(r.offset), std::end(r.offset), 0x80);
    std::fill(std::begin(r.led), std::end(r.led), 4000);
    return r;
  }
  // Each side owns 20 bytes: gain at 0, offsets at 4..7, three two-byte LED values from 8, current
  // at 14. calibrated_adjust_block must write the same layout.
  const uint8_t* b = it->second.data() + 20 * side;
  r.gain = b[0];
  std::copy(b + 4, b + 8, r.offset);
  for (int c = 0; c < 3; ++c) r.led[c] = static_cast<uint16_t>(get_be(b + 8 + 2 * c, 2));
  r.current = static_cast<uint16_t>(get_be(b + 14, 2));
  return r;
}

double sensor_level(const SideRegisters& r, int side, int plane, size_t x, size_t width, int32_t dpi, bool lit) {
  // The cap at 3 keeps the index valid even when x reaches width, and a zero width selects quarter
  // 0 instead of dividing by zero.
  const size_t quarter = std::min<size_t>(3, width ? x * 4 / width : 0);
  const size_t segment = side == 0 ? quarter : 3 - quarter;  // the back sensor is mirrored
  const double a = gain_factor(r.gain);
  // At gain 0, offset 80 in front segment 0 gives 4 + (80 - 70) x 0.4992, about 9. Higher gain
  // magnifies the offset error as well as the light.
  double level = kDarkTarget + (r.offset[segment] - kOffsetZero[side][segment]) * kOffsetSlope * a;
  if (lit) {
    if (plane >= 0) {
      level += a * light(r, side, plane, illumination(side, plane, x), dpi);
    } else {
      for (int c = 0; c < 3; ++c) level += a * light(r, side, c, illumination(side, c, x), dpi);
    }
  }
  // The clamp imitates saturation and lets build_calibration_strip round the level straight into a
  // byte.
  return std::clamp(level, 0.0, 255.0);
}

// Averages the dark level over the four segments and adds light at full illumination. The result
// is not clamped, so it can lie below 0 or above 255.
double exposed_white(const SideRegisters& r, int side, bool colour, int32_t dpi) {
  const double a = gain_factor(r.gain);
  double dark = 0.0;
  for (int segment = 0; segment < 4; ++segment)
    dark += (kDarkTarget + (r.offset[segment] - kOffsetZero[side][segment]) * kOffsetSlope * a) / 4.0;
  if (!colour) {
    double sum = dark;
    for (int c = 0; c < 3; ++c) sum += a * light(r, side, c, 1.0, dpi);
    return sum;
  }
  // In colour the weakest channel decides, so one underlit LED lowers the white of the whole page.
  double white = 1e9;
  for (int c = 0; c < 3; ++c) white = std::min(white, dark + a * light(r, side, c, 1.0, dpi));
  return white;
}

// A white of 85 gives 85 / 170 = 0.5; the calibrated white of about 182 is capped at 1.
double exposure_factor(const SideRegisters& r, int side, bool colour, int32_t dpi) {
  return std::clamp(exposed_white(r, side, colour, dpi) / kShadingWhite, 0.0, 1.0);
}

std::vector<uint8_t> calibrated_adjust_block(int32_t dpi, bool colour) {
  // Colour: each LED brings the brightest pixel to 182 (95 % of the white
  // target 192); gray: the three LEDs share (182 - 4) equally.
  std::vector<uint8_t> block(40, 0);
  for (int side = 0; side < 2; ++side) {
    uint8_t* b = block.data() + 20 * side;
    for (int segment = 0; segment < 4; ++segment) b[4 + segment] = static_cast<uint8_t>(kOffsetZero[side][segment]);
    for (int c = 0; c < 3; ++c) {
      const double share = colour ? 182.0 - kDarkTarget : std::floor((182.0 - kDarkTarget) / 3.0);
      // Inverts light() at gain 0, which the zeroed gain byte selects. Front red at 300 dpi
      // becomes 60 + 178 / 0.36 = 554 in colour, and 60 + 59 / 0.36 = 224 in gray.
      put_be(b + 8 + 2 * c, 2, static_cast<uint32_t>(std::lround(kLedThreshold + share / sensitivity(side, c, dpi))));
    }
  }
  return block;
}

ToneTable document_tone(const DeviceState& s, int side) {
  ToneTable t;
  // Start from the identity mapping, so that the early returns below hand back a usable table.
  for (int i = 0; i < 256; ++i) t.level[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  const uint8_t main_window = s.scan_windows.empty() ? 0x00 : s.scan_windows[0];
  auto it = s.windows.find(main_window);
  if (it == s.windows.end()) return t;
  const WindowView w{it->second};
  const double factor = exposure_factor(side_registers(s, side), side, w.composition() == 5, w.xdpi());
  if (factor >= 1.0) return t;
  // With a factor of 0.5, level 200 becomes 100. The factor is below 1 here, so the result fits a
  // byte.
  for (int i = 0; i < 256; ++i) t.level[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(i * factor));
  t.identity = false;
  return t;
}

std::vector<uint8_t> build_calibration_strip(const DeviceState& s) {
  auto it = s.windows.find(0x00);
  if (it == s.windows.end()) return {};
  const WindowView w{it->second};
  if (w.xdpi() <= 0 || w.ydpi() <= 0 || s.mud <= 0) return {};
  // The multiplication runs in 64 bits before the division: a width of 10200 at 300 dpi with mud
  // 1200 gives 2550 pixels.
  const size_t width = static_cast<size_t>(int64_t{w.width()} * w.xdpi() / s.mud);
  const size_t lines = static_cast<size_t>(int64_t{w.length()} * w.ydpi() / s.mud);
  const size_t planes = w.composition() == 5 ? 3 : 1;
  const size_t sides = s.duplex ? 2 : 1;
  // Empty strips and strips above 64 MiB yield an empty result before anything is allocated.
  if (width == 0 || lines == 0 || width * lines * planes * sides > (64u << 20)) return {};

  // Every line of the strip sees the same reference: compute one, repeat it.
  std::vector<uint8_t> line;
  line.reserve(width * planes * sides);
  const SideRegisters regs[2] = {side_registers(s, 0), side_registers(s, 1)};
  // Within a line, planes are the outer loop and sides the inner one: a duplex colour line holds
  // plane 0 front, plane 0 back, plane 1 front, and so on.
  for (size_t plane = 0; plane < planes; ++plane)
    for (size_t side = 0; side < sides; ++side)
      for (size_t x = 0; x < width; ++x) {
        const int p = planes == 3 ? static_cast<int>(plane) : -1;
        const double level = sensor_level(regs[side], static_cast<int>(side), p, x, width, w.xdpi(),
                                          s.calibration.lit);
        line.push_back(static_cast<uint8_t>(std::lround(level)));
      }
  std::vector<uint8_t> out;
  out.reserve(line.size() * lines);
  for (size_t y = 0; y < lines; ++y) out.insert(out.end(), line.begin(), line.end());
  return out;
}

void calibration_scan(const Scenario& scenario, DeviceState& s, Trace& trace, bool lit) {
  auto& c = s.calibration;
  if (scenario.simulated) trace.violation("calibration scan on the simulated model, which never calibrates");
  // A scan after a completed sequence starts a new one. The reset must come before the flags below
  // are set, or it would wipe them.
  if (!c.started || c.complete) c = DeviceState::CalibrationTrack();
  c.started = true;
  c.lit = lit;
  // lit_seen stays set for the rest of the sequence, while last_dark follows the latest scan only.
  // Together they let calibration_set_adjust recognise a closing dark pass.
  c.lit_seen = c.lit_seen || lit;
  c.last_dark = !lit;
}

void calibration_set_adjust(DeviceState& s, uint16_t identification) {
  auto& c = s.calibration;
  if (identification != 3) return;
  // The SET ADJUST after the closing dark pass leaves the final values;
  // any other one opens (or continues) a calibration sequence.
  if (c.started && !c.complete && !s.calibrating && c.lit_seen && c.last_dark) {
    c.complete = true;
    return;
  }
  if (!c.started || c.complete) c = DeviceState::CalibrationTrack();
  c.started = true;
}

// Saves the window as it stands in s.windows, so it must run before the new window is stored. Only
// the first write in a sequence is saved; later ones would capture calibration's own values.
void calibration_set_window(DeviceState& s, uint8_t window_byte) {
  auto& c = s.calibration;
  // Dropping the saved copy exempts this window from the comparison in calibration_document_scan,
  // whatever its new content.
  if (c.complete) c.windows_before.erase(window_byte);  // written anew after the calibration
  if (!c.started || c.complete || c.windows_before.count(window_byte)) return;
  auto it = s.windows.find(window_byte);
  // An empty optional records that the window did not exist, which differs from having no record
  // at all.
  c.windows_before[window_byte] = it == s.windows.end() ? std::nullopt : std::optional<WindowBlock>(it->second);
}

// Same scheme as calibration_set_window, keyed by identification: call it before the page is
// overwritten.
void calibration_set_page6(DeviceState& s, uint16_t identification) {
  auto& c = s.calibration;
  if (c.complete) c.page6_before.erase(identification);
  if (!c.started || c.complete || c.page6_before.count(identification)) return;
  auto it = s.scan_parameters.find({6, identification});
  c.page6_before[identification] =
      it == s.scan_parameters.end() ? std::nullopt : std::optional<std::vector<uint8_t>>(it->second);
}

void calibration_document_scan(const Scenario& scenario, DeviceState& s, Trace& trace) {
  auto& c = s.calibration;
  if (scenario.simulated) return;
  if (!c.complete) {
    trace.violation("document scan of a batch without a completed calibration");
  } else {
    char byte[8];
    for (const auto& [window_byte, before] : c.windows_before) {
      auto it = s.windows.find(window_byte);
      // A window that existed before must match its saved copy; one that did not exist must still
      // be absent.
      const bool same = before ? it != s.windows.end() && it->second == *before : it == s.windows.end();
      std::snprintf(byte, sizeof byte, "0x%02x", window_byte);
      if (!same) trace.violation(std::string("batch scans with calibration's window ") + byte + " (not restored)");
    }
    for (const auto& [identification, before] : c.page6_before) {
      auto it = s.scan_parameters.find({6, identification});
      const bool same = before ? it != s.scan_parameters.end() && it->second == *before : it == s.scan_parameters.end();
      if (!same)
        trace.violation("scan-parameter page 6 identification " + std::to_string(identification) +
                        " left as calibration wrote it");
    }
  }
  // The track is used up even when violations were reported, so the next document scan passing
  // through here needs a new completed calibration.
  c = DeviceState::CalibrationTrack();
}

}  // namespace emu
