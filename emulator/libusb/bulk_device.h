// Device side of the scanner's bulk framing, shared by the stand-in libusb
// and the simulation build of the transport.
//
// Command shapes (length, direction, declared length) and the device-error
// code come from the device model; busy and device-error faults are asked
// for with Phase::command, once per command block. execute() records the
// exchange in the trace itself; this side adds framing violations and, as
// fault lines, what became of an exchange a fault cut off.
//
// Threads: not thread-safe; the owner serialises calls (the stand-in under
// its device mutex, the simulation build under the transport's mutex).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/device/device_model.h"

namespace emu_usb {

// What the framing needs of a device: the model itself, or a scripted test device.
class DeviceBehaviour {
 public:
  virtual ~DeviceBehaviour() = default;
  virtual emu::Reply execute(const emu::Exchange& exchange) = 0;
  virtual std::optional<emu::UsbFault> usb_fault(const emu::Exchange& exchange, emu::Phase phase) = 0;
  virtual bool open_refused() const = 0;
  virtual bool claim_refused() const = 0;
  virtual void violation(const std::string& text) = 0;
  virtual void note(const std::string& text) = 0;
};

// DeviceBehaviour over the emulator's device model.
class ModelBehaviour : public DeviceBehaviour {
 public:
  explicit ModelBehaviour(std::unique_ptr<emu::DeviceModel> model);
  emu::Reply execute(const emu::Exchange& exchange) override;
  std::optional<emu::UsbFault> usb_fault(const emu::Exchange& exchange, emu::Phase phase) override;
  bool open_refused() const override;
  bool claim_refused() const override;
  void violation(const std::string& text) override;
  void note(const std::string& text) override;

 private:
  std::unique_ptr<emu::DeviceModel> model_;
};

struct CommandShape {
  size_t cdb_length;      // 6 or 10, from the operation code
  emu::Direction direction;
  size_t data_length;     // the length the command block declares
};
CommandShape command_shape(const uint8_t* cdb12);

// libusb result codes the device side answers.
constexpr int kOk = 0;
constexpr int kErrorIo = -1;
constexpr int kErrorNoDevice = -4;
constexpr int kErrorTimeout = -7;
constexpr int kErrorPipe = -9;

// libusb's name of a result code.
const char* error_name(int code);

constexpr uint8_t kEndpointIn = 0x81;
constexpr uint8_t kEndpointOut = 0x02;

class BulkDevice {
 public:
  // protocol 0: framing 0; anything else: framing 1.
  BulkDevice(DeviceBehaviour& behaviour, int protocol);

  // timeout_ms: the host's transfer time-out (0: none); a slow fault
  // longer than it ends the transfer with a time-out.
  int transfer(uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeout_ms = 0);
  int clear_halt(uint8_t endpoint);
  // A fresh open: halts cleared, any half-done exchange dropped.
  void reset();
  bool disconnected() const { return disconnected_; }
  void reconnect() { disconnected_ = false; }
  int protocol() const { return protocol_; }

 private:
  enum class State { command, ready_reply, data_out, data_in, status };

  int bulk_out(const uint8_t* data, size_t length, int* transferred);
  int bulk_in(uint8_t* data, size_t length, int* transferred);
  int accept_command_block(const uint8_t* data, size_t length, int* transferred);
  int accept_data_block(const uint8_t* data, size_t length, int* transferred);
  int give_ready_reply(uint8_t* data, size_t length, int* transferred);
  int give_data(uint8_t* data, size_t length, int* transferred);
  int give_status(uint8_t* data, size_t length, int* transferred);
  // Applies the fault of this phase; answers true when the transfer ends with *result.
  bool apply_fault(emu::Phase phase, size_t length, int* result, int* transferred, bool* short_only,
                   size_t* short_length);
  void run_exchange();
  void abandon(const char* why);
  size_t status_size() const { return protocol_ == 0 ? 4 : 8; }

  DeviceBehaviour& behaviour_;
  int protocol_;
  State state_ = State::command;
  bool halted_in_ = false;
  bool halted_out_ = false;
  bool disconnected_ = false;
  emu::Exchange exchange_;
  CommandShape shape_{6, emu::Direction::none, 0};
  emu::Reply reply_;
  bool executed_ = false;
  uint32_t ready_state_ = 0;
  uint32_t granted_ = 0;
  size_t data_in_offset_ = 0;
  std::optional<emu::UsbFault> last_fault_;  // of the latest apply_fault
  unsigned timeout_ms_ = 0;                   // of the transfer in progress
};

}  // namespace emu_usb
