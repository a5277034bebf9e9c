// Fakes of the pipeline's neighbours: parameters by id, a recording
// limiter, a scan sequence and an end sequence driven by the test, and a
// virtual scanner that only counts stops.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/pipeline_stage_factories.h"
#include "src/tags/sdk_tag.h"
#include "src/vs/interface/virtual_scanner.h"

// Parameters by id: get answers -1 (and writes nothing) for an id not set.
class FakeTags : public IKvdTags {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  int get(int id, void* value) override {
    auto found = values.find(id);
    if (found == values.end()) return -1;
    *static_cast<long long*>(value) = found->second;
    return 0;
  }
  int get_default(int, void*) override { return -1; }
  int set(int id, long long value) override {
    values[id] = value;
    return 0;
  }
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
  ~FakeTags() override = default;

  std::map<int, long long> values;
};

// Records the calls the limiter receives, in order ("start", "inc", "dec",
// "end:0", "end:1").
class RecordingLimiter : public IScannedImageCtrl {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long scan_start() override { return record("start"); }
  long increment() override { return record("inc"); }
  long decrement() override { return record("dec"); }
  long scan_end(long stopped) override { return record("end:" + std::to_string(stopped)); }
  ~RecordingLimiter() override = default;

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }

 private:
  long record(const std::string& call) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(call);
    return 0;
  }
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

// A scan sequence whose main is the test's function; it pushes through the
// queue it was made on.
class FakeScanSequence : public IScanSequence {
 public:
  using Body = std::function<void(IMessageQueue*, IScanSequenceCallback*)>;
  FakeScanSequence(IMessageQueue* queue, Body body) : m_queue(queue), m_body(std::move(body)) {}
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    const long count = --m_ref;
    if (count == 0) delete this;
    return count;
  }
  long main(IScanSequenceCallback* callback) override {
    if (m_body) m_body(m_queue, callback);
    return 0;
  }

 protected:
  ~FakeScanSequence() override = default;

 private:
  long m_ref = 1;
  IMessageQueue* m_queue;
  Body m_body;
};

// What the stage factories of the test make (reset by each test).
struct StageFactories {
  FakeScanSequence::Body scan_body;
  bool make_scan_sequence = true;
  // The arguments the last scan-sequence factory received.
  IMessageQueue* queue = nullptr;
  IUnknown* scanner = nullptr;
  IUnknown* settings = nullptr;
  IUnknown* tags = nullptr;
  IUnknown* limiter = nullptr;
  std::string made;  // "kvd" or "vs"
  std::function<IEndSequence*(IMessageQueue*, IUnknown*)> make_end_sequence;
};
StageFactories& stage_factories();
// The table the runners get: the fake scan sequences and end sequence
// above, no middle stages.
const CStageFactories& fake_stages();

// An end sequence that records the handlers called (by message type) and
// answers get_image from a list of codes (0 hands out a fresh image).
class RecordingEndSequence : public IEndSequence {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    const long count = --m_ref;
    if (count == 0) delete this;
    return count;
  }
  long on_batch_start(IZelMessage* m) override { return record("batch_start", m); }
  long on_page_start(IZelMessage* m) override { return record("page_start", m); }
  long on_image_start(IZelMessage* m) override { return record("image_start", m); }
  long on_image(IZelMessage* m) override { return record("image", m); }
  long on_image_end(IZelMessage* m) override { return record("image_end", m); }
  long on_info_start(IZelMessage* m) override { return record("info_start", m); }
  long on_info(IZelMessage* m) override { return record("info", m); }
  long on_info_end(IZelMessage* m) override { return record("info_end", m); }
  long on_page_end(IZelMessage* m) override { return record("page_end", m); }
  long on_error(IZelMessage* m) override { return record("error", m); }
  long on_batch_end(IZelMessage* m) override { return record("batch_end", m); }
  long get_image(IZelImage** out) override;
  long get_information(long id, void*) override {
    calls.push_back("information:" + std::to_string(id));
    return 7;
  }

  bool pages_pending() override { return pending; }
  bool reads_ahead() override { return messages_read_ahead-- > 0; }

  std::vector<std::string> calls;
  std::vector<long> answers;  // consumed front first; empty: 1
  bool pending = false;
  long messages_read_ahead = 0;  // reads_ahead answers true this often

 protected:
  ~RecordingEndSequence() override = default;

 private:
  long record(const char* name, IZelMessage* m) {
    calls.push_back(std::string(name) + ":" + std::to_string(m->type()));
    return 0;
  }
  long m_ref = 1;
};

// A virtual scanner that counts stop(); everything else answers 0.
class StopCountingScanner : public IVirtualScanner {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long scan_start(IScannedImageCtrl*) override { return 0; }
  long image(IZelImage**, IZelImageInformation**) override { return 0; }
  long scanning() override { return 0; }
  long abort() override { return 0; }
  long stop() override {
    ++stops;
    return 0;
  }
  long scan_end() override { return 0; }
  long exec_write(char*, long, char*, long) override { return 0; }
  long exec_read(char*, long, char*, long) override { return 0; }
  long exec_none(char*, long) override { return 0; }
  long set(long, void*) override { return 0; }
  long get(long, void*) override { return 0; }
  ~StopCountingScanner() override = default;

  std::atomic<int> stops{0};
};
