/*
 * Plays the host side for the tests: it builds command blocks and window data, passes them to the
 * device model and hands back the reply or its status. Every exchange goes through run(), and the
 * larger helpers chain these steps in the order the model's rules ask for, from calibration over
 * windows and loading to the scan. All calls share one model, so windows, registers and sense left
 * by one call affect the next. After a failed command the sense has to be fetched before anything
 * else is sent, as read_stream() does to recognise the end of a sheet.
 */
#include "tests/emulator/host.h"

#include "emulator/device/sensor_model.h"

namespace emu_test {

// The length field has three bytes, so a single read can ask for at most 0xFFFFFF bytes.
Bytes cdb_read10(uint8_t type, uint16_t qualifier, uint32_t length) {
  Bytes c(10, 0);
  c[0] = 0x28;
  c[2] = type;
  put(c, 4, 2, qualifier);
  put(c, 6, 3, length);
  return c;
}

Bytes cdb_send10(uint8_t type, uint16_t qualifier, uint32_t length) {
  Bytes c = cdb_read10(type, qualifier, length);
  c[0] = 0x2A;
  return c;
}

Bytes cdb_object_position(uint8_t type) {
  Bytes c(10, 0);
  c[0] = 0x31;
  c[1] = type;
  return c;
}

// An 8-byte header and one 44-byte descriptor make up the 52 bytes that set_window() declares; the
// header repeats the 44 at byte 6. One dpi value serves both directions.
Bytes window_block(const WindowSpec& w) {
  Bytes b(52, 0);
  put(b, 6, 2, 44);
  b[8] = w.window_byte;
  put(b, 10, 2, w.dpi);
  put(b, 12, 2, w.dpi);
  put(b, 14, 4, static_cast<uint32_t>(w.xoffset));
  put(b, 18, 4, static_cast<uint32_t>(w.yoffset));
  put(b, 22, 4, static_cast<uint32_t>(w.width));
  put(b, 26, 4, static_cast<uint32_t>(w.length));
  b[30] = b[31] = b[32] = 128;
  b[33] = w.composition;
  b[34] = w.bpp;
  b[40] = w.compression;
  b[41] = w.quality;
  return b;
}

Host::Host(const std::string& scenario, const std::string& trace_path)
    : model_(emu::DeviceModel::from_text(scenario, trace_path)) {}

Host::Host(std::unique_ptr<emu::DeviceModel> model) : model_(std::move(model)) {}

emu::Reply Host::run(const Bytes& cdb, const Bytes& out, size_t in) {
  emu::Exchange ex;
  ex.cdb = cdb;
  ex.data_out = out;
  ex.data_in_length = in;
  return model_->execute(ex);
}

emu::Reply Host::read(const Bytes& cdb) { return run(cdb, Bytes(), emu::declared_length(cdb)); }

Sense Host::sense() {
  emu::Reply r = run({0x03, 0, 0, 0, 64, 0}, Bytes(), 64);
  Sense s;
  // An answer too short to hold the sense codes gives a default Sense instead of a read past its
  // end.
  if (r.data_in.size() < 14) return s;
  const Bytes& d = r.data_in;
  s.key = d[2] & 0x0F;
  s.ili = (d[2] & 0x20) != 0;
  s.information = static_cast<int32_t>(be(d, 3, 4));
  s.asc = d[12];
  s.ascq = d[13];
  if (d.size() > 32) {
    for (size_t i = 32; i < d.size() && d[i] != 0; ++i) s.text += static_cast<char>(d[i]);
  }
  return s;
}

uint8_t Host::set_window(const WindowSpec& w) {
  Bytes c(10, 0);
  c[0] = 0x24;
  put(c, 6, 3, 52);
  return run(c, window_block(w)).status;
}

uint8_t Host::scan(const Bytes& window_bytes) {
  return run({0x1B, 0, 0, 0, static_cast<uint8_t>(window_bytes.size()), 0}, window_bytes).status;
}

uint8_t Host::set_automatic_size(uint8_t mode) {
  Bytes c(10, 0), page(256, 0);
  c[0] = 0xE5;
  c[2] = 3;
  put(c, 6, 3, 256);
  // The mode sits in the upper four bits: mode 1 is sent as 0x10.
  page[6] = static_cast<uint8_t>(mode << 4);
  return run(c, page).status;
}

// Returns 0 or the status of the first step that failed. A final_block replaces only the closing
// SET ADJUST, which lets a test finish the sequence with bad registers.
uint8_t Host::calibrate(bool duplex, uint16_t dpi, uint8_t composition, const Bytes& final_block) {
  WindowSpec strip;
  strip.dpi = dpi;
  strip.yoffset = 0;
  strip.length = 1200 * 32 / dpi;
  strip.composition = composition;
  strip.compression = 0;
  Bytes set_adjust(10, 0);
  set_adjust[0] = 0xE1;
  set_adjust[5] = 3;
  set_adjust[8] = 40;
  const Bytes block = emu::calibrated_adjust_block(dpi, composition == 5);
  // The dark pass 0xFF must come last, since the calibration counts as complete only when a dark
  // pass and then SET ADJUST close it.
  for (uint8_t pass : {0xFE, 0xFF}) {
    if (uint8_t st = run(set_adjust, block).status) return st;
    if (uint8_t st = set_window(strip)) return st;
    if (uint8_t st = scan(duplex ? Bytes{pass, pass} : Bytes{pass})) return st;
    // The strip is read in one piece, so the size must be exact. A width of 10368 at 200 dpi in
    // colour gives 1728 * 32 * 3 = 165888 bytes, twice that in duplex.
    const size_t size = static_cast<size_t>(strip.width) * dpi / 1200 * 32 * (composition == 5 ? 3 : 1) * (duplex ? 2 : 1);
    if (uint8_t st = read(cdb_read10(0, 0, static_cast<uint32_t>(size))).status) return st;
    if (uint8_t st = run(cdb_object_position(0)).status) return st;
  }
  return run(set_adjust, final_block.empty() ? block : final_block).status;
}

// 0xFD, 0xFE and 0xFF tell which preparation step failed: calibration or automatic size, load, or
// a window. Any other value is the status of the SCAN itself.
uint8_t Host::start_batch(bool duplex, uint16_t dpi, uint8_t composition) {
  if (!model_->simulated_identity() && calibrate(duplex, dpi, composition) != 0) return 0xFD;
  if (set_automatic_size(1) != 0) return 0xFD;
  WindowSpec w;
  w.dpi = dpi;
  w.composition = composition;
  if (set_window(w) != 0) return 0xFF;
  w.window_byte = 0x01;
  if (set_window(w) != 0) return 0xFF;
  if (load() != 0) return 0xFE;
  return scan(duplex ? Bytes{0x00, 0x01} : Bytes{0x00});
}

// Reads chunks until one ends short with the ILI bit and a residue that matches the missing bytes.
// A short chunk with status 0, or any other sense, returns false and leaves the bytes read so far
// in stream. chunks is set only on success and counts the last, short read too.
bool Host::read_stream(Bytes& stream, uint32_t chunk, size_t* chunks) {
  stream.clear();
  for (size_t n = 1;; ++n) {
    emu::Reply r = read(cdb_read10(0x00, 0, chunk));
    stream.insert(stream.end(), r.data_in.begin(), r.data_in.end());
    if (r.status == 0) {
      if (r.data_in.size() != chunk) return false;
      continue;
    }
    Sense s = sense();
    if (!s.ili || static_cast<size_t>(s.information) != chunk - r.data_in.size()) return false;
    if (chunks != nullptr) *chunks = n;
    return true;
  }
}

}  // namespace emu_test
