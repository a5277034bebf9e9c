// A scripted scanner for transport tests: replies and USB faults per
// operation code, installed into the stand-in libusb.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/libusb/bulk_device.h"

namespace usbtest {

// Answers each exchange from a table keyed by the first CDB byte and hands out queued faults when
// both operation code and phase match. Tests fill replies, faults and the refusal flags first, run
// the transport, then read back executed, violations and notes. An empty CDB counts as operation
// code 0 in both lookups.
struct ScriptedFault {
  uint8_t operation;
  emu::Phase phase;
  emu::UsbFault fault;
};

class ScriptedDevice : public emu_usb::DeviceBehaviour {
 public:
  // Reply of every exchange with this operation code (default: GOOD, no data).
  std::map<uint8_t, emu::Reply> replies;
  // Faults served once each, first match first.
  std::deque<ScriptedFault> faults;
  bool refuse_open = false;
  bool refuse_claim = false;

  std::vector<emu::Exchange> executed;
  std::vector<std::string> violations;
  std::vector<std::string> notes;

  emu::Reply execute(const emu::Exchange& exchange) override {
    executed.push_back(exchange);
    auto found = replies.find(exchange.cdb.empty() ? 0 : exchange.cdb[0]);
    if (found == replies.end()) return emu::Reply{};
    // Works on a copy, so trimming for one short request leaves the table entry whole for the next
    // exchange.
    emu::Reply reply = found->second;
    // A 6-byte reply to a request for 4 bytes is cut to 4; a reply shorter than the request is not
    // padded.
    if (reply.data_in.size() > exchange.data_in_length) reply.data_in.resize(exchange.data_in_length);
    return reply;
  }

  std::optional<emu::UsbFault> usb_fault(const emu::Exchange& exchange, emu::Phase phase) override {
    uint8_t operation = exchange.cdb.empty() ? 0 : exchange.cdb[0];
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->operation == operation && it->phase == phase) {
        // Copied out before the erase, which destroys the element and invalidates the iterator;
        // returning at once keeps the loop from using it.
        emu::UsbFault fault = it->fault;
        faults.erase(it);
        return fault;
      }
    }
    return std::nullopt;
  }

  bool open_refused() const override { return refuse_open; }
  bool claim_refused() const override { return refuse_claim; }
  void violation(const std::string& text) override { violations.push_back(text); }
  void note(const std::string& text) override { notes.push_back(text); }
};

inline emu::UsbFault fault_of(emu::UsbFault::Kind kind, emu::Phase phase, size_t short_length = 0,
                              uint8_t error_code = 0) {
  emu::UsbFault fault{kind, phase};
  fault.short_length = short_length;
  fault.error_code = error_code;
  return fault;
}

}  // namespace usbtest
