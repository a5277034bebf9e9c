// The device model: command dispatch, feeder and batch state, faults.
#include "emulator/device/device_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "emulator/device/device_state.h"
#include "emulator/device/sensor_model.h"

namespace emu {
namespace {

// SCSI status bytes as Reply::status carries them. A check condition goes with sense data in the
// state's pending field; a busy answer sets none.
constexpr uint8_t kGood = 0x00, kCheckCondition = 0x02, kBusy = 0x08;

std::string hex_byte(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", v & 0xFFu);
  return text;
}

std::string hex_block(const std::vector<uint8_t>& bytes) {
  std::string out;
  char text[4];
  for (uint8_t b : bytes) {
    std::snprintf(text, sizeof text, "%02x", b);
    out += text;
  }
  return out;
}

// Gives key/asc/ascq in hexadecimal for the trace. With the ili flag the information value follows
// in decimal, so a read that ends 100 bytes short finishes with "/ili=100".
std::string sense_text(const Sense& s) {
  char text[32];
  std::snprintf(text, sizeof text, "%x/%02x/%02x%s", s.key, s.asc, s.ascq, s.ili ? "/ili" : "");
  std::string out = text;
  if (s.ili) out += "=" + std::to_string(s.information);
  return out;
}

// Dereferences the lookup without a test, so the name must be one that sense_by_name knows.
Sense named(const char* name) { return *sense_by_name(name); }

// Pads the whole field first, then copies at most width bytes: "1.0" in a 4-byte field padded with
// blanks becomes "1.0 ". Longer text is cut, and text that fills the field has no terminator.
void put_text(uint8_t* field, size_t width, const std::string& text, char pad) {
  std::memset(field, pad, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// True when the fault fires for this exchange. Counts the exchanges its
// selectors match, so that `nth` picks one among equals; call it once per
// exchange and fault.
bool fault_matches(FaultSpec& f, const FaultContext& c) {
  // Selectors left out of the scenario match everything. A type, qualifier or chunk selector also
  // needs the exchange to have one, so a fault that names a data type never matches a command
  // other than READ (10) or SEND (10).
  if (f.op && *f.op != c.op) return false;
  if (f.type && (!c.type || *f.type != *c.type)) return false;
  if (f.qualifier && (!c.qualifier || *f.qualifier != *c.qualifier)) return false;
  if (f.sheet && *f.sheet != c.sheet) return false;
  if (f.chunk && *f.chunk != c.chunk) return false;
  // Counted before nth is tested: with nth=2 the first match gives seen 1 and passes by, the
  // second fires, and no later one can. With times 0 the number of firings is not limited. The
  // caller raises fired, and only for the fault it picks.
  ++f.seen;
  if (f.nth && f.seen != *f.nth) return false;
  return f.times == 0 || f.fired < f.times;
}

// Separates the faults that usb_fault() plays on the transfer from the ones answered inside a
// command, such as sense and scsi_busy. Each side skips the other's kinds before fault_matches(),
// so a fault is not counted twice for one exchange.
bool is_usb_kind(FaultKind k) {
  switch (k) {
    case FaultKind::stall: case FaultKind::timeout: case FaultKind::short_transfer:
    case FaultKind::disconnect: case FaultKind::busy: case FaultKind::device_error:
    case FaultKind::refused: case FaultKind::short_grant: case FaultKind::slow:
      return true;
    default:
      return false;
  }
}

// Where a fault strikes when the scenario names no phase. Busy, device error, refusal and short
// grant belong to the command phase; the others hit the data phase, or the status phase of a
// command that moves no data.
Phase default_phase(FaultKind k, Direction d) {
  if (k == FaultKind::busy || k == FaultKind::device_error || k == FaultKind::refused ||
      k == FaultKind::short_grant)
    return Phase::command;
  if (d == Direction::in) return Phase::data_in;
  if (d == Direction::out) return Phase::data_out;
  return Phase::status;
}

const char* phase_name(Phase p) {
  switch (p) {
    case Phase::command: return "command";
    case Phase::data_out: return "data_out";
    case Phase::data_in: return "data_in";
    default: return "status";
  }
}

// Without VKT_EMU_SCENARIO a default scenario is used. An unreadable file also gives the default
// one, but with an error entry that the DeviceModel constructor turns into a violation, so the run
// does not pass unnoticed.
std::unique_ptr<Scenario> environment_scenario() {
  auto scenario = std::make_unique<Scenario>();
  const char* path = std::getenv("VKT_EMU_SCENARIO");
  if (path == nullptr || *path == '\0') return scenario;
  std::ifstream in(path);
  if (!in) {
    scenario->errors.push_back(std::string("cannot read scenario file ") + path);
    return scenario;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The scenario's own directory becomes the base handed to the parser: "runs/jam.txt" gives
  // "runs", and a bare "jam.txt" gives ".".
  std::string base = path;
  const size_t slash = base.rfind('/');
  base = slash == std::string::npos ? std::string(".") : base.substr(0, slash);
  *scenario = parse_scenario(text.str(), base);
  return scenario;
}

// The feeder and output tray kept between processes (VKT_EMU_STATE):
//   next_sheet=<sheets taken from the feeder> current=<loaded sheet, 1-based>
//   state=<none|loaded|read|ejected|jammed> paper_counter=<n>
//   tray=<sheet>:<scanned|unscanned>,...   (in the order they landed)
const char* const kSheetStates[] = {"none", "loaded", "read", "ejected", "jammed"};

// The sheet state is written by using the enum value as an index, and read_feeder_state() casts
// the index back, so kSheetStates must keep the order of SheetState. save_feeder() also compares
// this text to see whether anything changed.
std::string feeder_state_text(const DeviceState& s) {
  std::string text = "next_sheet=" + std::to_string(s.next_sheet) + "\ncurrent=" + std::to_string(s.current) +
                     "\nstate=" + kSheetStates[static_cast<int>(s.sheet_state)] +
                     "\npaper_counter=" + std::to_string(get_be(&s.counters[4], 4)) + "\ntray=";
  for (size_t i = 0; i < s.tray.size(); ++i)
    text += (i ? "," : "") + std::to_string(s.tray[i].first) + (s.tray[i].second ? ":scanned" : ":unscanned");
  return text + "\n";
}

// A missing file yields no lines and leaves the state as constructed. Unknown keys and lines
// without "=" are passed over.
void read_feeder_state(const std::string& path, DeviceState& s) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // Numeric values must consist of digits only, because std::stoul throws on text that does not
    // start with a number. The next line drops empty values for the same reason; an empty tray is
    // legitimate.
    if (key != "state" && key != "tray" && value.find_first_not_of("0123456789") != std::string::npos) continue;
    if (value.empty() && key != "tray") continue;
    if (key == "next_sheet") s.next_sheet = std::stoul(value);
    if (key == "current") s.current = static_cast<uint32_t>(std::stoul(value));
    if (key == "paper_counter") put_be(&s.counters[4], 4, static_cast<uint32_t>(std::stoul(value)));
    if (key == "state")
      for (int i = 0; i < 5; ++i)
        if (value == kSheetStates[i]) s.sheet_state = static_cast<DeviceState::SheetState>(i);
    if (key == "tray") {
      std::stringstream list(value);
      std::string item;
      // std::stoul stops at the colon, so "12:scanned" gives sheet 12. The search includes the
      // colon because "unscanned" contains "scanned" too; ":unscanned" does not contain
      // ":scanned".
      while (std::getline(list, item, ','))
        if (!item.empty() && std::isdigit(static_cast<unsigned char>(item[0])))
          s.tray.emplace_back(std::stoul(item), item.find(":scanned") != std::string::npos);
    }
  }
  // A sheet half read by another process is read again from its start.
  if (s.sheet_state == DeviceState::SheetState::read) s.sheet_state = DeviceState::SheetState::loaded;
}

const char* trace_path_from_environment() {
  const char* path = std::getenv("VKT_EMU_TRACE");
  return path == nullptr ? "" : path;
}

// Executes one exchange against the state; the caller holds the lock.
class Executor {
 public:
  // cdb_ is a copy padded to at least 10 bytes, so the handlers can index it without testing its
  // size. Lengths still come from ex_.cdb, the block as the host sent it. The references bind the
  // object to a single exchange.
  Executor(Scenario& scenario, DeviceState& state, Trace& trace, const Exchange& ex)
      : sc_(scenario), s_(state), trace_(trace), ex_(ex), cdb_(ex.cdb) {
    cdb_.resize(std::max<size_t>(cdb_.size(), 10), 0);  // short blocks read as zero
  }

  Reply run(const FaultContext& ctx) {
    const uint8_t op = cdb_[0];
    FaultSpec* chosen = nullptr;
    for (auto& f : sc_.faults) {  // every fault counts the exchange; the first that fires wins
      if ((f.kind != FaultKind::sense && f.kind != FaultKind::scsi_busy) || !fault_matches(f, ctx)) continue;
      if (chosen == nullptr) chosen = &f;
    }
    if (chosen != nullptr) {
      FaultSpec& f = *chosen;
      ++f.fired;
      if (f.kind == FaultKind::scsi_busy) {
        trace_.fault("scsi_busy op=" + hex_byte(op));
        reply_.status = kBusy;
        return reply_;
      }
      trace_.fault("sense op=" + hex_byte(op) + " sense=" + sense_text(f.sense));
      // Any key other than recovered error fails the command before it runs, so the fault leaves
      // feeder, windows and stream as they were and the host can repeat the command.
      if (f.sense.key != kRecoveredErrorKey) return check(f.sense);
      // A recovered error: the command ran in full, then reports it.
      reply_ = execute(ctx);
      // If the command failed by itself, its own status and sense stand and the injected sense is
      // dropped.
      return reply_.status == 0 ? check(f.sense) : reply_;
    }
    return execute(ctx);
  }

 private:
  static constexpr uint8_t kRecoveredErrorKey = 1;

  // Each handler fills reply_ and returns it. The status is only set on failure, through check(),
  // so a handler that just returns reply_ reports the status a fresh Reply starts with.
  Reply execute(const FaultContext& ctx) {
    const uint8_t op = cdb_[0];
    switch (op) {
      case 0x00: return reply_;
      case 0x03: return request_sense();
      case 0x12: return inquiry();
      case 0x15: return mode_select();
      case 0x1A: return mode_sense();
      case 0x1B: return scan();
      case 0x24: return set_window();
      case 0x25: return get_window();
      case 0x28: return read10(ctx);
      case 0x2A: return send10();
      case 0x31: return object_position();
      case 0xC7: return reply_;  // ERROR CLEAR
      case 0xD8:
        s_.stop_requested = true;
        return reply_;
      case 0xE0: return get_adjust();
      case 0xE1: return set_adjust();
      case 0xE4: return get_scan_parameter();
      case 0xE5: return set_scan_parameter();
      default:
        // Operation codes that are known but have no handler succeed: those that read get zeros of
        // the announced length, at most 65,536 bytes, and the others change nothing.
        if (!known_operation(op)) return check(named("bad_opcode"));
        if (direction(ex_.cdb) == Direction::in) give(std::vector<uint8_t>(std::min<size_t>(declared(), 65536), 0));
        return reply_;
    }
  }

  size_t declared() const { return declared_length(ex_.cdb); }
  // Stores the sense for the REQUEST SENSE that follows. Data already put into reply_ stays there,
  // which short_read() needs: the host gets the partial block together with the check condition.
  Reply& check(const Sense& sense) {
    reply_.status = kCheckCondition;
    s_.pending = sense;
    return reply_;
  }
  // Cuts the data to the limit but never pads it, so a host that asks for more than the page holds
  // receives only the page.
  void give(std::vector<uint8_t> data, size_t limit) {
    if (data.size() > limit) data.resize(limit);
    reply_.data_in = std::move(data);
  }
  void give(std::vector<uint8_t> data) {
    const size_t whole = data.size();  // taken before the move: argument order is unspecified
    give(std::move(data), whole);
  }

  // Reports the stored sense once and clears it; a second request gets a default Sense.
  // DeviceModel::execute() keeps the pending sense for this command alone. The 64-byte block is
  // cut to the allocation length, so a request for 14 bytes gets the first 14.
  Reply request_sense() {
    uint8_t block[64];
    encode_sense(s_.pending ? *s_.pending : Sense(), block);
    s_.pending.reset();
    give(std::vector<uint8_t>(block, block + 64), cdb_[4]);
    return reply_;
  }

  Reply inquiry() {
    const Identity& id = s_.identity;
    std::vector<uint8_t> d;
    if (cdb_[1] & 0x01) {
      // With the EVPD bit set, 0xF0 is the only page the device has; without it the page code must
      // be 0.
      if (cdb_[2] != 0xF0) return check(named("bad_cdb"));
      d.assign(64, 0);
      d[0] = 0x06;
      d[1] = 0xF0;
      // The page length leaves out the 4 header bytes: 64 - 4 = 60.
      d[3] = 60;
      put_be(&d[5], 2, static_cast<uint32_t>(id.basic_xdpi));
      put_be(&d[7], 2, static_cast<uint32_t>(id.basic_ydpi));
      put_be(&d[20], 4, static_cast<uint32_t>(id.window_width));
      put_be(&d[24], 4, static_cast<uint32_t>(id.window_length));
      if (id.flatbed) d[31] |= 0x80;
      if (id.wireless) d[32] |= 0x10;
      put_be(&d[48], 4, static_cast<uint32_t>(id.real_window_width));
      put_be(&d[60], 4, id.log_size);
    } else {
      if (cdb_[2] != 0) return check(named("bad_cdb"));
      d.assign(36, 0);
      d[0] = 0x06;  // scanner
      d[2] = 0x02;
      d[3] = 0x02;
      // The additional length counts what follows byte 4: 36 - 5 = 31.
      d[4] = 31;
      put_text(&d[8], 8, id.vendor, ' ');
      put_text(&d[16], 16, id.product, ' ');
      put_text(&d[32], 4, id.revision, ' ');
    }
    give(d, cdb_[4]);
    return reply_;
  }

  Reply mode_sense() {
    const uint8_t page = cdb_[2] & 0x3F;
    // 0x3F asks for all pages, and page 3 is the only one there is, so both codes get the same
    // answer.
    if (page != 0x03 && page != 0x3F) return check(named("bad_cdb"));
    std::vector<uint8_t> d(12, 0);
    // The length byte does not count itself: 12 - 1 = 11. Likewise the page length at byte 5
    // counts the 6 bytes after it.
    d[0] = 11;
    d[4] = 0x03;
    d[5] = 6;
    put_be(&d[8], 2, static_cast<uint32_t>(s_.mud));
    give(d, cdb_[4]);
    return reply_;
  }

  Reply mode_select() {
    const auto& d = ex_.data_out;
    // Expects the layout that mode_sense() sends, with the page code at byte 4 and the value at
    // bytes 8 and 9.
    if (d.size() < 12) return check(named("bad_length"));
    if ((d[4] & 0x3F) != 0x03) return check(named("bad_parameter"));
    const int32_t mud = static_cast<int32_t>(get_be(&d[8], 2));
    // The field can hold up to 65535, but only 1 to 32767 is taken. With 0, the window limits
    // computed from mud would come out as 0 and no window would fit.
    if (mud <= 0 || mud > 32767) return check(named("bad_parameter"));
    s_.mud = mud;
    return reply_;
  }

  // Resolutions of the device's scan modes: the identity's range but
  // 100 dpi, which the device has no mode for (the host sends 200).
  bool accepts_resolution(int32_t dpi) const {
    return dpi >= s_.identity.min_resolution && dpi <= s_.identity.max_resolution && dpi != 100;
  }

  // The two resolution breaches leave a violation line that says why; a bad size, offset or
  // composition only returns false. In either case set_window() answers bad_parameter.
  bool window_fits(const WindowView& w) const {
    if (!accepts_resolution(w.xdpi()) || !accepts_resolution(w.ydpi())) {
      trace_.violation("SET WINDOW at " + std::to_string(w.xdpi()) + " x " + std::to_string(w.ydpi()) +
                       " dpi, a resolution the device has no mode for");
      return false;
    }
    if (w.xdpi() != w.ydpi()) {
      trace_.violation("SET WINDOW with x resolution " + std::to_string(w.xdpi()) + " and y resolution " +
                       std::to_string(w.ydpi()) + ": the device scans one resolution");
      return false;
    }
    const Identity& id = s_.identity;
    if (w.width() <= 0 || w.length() <= 0 || w.xoffset() < 0) return false;
    // Limits are converted from basic dots to window units: 5100 dots at 600 dpi with mud 1200
    // give 5100 * 1200 / 600 = 10200. The product is formed in 64 bits so that it can't overflow.
    // A basic resolution of 0, which the zero_resolution fault sets, skips the test instead of
    // dividing by zero.
    if (id.basic_xdpi > 0 &&
        int64_t{w.xoffset()} + w.width() > int64_t{id.window_width} * s_.mud / id.basic_xdpi)
      return false;
    if (id.basic_ydpi > 0 && w.length() > int64_t{id.window_length} * s_.mud / id.basic_ydpi) return false;
    // Wider than what can be scanned: a window may be set with any of these four, but scan() goes
    // on with 2 and 5 only.
    const uint8_t c = w.composition();
    return c == 0 || c == 1 || c == 2 || c == 5;
  }

  // Byte 8 of the block is the window byte and the key it is stored under, so setting the same
  // window again replaces it. A refused block leaves the earlier one in place.
  Reply set_window() {
    const auto& d = ex_.data_out;
    if (d.size() < 52) return check(named("bad_length"));
    WindowBlock block{};
    std::copy_n(d.begin(), 52, block.begin());
    if (!window_fits(WindowView{block})) return check(named("bad_parameter"));
    calibration_set_window(s_, block[8]);
    s_.windows[block[8]] = block;
    return reply_;
  }

  Reply get_window() {
    const uint8_t byte = cdb_[5];
    WindowBlock block{};
    // Looks the window up without creating it. An entry made here would let a later SCAN pass its
    // test for windows that were never set.
    auto it = s_.windows.find(byte);
    if (it != s_.windows.end()) {
      block = it->second;
    } else {  // power-on window: whole width and length, 300 dpi colour JPEG
      const Identity& id = s_.identity;
      put_be(&block[10], 2, 300);
      put_be(&block[12], 2, 300);
      if (id.basic_xdpi > 0) put_be(&block[22], 4, static_cast<uint32_t>(int64_t{id.window_width} * s_.mud / id.basic_xdpi));
      if (id.basic_ydpi > 0) put_be(&block[26], 4, static_cast<uint32_t>(int64_t{id.window_length} * s_.mud / id.basic_ydpi));
      block[30] = 128;
      block[31] = 128;
      block[32] = 128;
      block[33] = 5;
      block[34] = 8;
      block[40] = 0x80;
      block[41] = 75;
    }
    // Descriptor length: the 52-byte block less its 8-byte header. It is written for stored
    // windows too, whatever the host sent there.
    put_be(&block[6], 2, 44);
    block[8] = byte;
    give(std::vector<uint8_t>(block.begin(), block.end()), declared());
    return reply_;
  }

  Reply scan() {
    const size_t count = cdb_[4];
    if (count < 1 || count > 2) return check(named("bad_cdb"));
    const auto& d = ex_.data_out;
    if (d.size() < count) return check(named("bad_length"));
    // These two window bytes start a calibration scan instead of a document scan: 0xFE with the
    // lamp lit, 0xFF dark. The strip is built at once and read_image() serves it until OBJECT
    // POSITION 0 ends it.
    if (d[0] == 0xFF || d[0] == 0xFE) {  // calibration scan of the reference
      s_.duplex = count == 2;
      s_.scan_windows = {0x00, 0x01};
      calibration_scan(sc_, s_, trace_, d[0] == 0xFE);
      s_.device_log += d[0] == 0xFE ? "calibration scan lit\n" : "calibration scan dark\n";
      s_.strip = build_calibration_strip(s_);
      s_.strip_pos = 0;
      if (s_.strip.empty()) return check(named("bad_sequence"));
      s_.calibrating = true;
      return reply_;
    }
    if (count == 2 && s_.windows.find(d[1]) == s_.windows.end())
      trace_.violation("duplex SCAN without the back window " + hex_byte(d[1]));
    // Must come before windows is indexed with [] below, which would insert an empty window for a
    // byte that was never set.
    for (size_t i = 0; i < count; ++i)
      if (s_.windows.find(d[i]) == s_.windows.end()) return check(named("bad_sequence"));
    calibration_document_scan(sc_, s_, trace_);
    check_document_scan(d, count);
    const WindowView front{s_.windows[d[0]]};
    // Only the front window is tested for what the emulator can produce. A back window that
    // differs is reported by check_document_scan() but does not stop the scan.
    if (front.compression() != 0x80 || (front.composition() != 2 && front.composition() != 5) || front.bpp() != 8) {
      trace_.fault("emulator: only 8-bit gray or colour JPEG windows are scanned");
      return check(named("bad_parameter"));
    }
    s_.scan_windows.assign(d.begin(), d.begin() + static_cast<long>(count));
    s_.device_log += count == 2 ? "scan duplex\n" : "scan simplex\n";
    s_.duplex = count == 2;
    s_.batch = true;
    s_.calibrating = false;
    // A stop request left from STOP BATCH would make load() refuse the first sheet of the new
    // batch.
    s_.stop_requested = false;
    return reply_;
  }

  // What a document SCAN needs of the windows and pages set before it;
  // a breach is a violation (the scan still runs).
  void check_document_scan(const std::vector<uint8_t>& d, size_t count) {
    if (count == 2) {
      // Works on copies, so clearing bit 0 of the window byte does not touch the stored windows.
      // Windows 0x00 and 0x01 become equal there, and any other difference counts.
      WindowBlock front = s_.windows[d[0]], back = s_.windows[d[1]];
      front[8] &= 0xFE;
      back[8] &= 0xFE;
      if (front != back) trace_.violation("duplex SCAN whose back window differs from the front other than by its side");
    }
    const int autosize = autosize_mode(s_);
    if (autosize != 1)
      trace_.violation("document SCAN with automatic size " + std::to_string(autosize) +
                       " on scan-parameter page 3; the device needs 1");
  }

  Reply read_image(const FaultContext& ctx) {
    const size_t asked = declared();
    if (s_.calibrating) {
      // Serves the strip piece by piece: a 1000-byte strip read 400 bytes at a time gives 400, 400
      // and 200, the last with a residue of 200. Further reads give no data and the whole request
      // as residue.
      const size_t n = std::min(asked, s_.strip.size() - s_.strip_pos);
      give(std::vector<uint8_t>(s_.strip.begin() + static_cast<long>(s_.strip_pos),
                                s_.strip.begin() + static_cast<long>(s_.strip_pos + n)));
      s_.strip_pos += n;
      if (n < asked) return short_read(asked - n);
      return reply_;
    }
    // Tested before the general sequence check, since a jammed sheet isn't in the loaded state
    // either and would otherwise be reported as bad_sequence.
    if (s_.batch && s_.sheet_state == DeviceState::SheetState::jammed) return check(named("jam"));
    if (!s_.batch || s_.sheet_state != DeviceState::SheetState::loaded) return check(named("bad_sequence"));
    // Each refused read uses up one of the sheet's not-ready answers. These reads return before
    // the chunk count, so the first read that delivers data is still chunk 1 for the faults.
    if (s_.not_ready_left > 0) {
      --s_.not_ready_left;
      return check(named("not_ready"));
    }
    // load() only clears stream_ready; the stream is built at the first read that gets this far,
    // from the state as it stands by then. An overlong sheet therefore jams here, not when it is
    // fed.
    if (!s_.stream_ready) {
      if (longer_than_accepted(sc_.sheets[s_.current - 1])) {
        s_.sheet_state = DeviceState::SheetState::jammed;
        trace_.fault("sheet " + std::to_string(s_.current) + " is longer than the longest sheet: jam");
        return check(named("jam"));
      }
      if (!build_sheet_stream(sc_, s_, trace_)) return check(named("hardware"));
    }
    ++s_.chunks;
    (void)ctx;
    // With a 100,000-byte stream and reads of 65,536, the second read gets 34,464 bytes and a
    // residue of 31,072. If the stream ends exactly at a read's end, that read succeeds and the
    // next one reports the end with no data.
    const size_t n = std::min(asked, s_.stream.size() - s_.stream_pos);
    give(std::vector<uint8_t>(s_.stream.begin() + static_cast<long>(s_.stream_pos),
                              s_.stream.begin() + static_cast<long>(s_.stream_pos + n)));
    s_.stream_pos += n;
    if (n < asked) {  // the short chunk reports the end: the sheet is read
      s_.sheet_state = DeviceState::SheetState::read;
      size_t residue = asked - n;
      // This fault makes the stated residue larger than the request itself, a value that a plain
      // asked - n can never reach.
      if (take_sheet_fault(sc_, FaultKind::residue, s_.current)) {
        residue = asked + 4096;
        trace_.fault("residue sheet=" + std::to_string(s_.current) + " residue=" + std::to_string(residue));
      }
      return short_read(residue);
    }
    return reply_;
  }

  // The settings page's longest sheet (micrometres, low 31 bits of bytes
  // 16..19) against the length of the paper as it passes the sensors.
  bool longer_than_accepted(const SheetSpec& sheet) const {
    const uint32_t longest = get_be(&s_.settings[16], 4) & 0x7FFFFFFFu;
    double box_w = 0, box_l = 0;
    SheetSpec paper = sheet;
    Raster picture;
    std::string error;
    // A page picture decides the paper length, in 1/1200 inch: 3300 rows at 300 dpi give 13200,
    // which is 11 inches. If the picture can't be loaded, the length in the scenario stands.
    if (!sheet.front_pnm.empty() && load_pnm(sheet.front_pnm, picture, error))
      paper.length_1200 = static_cast<int32_t>(picture.height * 1200 / static_cast<size_t>(sheet.front_pnm_dpi));
    paper_bounding_box(paper, box_w, box_l);
    // Inches to micrometres. With the default limit of 355,600, a 14-inch sheet gives exactly
    // 355,600 and passes; only a longer one jams.
    return std::llround(box_l * 25400.0) > int64_t{longest};
  }

  // The end-of-data answer: a check condition with the ili flag and the number of bytes missing,
  // capped at the largest 32-bit signed value. The caller must have given its data already.
  Reply& short_read(size_t residue) {
    Sense s;
    s.ili = true;
    s.information = static_cast<int32_t>(std::min<size_t>(residue, 0x7FFFFFFF));
    return check(s);
  }

  Reply read10(const FaultContext& ctx) {
    const uint8_t type = cdb_[2];
    const uint16_t q = static_cast<uint16_t>(get_be(&cdb_[4], 2));
    const size_t asked = declared();
    if (type == 0x00) return read_image(ctx);
    if (type == 0xF0) return read_log();
    // Image and log reads are taken out above because data_page_length() has no fixed length for
    // them and its 0 means an unknown page here.
    const size_t length = data_page_length(type, q);
    if (length == 0) return check(named("bad_cdb"));
    std::vector<uint8_t> d(length, 0);
    auto sent = s_.sent_pages.find({type, q});
    // A page starts as zeros, takes over what the host last sent to it, and only then do the cases
    // below write the device's live values on top.
    if (sent != s_.sent_pages.end()) std::copy_n(sent->second.begin(), std::min(length, sent->second.size()), d.begin());
    const bool sheet_read = s_.current > 0 && (s_.sheet_state == DeviceState::SheetState::read ||
                                               s_.sheet_state == DeviceState::SheetState::ejected);
    switch (type) {
      case 0x80:
        // Each poll of qualifier 0 uses up one "still measuring" answer: with info_polls 2, two
        // reads give 0xFF bytes and the third gives the size. kForever is not counted down, so the
        // measurement never ends.
        if (sheet_read && q == 0 && s_.info_polls_left > 0) {
          if (s_.info_polls_left != SheetSpec::kForever) --s_.info_polls_left;
          std::fill(d.begin(), d.begin() + 16, 0xFF);  // still measuring
        } else if (sheet_read) {
          std::fill(d.begin(), d.begin() + 8, 0);
          put_be(&d[8], 4, static_cast<uint32_t>(s_.autosize_width));
          put_be(&d[12], 4, static_cast<uint32_t>(s_.autosize_length));
        } else {
          std::fill(d.begin(), d.begin() + 16, 0xFF);  // -1: not measured yet
        }
        break;
      case 0x84:
        // Only the 8-byte form is the key page; the longer pages of this type keep the bytes the
        // host sent. Byte 0 is zeroed because it reports pressed keys, which come from stop_key
        // faults alone.
        if (length == 8) {
          std::copy(s_.keys.begin(), s_.keys.end(), d.begin());
          d[0] = 0;
          for (auto& f : sc_.faults) {
            if (f.kind != FaultKind::stop_key || !fault_matches(f, ctx)) continue;
            ++f.fired;
            d[0] |= 0x40;
            trace_.fault("stop_key sheet=" + std::to_string(ctx.sheet));
          }
        }
        break;
      case 0x8B:
        // a loaded sheet not yet read still lies on the paper sensor
        d[0] = s_.next_sheet < feeder_end() || s_.sheet_state == DeviceState::SheetState::loaded ? 0x01 : 0x00;
        d[1] = 0;
        break;
      case 0x8C:
        if (q == 0) std::copy(s_.counters.begin(), s_.counters.end(), d.begin());
        else if (q == 1) std::copy(s_.settings.begin(), s_.settings.end(), d.begin());
        break;
      case 0xA1:
        d[0] = d[1] = 0;
        // While eject polls are left the answer stays 0 and the sheet counts as not yet out.
        // Running out of polls makes the next read report the result and move the sheet out of the
        // paper path.
        if (s_.current > 0 && s_.sheet_state == DeviceState::SheetState::read && s_.eject_polls_left > 0) {
          if (s_.eject_polls_left != SheetSpec::kForever) --s_.eject_polls_left;  // still on its way out
        } else if (s_.current > 0 && (s_.sheet_state == DeviceState::SheetState::read ||
                                      s_.sheet_state == DeviceState::SheetState::ejected)) {
          // 0x80 needs both a sheet marked as a double feed in the scenario and detection switched
          // on by the host; otherwise the sheet reports a normal exit with 0x01.
          d[0] = sc_.sheets[s_.current - 1].double_feed && double_feed_detection() ? 0x80 : 0x01;
          s_.leave_paper_path();
        }
        break;
      default:
        break;
    }
    give(d, asked);
    return reply_;
  }

  // Scan-parameter page 0 enables detection by length (byte 3 bit 0) or
  // by ultrasound (byte 3 bit 2).
  bool double_feed_detection() const {
    // A page that was never sent means detection is off. Indexing byte 3 needs no size test
    // because stored scan-parameter pages have 256 bytes.
    auto it = s_.scan_parameters.find({0, 0});
    return it != s_.scan_parameters.end() && (it->second[3] & 0x05) != 0;
  }

  // Bytes 0..3 the valid length L (12 + the new bytes, 0 when nothing is
  // new), 4..7 the download count, 8..11 the paper counter, then the log
  // text not sent yet, as much as the transfer holds (the rest comes with
  // the next download).
  Reply read_log() {
    const size_t asked = declared();
    const Identity& id = s_.identity;
    size_t total = id.log_size > 12 ? id.log_size : 12;
    total = std::min<size_t>(total, 1u << 20);  // a huge stated size still sends at most 1 MiB
    std::vector<uint8_t> d(std::min(total, asked), 0);
    ++s_.log_downloads;
    if (d.size() >= 12) {
      // A transfer of 4096 bytes has room for 4084 bytes of text after the header. With 100 new
      // bytes the length field says 112, and log_sent moves on by those 100, so no text is sent
      // twice.
      const size_t fresh = std::min(s_.device_log.size() - s_.log_sent, d.size() - 12);
      uint32_t length = fresh == 0 ? 0 : static_cast<uint32_t>(12 + fresh);
      // The fault only falsifies the length field, to more than the transfer can hold. It isn't
      // counted or used up, so it affects each download.
      for (const auto& f : sc_.faults)
        if (f.kind == FaultKind::log_length) length = static_cast<uint32_t>(asked + 4096);
      put_be(&d[0], 4, length);
      put_be(&d[4], 4, s_.log_downloads);
      put_be(&d[8], 4, get_be(&s_.counters[4], 4));
      std::copy_n(s_.device_log.begin() + static_cast<long>(s_.log_sent), fresh, d.begin() + 12);
      s_.log_sent += fresh;
    }
    give(d);
    return reply_;
  }

  Reply send10() {
    const uint8_t type = cdb_[2];
    const uint16_t q = static_cast<uint16_t>(get_be(&cdb_[4], 2));
    const auto& d = ex_.data_out;
    if (type == 0x84 && q == 0) {
      // Byte 0 is left out because the device owns it: reading the page reports the stop key
      // there.
      for (size_t i = 1; i < std::min<size_t>(8, d.size()); ++i) s_.keys[i] = d[i];
    } else if (type == 0x8C && (q == 0 || q == 1)) {
      auto& page = q == 0 ? s_.counters : s_.settings;
      // The breach is only reported. The copy below still goes through, so the bit is cleared in
      // the stored settings as well.
      if (q == 1)
        for (size_t at : {12, 16, 56})
          if (at < d.size() && (page[at] & 0x80) && !(d[at] & 0x80))
            trace_.violation("SEND (10) of the device settings clears bit 7 of byte " + std::to_string(at));
      // A shorter block changes only the leading bytes of the page, and one longer than the page
      // is cut.
      std::copy_n(d.begin(), std::min<size_t>(page.size(), d.size()), page.begin());
    } else if (data_page_length(type, q) != 0 || type == 0x00) {
      s_.sent_pages[{type, q}] = d;
    } else {
      return check(named("bad_cdb"));
    }
    return reply_;
  }

  Reply object_position() {
    using St = DeviceState::SheetState;
    switch (cdb_[1] & 0x07) {
      case 0:  // end of batch; a sheet still inside is ejected
        // In a calibration scan only the strip is dropped. The batch flag, a loaded sheet and a
        // stop request stay as they are.
        if (s_.calibrating) {  // ends the calibration scan only
          s_.calibrating = false;
          s_.strip.clear();
          return reply_;
        }
        s_.batch = false;
        s_.calibrating = false;
        s_.stop_requested = false;
        s_.strip.clear();
        s_.leave_paper_path();
        for (auto& cached : s_.pictures) cached = DeviceState::SidePicture();  // the batch's pictures go
        return reply_;
      case 1:
        return load();
      case 2:
        return reply_;
      case 4:
        // Ejects the sheet but keeps the batch open, so the next load can feed another one.
        if (s_.sheet_state == St::loaded || s_.sheet_state == St::read) s_.leave_paper_path();
        return reply_;
      default:
        return check(named("bad_cdb"));
    }
  }

  // The smaller of the limit set by reload_feeder() and the sheets the scenario has: reloading 3
  // sheets from index 2 asks for an end of 5, but with 4 sheets in the scenario the end is 4.
  // Sheet lookups by current rely on it.
  size_t feeder_end() const { return std::min(s_.feeder_end, sc_.sheets.size()); }

  Reply load() {
    using St = DeviceState::SheetState;
    // The order of the tests matters: a stop request wins over a jam, a jam wins over everything
    // about paper, and a sheet already loaded is answered with success without feeding another.
    if (s_.stop_requested) return check(sc_.stop_batch_sense);
    if (s_.sheet_state == St::jammed) return check(named("jam"));
    if (s_.sheet_state == St::loaded) return reply_;
    if (s_.next_sheet >= feeder_end()) {
      // Nothing comes in to push the last sheet out, so it is ejected here before the empty feeder
      // is reported.
      if (s_.sheet_state == St::read) s_.leave_paper_path();
      return check(named("nopaper"));
    }
    s_.leave_paper_path();  // the sheet read before goes out as the next comes in
    // next_sheet counts the sheets taken and is the index of the next one; current is 1-based. The
    // first feed sets both to 1, and the sheet's data is at index current - 1.
    s_.current = static_cast<uint32_t>(++s_.next_sheet);
    s_.device_log += "load sheet " + std::to_string(s_.current) + "\n";
    s_.sheet_state = St::loaded;
    s_.stream_ready = false;
    s_.stream.clear();
    s_.stream_pos = 0;
    s_.chunks = 0;
    s_.autosize_width = s_.autosize_length = -1;
    const SheetSpec& sheet = sc_.sheets[s_.current - 1];
    s_.info_polls_left = sheet.info_polls;
    s_.eject_polls_left = sheet.eject_polls;
    s_.not_ready_left = sheet.not_ready_reads;
    // the paper counter counts feeds; the roller counter is the paper
    // count at the last roller change, which feeding leaves alone
    put_be(&s_.counters[4], 4, get_be(&s_.counters[4], 4) + 1);
    return reply_;
  }

  Reply get_adjust() {
    const uint16_t id = static_cast<uint16_t>(get_be(&cdb_[4], 2));
    // Answers at most 96 bytes however much is asked. An identification that was never set reads
    // as zeros, and a stored block shorter than the request is filled up with zeros.
    std::vector<uint8_t> d(std::min<size_t>(declared(), 96), 0);
    auto it = s_.adjust.find(id);
    if (it != s_.adjust.end()) std::copy_n(it->second.begin(), std::min(d.size(), it->second.size()), d.begin());
    give(d);
    return reply_;
  }

  Reply set_adjust() {
    const uint16_t id = static_cast<uint16_t>(get_be(&cdb_[4], 2));
    // Stored before the calibration is told, because the call passes only the identification and
    // not the data.
    s_.adjust[id] = ex_.data_out;
    calibration_set_adjust(s_, id);
    return reply_;
  }

  Reply get_scan_parameter() {
    const std::pair<uint8_t, uint16_t> key{cdb_[2], static_cast<uint16_t>(get_be(&cdb_[4], 2))};
    std::vector<uint8_t> d(256, 0);
    auto it = s_.scan_parameters.find(key);
    if (it != s_.scan_parameters.end()) d = it->second;
    give(d, declared());
    return reply_;
  }

  Reply set_scan_parameter() {
    const std::pair<uint8_t, uint16_t> key{cdb_[2], static_cast<uint16_t>(get_be(&cdb_[4], 2))};
    // Called while the state still holds the previous page contents; the new bytes are copied in
    // further down.
    if (key.first == 6) calibration_set_page6(s_, key.second);
    auto& page = s_.scan_parameters[key];
    page.resize(256, 0);
    // A short block overwrites only the bytes it carries. Sending 4 bytes to page 2, for example,
    // leaves the device's bit in byte 12 of that page as the constructor set it.
    std::copy_n(ex_.data_out.begin(), std::min<size_t>(256, ex_.data_out.size()), page.begin());
    return reply_;
  }

  Scenario& sc_;
  DeviceState& s_;
  Trace& trace_;
  const Exchange& ex_;
  std::vector<uint8_t> cdb_;
  Reply reply_;
};

FaultContext context_of(const DeviceState& s, const std::vector<uint8_t>& cdb) {
  FaultContext c;
  if (cdb.empty()) return c;
  c.op = cdb[0];
  // Only READ and SEND have a data type and qualifier; for other commands they stay empty, and
  // faults that select by them do not match.
  if ((c.op == 0x28 || c.op == 0x2A) && cdb.size() > 5) {
    c.type = cdb[2];
    c.qualifier = static_cast<uint16_t>(cdb[4] << 8 | cdb[5]);
  }
  c.sheet = s.current;
  // A load that will feed counts for the sheet about to come in: with sheet 1 read, OBJECT
  // POSITION 1 is an exchange of sheet 2. When a sheet is already loaded, load() feeds nothing and
  // the number stays.
  if (c.op == 0x31 && cdb.size() > 1 && (cdb[1] & 0x07) == 1 && s.sheet_state != DeviceState::SheetState::loaded)
    c.sheet = s.current + 1;
  // Chunks count from 1, so this is the number the read is about to get. Calibration reads have no
  // chunk.
  if (c.op == 0x28 && c.type && *c.type == 0 && !s.calibrating) c.chunk = s.chunks + 1;
  return c;
}

}  // namespace

// Codes not listed follow their group: from 0xE0 up 10 bytes, below that 6. STOP BATCH (0xD8) has
// 6 bytes, GET SCAN PARAMETER (0xE4) has 10.
size_t command_length(uint8_t op) {
  switch (op) {
    case 0x24: case 0x25: case 0x28: case 0x2A: case 0x31: case 0x3B:
      return 10;
    default:
      return op >= 0xE0 ? 10 : 6;
  }
}

// Wider than the handlers in Executor: a code listed here without a handler succeeds without
// effect, while one not listed gives a violation and bad_opcode.
bool known_operation(uint8_t op) {
  switch (op) {
    case 0x00: case 0x03: case 0x12: case 0x15: case 0x16: case 0x17: case 0x1A: case 0x1B:
    case 0x24: case 0x25: case 0x28: case 0x2A: case 0x31: case 0x3B:
    case 0xC4: case 0xC5: case 0xC6: case 0xC7: case 0xD5: case 0xD6: case 0xD8:
    case 0xE0: case 0xE1: case 0xE4: case 0xE5: case 0xFD: case 0xFE: case 0xFF:
      return true;
    default:
      return false;
  }
}

// As seen from the host: in means the device sends data. A new operation code must be added here
// as well, or its data counts as unexpected and its declared length is 0.
Direction direction(const std::vector<uint8_t>& cdb) {
  if (cdb.empty()) return Direction::none;
  switch (cdb[0]) {
    case 0x03: case 0x12: case 0x1A: case 0x25: case 0x28: case 0xC5: case 0xD5: case 0xE0: case 0xE4: case 0xFD:
      return Direction::in;
    case 0x15: case 0x1B: case 0x24: case 0x2A: case 0x3B: case 0xC4: case 0xC6: case 0xD6: case 0xE1: case 0xE5:
    case 0xFE: case 0xFF:
      return Direction::out;
    default:
      return Direction::none;
  }
}

// 6-byte blocks hold the length in byte 4, 10-byte blocks big-endian in bytes 6 to 8, so 00 01 00
// means 256. For SCAN byte 4 is the number of windows, which is also its data length, one byte
// each. A block too short to hold the field counts as 0.
size_t declared_length(const std::vector<uint8_t>& cdb) {
  if (cdb.empty() || direction(cdb) == Direction::none) return 0;
  if (command_length(cdb[0]) == 6) return cdb.size() > 4 ? cdb[4] : 0;
  return cdb.size() > 8 ? get_be(&cdb[6], 3) : 0;
}

DeviceState::DeviceState(const Scenario& scenario) : identity(scenario.identity), mud(scenario.identity.mud) {
  for (const auto& f : scenario.faults) {
    // Changes the identity itself, so INQUIRY reports the zeros and the window limits, which
    // divide by these values, are skipped.
    if (f.kind == FaultKind::zero_resolution) identity.basic_xdpi = identity.basic_ydpi = 0;
    if (f.kind == FaultKind::huge_log_size) identity.log_size = 0x7FFFFFF0u;
  }
  put_be(&counters[4], 4, identity.paper_counter);
  put_be(&counters[68], 4, identity.roller_counter);
  put_be(&counters[72], 4, 0x5F5E1000u);
  put_text(&counters[108], 16, identity.serial, '\0');
  // Bit 7 of the first byte of the 31-bit fields is the device's own; the
  // host's setters keep it.
  put_be(&settings[12], 4, 0x80000000u | 15);      // sleep after 15 minutes
  put_be(&settings[16], 4, 0x80000000u | 355600);  // longest sheet: 14 inches in micrometres
  put_be(&settings[44], 2, 0x8000);                // vertical scaling: neutral
  put_be(&settings[56], 4, 0x80000000u | 240);     // power off after 4 hours
  put_be(&settings[70], 4, 200000);   // roller counter limit
  settings[92] = 0x01;
  keys[2] = 0x02;  // stop key enabled
  std::vector<uint8_t>& batch_page = scan_parameters[{2, 0}];
  batch_page.assign(256, 0);
  batch_page[12] = 0x80;  // maximum paper length: the device's bit of byte 12
}

// The state is built from *scenario_, so scenario_ must be declared before state_ in the class.
// Parse errors are written as violations right away, before the first exchange.
DeviceModel::DeviceModel(std::unique_ptr<Scenario> scenario, const std::string& trace_path)
    : scenario_(std::move(scenario)), trace_(new Trace(trace_path)), state_(new DeviceState(*scenario_)) {
  for (const auto& e : scenario_->errors) trace_->violation(e);
}

DeviceModel::~DeviceModel() = default;

std::unique_ptr<DeviceModel> DeviceModel::from_environment() {
  std::unique_ptr<DeviceModel> model(new DeviceModel(environment_scenario(), trace_path_from_environment()));
  const char* state_path = std::getenv("VKT_EMU_STATE");
  if (state_path != nullptr && *state_path != '\0') model->keep_feeder_in(state_path);
  return model;
}

void DeviceModel::keep_feeder_in(const std::string& path) {
  std::lock_guard<std::mutex> guard(state_->lock);
  feeder_path_ = path;
  read_feeder_state(path, *state_);
  // Remembers the text for the state just taken over, so the file isn't rewritten until an
  // exchange changes something.
  feeder_written_ = feeder_state_text(*state_);
}

// Runs at the end of each normal exchange with the state lock held by execute(). It does nothing
// without a path or when the text has not changed.
void DeviceModel::save_feeder() {
  if (feeder_path_.empty()) return;
  std::string text = feeder_state_text(*state_);
  if (text == feeder_written_) return;
  const std::string part = feeder_path_ + ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << text;
    if (!out) return;
  }
  // The text goes to a side file that is renamed over the old one, so another process reading the
  // path does not meet a half-written state. The block above closes the stream first. If the
  // rename fails, feeder_written_ keeps the old text and the next exchange tries again.
  if (std::rename(part.c_str(), feeder_path_.c_str()) == 0) feeder_written_ = std::move(text);
}

// Same scenario source as from_environment(), but VKT_EMU_STATE isn't consulted, so the feeder
// starts fresh in each process.
std::unique_ptr<DeviceModel> DeviceModel::simulated() {
  auto scenario = environment_scenario();
  scenario->simulated = true;
  scenario->identity.product = "VK-SIM";
  return std::unique_ptr<DeviceModel>(new DeviceModel(std::move(scenario), trace_path_from_environment()));
}

std::unique_ptr<DeviceModel> DeviceModel::from_text(const std::string& text, const std::string& trace_path,
                                                    const std::string& base_dir) {
  auto scenario = std::make_unique<Scenario>(parse_scenario(text, base_dir));
  return std::unique_ptr<DeviceModel>(new DeviceModel(std::move(scenario), trace_path));
}

// Checks the shape of the exchange, runs it and records it, all under one lock. Violations are
// only written to the trace; the command still runs, so the host sees the device's answer.
Reply DeviceModel::execute(const Exchange& ex) {
  std::lock_guard<std::mutex> guard(state_->lock);
  DeviceState& s = *state_;
  Reply reply;
  if (ex.cdb.empty()) {
    trace_->violation("empty command block");
    reply.status = kCheckCondition;
    s.pending = *sense_by_name("bad_opcode");
    trace_->exchange(ex, reply, sense_text(*s.pending));
    return reply;
  }
  const uint8_t op = ex.cdb[0];
  const Direction dir = direction(ex.cdb);
  if (!known_operation(op)) trace_->violation("unknown operation code " + hex_byte(op));
  if (ex.cdb.size() != command_length(op))
    trace_->violation("command block of " + hex_byte(op) + " has " + std::to_string(ex.cdb.size()) +
                      " bytes, expected " + std::to_string(command_length(op)));
  if (dir != Direction::out && !ex.data_out.empty())
    trace_->violation("data sent to " + hex_byte(op) + ", which takes none");
  // After a short grant the host sends less than it announced, so a differing length is no breach
  // then.
  if (dir == Direction::out && !ex.short_grant && ex.data_out.size() != declared_length(ex.cdb))
    trace_->violation("data-out of " + hex_byte(op) + " is " + std::to_string(ex.data_out.size()) +
                      " bytes, the command block announces " + std::to_string(declared_length(ex.cdb)));
  if (dir != Direction::in && ex.data_in_length != 0)
    trace_->violation("data-in asked of " + hex_byte(op) + ", which gives none");

  // The byte rules only make sense for a block of the right size; a wrong size has just been
  // reported.
  if (ex.cdb.size() == command_length(op)) check_command_rules(ex.cdb, *trace_);

  // Sense data lasts until the next command. Only REQUEST SENSE may find it, and it clears the
  // sense itself.
  if (op != 0x03) s.pending.reset();
  // Taken before the command runs, because running it moves the sheet and chunk numbers on.
  const FaultContext ctx = context_of(s, ex.cdb);
  if (ex.short_grant) {  // the data it granted is not the whole block: a length error
    reply.status = kCheckCondition;
    s.pending = *sense_by_name("bad_length");
  } else {
    reply = Executor(*scenario_, s, *trace_, ex).run(ctx);
  }
  // The device never hands over more than the host's transfer can take: the surplus is reported
  // and cut off.
  if (reply.data_in.size() > ex.data_in_length) {
    trace_->violation("host reads " + std::to_string(ex.data_in_length) + " bytes of " + hex_byte(op) +
                      ", the device sends " + std::to_string(reply.data_in.size()));
    reply.data_in.resize(ex.data_in_length);
  }
  s.last_cdb = ex.cdb;
  s.last_context = ctx;
  trace_->exchange(ex, reply, reply.status == kCheckCondition && s.pending ? sense_text(*s.pending) : "");
  save_feeder();
  return reply;
}

std::optional<UsbFault> DeviceModel::usb_fault(const Exchange& ex, Phase phase) {
  std::lock_guard<std::mutex> guard(state_->lock);
  DeviceState& s = *state_;
  const bool after = phase == Phase::data_in || phase == Phase::status;
  // By the data-in and status phases the command has run and the numbers have moved on. For the
  // first image chunk a fresh context would say chunk 2, and a fault set for chunk 1 would miss
  // its data phase, so the context that execute() saved is used.
  const FaultContext ctx = after && ex.cdb == s.last_cdb ? s.last_context : context_of(s, ex.cdb);
  const Direction dir = direction(ex.cdb);
  FaultSpec* chosen = nullptr;
  for (auto& f : scenario_->faults) {  // every fault counts the exchange; the first that fires wins
    if (!is_usb_kind(f.kind)) continue;
    const Phase wanted = f.phase ? static_cast<Phase>(*f.phase) : default_phase(f.kind, dir);
    // The phase is tested first: this method is asked once per phase, and calling fault_matches()
    // for a phase the fault doesn't want would count one exchange several times and upset nth.
    if (wanted != phase || !fault_matches(f, ctx)) continue;
    if (chosen == nullptr) chosen = &f;
  }
  if (chosen != nullptr) {
    FaultSpec& f = *chosen;
    ++f.fired;
    UsbFault u{UsbFault::stall, phase, 0, 0};
    switch (f.kind) {
      case FaultKind::stall: u.kind = UsbFault::stall; break;
      case FaultKind::timeout: u.kind = UsbFault::timeout; break;
      case FaultKind::short_transfer: u.kind = UsbFault::short_transfer; u.short_length = f.length; break;
      case FaultKind::disconnect: u.kind = UsbFault::disconnect; break;
      case FaultKind::busy: u.kind = UsbFault::busy; break;
      case FaultKind::refused: u.kind = UsbFault::refused; break;
      case FaultKind::short_grant: u.kind = UsbFault::short_grant; u.short_length = f.length; break;
      case FaultKind::slow: u.kind = UsbFault::slow; u.delay_ms = f.delay_ms; break;
      default: u.kind = UsbFault::device_error; u.error_code = f.code; break;
    }
    // Indexed by UsbFault's kind, so the order must follow that enum. Two of the names are not set
    // by the switch above; they hold their places in the list.
    static const char* const kNames[] = {"stall", "timeout", "short", "disconnect", "busy", "device_error",
                                         "fail_open", "fail_claim", "refused", "short_grant", "slow"};
    trace_->fault(std::string("usb ") + kNames[u.kind] + " phase=" + phase_name(phase) + " cdb=" + hex_block(ex.cdb));
    return u;
  }
  return std::nullopt;
}

bool DeviceModel::simulated_identity() const { return scenario_->simulated; }

// Each refusal uses up one firing: with times 2 the first two opens are refused and the third
// succeeds, with times 0 each one is refused. Selectors such as nth or sheet are not looked at
// here.
bool DeviceModel::open_refused() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  for (auto& f : scenario_->faults) {
    if (f.kind != FaultKind::fail_open || (f.times != 0 && f.fired >= f.times)) continue;
    ++f.fired;
    trace_->fault("usb fail_open");
    return true;
  }
  return false;
}

bool DeviceModel::claim_refused() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  for (auto& f : scenario_->faults) {
    if (f.kind != FaultKind::fail_claim || (f.times != 0 && f.fired >= f.times)) continue;
    ++f.fired;
    trace_->fault("usb fail_claim");
    return true;
  }
  return false;
}

const std::vector<std::string>& DeviceModel::scenario_errors() const { return scenario_->errors; }

Trace& DeviceModel::trace() { return *trace_; }

// Switching in either direction drops the streams collected so far.
void DeviceModel::keep_streams(bool keep) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->keep_streams = keep;
  state_->kept_streams.clear();
}

// Returns copies made under the lock, so the result stays valid while further exchanges change the
// state.
std::vector<std::vector<uint8_t>> DeviceModel::kept_streams() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  std::vector<std::vector<uint8_t>> streams;
  for (const auto& kept : state_->kept_streams) streams.push_back(kept.second.stream);
  return streams;
}

void DeviceModel::reload_feeder() { reload_feeder(0, SIZE_MAX); }

void DeviceModel::reload_feeder(size_t first, size_t count) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->next_sheet = first;
  // Guards the sum against wrapping: first 2 with count SIZE_MAX gives SIZE_MAX, which
  // feeder_end() then cuts to the scenario's sheets. first is a 0-based index, so first 2 with
  // count 3 feeds sheets 3 to 5. A sheet already in the paper path is left alone.
  state_->feeder_end = count > SIZE_MAX - first ? SIZE_MAX : first + count;
  state_->tray.clear();
}

}  // namespace emu
