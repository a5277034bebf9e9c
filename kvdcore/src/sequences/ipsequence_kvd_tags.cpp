/*
 * Answers each parameter read for one image-processing view from the first source that settles it:
 * the view's own window, the detected colour facts, the folio rule for rotation, and last the
 * shared collection. The last read switches the collection's window selector for a moment. Writes
 * and the other calls pass straight through, except that setting the window selector changes only
 * this view.
 */
#include "kvdcore/src/sequences/ipsequence_kvd_tags.h"

#include <mutex>

#include "border/kvd_parameter_ids.h"
#include "src/pipeline/kvd_scan_container.h"

namespace {

constexpr long kHalfTurn = 180;

// The slot is written as a long long, so callers must pass storage of that width; a null pointer
// still reports success.
int answer(void* value, long long v) {
  if (value) *static_cast<long long*>(value) = v;
  return 0;
}

}  // namespace

CTagsWrapper::CTagsWrapper(IKvdTags* tags) : m_tags(tags) {}

int CTagsWrapper::get_passed_through(int id, void* value) {
  if (!m_tags) return -1;
  // Another thread moving the selector between these steps would make the read answer for the
  // wrong window.
  std::lock_guard<std::recursive_mutex> hold(window_selector_lock());
  long long previous = 0;
  m_tags->get(KVDP_ID_WINDOW_SELECTOR, &previous);
  m_tags->set(KVDP_ID_WINDOW_SELECTOR, m_window);
  const int result = m_tags->get(id, value);
  m_tags->set(KVDP_ID_WINDOW_SELECTOR, previous);
  return result;
}

int CTagsWrapper::get(int id, void* value) {
  if (id == KVDP_ID_WINDOW_SELECTOR) return answer(value, m_window);
  // Detection not yet known (-1) counts here too, so until then the initial values are answered,
  // such as 3 samples of 8 bits.
  if (detect != 0) {
    const bool back = m_window < 0;
    switch (id) {
      case KVDP_ID_BITSPERSAMPLE: return answer(value, bps);
      case KVDP_ID_SAMPLESPERPIXEL: return answer(value, spp);
      case KVDP_ID_TEXTMODE_METHOD: return answer(value, method);
      case KVDP_ID_DITHER: return answer(value, halftone);
      case KVDP_ID_BRIGHTNESS: return answer(value, back ? brightness_back : brightness_front);
      case KVDP_ID_CONTRAST: return answer(value, back ? contrast_back : contrast_front);
      default: break;
    }
  }
  if (folio) {
    if (id == KVDP_ID_ROTATE_BYCHARDIRECTION) return answer(value, 0);
    if (id == KVDP_ID_PAPER_ORIENTATION) {
      long long own = 0;
      // Only the back window asks the collection: 180 there stays 180, 90 becomes 0, and the front
      // gets 0 whatever is set.
      if (m_window < 0) get_passed_through(KVDP_ID_PAPER_ORIENTATION, &own);
      return answer(value, own == kHalfTurn ? kHalfTurn : 0);
    }
  }
  return get_passed_through(id, value);
}

int CTagsWrapper::set(int id, long long value) {
  if (id == KVDP_ID_WINDOW_SELECTOR) {
    m_window = static_cast<long>(value);
    return 0;
  }
  return m_tags ? m_tags->set(id, value) : -1;
}

int CTagsWrapper::get_default(int id, void* value) { return m_tags ? m_tags->get_default(id, value) : -1; }
int CTagsWrapper::set_default(int id) { return m_tags ? m_tags->set_default(id) : -1; }
int CTagsWrapper::change_default(int id, long long value) {
  return m_tags ? m_tags->change_default(id, value) : -1;
}
int CTagsWrapper::choice_flag(int id, long* flag) { return m_tags ? m_tags->choice_flag(id, flag) : -1; }
int CTagsWrapper::choice_count(int id, long* count) { return m_tags ? m_tags->choice_count(id, count) : -1; }
int CTagsWrapper::choice(int id, int index, void* value) {
  return m_tags ? m_tags->choice(id, index, value) : -1;
}
int CTagsWrapper::change_default(KvdRestoreValueProc proc, void* user) {
  return m_tags ? m_tags->change_default(proc, user) : -1;
}
int CTagsWrapper::save_value(KvdSaveValueProc proc, void* user) {
  return m_tags ? m_tags->save_value(proc, user) : -1;
}
int CTagsWrapper::restore_value(KvdRestoreValueProc proc, void* user) {
  return m_tags ? m_tags->restore_value(proc, user) : -1;
}
int CTagsWrapper::save_value(int id) { return m_tags ? m_tags->save_value(id) : -1; }
int CTagsWrapper::restore_value(int id) { return m_tags ? m_tags->restore_value(id) : -1; }
int CTagsWrapper::flush_value(int id) { return m_tags ? m_tags->flush_value(id) : -1; }
