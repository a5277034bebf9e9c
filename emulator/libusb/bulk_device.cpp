/*
 * Plays the device end of a bulk protocol as a state machine: a command block comes in, then an
 * optional ready reply, an optional data phase and a status go out or in, and the device waits for
 * the next command. transfer() picks the handler by endpoint and state_, and the handlers share
 * exchange_, reply_ and granted_ until the status is given. Each phase asks the behaviour for a
 * fault before it completes, except the ready reply, whose faults are fetched with the command
 * block. Host mistakes are reported as violations, and mostly the exchange still goes on.
 */
#include "emulator/libusb/bulk_device.h"

#include <cstdio>
#include <cstring>

namespace emu_usb {

namespace {

// A command block is a 4-byte length, the 4-byte signature, 4 zero bytes and a 12-byte CDB field.
// A data block starts with the same 12-byte layout, followed by its payload.
constexpr size_t kCommandBlockSize = 24;
constexpr size_t kCdbField = 12;
constexpr size_t kDataHeaderSize = 12;
constexpr size_t kReadyReplySize = 8;
constexpr uint8_t kCommandSignature[4] = {0x00, 0x01, 0x90, 0x00};
constexpr uint8_t kDataSignature[4] = {0x00, 0x02, 0xB0, 0x00};
constexpr uint8_t kStatusBusy = 0x08;

// Each byte is widened to 32 bits before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void store_be32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// True for n = 0, so a CDB that fills its field has no padding to fail on.
bool zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

bool is_command_block(const uint8_t* data, size_t length) {
  // The length field does not count its own four bytes, so a 24-byte block announces 20.
  return length == kCommandBlockSize && be32(data) == kCommandBlockSize - 4 &&
         memcmp(data + 4, kCommandSignature, 4) == 0;
}

// The values travel as unsigned long, so each conversion in a pattern needs the l modifier.
// Arguments a pattern does not use are ignored, and text beyond 159 characters is cut.
std::string format(const char* pattern, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
  char text[160];
  snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

}  // namespace

const char* error_name(int code) {
  switch (code) {
    case 0: return "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED";
    case -1: return "LIBUSB_ERROR_IO";
    case -2: return "LIBUSB_ERROR_INVALID_PARAM";
    case -3: return "LIBUSB_ERROR_ACCESS";
    case -4: return "LIBUSB_ERROR_NO_DEVICE";
    case -5: return "LIBUSB_ERROR_NOT_FOUND";
    case -6: return "LIBUSB_ERROR_BUSY";
    case -7: return "LIBUSB_ERROR_TIMEOUT";
    case -8: return "LIBUSB_ERROR_OVERFLOW";
    case -9: return "LIBUSB_ERROR_PIPE";
    case -10: return "LIBUSB_ERROR_INTERRUPTED";
    case -11: return "LIBUSB_ERROR_NO_MEM";
    case -12: return "LIBUSB_ERROR_NOT_SUPPORTED";
    case -99: return "LIBUSB_ERROR_OTHER";
    default: return "**UNKNOWN**";
  }
}

// ---- the model as a behaviour ----

ModelBehaviour::ModelBehaviour(std::unique_ptr<emu::DeviceModel> model) : model_(std::move(model)) {}
emu::Reply ModelBehaviour::execute(const emu::Exchange& exchange) { return model_->execute(exchange); }
std::optional<emu::UsbFault> ModelBehaviour::usb_fault(const emu::Exchange& exchange, emu::Phase phase) {
  return model_->usb_fault(exchange, phase);
}
bool ModelBehaviour::open_refused() const { return model_->open_refused(); }
bool ModelBehaviour::claim_refused() const { return model_->claim_refused(); }
void ModelBehaviour::violation(const std::string& text) { model_->trace().violation(text); }
void ModelBehaviour::note(const std::string& text) { model_->trace().fault(text); }

// ---- command set ----

CommandShape command_shape(const uint8_t* cdb12) {
  // The operation code alone fixes the CDB length; direction and declared length are then worked
  // out from the CDB without its padding.
  size_t length = emu::command_length(cdb12[0]);
  std::vector<uint8_t> cdb(cdb12, cdb12 + length);
  return CommandShape{length, emu::direction(cdb), emu::declared_length(cdb)};
}

// ---- the bulk device ----

BulkDevice::BulkDevice(DeviceBehaviour& behaviour, int protocol) : behaviour_(behaviour), protocol_(protocol) {}

// Leaves disconnected_ as it is; reconnect() clears that separately. The old exchange_ and reply_
// may stay, since the next command block replaces both.
void BulkDevice::reset() {
  halted_in_ = false;
  halted_out_ = false;
  state_ = State::command;
  executed_ = false;
}

int BulkDevice::clear_halt(uint8_t endpoint) {
  if (endpoint == kEndpointIn) {
    halted_in_ = false;
  } else if (endpoint == kEndpointOut) {
    halted_out_ = false;
  } else {
    behaviour_.violation(format("clear halt on endpoint 0x%02lx, which the device does not have", endpoint));
    return kErrorIo;
  }
  return kOk;
}

int BulkDevice::transfer(uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeout_ms) {
  *transferred = 0;
  // Kept for apply_fault, which weighs a slow fault against it.
  timeout_ms_ = timeout_ms;
  if (disconnected_) return kErrorNoDevice;
  if (length < 0 || (data == nullptr && length > 0)) {
    behaviour_.violation(format("bulk transfer with length %ld and no buffer", static_cast<unsigned long>(length)));
    return kErrorIo;
  }
  size_t n = static_cast<size_t>(length);
  // A halted endpoint refuses the transfer before any handler runs, so the exchange state does not
  // move until clear_halt() or reset().
  if (endpoint == kEndpointOut) return halted_out_ ? kErrorPipe : bulk_out(data, n, transferred);
  if (endpoint == kEndpointIn) return halted_in_ ? kErrorPipe : bulk_in(data, n, transferred);
  behaviour_.violation(format("bulk transfer on endpoint 0x%02lx, which the device does not have", endpoint));
  return kErrorIo;
}

// Writes a note only when an exchange was under way. A stall on the command block itself finds
// state_ still at command and leaves no note.
void BulkDevice::abandon(const char* why) {
  if (state_ != State::command) {
    behaviour_.note(std::string("exchange abandoned: ") + why);
  }
  state_ = State::command;
  executed_ = false;
}

// On false the caller carries on, and must look at short_only first: short_length is set only
// together with it.
bool BulkDevice::apply_fault(emu::Phase phase, size_t length, int* result, int* transferred, bool* short_only,
                             size_t* short_length) {
  *short_only = false;
  std::optional<emu::UsbFault> fault = behaviour_.usb_fault(exchange_, phase);
  // Stored even when false is returned, because accept_command_block turns busy, device error,
  // refused and short grant into the ready reply.
  last_fault_ = fault;
  if (!fault) return false;
  // The phase tells which endpoint a stall halts: the OUT one for command and data_out, the IN one
  // for data_in and status.
  bool out = phase == emu::Phase::command || phase == emu::Phase::data_out;
  switch (fault->kind) {
    case emu::UsbFault::stall:
      (out ? halted_out_ : halted_in_) = true;
      abandon("stall");
      *result = kErrorPipe;
      *transferred = 0;
      return true;
    case emu::UsbFault::timeout:
      abandon("time-out");
      *result = kErrorTimeout;
      *transferred = 0;
      return true;
    case emu::UsbFault::disconnect:
      abandon("disconnect");
      // From here on every transfer answers kErrorNoDevice until reconnect().
      disconnected_ = true;
      *result = kErrorNoDevice;
      *transferred = 0;
      return true;
    // Capped at the transfer itself: a fault asking for 64 bytes of a 24-byte block yields 24.
    // short_only stays set even then, so the exchange is still cut off.
    case emu::UsbFault::short_transfer:
      *short_only = true;
      *short_length = fault->short_length < length ? fault->short_length : length;
      return false;
    case emu::UsbFault::slow:
      // Nothing really waits here; the delay is only compared. With a time-out of 1000 ms, a delay
      // of 1000 is still in time and 1001 is not; a time-out of 0 never expires.
      if (timeout_ms_ == 0 || fault->delay_ms <= timeout_ms_) return false;  // answered in time
      behaviour_.note(format("transfer slower (%lu ms) than the host's time-out (%lu ms)", fault->delay_ms,
                             timeout_ms_));
      abandon("time-out");
      *result = kErrorTimeout;
      *transferred = 0;
      return true;
    default:
      return false;  // busy and device error belong to the ready reply
  }
}

// ---- host to device ----

int BulkDevice::bulk_out(const uint8_t* data, size_t length, int* transferred) {
  // Tested before the state, so a host that gives up on an exchange can start a new one at any
  // point. Even while a data block is awaited, 24 bytes with a command header count as a command.
  if (is_command_block(data, length)) {
    if (state_ != State::command) {
      behaviour_.violation(format("new command block (operation 0x%02lx) while the status of 0x%02lx is owed",
                                  data[kCdbField], exchange_.cdb.empty() ? 0 : exchange_.cdb[0]));
      abandon("new command block");
    }
    return accept_command_block(data, length, transferred);
  }
  if (state_ == State::data_out) return accept_data_block(data, length, transferred);
  *transferred = static_cast<int>(length);
  if (length == 1 && state_ == State::command) {
    behaviour_.note("one-byte bulk-out between exchanges (stall recovery)");
    return kOk;
  }
  behaviour_.violation(format("unexpected bulk-out of %lu bytes", length));
  return kOk;
}

int BulkDevice::accept_command_block(const uint8_t* data, size_t length, int* transferred) {
  if (!zero(data + 8, 4)) behaviour_.violation("command block bytes 8..11 are not zero");
  shape_ = command_shape(data + kCdbField);
  // A 6-byte CDB leaves 6 padding bytes to check, a 10-byte one leaves 2.
  if (!zero(data + kCdbField + shape_.cdb_length, kCdbField - shape_.cdb_length)) {
    behaviour_.violation(format("command block of operation 0x%02lx: padding after the %lu-byte CDB is not zero",
                                data[kCdbField], shape_.cdb_length));
  }
  // Fresh objects keep the data, grant flag and reply of the previous exchange out of this one.
  exchange_ = emu::Exchange{};
  exchange_.cdb.assign(data + kCdbField, data + kCdbField + shape_.cdb_length);
  reply_ = emu::Reply{};
  executed_ = false;
  data_in_offset_ = 0;

  int result = kOk;
  bool short_only = false;
  size_t short_length = 0;
  if (apply_fault(emu::Phase::command, length, &result, transferred, &short_only, &short_length)) return result;
  // A cut command block never reaches execute(), and the device goes on waiting for a command.
  if (short_only) {
    *transferred = static_cast<int>(short_length);
    state_ = State::command;
    behaviour_.note("command block cut short");
    return kOk;
  }
  *transferred = static_cast<int>(length);

  const std::optional<emu::UsbFault> ready_fault = last_fault_;
  bool busy = ready_fault && ready_fault->kind == emu::UsbFault::busy;
  bool device_error = ready_fault && ready_fault->kind == emu::UsbFault::device_error;
  bool refused = ready_fault && ready_fault->kind == emu::UsbFault::refused;
  bool short_grant = ready_fault && ready_fault->kind == emu::UsbFault::short_grant;

  if (protocol_ == 0) {
    // Protocol 0 has no ready reply, so busy is delivered as the status byte. Setting executed_
    // makes run_exchange() return at once, which keeps the model from running and the prepared
    // reply from being overwritten.
    if (busy) {
      reply_.status = kStatusBusy;
      executed_ = true;
    }
    state_ = shape_.direction == emu::Direction::out  ? State::data_out
             : shape_.direction == emu::Direction::in ? State::data_in
                                                 : State::status;
    return kOk;
  }

  state_ = State::ready_reply;
  // Stays 0 for busy, device error and refused, so those ready replies grant no data.
  granted_ = 0;
  if (busy) {
    ready_state_ = 1;
  } else if (device_error) {
    // The code is held to 7 bits and the top bit is set, so 0x05 becomes 0x85 and no error can
    // look like ready (0), busy (1) or refused (2).
    ready_state_ = 0x80u | static_cast<uint32_t>(ready_fault->error_code & 0x7F);
  } else if (refused) {
    ready_state_ = 2;
  } else {
    ready_state_ = 0;
    if (shape_.direction == emu::Direction::out) {
      granted_ = static_cast<uint32_t>(shape_.data_length);
      // With 1000 bytes declared and a fault length of 600 the grant is 600; a fault length of
      // 1000 or more changes nothing.
      if (short_grant && ready_fault->short_length < granted_) {
        granted_ = static_cast<uint32_t>(ready_fault->short_length);
        exchange_.short_grant = true;
      }
    } else {
      // Without outgoing data the command can run now, and must, because the grant is the size of
      // the real answer: 4096 bytes declared and 512 answered grants 512. Commands with outgoing
      // data wait for their data block.
      exchange_.data_in_length = shape_.direction == emu::Direction::in ? shape_.data_length : 0;
      run_exchange();
      granted_ = static_cast<uint32_t>(reply_.data_in.size());
    }
  }
  return kOk;
}

int BulkDevice::accept_data_block(const uint8_t* data, size_t length, int* transferred) {
  // state_ stays at data_out, so the host can still send a proper data block.
  if (length < kDataHeaderSize) {
    behaviour_.violation(format("data block of %lu bytes is shorter than its header", length));
    *transferred = static_cast<int>(length);
    return kOk;
  }
  if (memcmp(data + 4, kDataSignature, 4) != 0 || !zero(data + 8, 4)) {
    behaviour_.violation("data block header does not read 00 02 B0 00 00 00 00 00 after its length");
  }
  size_t payload = length - kDataHeaderSize;
  size_t announced = be32(data);
  // The length field counts the 8 header bytes after it, so 100 data bytes announce 108. Values
  // below 8 are caught first because the unsigned subtraction below would wrap.
  if (announced < 8) {
    behaviour_.violation(format("data block length field %lu is below 8", announced));
  } else if (protocol_ == 0 && announced - 8 != payload) {
    behaviour_.violation(format("data block announces %lu data bytes but carries %lu", announced - 8, payload));
  } else if (protocol_ != 0) {
    // The host may announce its full length but must send no more than was granted: 1000 announced
    // and 600 granted calls for a payload of 600.
    size_t expected = announced - 8 < granted_ ? announced - 8 : granted_;
    if (payload != expected) {
      behaviour_.violation(format("data block carries %lu bytes; announced %lu, granted %lu", payload,
                                  announced - 8, granted_));
    }
  }
  // The payload is taken as it arrived, even after a violation above.
  exchange_.data_out.assign(data + kDataHeaderSize, data + length);

  int result = kOk;
  bool short_only = false;
  size_t short_length = 0;
  // Asked before run_exchange(), so a fault in this phase means the model never executes the
  // command.
  if (apply_fault(emu::Phase::data_out, length, &result, transferred, &short_only, &short_length)) return result;
  if (short_only) {
    *transferred = static_cast<int>(short_length);
    abandon("data block cut short");
    return kOk;
  }
  *transferred = static_cast<int>(length);
  run_exchange();
  state_ = State::status;
  return kOk;
}

// Runs the model at most once per command. Callers in the ready, data and status phases can call
// it freely, as executed_ turns the later calls into no-ops.
void BulkDevice::run_exchange() {
  if (executed_) return;
  reply_ = behaviour_.execute(exchange_);
  if (reply_.data_in.size() > exchange_.data_in_length) {
    behaviour_.violation(format("model answered %lu bytes for %lu asked", reply_.data_in.size(),
                                exchange_.data_in_length));
    // A model answer longer than the host asked for is trimmed, so no later phase hands out the
    // excess.
    reply_.data_in.resize(exchange_.data_in_length);
  }
  executed_ = true;
}

// ---- device to host ----

int BulkDevice::bulk_in(uint8_t* data, size_t length, int* transferred) {
  switch (state_) {
    case State::ready_reply: return give_ready_reply(data, length, transferred);
    case State::data_in: return give_data(data, length, transferred);
    case State::status: return give_status(data, length, transferred);
    case State::data_out:
      behaviour_.violation("bulk-in while the device waits for the data block");
      abandon("bulk-in instead of data");
      // A read the device has no answer for ends as a time-out, as it would for a host waiting on
      // a silent device.
      return kErrorTimeout;
    case State::command:
    default:
      behaviour_.note(format("bulk-in of %lu bytes with nothing to send", length));
      return kErrorTimeout;
  }
}

int BulkDevice::give_ready_reply(uint8_t* data, size_t length, int* transferred) {
  if (length != kReadyReplySize) {
    behaviour_.violation(format("ready reply read with %lu bytes instead of 8", length));
  }
  // Ready state first, then the grant, both big-endian; a 4-byte read gets the state alone.
  uint8_t reply[kReadyReplySize];
  store_be32(reply, ready_state_);
  store_be32(reply + 4, granted_);
  size_t n = length < kReadyReplySize ? length : kReadyReplySize;
  memcpy(data, reply, n);
  *transferred = static_cast<int>(n);
  // A state other than 0 ends the exchange here, with no data or status phase to follow.
  if (ready_state_ != 0) {
    state_ = State::command;
    executed_ = false;
  } else if (shape_.direction == emu::Direction::out) {
    // An input command granted 0 bytes skips the data phase and goes straight to status.
    state_ = State::data_out;
  } else if (shape_.direction == emu::Direction::in && granted_ > 0) {
    state_ = State::data_in;
  } else {
    state_ = State::status;
  }
  return kOk;
}

int BulkDevice::give_data(uint8_t* data, size_t length, int* transferred) {
  if (protocol_ == 0) {
    // Protocol 0 made no grant, so the length of this read tells the model how much is wanted, and
    // the command runs only now.
    exchange_.data_in_length = length;
    run_exchange();
  } else if (length > granted_) {
    behaviour_.violation(format("data read of %lu bytes after a grant of %lu", length, granted_));
  } else if (length < granted_) {
    behaviour_.violation(format("data read of %lu bytes after a grant of %lu: the rest is never read", length,
                                granted_));
  }
  int result = kOk;
  bool short_only = false;
  size_t short_length = 0;
  // The model has already run at this point, so a fault loses the data but not the effects of the
  // command.
  if (apply_fault(emu::Phase::data_in, length, &result, transferred, &short_only, &short_length)) return result;
  // There is one data read per exchange: reading 256 of 512 bytes moves on to status, and the
  // other 256 are dropped with the next command.
  size_t available = reply_.data_in.size() - data_in_offset_;
  size_t n = length < available ? length : available;
  if (short_only && short_length < n) n = short_length;
  if (n > 0) memcpy(data, reply_.data_in.data() + data_in_offset_, n);
  data_in_offset_ += n;
  *transferred = static_cast<int>(n);
  if (short_only) {
    abandon("data cut short");
  } else {
    state_ = State::status;
  }
  return kOk;
}

int BulkDevice::give_status(uint8_t* data, size_t length, int* transferred) {
  // Under protocol 0 a command without data runs here; for the others this is a no-op.
  run_exchange();
  if (length != status_size()) {
    behaviour_.violation(format("status read with %lu bytes instead of %lu", length, status_size()));
  }
  int result = kOk;
  bool short_only = false;
  size_t short_length = 0;
  if (apply_fault(emu::Phase::status, length, &result, transferred, &short_only, &short_length)) return result;
  // The status fills the first four bytes, big-endian; the last four, sent only by protocol 1,
  // stay zero.
  uint8_t status[8] = {};
  store_be32(status, reply_.status);
  size_t n = length < status_size() ? length : status_size();
  // A shortened status still completes the exchange, unlike shortened data, which abandons it.
  if (short_only && short_length < n) n = short_length;
  memcpy(data, status, n);
  *transferred = static_cast<int>(n);
  state_ = State::command;
  executed_ = false;
  return kOk;
}

}  // namespace emu_usb
