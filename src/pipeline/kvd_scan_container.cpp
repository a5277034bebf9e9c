/*
 * Stands between the application and the scan control of the batch, owning that control and the
 * page handed out last. Starting a scan creates a control from the stage table and passes it a
 * prescan's control, if there is one, so that the prescanned pages are used again. The pipeline
 * sees the parameters through a guarded view, which turns changes down while its scanning flag is
 * set, two ids excepted. That flag goes up just before the control starts and comes down in
 * scan_end or uninit.
 */
#include "src/pipeline/kvd_scan_container.h"

#include "border/kvd_parameter_ids.h"
#include "src/base/zellogwrite.h"

std::recursive_mutex& window_selector_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// ----- guarded view --------------------------------------------------------

long CKvdTagsInternal::QueryInterface(long, void**) { return -1; }
long CKvdTagsInternal::AddRef() { return 1; }
long CKvdTagsInternal::Release() { return 1; }

int CKvdTagsInternal::get(int id, void* value) {
  IKvdTags* tags = target();
  return tags ? tags->get(id, value) : -1;
}

int CKvdTagsInternal::get_default(int id, void* value) {
  IKvdTags* tags = target();
  return tags ? tags->get_default(id, value) : -1;
}

int CKvdTagsInternal::set(int id, long long value) {
  IKvdTags* tags = target();
  if (!tags) return -1;
  // Selecting a window is part of reading one, so the selector must stay writable during a scan.
  if (scanning() && id != KVDP_ID_WINDOW_SELECTOR && id != KVDP_ID_PRESCAN) return -1;
  return tags->set(id, value);
}

int CKvdTagsInternal::set_default(int id) {
  IKvdTags* tags = target();
  if (!tags || scanning()) return -1;
  return tags->set_default(id);
}

int CKvdTagsInternal::change_default(int id, long long value) {
  IKvdTags* tags = target();
  if (!tags || scanning()) return -1;
  return tags->change_default(id, value);
}

int CKvdTagsInternal::choice_flag(int id, long* flag) {
  IKvdTags* tags = target();
  if (!tags) return -1;
  const int result = tags->choice_flag(id, flag);
  // The flag is checked whatever the call answered; a 3 becomes 0, for example.
  if (flag && *flag != 1 && *flag != 2) *flag = 0;
  return result;
}

int CKvdTagsInternal::choice_count(int id, long* count) {
  IKvdTags* tags = target();
  return tags ? tags->choice_count(id, count) : -1;
}

int CKvdTagsInternal::choice(int id, int index, void* value) {
  IKvdTags* tags = target();
  return tags ? tags->choice(id, index, value) : -1;
}

// Refusal is 0 here and in the save, restore and flush calls below, while the setters above answer
// -1.
int CKvdTagsInternal::change_default(KvdRestoreValueProc proc, void* user) {
  IKvdTags* tags = target();
  if (!tags || scanning()) return 0;
  return tags->change_default(proc, user);
}

int CKvdTagsInternal::save_value(KvdSaveValueProc proc, void* user) {
  IKvdTags* tags = target();
  if (!tags || scanning()) return 0;
  return tags->save_value(proc, user);
}

int CKvdTagsInternal::restore_value(KvdRestoreValueProc proc, void* user) {
  IKvdTags* tags = target();
  if (!tags || scanning()) return 0;
  return tags->restore_value(proc, user);
}

int CKvdTagsInternal::save_value(int id) {
  IKvdTags* tags = target();
  if (!tags || scanning()) return 0;
  return tags->save_value(id);
}

int CKvdTagsInternal::restore_value(int id) {
  IKvdTags* tags = target();
  if (!tags || scanning()) return 0;
  return tags->restore_value(id);
}

int CKvdTagsInternal::flush_value(int id) {
  IKvdTags* tags = target();
  if (!tags || scanning()) return 0;
  return tags->flush_value(id);
}

// Selecting, accessing and restoring form one step under the lock. With selector 0 and window 1,
// access runs with 1 selected and 0 is put back, whatever access returned. If reading the selector
// leaves previous untouched, 0 is put back.
template <class Access>
int CKvdTagsInternal::in_window(long window, Access access) {
  IKvdTags* tags = target();
  if (!tags) return -1;
  std::lock_guard<std::recursive_mutex> hold(window_selector_lock());
  long previous = 0;
  tags->get(KVDP_ID_WINDOW_SELECTOR, &previous);
  tags->set(KVDP_ID_WINDOW_SELECTOR, window);
  const int result = access(tags);
  tags->set(KVDP_ID_WINDOW_SELECTOR, previous);
  return result;
}

int CKvdTagsInternal::get_in_window(int id, long window, void* value) {
  return in_window(window, [&](IKvdTags* tags) { return tags->get(id, value); });
}

int CKvdTagsInternal::set_in_window(int id, long window, long long value) {
  // Through the container's own set, so its scanning rule holds.
  return in_window(window, [&](IKvdTags*) { return set(id, value); });
}

// ----- container -----------------------------------------------------------

CKvdScanContainer::~CKvdScanContainer() { uninit(); }

long CKvdScanContainer::QueryInterface(long, void**) { return -1; }
long CKvdScanContainer::AddRef() { return 1; }
long CKvdScanContainer::Release() { return 1; }

// The pointers are stored without AddRef, so the three objects must outlive their use here.
void CKvdScanContainer::init(IVirtualScanner* scanner, IUnknown* settings, IKvdTags* tags) {
  m_scanner = scanner;
  m_settings = settings;
  m_guarded.tags(tags);
}

void CKvdScanContainer::release_page() {
  if (m_page) {
    m_page->Release();
    m_page = nullptr;
  }
}

void CKvdScanContainer::release_control() {
  if (m_scan) {
    m_scan->Release();
    m_scan = nullptr;
  }
}

void CKvdScanContainer::uninit() {
  // The control has to be told before it is released.
  if (m_page && m_scan) m_scan->page_not_delivered();
  release_control();
  release_page();
  m_guarded.scanning(false);
}

long CKvdScanContainer::scan_start() {
  IScanCtrl* previous = nullptr;
  if (m_scan) {
    long is_prescan = 0;
    // Both the return code and the value must agree; a control that fails the query is released
    // like an ordinary one.
    if (m_scan->get_information(KVDP_ID_PRESCAN, &is_prescan) == 0 && is_prescan != 0) {
      previous = m_scan;  // a prescan that still holds its pages is replayed
      m_scan = nullptr;
    } else {
      release_control();
    }
  }
  if (m_stages.scan_control) {
    m_scan = m_stages.scan_control(m_stages, m_scanner, &m_guarded, m_settings, previous);
  } else if (previous) {
    previous->Release();  // the new control would have taken it over
  }
  if (!m_scan) {
    SDKWriteLog("m_scan is NULL");
    return KVD3_COUNTONLY;
  }
  // Set before the control starts, so that parameters are already frozen in the view when the
  // stages read them.
  m_guarded.scanning(true);
  return m_scan->scan_start();
}

long CKvdScanContainer::prescan_start() {
  // A control that exists is started again, not replaced; for a prescan control that means a
  // replay.
  if (!m_scan) {
    if (m_stages.prescan_control) m_scan = m_stages.prescan_control(m_stages, m_scanner, &m_guarded, m_settings);
    if (!m_scan) {
      SDKWriteLog("m_scan is NULL");
      return KVD3_COUNTONLY;
    }
  }
  m_guarded.scanning(true);
  return m_scan->scan_start();
}

long CKvdScanContainer::get_image(IZelImage** image) {
  if (!m_scan) return KVD3_NOMEM;
  // Null on entry matters: a prescan control takes a positive value here as a request for the drop
  // rules.
  IZelImage* page = nullptr;
  const long result = m_scan->get_image(&page);
  if (result != 0) return result;
  if (!page) return KVD3_NOMEM;
  // The old page goes only once a new one is in hand, so a failed read leaves the application's
  // page in place.
  release_page();
  m_page = page;
  if (image) *image = m_page;
  return 0;
}

long CKvdScanContainer::get_information(long id, void* value) {
  return m_scan ? m_scan->get_information(id, value) : -1;
}

long CKvdScanContainer::scan_end() {
  // A page the application gave back was delivered; one it still holds here
  // was not.
  if (m_page && m_scan) m_scan->page_not_delivered();
  release_page();
  if (m_scan) {
    m_scan->scan_end();
    release_control();
    m_guarded.scanning(false);
  }
  return 0;
}

// Without a control nothing is scanning, hence 0, while abort and stop have nothing to act on and
// answer -1.
long CKvdScanContainer::scanning() { return m_scan ? m_scan->scanning() : 0; }
long CKvdScanContainer::abort() { return m_scan ? m_scan->abort() : -1; }
long CKvdScanContainer::stop() { return m_scan ? m_scan->stop() : -1; }
// Emptying m_page is how a page counts as given back: a later scan_end then does not report it as
// undelivered.
void CKvdScanContainer::clear_image() { release_page(); }
