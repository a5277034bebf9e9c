/*
 * Keeps the model's tags in one vector and routes each request to the tag with the given id, or to
 * the whole list where KVDP_ID_ALL is accepted. An unknown id answers -1. A catalogue fills the
 * collection once through add, which takes over the tag's reference; later calls only walk the
 * vector. After set or change_default on one id, the tags are told which one changed so that
 * dependent values can follow.
 */
#include "src/tags/tags.h"

#include <cstring>
#include <new>

CKvdTags::CKvdTags(IScanCtrl* scan, IVirtualScanner* scanner, IUnknown* settings)
    : m_scan(scan), m_scanner(scanner), m_settings(settings) {}

CKvdTags::~CKvdTags() { uninit(); }

int CKvdTags::init(KvdTagCatalogue catalogue) {
  return catalogue ? catalogue(this, m_scan, m_scanner, m_settings) : -1;
}

void CKvdTags::uninit() {
  // Later tags may hold borrowed pointers to earlier ones they looked up at creation, so release
  // runs backwards. Each pointer leaves the vector before its Release, so the list never holds a
  // released tag.
  while (!m_tags.empty()) {
    IKvdTag* tag = m_tags.back();
    m_tags.pop_back();
    tag->Release();
  }
}

long CKvdTags::QueryInterface(long, void**) { return -1; }
long CKvdTags::AddRef() { return ++m_ref; }
long CKvdTags::Release() {
  // The count is copied because the object may be gone after the delete. The atomic decrement lets
  // just one caller see 0.
  const long left = --m_ref;
  if (left == 0) delete this;
  return left;
}

// The first match in insertion order wins, so a second tag with the same id would not be reached
// by id.
IKvdTag* CKvdTags::find(int id) const {
  for (IKvdTag* tag : m_tags) {
    if (tag->id() == id) return tag;
  }
  return nullptr;
}

int CKvdTags::get(int id, void* value) {
  IKvdTag* tag = find(id);
  return tag ? tag->get(value) : -1;
}

int CKvdTags::get_default(int id, void* value) {
  IKvdTag* tag = find(id);
  return tag ? tag->get_default(value) : -1;
}

int CKvdTags::set(int id, long long value) {
  IKvdTag* tag = find(id);
  if (!tag) return -1;
  const int result = tag->set(value);
  // Notification follows the set, so tags reading the changed one see its new state. It runs
  // whatever the result was.
  for (IKvdTag* t : m_tags) t->update(tag);
  return result;
}

int CKvdTags::set_default(int id) {
  if (id == KVDP_ID_ALL) {
    for (IKvdTag* t : m_tags) t->set_default();
    return 0;
  }
  IKvdTag* tag = find(id);
  return tag ? tag->set_default() : -1;
}

int CKvdTags::change_default(int id, long long value) {
  IKvdTag* tag = find(id);
  if (!tag) return -1;
  const int result = tag->change_default(value);
  for (IKvdTag* t : m_tags) t->update_def(tag);
  return result;
}

int CKvdTags::choice_flag(int id, long* flag) {
  if (id == KVDP_ID_ALL) return -1;
  IKvdTag* tag = find(id);
  return tag ? tag->choice_flag(flag) : -1;
}

int CKvdTags::choice_count(int id, long* count) {
  if (id == KVDP_ID_ALL) {
    if (count) *count = static_cast<long>(m_tags.size());
    return 0;
  }
  IKvdTag* tag = find(id);
  return tag ? tag->choice_count(count) : -1;
}

int CKvdTags::choice(int id, int index, void* value) {
  if (id == KVDP_ID_ALL) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_tags.size()) return -1;
    if (value) {
      // Widened to long long first, so the caller's buffer must hold sizeof(long long) bytes, not
      // just an int.
      const long long tag_id = m_tags[static_cast<std::size_t>(index)]->id();
      std::memcpy(value, &tag_id, sizeof tag_id);
    }
    return 0;
  }
  IKvdTag* tag = find(id);
  return tag ? tag->choice(index, value) : -1;
}

// Tags before the failing one keep their new defaults; nothing is rolled back.
int CKvdTags::change_default(KvdRestoreValueProc proc, void* user) {
  for (IKvdTag* t : m_tags) {
    const int result = t->change_default(proc, user);
    if (result != 0) return result;
  }
  return 0;
}

int CKvdTags::save_value(KvdSaveValueProc proc, void* user) {
  for (IKvdTag* t : m_tags) t->save_value(proc, user);
  return 0;
}

int CKvdTags::restore_value(KvdRestoreValueProc proc, void* user) {
  for (IKvdTag* t : m_tags) t->restore_value(proc, user);
  return 0;
}

// The step is a pointer to a virtual method, so each tag runs its own override.
int CKvdTags::on_stack(int id, int (IKvdTag::*step)()) {
  if (id == KVDP_ID_ALL) {
    for (IKvdTag* t : m_tags) (t->*step)();
    return 0;
  }
  IKvdTag* tag = find(id);
  return tag ? (tag->*step)() : -1;
}

int CKvdTags::save_value(int id) { return on_stack(id, &IKvdTag::save); }
int CKvdTags::restore_value(int id) { return on_stack(id, &IKvdTag::restore); }
int CKvdTags::flush_value(int id) { return on_stack(id, &IKvdTag::flush); }

IKvdTag* CKvdTags::get(int id) { return find(id); }

int CKvdTags::add(IKvdTag* tag) {
  if (!tag) return -1;
  try {
    m_tags.push_back(tag);
  } catch (const std::bad_alloc&) {
    // The caller has already given up its reference, so it is dropped here or the tag would leak.
    tag->Release();
    throw;  // the build fails as a whole (kvdtags discards the collection)
  }
  return 0;
}

IKvdTags2* kvdtags(KvdTagCatalogue catalogue, IScanCtrl* scan, IVirtualScanner* scanner, IUnknown* settings) {
  CKvdTags* tags = new (std::nothrow) CKvdTags(scan, scanner, settings);
  if (!tags) return nullptr;
  int result = -1;
  try {
    result = tags->init(catalogue);
  } catch (const std::bad_alloc&) {
    result = -1;
  }
  if (result != 0) {
    // Drops the only reference; the destructor then releases the tags added before the failure.
    tags->Release();
    return nullptr;
  }
  return tags;
}
