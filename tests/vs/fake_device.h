// A small device model behind IScannerConnector: records every command it
// receives and answers reads with the replies a scanner gives at creation.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "border/kvdsdk.h"
#include "src/vs/interface/virtual_scanner.h"

// Plays the scanner for code that talks through IScannerConnector. Each exec call is copied into a
// command list under a mutex, reads are answered from reply buffers chosen by the CDB, and the
// return value comes from a table keyed by operation code. Tests may change the buffers and the
// table before the calls, then inspect the list through sent. Atomic counters around each call
// show how many ran at once.
struct DeviceCommand {
  enum Direction { WRITE, READ, NONE } direction;
  std::vector<unsigned char> cdb;
  std::vector<unsigned char> data;  // written data, or the reply given
  long data_length;
};

class FakeDevice : public IScannerConnector {
 public:
  static constexpr const char* kFirmware = "FW-REV-0123456789";  // 16 used
  static constexpr const char* kSerial = "SERIAL0000004711";

  FakeDevice() {
    standard_inquiry.assign(36, 0);
    std::memcpy(standard_inquiry.data() + 8, "VENDOR  ", 8);
    std::memcpy(standard_inquiry.data() + 16, "MODEL-SCANNER-01", 16);
    // The buffer is 36 bytes long and 32 are taken, so only "FW-R" is stored here.
    std::memcpy(standard_inquiry.data() + 32, kFirmware, 4);  // the 4 that fit
    vital_product_inquiry.assign(64, 0);
    // Gives the bytes 0x80 to 0xBF, each different, so a value read from a wrong offset shows up.
    for (size_t i = 0; i < 64; ++i) vital_product_inquiry[i] = static_cast<unsigned char>(0x80 + i);
    // Bytes 8 and 9 hold the 600 big-endian: 0x02 * 256 + 0x58 = 512 + 88.
    mode_sense = {0x0B, 0, 0, 0, 0x03, 0x06, 0x00, 0x00, 0x02, 0x58, 0, 0};  // mud 600
    counters.assign(128, 0);
    // Fills bytes 108 to 123 of 128, without a terminating zero.
    std::memcpy(counters.data() + 108, kSerial, 16);
  }

  long QueryInterface(long, void**) override { return -1; }
  // The count is constant and Release frees nothing, so the device lives as long as the test keeps
  // it.
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long lock(long n) override {
    lock_calls.push_back(n);
    return 0;
  }
  long unlock() override {
    ++unlock_calls;
    return 0;
  }

  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override {
    enter();
    record(DeviceCommand::WRITE, cdb, cdb_length, data, data_length);
    leave();
    return result_for(cdb);
  }

  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override {
    enter();
    const std::vector<unsigned char>* reply = reply_for(cdb);
    std::vector<unsigned char> given;
    if (reply && data && data_length > 0) {
      // Copies no more than either side holds. A request for 96 bytes of the 36-byte inquiry
      // copies 36 and leaves the rest of the caller's buffer untouched; the record then has 36
      // data bytes and data_length 96.
      const size_t n = std::min(reply->size(), static_cast<size_t>(data_length));
      std::memcpy(data, reply->data(), n);
      given.assign(reply->begin(), reply->begin() + static_cast<long>(n));
    }
    {
      std::lock_guard<std::mutex> guard(m_lock);
      commands.push_back({DeviceCommand::READ, bytes(cdb, cdb_length), given, data_length});
    }
    leave();
    // A scripted result changes only the return value; the data has been delivered and the command
    // recorded by then.
    return result_for(cdb);
  }

  long exec_none(char* cdb, long cdb_length) override {
    enter();
    record(DeviceCommand::NONE, cdb, cdb_length, nullptr, 0);
    leave();
    return result_for(cdb);
  }

  // Returns a copy made under the mutex, so a test can walk it while other threads still add
  // commands.
  std::vector<DeviceCommand> sent() {
    std::lock_guard<std::mutex> guard(m_lock);
    return commands;
  }
  void forget() {
    std::lock_guard<std::mutex> guard(m_lock);
    commands.clear();
  }

  std::vector<unsigned char> standard_inquiry, vital_product_inquiry, mode_sense, counters;
  std::vector<unsigned char> other_read_reply = std::vector<unsigned char>(16, 0x5E);
  std::map<unsigned char, long> results;  // operation code -> result
  std::vector<long> lock_calls;
  int unlock_calls = 0;
  std::atomic<int> inside{0};
  // The highest value inside has reached; above 1 means that exec calls overlapped.
  std::atomic<int> most_inside{0};

 private:
  static std::vector<unsigned char> bytes(const char* p, long n) {
    if (!p || n <= 0) return {};
    return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(p),
                                      reinterpret_cast<const unsigned char*>(p) + n);
  }
  void record(DeviceCommand::Direction d, const char* cdb, long cdb_length, const char* data, long data_length) {
    std::lock_guard<std::mutex> guard(m_lock);
    commands.push_back({d, bytes(cdb, cdb_length), bytes(data, data_length), data_length});
  }
  // Picks by operation code, then by bit 0 of byte 1 for 0x12 and by byte 2 for 0x28, so a 0x28
  // command needs at least 3 bytes. Anything else gets other_read_reply, so the result is never
  // null.
  const std::vector<unsigned char>* reply_for(const char* cdb) const {
    const unsigned char code = static_cast<unsigned char>(cdb[0]);
    if (code == 0x12) return (cdb[1] & 1) ? &vital_product_inquiry : &standard_inquiry;
    if (code == 0x1A) return &mode_sense;
    if (code == 0x28 && static_cast<unsigned char>(cdb[2]) == 0x8C) return &counters;
    return &other_read_reply;
  }
  long result_for(const char* cdb) const {
    const auto it = results.find(static_cast<unsigned char>(cdb[0]));
    return it == results.end() ? 0 : it->second;
  }
  void enter() {
    const int now = ++inside;
    int seen = most_inside.load();
    // Raises the maximum without a lock. A failed exchange reloads seen: with now 3 and seen 1, if
    // another thread stores 2 first, the loop tries again; if it stores 4, the loop ends.
    while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
    }
  }
  void leave() { --inside; }

  std::mutex m_lock;
  std::vector<DeviceCommand> commands;
};

// The creation record a core hands the virtual scanner for the product.
inline tagVSKVD_SDK_INIT_INFORMATION record_for(IScannerConnector* connector) {
  // Value-initialised, so fields not set below are zero.
  tagVSKVD_SDK_INIT_INFORMATION r{};
  r.dwSize = sizeof r;
  // Only the pointer is stored, so the connector has to outlive every use of the record.
  r.lpConnector = connector;
  std::strcpy(r.szLibraryPath, "/opt/Norva/vka220/");
  std::strcpy(r.szModelName, "vka220");
  return r;
}
