// The parameter collection: every tag of the model in insertion order,
// addressed by id with a linear search.
//
// Threads: filled on the probing thread (add) before any pipeline thread
// exists; afterwards only read, by every thread. The tags guard their own
// values (sdk_tag.h).
#pragma once

#include <atomic>
#include <vector>

#include "src/tags/sdk_tag.h"

// A model's catalogue: creates every tag in its fixed order and adds it;
// 0 for success. The core hands the model's (enum_kvdtags,
// kvdcore/src/model/tags_kvd.h) to kvdtags.
using KvdTagCatalogue = int (*)(IKvdTags2* tags, IScanCtrl* scan, IVirtualScanner* scanner, IUnknown* settings);

class CKvdTags : public IKvdTags2 {
 public:
  CKvdTags(IScanCtrl* scan, IVirtualScanner* scanner, IUnknown* settings);
  ~CKvdTags() override;

  // Fills the collection through the catalogue (null: -1).
  int init(KvdTagCatalogue catalogue);
  // Releases the tags, the last added first.
  void uninit();

  long QueryInterface(long iid, void** object) override;
  long AddRef() override;
  long Release() override;

  int get(int id, void* value) override;
  int get_default(int id, void* value) override;
  // Then every tag, the changed one included, receives update.
  int set(int id, long long value) override;
  // Id 0: every tag. No notifications.
  int set_default(int id) override;
  // Then every tag receives update_def.
  int change_default(int id, long long value) override;
  int choice_flag(int id, long* flag) override;  // id 0: -1
  // Id 0: the number of tags.
  int choice_count(int id, long* count) override;
  // Id 0: the id of the tag at that position (0-based), -1 past the end.
  int choice(int id, int index, void* value) override;
  // Every tag, stopping at the first non-zero answer.
  int change_default(KvdRestoreValueProc proc, void* user) override;
  int save_value(KvdSaveValueProc proc, void* user) override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  // Id 0: every tag.
  int save_value(int id) override;
  int restore_value(int id) override;
  int flush_value(int id) override;

  IKvdTag* get(int id) override;
  // Null: -1. Out of memory: the tag is released and std::bad_alloc thrown.
  int add(IKvdTag* tag) override;

  std::size_t size() const { return m_tags.size(); }

 private:
  CKvdTags(const CKvdTags&) = delete;
  CKvdTags& operator=(const CKvdTags&) = delete;

  IKvdTag* find(int id) const;
  // One value-stack step (save, restore or flush) of the tag with that id,
  // or of every tag for id 0 (answers 0 then).
  int on_stack(int id, int (IKvdTag::*step)());

  std::atomic<long> m_ref{1};
  std::vector<IKvdTag*> m_tags;  // each reference belongs to the collection
  IScanCtrl* m_scan;             // borrowed, handed to the catalogue
  IVirtualScanner* m_scanner;    // borrowed
  IUnknown* m_settings;          // borrowed
};

// A collection filled through the catalogue (count 1), or null when the
// catalogue failed.
IKvdTags2* kvdtags(KvdTagCatalogue catalogue, IScanCtrl* scan, IVirtualScanner* scanner, IUnknown* settings);
