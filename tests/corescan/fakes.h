// Fakes for the core-side pipeline: a parameter collection over a map and
// a virtual scanner that delivers a scripted batch of page sides, paced by
// the scan-ahead limiter it is given (one increment per side, as the
// device side does), and records what the core sends it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/pipeline_stage_factories.h"
#include "src/pipeline/sdk_image.h"
#include "src/tags/sdk_tag.h"
#include "src/vs/interface/virtual_scanner.h"

using Values = std::map<int, long long>;

class FakeTags : public IKvdTags {
 public:
  FakeTags() = default;
  explicit FakeTags(std::map<int, long long> values) : m_values(std::move(values)) {}
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  // An id never set answers -1 and writes nothing, as the real collection.
  int get(int id, void* value) override;
  int get_default(int, void*) override { return -1; }
  int set(int id, long long value) override;
  int set_default(int) override { return -1; }
  int change_default(int, long long) override { return -1; }
  int choice_flag(int, long*) override { return -1; }
  int choice_count(int, long*) override { return -1; }
  int choice(int, int, void*) override { return -1; }
  int change_default(KvdRestoreValueProc, void*) override { return -1; }
  int save_value(KvdSaveValueProc, void*) override { return -1; }
  int restore_value(KvdRestoreValueProc, void*) override { return -1; }
  int save_value(int) override { return -1; }
  int restore_value(int) override { return -1; }
  int flush_value(int) override { return -1; }

  long long value(int id, long long fallback = -9999);
  // Every value the window selector (183) was set to, in order.
  std::vector<long long> selector_history();

 private:
  std::mutex m_lock;
  std::map<int, long long> m_values;
  std::vector<long long> m_selector;
};

// Page images that count how many are alive.
class CountedImage : public CVSKVDSDKImage {
 public:
  static std::atomic<int> live;
  CountedImage() { ++live; }

 protected:
  ~CountedImage() override { --live; }
};

struct FakeSide {
  long bps = 8;
  long spp = 1;
  bool with_information = true;
  bool doublefeed = false;  // the device's eject reply reports a double feed
};

struct SentCommand {
  unsigned char operation = 0;
  std::vector<unsigned char> cdb;
  std::vector<unsigned char> data;
  char kind = 'w';  // 'r' read, 'w' write, 'n' none
};

class FakeScanner : public IVirtualScanner {
 public:
  // The batch: sides in order, then end_code (a tagVS3_ERROR).
  FakeScanner(std::vector<FakeSide> sides, long end_code) : m_sides(std::move(sides)), m_end_code(end_code) {}
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }

  long scan_start(IScannedImageCtrl* limiter) override;
  // Side i is an image of width 100 + i, height 4; a stop ends the batch
  // with VS3_CANCEL at the next call.
  long image(IZelImage** image, IZelImageInformation** information) override;
  long scanning() override { return 0; }
  long abort() override { return stop(); }
  long stop() override;
  long scan_end() override;
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_none(char* cdb, long cdb_length) override;
  long set(long id, void* value) override;
  long get(long id, void* value) override;

  void non_separation_key(bool on) { m_non_sep_key = on; }
  // While held, image() waits before each side, as a device whose page
  // has not come yet; wait_until_held() returns once a call waits there.
  void hold_images();
  void release_images();
  void wait_until_held();
  void error_text(const std::string& text) { m_error_text = text; }

  int scan_starts() const { return m_scan_starts; }
  int scan_ends() const { return m_scan_ends; }
  int stops() const { return m_stops; }
  int delivered() const { return m_next; }
  std::vector<SentCommand> commands();
  std::map<long, long> values();

 private:
  void record(char kind, const char* cdb, long cdb_length, const char* data, long data_length);

  std::vector<FakeSide> m_sides;
  long m_end_code;
  IScannedImageCtrl* m_limiter = nullptr;
  std::atomic<int> m_next{0};
  std::atomic<int> m_scan_starts{0};
  std::atomic<int> m_scan_ends{0};
  std::atomic<int> m_stops{0};
  std::atomic<bool> m_stop{false};
  bool m_non_sep_key = false;
  std::string m_error_text = "device text";
  std::mutex m_lock;
  std::condition_variable m_hold_changed;
  bool m_hold = false;     // guarded by m_lock
  bool m_waiting = false;  // guarded by m_lock
  std::vector<SentCommand> m_commands;  // guarded by m_lock
  std::map<long, long> m_values;        // guarded by m_lock
};

// The core side's real stages and controls as this group links them (no
// device side: the virtual scanner is scripted).
const CStageFactories& core_stages();
