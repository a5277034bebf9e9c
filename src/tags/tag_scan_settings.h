// Tags of the basic scan settings: the window selector and window counts,
// resolution, samples and bits, brightness and contrast, compression and
// JPEG quality, feeding side, page-type detection and its levels, the gamma
// switch, option and tables, and the margin length. Each constructor takes
// the collection being filled (tags looked up at creation must be in it).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "src/tags/sdk_tag.h"

VKT_DECLARE_TAG(CTagWindow, CKvdTagLong);  // 183, no key
VKT_DECLARE_TAG(CTagWindowCountFront, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CTagWindowCountBack, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CXDpi, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CSpp, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CBps, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CBrightness, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CContrast, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CCompression, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CJpegQuality, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CDetectPageType, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CScanSide, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CScanSideOption, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CColorSaturationLevel, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CGraySaturationLevel, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CProportionOfColor, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CProportionOfGray, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CGamma, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CGammaOption, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CMarginLength1200dpi, CKvdTagKeyed<CKvdTagLong>);

// Variants that the model's catalogue does not create.
VKT_DECLARE_TAG(CColorSaturationLevelFront, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CColorSaturationLevelBack, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CProportionOfColorFront, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CProportionOfColorBack, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CGraySaturationLevelFront, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CGraySaturationLevelBack, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CProportionOfGrayFront, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CProportionOfGrayBack, CKvdTagKeyed<CKvdTagLong>);

// One-value forms of the window tags of the same ids.
namespace kvdsdk {
namespace single_stream {
VKT_DECLARE_TAG(CSpp, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CBps, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CBrightness, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CContrast, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CXDpi, CKvdTagKeyed<CKvdTagLong>);
}  // namespace single_stream
}  // namespace kvdsdk

// 7: the vertical resolution, always that of 6. Stores nothing and is not
// persisted.
class CYDpi : public CKvdTagBase {
 public:
  explicit CYDpi(IKvdTags2* owner);

  using CKvdTagBase::change_default;
  int get(void* value) override;
  int get_default(void* value) override;
  int set(long long value) override;
  int set_default() override;
  int choice_flag(long* flag) override;
  int choice_count(long* count) override;
  int choice(int index, void* value) override;
  int choice_flag() override;
  int save() override;
  int restore() override;
  int flush() override;

 private:
  IKvdTag* m_resolution;  // borrowed; null: the base's behaviour
};

// A gamma table: 256 entries 0..255 with a stack of saved tables. get and
// set move the 256 entries as bytes; set takes a pointer to them.
class CGammaBase : public CKvdTagLongBase {
 public:
  static constexpr int kEntries = 256;
  using Table = std::array<uint16_t, kEntries>;

  CGammaBase(int id, IKvdTags2* owner);

  using CKvdTagLongBase::change_default;
  int get(void* value) override;          // 256 bytes; null: -1
  int get_default(void* value) override;  // writes nothing
  int set(long long value) override;      // null: -1
  int set_default() override;             // the identity table
  int save_value(KvdSaveValueProc proc, void* user) override;
  int change_default(KvdRestoreValueProc proc, void* user) override;
  // An empty text (also a missing key) keeps the table.
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  int save() override;
  int restore() override;
  int flush() override;

  Table table() const;
  std::size_t stack_depth() const;

 private:
  mutable std::mutex m_lock;  // guards m_tables
  std::vector<Table> m_tables;  // back = current
};

#define VKT_DECLARE_GAMMA_TAG(Name)   \
  class Name : public CGammaBase {    \
   public:                            \
    explicit Name(IKvdTags2* owner); \
    const char* id_name() override;   \
  }

VKT_DECLARE_GAMMA_TAG(CGammaGrayFront);
VKT_DECLARE_GAMMA_TAG(CGammaRedFront);
VKT_DECLARE_GAMMA_TAG(CGammaGreenFront);
VKT_DECLARE_GAMMA_TAG(CGammaBlueFront);
VKT_DECLARE_GAMMA_TAG(CGammaGrayBack);
VKT_DECLARE_GAMMA_TAG(CGammaRedBack);
VKT_DECLARE_GAMMA_TAG(CGammaGreenBack);
VKT_DECLARE_GAMMA_TAG(CGammaBlueBack);

#undef VKT_DECLARE_GAMMA_TAG
