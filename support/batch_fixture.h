// A device batch against the emulator: the settings store read from the
// emulated scanner, the settings the core side would send, a recording
// callback and a queue that keeps every message for the test to drain.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/sdk_message.h"
#include "support/emulated_connector.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/commands/command_stream.h"
#include "vs/src/sequences/scansequence_framework.h"
#include "vs/src/settings/settings_framework.h"

namespace vkt_test {

// What the core side asks for.
struct Request {
  bool duplex = false;
  long dpi = 300;
  long ydpi = 0;              // 0: the same as dpi
  long composition = 5;       // 5 colour, 2 gray, 0 lineart
  long max_documents = 0;     // page 2: 0 = no limit
  long max_paper_length = 355600;
  bool autosize = false;      // page 3
  bool deskew = false;        // page 3
  bool dfd_length = false;    // page 0: double-feed detection by length
};

// Keeps every message pushed; pop and peek take from the front.
class CollectingQueue : public IMessageQueue {
 public:
  ~CollectingQueue() override;
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long push(IZelMessage* message) override;
  long pop(IZelMessage** out) override;
  long peek(IZelMessage** out, long index) override;
  long count() override { return static_cast<long>(m_messages.size()); }

  std::deque<IZelMessage*>& messages() { return m_messages; }

 private:
  std::deque<IZelMessage*> m_messages;
};

// Records the sequence's calls; asks to stop once `stop_after_pages`
// sheets were finished (page_end calls; negative: never). With a queue, it
// also notes how many messages were queued when the batch's end came.
class RecordingCallback : public IScanSequenceCallback {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  bool stop_request() override;
  long batch_start() override;
  long page_start() override;
  long page_end(long images) override;
  long batch_end(long stopped) override;

  long stop_after_pages = -1;
  std::vector<std::string> calls;
  IMessageQueue* queue = nullptr;   // borrowed
  long queued_at_batch_end = -1;

 private:
  long m_pages = 0;
};

// A clock that never sleeps: each sleep and each reading moves it on.
class SteppingClock : public ISequenceClock {
 public:
  void sleep_ms(long milliseconds) override {
    ++sleeps;
    m_ms += milliseconds;
  }
  long seconds() override {
    m_ms += seconds_step_ms;
    return m_ms / 1000;
  }
  long sleeps = 0;
  long seconds_step_ms = 0;

 private:
  long m_ms = 0;
};

class Batch {
 public:
  explicit Batch(const std::string& scenario, const Request& request = Request(),
                 std::unique_ptr<EmulatedConnector> connector = nullptr);
  ~Batch();

  // Runs one batch on the calling thread.
  void run(ISequenceClock& clock);
  void run();

  // The messages as text: "PAGE_START(0)", "IMAGE", "INFO", "ERROR 3/3a/00"
  // and so on, in order.
  std::vector<std::string> stream() const;
  // The joined data of the image chunks of sheet n (0-based).
  std::vector<unsigned char> sheet_data(size_t n) const;
  // The MID_INFO replies in order.
  std::vector<const CStreamCmd*> infos() const;
  // The exchange lines of the device since the batch started.
  std::vector<std::string> batch_trace() const;

  EmulatedConnector& connector() { return *m_connector; }
  CSettingsFramework& settings() { return *m_settings; }
  RecordingCallback callback;
  CollectingQueue queue;

 private:
  std::unique_ptr<EmulatedConnector> m_connector;
  CSettingsFramework* m_settings = nullptr;
  size_t m_probe_lines = 0;
};

std::unique_ptr<EmulatedConnector> emulated(const std::string& scenario);
std::string sense_text(CSenseCmd& sense);

}  // namespace vkt_test
