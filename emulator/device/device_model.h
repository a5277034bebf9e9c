// Scanner emulator: a deterministic, in-process model of the sheet-fed
// scanner as its USB transport sees it. The stand-in libusb (and the
// simulation build of the transport) do the USB framing and hand every
// complete exchange to DeviceModel::execute.
//
// Order of calls per exchange: usb_fault(ex, Phase::command) when the
// command block arrives (and data_out when the data arrives), then
// execute(ex), then usb_fault(ex, Phase::data_in / Phase::status): the
// faults of the later phases see the exchange the model has just run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emu {

// One SCSI exchange as the host framed it.
struct Exchange {
  std::vector<uint8_t> cdb;       // the command block (6 or 10 bytes)
  std::vector<uint8_t> data_out;  // bytes written after the command block
  size_t data_in_length = 0;      // bytes the host asked to read (0: none);
                                  // declared_length(cdb) when not known yet
  bool short_grant = false;       // the device granted fewer data-out bytes than announced (a fault)
};

struct Reply {
  uint8_t status = 0;             // 0x00 GOOD, 0x02 CHECK CONDITION, 0x08 BUSY
  std::vector<uint8_t> data_in;   // at most data_in_length bytes (short = residue)
};

enum class Phase { command, data_out, data_in, status };

struct UsbFault {
  enum Kind {
    stall, timeout, short_transfer, disconnect, busy, device_error, fail_open, fail_claim,
    refused,      // framing 1: the ready reply's state is 2, neither go on, busy nor a device error
    short_grant,  // framing 1: the ready reply of a write grants short_length bytes
    slow,         // the device answers the transfer after delay_ms; a shorter host time-out expires
  } kind;
  Phase phase;
  size_t short_length = 0;        // short_transfer: bytes actually moved; short_grant: bytes granted
  uint8_t error_code = 0;         // device_error: the ready state is 0x80 | error_code
  uint32_t delay_ms = 0;          // slow
};

// What the device does in the data phase of a command.
enum class Direction { none, out, in };

// Command block length for an operation code: 10 for 0x24, 0x25, 0x28,
// 0x2A, 0x31, 0x3B and 0xE0..0xFF, otherwise 6.
size_t command_length(uint8_t operation_code);
// True for the operation codes of the device's command set.
bool known_operation(uint8_t operation_code);
Direction direction(const std::vector<uint8_t>& cdb);
// Data length the command block announces (CDB byte 4 of a 6-byte block,
// bytes 6..8 of a 10-byte block; 0 for commands without data). The
// framing-1 ready reply of a write grants this many bytes.
size_t declared_length(const std::vector<uint8_t>& cdb);

// One line per exchange plus protocol violations, appended to the file
// named at construction (empty name: lines are only kept in memory).
//   exchange phase=<none|data_out|data_in> cdb=<hex> len=<n> status=<hh> sense=<k/aa/qq|->
//   violation <text>
//   fault <text>        (a fault the scenario applied)
// Trace lines go to the file, when one is named, as they come; in memory
// only the last kKeptLines stay (busy and eject polling would otherwise
// grow it without end during long runs).
class Trace {
 public:
  static constexpr size_t kKeptLines = 65536;

  explicit Trace(std::string path = std::string());
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  void exchange(const Exchange& exchange, const Reply& reply, const std::string& sense = std::string());
  void violation(const std::string& text);
  void fault(const std::string& text);
  std::vector<std::string> lines() const;  // the kept lines, oldest first
  size_t violation_count() const;          // every violation, kept or not

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct Scenario;
class DeviceState;

class DeviceModel {
 public:
  // Scenario file from env VKT_EMU_SCENARIO (unset: default profile);
  // trace to the file named by VKT_EMU_TRACE (unset: in memory only).
  static std::unique_ptr<DeviceModel> from_environment();
  // As from_environment, with the "VK-SIM" identity of the simulated scanner.
  static std::unique_ptr<DeviceModel> simulated();
  // From scenario text (the scenario file format); relative PNM paths are
  // taken from base_dir.
  static std::unique_ptr<DeviceModel> from_text(const std::string& scenario_text,
                                                const std::string& trace_path = std::string(),
                                                const std::string& base_dir = std::string());

  ~DeviceModel();
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

  // Runs one exchange; REQUEST SENSE is answered from the pending sense.
  Reply execute(const Exchange& exchange);
  // Faults the scenario puts on the USB level for this exchange and phase.
  std::optional<UsbFault> usb_fault(const Exchange& exchange, Phase phase);
  // Scenario: the device refuses to open / to claim its interface.
  bool open_refused() const;
  bool claim_refused() const;
  // The "VK-SIM" identity, which never calibrates.
  bool simulated_identity() const;
  // Errors in the scenario (each also a violation line in the trace).
  const std::vector<std::string>& scenario_errors() const;

  Trace& trace();

  // Pre-rendered mode, for benchmarks: a sheet's image stream, once built,
  // is kept and served from memory whenever the same sheet is scanned the
  // same way again (the bytes a fresh build gives). Turning it on or off
  // drops the streams kept so far. A scenario with faults builds every
  // stream afresh.
  void keep_streams(bool keep);
  // The streams kept so far.
  std::vector<std::vector<uint8_t>> kept_streams() const;
  // The operator puts the scenario's sheets back into the feeder, to be
  // fed again from sheet 1 (between batches); with a range, only count
  // sheets from sheet first + 1 on (a benchmark keeping two sets of sheets
  // in one scenario).
  void reload_feeder();
  void reload_feeder(size_t first, size_t count);
  // Keeps the feeder and the output tray in the file at path, as a device
  // keeps them between host processes: read now (when the file exists),
  // written after every exchange that changes them. from_environment does
  // this for VKT_EMU_STATE.
  void keep_feeder_in(const std::string& path);

 private:
  DeviceModel(std::unique_ptr<Scenario> scenario, const std::string& trace_path);
  void save_feeder();  // caller holds the state lock
  std::string feeder_path_;
  std::string feeder_written_;
  std::unique_ptr<Scenario> scenario_;
  std::unique_ptr<Trace> trace_;
  std::unique_ptr<DeviceState> state_;
};

}  // namespace emu
