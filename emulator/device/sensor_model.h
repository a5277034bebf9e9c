// The image sensors behind the calibration: analog gain, offsets and LED
// registers of each side (from the last SET ADJUST), the raw strips of the
// calibration scans, how well the registers in force expose a page, and
// the rules of the calibration sequence (completed before a batch, window
// and side pages restored after it).
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/device/device_state.h"
#include "emulator/device/sheet_image.h"

namespace emu {

struct SideRegisters {
  uint8_t gain = 0;
  uint8_t offset[4] = {0, 0, 0, 0};  // segments 0..3 along the side's sensor
  uint16_t led[3] = {0, 0, 0};      // red, green, blue
  uint16_t current = 0;
};

// The registers of the last SET ADJUST (identification 3), or the
// power-on values.
SideRegisters side_registers(const DeviceState& s, int side);

// Raw level of one sample: plane 0..2 of a colour scan, or -1 for a gray
// scan (every LED lights a gray pixel); x counts along the side's line of
// `width` pixels; lit false for a scan with the LEDs off.
double sensor_level(const SideRegisters& r, int side, int plane, size_t x, size_t width, int32_t dpi, bool lit);

// The white the registers give the brightest pixel of a page of that
// composition, and the factor the device's shading leaves on a page: 1
// when the white reaches the shading's range, less when it is too dark.
double exposed_white(const SideRegisters& r, int side, bool colour, int32_t dpi);
double exposure_factor(const SideRegisters& r, int side, bool colour, int32_t dpi);

// The 40-byte SET ADJUST block (front, back) that the light adjustment's
// steps converge to at dpi for a colour or a gray window.
std::vector<uint8_t> calibrated_adjust_block(int32_t dpi, bool colour);

// Sequence rules; each returns nothing and writes violations to the trace.
void calibration_scan(const Scenario& scenario, DeviceState& s, Trace& trace, bool lit);
void calibration_set_adjust(DeviceState& s, uint16_t identification);
void calibration_set_window(DeviceState& s, uint8_t window_byte);
void calibration_set_page6(DeviceState& s, uint16_t identification);
void calibration_document_scan(const Scenario& scenario, DeviceState& s, Trace& trace);

}  // namespace emu
