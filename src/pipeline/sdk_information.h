// Information objects: per-page facts travelling beside a page image,
// either as the device's raw replies (CZelImageInformationCmd) or as small
// volatile parameter tags (CZelImageInformationTag).
//
// Threads: used by one thread at a time and handed on through the queues;
// nothing here locks and the counts are plain.
#pragma once

#include <string>
#include <vector>

#include "src/pipeline/interface/sdk_information_interface.h"
#include "src/base/ref_counted.h"
#include "src/tags/sdk_tag.h"

class CStreamCmd;

// The device's replies, matched by operation code, data type code and
// identification.
class CZelImageInformationCmd : public CRefCounted<IZelImageInformation> {
 public:
  CZelImageInformationCmd() = default;
  CZelImageInformationCmd(const CZelImageInformationCmd&) = delete;
  CZelImageInformationCmd& operator=(const CZelImageInformationCmd&) = delete;

  long QueryInterface(long iid, void** object) override;
  // value is a CStreamCmd* naming the wanted reply; the first stored match
  // is copied into it (command block and data); id is not used.
  long information(long id, void* value) override;

  // Takes ownership; replaces (and deletes) a stored reply with the same
  // operation code, data type and identification, else appends.
  void set(CStreamCmd* reply);

 protected:
  ~CZelImageInformationCmd() override;

 private:
  std::vector<CStreamCmd*> m_replies;  // owned
};

// Facts as volatile tags, looked up by tag id (the first of an id wins).
class CZelImageInformationTag : public CRefCounted<IZelImageInformation> {
 public:
  CZelImageInformationTag() = default;
  CZelImageInformationTag(const CZelImageInformationTag&) = delete;
  CZelImageInformationTag& operator=(const CZelImageInformationTag&) = delete;

  long QueryInterface(long iid, void** object) override;
  // The first tag of that id writes its value (get); none: nothing written.
  long information(long id, void* value) override;

  // Takes over the caller's reference; appends.
  void set(IKvdTag* tag);

 protected:
  ~CZelImageInformationTag() override;

 private:
  std::vector<IKvdTag*> m_tags;  // owned references
};

// A per-page fact with the parameter-tag slot layout: only id, get and set
// do anything; the choice, default and callback slots answer -1.
class CZelVolatileKvdTagBase : public CRefCounted<IKvdTag> {
 public:
  explicit CZelVolatileKvdTagBase(int id) : m_id(id) {}
  CZelVolatileKvdTagBase(const CZelVolatileKvdTagBase&) = delete;
  CZelVolatileKvdTagBase& operator=(const CZelVolatileKvdTagBase&) = delete;

  long QueryInterface(long iid, void** object) override;

  int id() override { return m_id; }
  int update(IKvdTag*) override { return 0; }
  int update_def(IKvdTag*) override { return 0; }
  int get_default(void*) override { return -1; }
  int set_default() override { return -1; }
  int change_default(long long) override { return -1; }
  int choice_flag(long*) override { return -1; }
  int choice_count(long*) override { return -1; }
  int choice(int, void*) override { return -1; }
  int choice_flag() override { return 0; }
  int save_value(KvdSaveValueProc, void*) override { return -1; }
  int change_default(KvdRestoreValueProc, void*) override { return -1; }
  int restore_value(KvdRestoreValueProc, void*) override { return -1; }
  int save() override { return 0; }
  int restore() override { return 0; }
  int flush() override { return 0; }

 protected:
  ~CZelVolatileKvdTagBase() override = default;

 private:
  int m_id;
};

class CZelVolatileKvdTagLong : public CZelVolatileKvdTagBase {
 public:
  explicit CZelVolatileKvdTagLong(int id) : CZelVolatileKvdTagBase(id) {}
  // Writes *(long long*)value; -1 for a null value.
  int get(void* value) override;
  int set(long long value) override;

 private:
  long long m_value = 0;
};

class CZelVolatileKvdTagAsci : public CZelVolatileKvdTagBase {
 public:
  // Texts are cut to kTextCapacity - 1 characters when set, so get never
  // writes more than kTextCapacity bytes (the parameter tags' own bound).
  static constexpr std::size_t kTextCapacity = KvdTextStack::kCapacity;

  explicit CZelVolatileKvdTagAsci(int id) : CZelVolatileKvdTagBase(id) {}
  // Copies the text with its NUL ("" when unset); -1 for a null value.
  int get(void* value) override;
  // value carries a pointer to a NUL-terminated text (null: "").
  int set(long long value) override;

 private:
  std::string m_text;
};

// Empty information objects (count 1).
CZelImageInformationCmd* create_vskvdsdk_information_cmd();
CZelImageInformationTag* create_vskvdsdk_information_tag();
// Volatile tags (count 1) already set to their value.
IKvdTag* create_longtag(int id, long value);
IKvdTag* create_ascitag(int id, const char* text);
