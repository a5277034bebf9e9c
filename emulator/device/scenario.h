// Scenario of an emulated scanner: identity, sheets in the feeder, faults.
// The text format is documented in emulator/README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/device/sense_table.h"

namespace emu {

struct Identity {
  std::string vendor = "NORVA";
  std::string product = "VK-A220";
  std::string revision = "1.00";
  std::string serial = "A220E0001234";
  int32_t basic_xdpi = 600;
  int32_t basic_ydpi = 600;
  int32_t window_width = 5184;   // basic-resolution pixels (8.64 inch)
  int32_t window_length = 8500;  // basic-resolution pixels (14.17 inch)
  int32_t real_window_width = 5184;
  uint32_t log_size = 4096;
  bool flatbed = false;
  bool wireless = false;
  int32_t mud = 1200;
  int32_t min_resolution = 50;
  int32_t max_resolution = 600;
  uint32_t paper_counter = 1200;
  uint32_t roller_counter = 300;
};

// ruled: a frame and horizontal rules, for measuring a page's slant and cut.
enum class Content { color, gray, bw, blank, ruled };

struct SheetSpec {
  int32_t width_1200 = 9921;   // paper size in 1/1200 inch (A4)
  int32_t length_1200 = 14031;
  Content content = Content::color;
  double skew_degrees = 0.0;
  // Colour scans: lines by which each LED of the one-line sensor reads the
  // paper after the one before (green after red, blue after green).
  static constexpr double kDefaultColourGap = 0.05;
  double colour_gap_lines = kDefaultColourGap;
  bool dark_backing = false;
  // Percent of the other side's content seen through the paper (0: none).
  int32_t show_through_percent = 0;
  bool double_feed = false;   // the eject page reports a double feed
  std::string front_pnm, back_pnm;
  int32_t front_pnm_dpi = 300, back_pnm_dpi = 300;
  // timing and unknown lengths
  static constexpr uint32_t kForever = UINT32_MAX;
  uint32_t info_polls = 0;       // page-information polls answering -1 after the image is read
  uint32_t eject_polls = 0;      // eject polls answering neither bit after the image is read
  uint32_t not_ready_reads = 0;  // first image reads answering not ready
  bool unknown_width = false;    // the page information reports width 0; the image is the window's width
  bool unknown_length = false;   // it reports length 0; the frame header states an open height
};

enum class FaultKind {
  // applied by the stand-in libusb (usb_fault / open_refused / claim_refused)
  stall, timeout, short_transfer, disconnect, busy, device_error, fail_open, fail_claim,
  refused, short_grant, slow,
  // applied by the device model
  sense, scsi_busy, stop_key,
  // malformed image stream of a sheet
  jpeg_width, truncated, no_restart, segment_length, residue,
  // malformed identity / log
  zero_resolution, huge_log_size, log_length,
};

struct FaultSpec {
  FaultKind kind = FaultKind::sense;
  std::optional<uint8_t> op;      // operation code (CDB byte 0)
  std::optional<uint8_t> type;    // data type (CDB byte 2) of READ/SEND (10)
  std::optional<uint32_t> sheet;  // 1-based sheet number
  std::optional<uint32_t> chunk;  // 1-based image chunk of a sheet
  std::optional<uint16_t> qualifier;  // qualifier (CDB bytes 4..5) of READ/SEND (10)
  std::optional<uint32_t> nth;    // fires on the nth exchange that the other selectors match
  std::optional<int> phase;       // emu::Phase as int; default per kind
  uint32_t times = 1;             // 0: every time
  size_t length = 0;              // short_transfer: bytes moved
  uint8_t code = 0;               // device_error: low 7 bits of the ready state
  Sense sense;                    // kind sense
  uint32_t delay_ms = 0;          // slow: how long the device takes to answer the transfer
  uint32_t fired = 0;
  uint32_t seen = 0;              // exchanges the other selectors matched (for nth)
};

struct Scenario {
  Identity identity;
  bool simulated = false;
  std::vector<SheetSpec> sheets;
  std::vector<FaultSpec> faults;
  Sense stop_batch_sense;  // the load after STOP BATCH fails with this
  std::vector<std::string> errors;

  Scenario();
};

// Parses the scenario text; relative PNM paths are taken from base_dir.
Scenario parse_scenario(const std::string& text, const std::string& base_dir = std::string());

// Paper sizes by name ("a4", "letter", "legal", "a5", "b5", "a6") or
// "WxL" in 1/1200 inch.
bool paper_size(const std::string& name, int32_t& width_1200, int32_t& length_1200);

}  // namespace emu
