// The core's scan container (between the core object and the pipeline's
// scan control) and the guarded view of the parameters that the pipeline
// receives instead of the collection itself.
//
// Threads: the container is called from the application's thread. The
// guarded view is read by the pipeline threads while the application's
// thread sets and clears its scanning flag (atomic). The window selector
// (parameter 183) is one value shared by every reader: each
// select-read/write-restore sequence runs under window_selector_lock(),
// which the C API also holds around every parameter call, so a reader never
// sees a window that another thread selected for its own sequence.
#pragma once

#include <atomic>
#include <mutex>

#include "src/pipeline/kvd_pipeline_seam.h"
#include "src/tags/sdk_tag.h"

class IVirtualScanner;

// The lock of the window selector (recursive: a holder may make more
// parameter calls).
std::recursive_mutex& window_selector_lock();

class CKvdTagsInternal : public IKvdTags {
 public:
  CKvdTagsInternal() = default;

  void tags(IKvdTags* tags) { m_tags.store(tags); }
  void scanning(bool on) { m_scanning.store(on); }
  bool scanning() const { return m_scanning.load(); }

  // Member of the container: not counted.
  long QueryInterface(long iid, void** object) override;
  long AddRef() override;
  long Release() override;

  int get(int id, void* value) override;
  int get_default(int id, void* value) override;
  // While scanning: -1 without effect unless id is 183 or 309.
  int set(int id, long long value) override;
  int set_default(int id) override;
  int change_default(int id, long long value) override;
  // Normalised: 1 and 2 stay, everything else becomes 0.
  int choice_flag(int id, long* flag) override;
  int choice_count(int id, long* count) override;
  int choice(int id, int index, void* value) override;
  int change_default(KvdRestoreValueProc proc, void* user) override;
  int save_value(KvdSaveValueProc proc, void* user) override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  int save_value(int id) override;
  int restore_value(int id) override;
  int flush_value(int id) override;

  // get/set of one window of a window parameter as one sequence under the
  // selector lock; the selector is put back to its previous value.
  int get_in_window(int id, long window, void* value);
  int set_in_window(int id, long window, long long value);

 private:
  IKvdTags* target() const { return m_tags.load(); }
  // Selects window, runs access on the collection, puts the selector back.
  template <class Access>
  int in_window(long window, Access access);

  std::atomic<IKvdTags*> m_tags{nullptr};
  std::atomic<bool> m_scanning{false};
};

class CKvdScanContainer : public IScanCtrl {
 public:
  // The scan controls come from stages, which outlives the container.
  explicit CKvdScanContainer(const CStageFactories& stages) : m_stages(stages) {}
  ~CKvdScanContainer() override;

  // Member of the core: not counted.
  long QueryInterface(long iid, void** object) override;
  long AddRef() override;
  long Release() override;

  void init(IVirtualScanner* scanner, IUnknown* settings, IKvdTags* tags);
  // Releases the scan control and the held page.
  void uninit();

  long scan_start() override;
  long prescan_start();
  // The page passes to the container, which holds it for the application
  // until the next page, clear_image, scan_end or uninit; *image borrows it.
  long get_image(IZelImage** image) override;
  long get_information(long id, void* value) override;
  long scan_end() override;
  long scanning() override;
  long abort() override;
  long stop() override;
  void clear_image();

  CKvdTagsInternal& guarded_tags() { return m_guarded; }

 private:
  void release_page();
  void release_control();

  const CStageFactories& m_stages;
  IScanCtrl* m_scan = nullptr;
  IZelImage* m_page = nullptr;
  IVirtualScanner* m_scanner = nullptr;
  IUnknown* m_settings = nullptr;
  CKvdTagsInternal m_guarded;
};
