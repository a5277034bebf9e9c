// A device-side scan control stand-in: a scan "runs" until the test ends
// it, and get_image can be held until the test releases it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "src/pipeline/pipeline_stage_factories.h"
#include "src/vs/vs.h"

// Made with one reference, which belongs to whoever called the factory. The private destructor
// leaves Release as the way to destroy it, so it must live on the heap. The thread inside
// get_image and the test thread meet through m_lock and m_changed.
class FakeScanControl : public IScanCtrl {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    // Copied first, since m_ref no longer exists once delete this has run.
    const long count = --m_ref;
    if (count == 0) {
      ++released;
      delete this;
    }
    return count;
  }

  long scan_start() override {
    ++scan_starts;
    running = true;
    return start_result;
  }
  long get_image(IZelImage** image) override {
    std::unique_lock<std::mutex> lock(m_lock);
    in_get_image = true;
    m_changed.notify_all();
    // The wait gives up m_lock while it sleeps, so the test can see in_get_image and later clear
    // hold_images. With hold_images false it returns without sleeping.
    m_changed.wait(lock, [this] { return !hold_images; });
    in_get_image = false;
    // The page is only an address to compare. It points at an int, so nothing may be called
    // through it.
    if (image_result == 0 && image) *image = reinterpret_cast<IZelImage*>(&page_token);
    return image_result;
  }
  long get_information(long id, void* out) override {
    ++information_calls;
    last_information_id = id;
    if (out) *static_cast<void**>(out) = &information_token;
    return 0;
  }
  long scan_end() override {
    ++scan_ends;
    running = false;
    return 0;
  }
  long scanning() override { return running ? 1 : 0; }
  long abort() override {
    ++aborts;
    // 21 here and 22 from stop differ so that a test can tell which call was forwarded.
    return 21;
  }
  long stop() override {
    ++stops;
    return 22;
  }

  void wait_until_in_get_image() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return in_get_image; });
  }
  void release_images() {
    // Cleared under the lock so that a thread between its check and its sleep cannot miss the
    // wake-up.
    std::lock_guard<std::mutex> lock(m_lock);
    hold_images = false;
    m_changed.notify_all();
  }

  // Counters live beyond the object: tests read them after its release.
  static inline std::atomic<int> released{0};
  static inline std::atomic<int> scan_ends{0};
  // Holds no reference, so it dangles once the scanner has released the control.
  static inline FakeScanControl* last_made = nullptr;

  std::atomic<bool> running{false};
  // Set by tests without the lock, so set it before a thread enters get_image.
  bool hold_images = false;
  bool in_get_image = false;
  long start_result = 0;
  long image_result = 0;
  int scan_starts = 0;
  int information_calls = 0;
  long last_information_id = -1;
  int aborts = 0;
  int stops = 0;
  int page_token = 0;
  int information_token = 0;

 private:
  ~FakeScanControl() override = default;
  long m_ref = 1;
  std::mutex m_lock;
  std::condition_variable m_changed;
};

inline IScanCtrl* make_fake_scan_control(const CStageFactories&, IScannerConnector*, IScannedImageCtrl*, IUnknown*) {
  FakeScanControl::last_made = new FakeScanControl();
  return FakeScanControl::last_made;
}

// A stage table whose only entry is the fake device-side control.
inline const CStageFactories& fake_scan_control_stages() {
  // Built on the first call and kept until the program ends, so the reference stays valid for
  // every scanner made with it.
  static const CStageFactories stages = [] {
    CStageFactories fake{};
    fake.vs_scan_control = make_fake_scan_control;
    return fake;
  }();
  return stages;
}

// A table without a device-side control.
inline const CStageFactories& no_stages() {
  static const CStageFactories none{};
  return none;
}
