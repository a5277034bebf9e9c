// Internal state of the device model (not part of the emulator's border).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/device/device_model.h"
#include "emulator/device/jpeg_stream.h"
#include "emulator/device/scenario.h"
#include "emulator/device/sheet_image.h"

namespace emu {

inline uint32_t get_be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}
inline void put_be(uint8_t* p, int n, uint32_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

using WindowBlock = std::array<uint8_t, 52>;  // SET WINDOW data: header and descriptor

// Fields of a window block by data offset.
struct WindowView {
  const WindowBlock& w;
  int32_t xdpi() const { return static_cast<int32_t>(get_be(&w[10], 2)); }
  int32_t ydpi() const { return static_cast<int32_t>(get_be(&w[12], 2)); }
  int32_t xoffset() const { return static_cast<int32_t>(get_be(&w[14], 4)); }
  int32_t yoffset() const { return static_cast<int32_t>(get_be(&w[18], 4)); }
  int32_t width() const { return static_cast<int32_t>(get_be(&w[22], 4)); }
  int32_t length() const { return static_cast<int32_t>(get_be(&w[26], 4)); }
  uint8_t composition() const { return w[33]; }
  uint8_t bpp() const { return w[34]; }
  uint8_t compression() const { return w[40]; }
  uint8_t quality() const { return w[41]; }
};

// Exchange context used to select faults.
struct FaultContext {
  uint8_t op = 0;
  std::optional<uint8_t> type;
  std::optional<uint16_t> qualifier;
  uint32_t sheet = 0;  // 1-based; 0 before the first load
  uint32_t chunk = 0;  // 1-based image chunk of READ (10) type 0; 0 otherwise
};

class DeviceState {
 public:
  enum class SheetState { none, loaded, read, ejected, jammed };

  explicit DeviceState(const Scenario& scenario);

  std::mutex lock;  // one exchange at a time

  // identity as answered (after the malformed-identity faults)
  Identity identity;
  int32_t mud = 1200;

  std::map<uint8_t, WindowBlock> windows;  // by window byte (id << 4 | side)
  std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> scan_parameters;  // page, identification
  std::map<uint16_t, std::vector<uint8_t>> adjust;                             // by identification
  std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> sent_pages;      // other SEND (10) pages
  std::array<uint8_t, 128> counters{};
  std::array<uint8_t, 128> settings{};
  std::array<uint8_t, 8> keys{};

  std::optional<Sense> pending;  // sense of the last check condition

  // feeder and batch
  size_t next_sheet = 0;         // index of the next sheet in the feeder
  size_t feeder_end = SIZE_MAX;  // index after the feeder's last sheet (capped by the scenario's sheets)
  uint32_t current = 0;          // 1-based number of the loaded sheet
  SheetState sheet_state = SheetState::none;
  bool batch = false, duplex = false, calibrating = false, stop_requested = false;
  // The output tray: sheets in the order they left the paper path, and
  // whether their image had been read to its end.
  std::vector<std::pair<uint32_t, bool>> tray;
  // The loaded (or jammed, or read) sheet goes out to the tray.
  void leave_paper_path() {
    if (current == 0 || sheet_state == SheetState::none || sheet_state == SheetState::ejected) return;
    tray.emplace_back(current, sheet_state == SheetState::read);
    sheet_state = SheetState::ejected;
  }
  std::vector<uint8_t> scan_windows;

  // image stream of the current sheet
  bool stream_ready = false;
  std::vector<uint8_t> stream;
  size_t stream_pos = 0;
  uint32_t chunks = 0;
  int32_t autosize_width = -1, autosize_length = -1;  // 1/mud inch
  uint32_t info_polls_left = 0, eject_polls_left = 0, not_ready_left = 0;  // the sheet's timing knobs

  // Side pictures of the last sheet without their markers, reused while
  // the sheets look alike (same paper, content, window and resolution).
  struct SidePicture {
    std::string key;
    Raster picture;            // whole, for a stream encoded whole (empty once cut into parts)
    JpegParts restart_parts;   // the picture encoded with a restart per MCU row
    int parts_quality = -1;    // the quality of restart_parts (-1: none yet)
    Raster marker_band;        // the MCU rows the marker touches, unmarked
    size_t marker_band_row = 0;  // image line of the band's first row
  };
  SidePicture pictures[2];

  // Pre-rendered mode (DeviceModel::keep_streams): every stream built, by
  // what it depends on (stream_key in image_source.cpp), served again
  // from memory instead of being built anew.
  struct KeptStream {
    std::vector<uint8_t> stream;
    int32_t autosize_width = -1, autosize_length = -1;
  };
  bool keep_streams = false;
  std::map<std::string, KeptStream> kept_streams;

  // calibration strip of the current calibration scan
  std::vector<uint8_t> strip;
  size_t strip_pos = 0;

  uint32_t log_downloads = 0;
  // The device's own log: events appended as they happen; a download
  // answers what is new since the last one.
  std::string device_log = "power on\n";
  size_t log_sent = 0;

  // The calibration sequence as the device sees it (sensor_model.cpp).
  struct CalibrationTrack {
    bool lit = false;  // the current calibration scan lights the LEDs (main window byte 0xFE)
    bool started = false, lit_seen = false, last_dark = false, complete = false;
    // What the sequence changed, as it was before: window blocks by window
    // byte, page-6 blocks by identification.
    std::map<uint8_t, std::optional<WindowBlock>> windows_before;
    std::map<uint16_t, std::optional<std::vector<uint8_t>>> page6_before;
  } calibration;

  // last executed exchange, for the faults of its later phases
  std::vector<uint8_t> last_cdb;
  FaultContext last_context;
};

// Image stream of the loaded sheet (JPEG; duplex interleaved).
// Answers false with a reason when it cannot be built.
bool build_sheet_stream(Scenario& scenario, DeviceState& state, Trace& trace);
// Brightness the sensor gives a document level of the side (0 front, 1
// back): a table from the ideal level to the level in the image.
// Identity while the registers in force expose a page fully
// (sensor_model.cpp).
struct ToneTable {
  std::array<uint8_t, 256> level;
  bool identity = true;
};
ToneTable document_tone(const DeviceState& state, int side);

// Page length of a READ / SEND (10) data type and qualifier; 0 for the
// types without a fixed page (image data, device log, unknown types).
size_t data_page_length(uint8_t type, uint16_t qualifier);
// Violations of the command block's reserved bytes and of the transfer
// lengths the device's blocks and pages have.
void check_command_rules(const std::vector<uint8_t>& cdb, Trace& trace);

// Automatic-size field of scan-parameter page 3 (byte 6, mask 0x30) as the device holds it.
int autosize_mode(const DeviceState& state);

// Raw 8-bit calibration strip for the current calibration window
// (sensor_model.cpp).
std::vector<uint8_t> build_calibration_strip(const DeviceState& state);

// A sheet-level fault of this kind for the sheet (consumes one use).
FaultSpec* take_sheet_fault(Scenario& scenario, FaultKind kind, uint32_t sheet);

}  // namespace emu
