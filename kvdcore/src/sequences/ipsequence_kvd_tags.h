// CTagsWrapper: the image-processing stage's view of the parameters. It
// keeps the stage's own window selection (183) and reads every parameter
// in that window as one select-read-restore sequence under the window
// selector's lock, so the stage and the other threads never see each
// other's window. While automatic colour-mode detection is not off it
// answers the detected bits per sample (20), samples per pixel (169),
// binarisation method (291), halftone (171), brightness (5) and contrast
// (21); while the folio flag is set it suppresses rotation (300, 178)
// except a back window turned by 180 degrees.
//
// Thread use: one thread per view (the "IP" thread, or the stage's second
// thread on a copy); the collection beneath is shared.
#pragma once

#include "src/tags/sdk_tag.h"

class CTagsWrapper : public IKvdTags {
 public:
  explicit CTagsWrapper(IKvdTags* tags);
  // A view of its own for a second thread: the same window and detected
  // facts, the same collection.
  CTagsWrapper(const CTagsWrapper&) = default;
  CTagsWrapper& operator=(const CTagsWrapper&) = delete;

  // Held by the stage: not counted.
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }

  int get(int id, void* value) override;
  int get_default(int id, void* value) override;
  // 183 selects the view's window; everything else goes to the collection.
  int set(int id, long long value) override;
  int set_default(int id) override;
  int change_default(int id, long long value) override;
  int choice_flag(int id, long* flag) override;
  int choice_count(int id, long* count) override;
  int choice(int id, int index, void* value) override;
  int change_default(KvdRestoreValueProc proc, void* user) override;
  int save_value(KvdSaveValueProc proc, void* user) override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  int save_value(int id) override;
  int restore_value(int id) override;
  int flush_value(int id) override;

  // A parameter as the collection answers it in the view's window.
  int get_passed_through(int id, void* value);

  long window() const { return m_window; }

  long detect = -1;         // -1 not yet known, 0 off, 1 on
  long detect_kind = -1;    // -1 not yet known, 0 colour/gray/bw, 1 colour/gray, 2 colour/bw
  long spp = 3;
  long bps = 8;
  long method = 0;          // 291
  long halftone = 0;        // 171
  bool folio = false;       // 321 as it was when the view was made
  long brightness_front = 128;
  long brightness_back = 0;
  long contrast_front = 128;
  long contrast_back = 0;

 private:
  IKvdTags* m_tags;  // borrowed
  long m_window = 0;
};
