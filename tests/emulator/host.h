// Test host: frames command blocks the way the scanner's command set
// defines them (written here from the command layouts, independent of the
// driver's command classes) and runs them on a device model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/device/device_model.h"
#include "support/byte_fields.h"

namespace emu_test {

Bytes cdb_read10(uint8_t type, uint16_t qualifier, uint32_t length);
Bytes cdb_send10(uint8_t type, uint16_t qualifier, uint32_t length);
Bytes cdb_object_position(uint8_t type);

struct WindowSpec {
  uint8_t window_byte = 0x00;
  uint16_t dpi = 200;
  int32_t xoffset = 0, yoffset = -472;
  int32_t width = 10368, length = 17000;  // 1/1200 inch
  uint8_t composition = 5, bpp = 8, compression = 0x80, quality = 75;
};
Bytes window_block(const WindowSpec& w);

struct Sense {
  uint8_t key = 0, asc = 0, ascq = 0;
  bool ili = false;
  int32_t information = 0;
  std::string text;
};

class Host {
 public:
  explicit Host(const std::string& scenario = std::string(), const std::string& trace_path = std::string());
  explicit Host(std::unique_ptr<emu::DeviceModel> model);

  emu::Reply run(const Bytes& cdb, const Bytes& out = Bytes(), size_t in = 0);
  // Reads as many bytes as the command block announces.
  emu::Reply read(const Bytes& cdb);
  Sense sense();  // REQUEST SENSE with 64 bytes

  uint8_t set_window(const WindowSpec& w);
  uint8_t load() { return run(cdb_object_position(1)).status; }
  uint8_t scan(const Bytes& window_bytes);
  // SET SCAN PARAMETER page 3 with this automatic-size mode (the driver sends 1).
  uint8_t set_automatic_size(uint8_t mode);
  // A short completed calibration (a lit and a dark pass, then the final
  // SET ADJUST with block, or without one with the registers the
  // adjustment converges to); windows are left as the strips needed them.
  // Answers the first bad status.
  uint8_t calibrate(bool duplex, uint16_t dpi = 200, uint8_t composition = 5, const Bytes& block = Bytes());
  // On a real identity a calibration first; then page 3 with automatic
  // size 1, windows 0x00 / 0x01 at dpi, load, SCAN; answers the SCAN status.
  uint8_t start_batch(bool duplex, uint16_t dpi = 200, uint8_t composition = 5);
  // READ (10) image chunks until the short one; false on any other error.
  bool read_stream(Bytes& stream, uint32_t chunk = 1u << 20, size_t* chunks = nullptr);

  emu::DeviceModel& model() { return *model_; }
  size_t violations() { return model_->trace().violation_count(); }

 private:
  std::unique_ptr<emu::DeviceModel> model_;
};

}  // namespace emu_test
