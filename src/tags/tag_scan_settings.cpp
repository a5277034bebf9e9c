/*
 * Supplies the keys, ids, defaults and permitted values for a family of scan-setting tags, then
 * implements the two kinds that need behaviour of their own. The plain settings are constructors
 * only: they hand a descriptor to a keyed base class, which does the storing. The vertical
 * resolution holds no value and forwards to the horizontal resolution tag, so that tag has to be
 * in the collection first. The gamma tags keep a stack of whole tables behind a mutex: get, set
 * and the text conversion work on the top table, while save, restore and flush move the stack.
 */
#include "src/tags/tag_scan_settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "border/kvd_parameter_ids.h"
#include "border/kvd_resolutions.h"

namespace {

// In these triples the first entry is the minimum and the third the maximum, so this one spans -4
// to 4; the list arrays below instead name the permitted values one by one.
constexpr long long kWindowRange[3] = {-4, 1, 4};
constexpr long long kLevelRange[3] = {1, 1, 255};
constexpr long long kSaturationRange[3] = {1, 1, 7};
constexpr long long kGammaEntryRange[3] = {0, 1, 255};
constexpr long long kSppList[] = {1, 3};
constexpr long long kBpsList[] = {1, 8};
constexpr long long kCompressionList[] = {0, 4};
constexpr long long kOffOnList[] = {0, 1};

// The midpoint of kLevelRange, (1 + 255) / 2 = 128, shared by brightness and contrast.
constexpr long long kDefaultLevel = 128;
constexpr long long kDefaultJpegQuality = 90;
constexpr long long kDefaultSaturation = 2;

// Parameters with a window form and a one-value form.
constexpr KvdKeyedLong kSamplesPerPixel{"KVDP_SAMPLESPERPIXEL", KVDP_ID_SAMPLESPERPIXEL, 1,
                                        KvdTagChoices::list(kSppList)};
// Used by both the window form and the kvdsdk::single_stream form of the tag, so a change here
// reaches both and keeps their key, id, default and choices the same.
constexpr KvdKeyedLong kBitsPerSample{"KVDP_BITSPERSAMPLE", KVDP_ID_BITSPERSAMPLE, 1, KvdTagChoices::list(kBpsList)};
constexpr KvdKeyedLong kBrightness{"KVDP_BRIGHTNESS", KVDP_ID_BRIGHTNESS, kDefaultLevel,
                                   KvdTagChoices::range(kLevelRange)};
constexpr KvdKeyedLong kContrast{"KVDP_CONTRAST", KVDP_ID_CONTRAST, kDefaultLevel, KvdTagChoices::range(kLevelRange)};

// The saturation and proportion levels: 1..7, default 2.
constexpr KvdKeyedLong saturation(const char* key, int id) {
  // Callers differ in key and id alone; changing the range or default here changes all the
  // saturation and proportion tags together.
  return {key, id, kDefaultSaturation, KvdTagChoices::range(kSaturationRange)};
}

// Restored gamma text: "n,n,...", at most 1023 characters.
constexpr long kGammaTextSize = 1024;

// Entry i holds i, so a level passes through unchanged. This is both the starting table of a gamma
// tag and what set_default puts back.
CGammaBase::Table identity_table() {
  CGammaBase::Table t{};
  for (int i = 0; i < CGammaBase::kEntries; ++i) t[static_cast<std::size_t>(i)] = static_cast<uint16_t>(i);
  return t;
}

}  // namespace

// Unlike the neighbouring tags, this one passes no key text to its base. It starts at 0, whereas
// the two window counts start at 1 over the same range.
CTagWindow::CTagWindow(IKvdTags2* owner)
    : CKvdTagLong(KVDP_ID_WINDOW_SELECTOR, owner, 0, KvdTagChoices::range(kWindowRange)) {}
CTagWindowCountFront::CTagWindowCountFront(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_WINDOWCOUNT_FRONT", KVDP_ID_WINDOWCOUNT_FRONT, owner, 1, KvdTagChoices::range(kWindowRange)) {}
CTagWindowCountBack::CTagWindowCountBack(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_WINDOWCOUNT_BACK", KVDP_ID_WINDOWCOUNT_BACK, owner, 1, KvdTagChoices::range(kWindowRange)) {}
// No choices are passed, so the base's own default for that argument applies; the single_stream
// form passes an explicit empty list instead.
CXDpi::CXDpi(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_XRESOLUTION", KVDP_ID_XRESOLUTION, owner, KVD_DEFAULT_RESOLUTION) {}
CSpp::CSpp(IKvdTags2* owner) : CKvdTagKeyed(kSamplesPerPixel, owner) {}
CBps::CBps(IKvdTags2* owner) : CKvdTagKeyed(kBitsPerSample, owner) {}
CBrightness::CBrightness(IKvdTags2* owner) : CKvdTagKeyed(kBrightness, owner) {}
CContrast::CContrast(IKvdTags2* owner) : CKvdTagKeyed(kContrast, owner) {}
CCompression::CCompression(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_COMPRESSION", KVDP_ID_COMPRESSION, owner, 0, KvdTagChoices::list(kCompressionList)) {}
CJpegQuality::CJpegQuality(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_JPEGQUALITY", KVDP_ID_JPEGQUALITY, owner, kDefaultJpegQuality) {}
CDetectPageType::CDetectPageType(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DETECT_PAGETYPE", KVDP_ID_DETECT_PAGETYPE, owner, 0, KvdTagChoices::list(kOffOnList)) {}
CScanSide::CScanSide(IKvdTags2* owner) : CKvdTagKeyed("KVDP_FEEDER", KVDP_ID_FEEDER, owner, 0) {}
CScanSideOption::CScanSideOption(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_FEEDER_OPTION", KVDP_ID_FEEDER_OPTION, owner, 0) {}
CColorSaturationLevel::CColorSaturationLevel(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_COLOR_SATURATION_LEVEL", KVDP_ID_COLOR_SATURATION_LEVEL), owner) {}
CGraySaturationLevel::CGraySaturationLevel(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_GRAY_SATURATION_LEVEL", KVDP_ID_GRAY_SATURATION_LEVEL), owner) {}
CProportionOfColor::CProportionOfColor(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_PROPORTION_OF_COLOR", KVDP_ID_PROPORTION_OF_COLOR), owner) {}
CProportionOfGray::CProportionOfGray(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_PROPORTION_OF_GRAY", KVDP_ID_PROPORTION_OF_GRAY), owner) {}
CGamma::CGamma(IKvdTags2* owner) : CKvdTagKeyed("KVDP_GRC", KVDP_ID_GRC, owner, 0) {}
CGammaOption::CGammaOption(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_INTERNAL_GRC_OPTION", KVDP_ID_INTERNAL_GRC_OPTION, owner, 0) {}
CMarginLength1200dpi::CMarginLength1200dpi(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_MARGIN_LENGTH1200DPI", KVDP_ID_MARGIN_LENGTH1200DPI, owner, 0) {}

// The front form has the same id as CColorSaturationLevel and differs from it in the key, while
// the back form has an id of its own. An id lookup therefore cannot tell the plain and front forms
// apart. The proportion and gray pairs below follow the same pattern.
CColorSaturationLevelFront::CColorSaturationLevelFront(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_COLOR_SATURATION_LEVEL_FRONT", KVDP_ID_COLOR_SATURATION_LEVEL), owner) {}
CColorSaturationLevelBack::CColorSaturationLevelBack(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_COLOR_SATURATION_LEVEL_BACK", KVDP_ID_COLOR_SATURATION_LEVEL_BACK), owner) {}
CProportionOfColorFront::CProportionOfColorFront(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_PROPORTION_OF_COLOR_FRONT", KVDP_ID_PROPORTION_OF_COLOR), owner) {}
CProportionOfColorBack::CProportionOfColorBack(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_PROPORTION_OF_COLOR_BACK", KVDP_ID_PROPORTION_OF_COLOR_BACK), owner) {}
CGraySaturationLevelFront::CGraySaturationLevelFront(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_GRAY_SATURATION_LEVEL_FRONT", KVDP_ID_GRAY_SATURATION_LEVEL), owner) {}
CGraySaturationLevelBack::CGraySaturationLevelBack(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_GRAY_SATURATION_LEVEL_BACK", KVDP_ID_GRAY_SATURATION_LEVEL_BACK), owner) {}
CProportionOfGrayFront::CProportionOfGrayFront(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_PROPORTION_OF_GRAY_FRONT", KVDP_ID_PROPORTION_OF_GRAY), owner) {}
CProportionOfGrayBack::CProportionOfGrayBack(IKvdTags2* owner)
    : CKvdTagKeyed(saturation("KVDP_PROPORTION_OF_GRAY_BACK", KVDP_ID_PROPORTION_OF_GRAY_BACK), owner) {}

namespace kvdsdk {
namespace single_stream {
// Repeats the window form's descriptor under the same class name; the namespace is what selects
// the form, so qualify the name when creating one.
CSpp::CSpp(IKvdTags2* owner) : CKvdTagKeyed(kSamplesPerPixel, owner) {}
CBps::CBps(IKvdTags2* owner) : CKvdTagKeyed(kBitsPerSample, owner) {}
CBrightness::CBrightness(IKvdTags2* owner) : CKvdTagKeyed(kBrightness, owner) {}
CContrast::CContrast(IKvdTags2* owner) : CKvdTagKeyed(kContrast, owner) {}
// A list flag without entries: choice count 0, every value accepted.
CXDpi::CXDpi(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_XRESOLUTION", KVDP_ID_XRESOLUTION, owner, KVD_DEFAULT_RESOLUTION,
                   KvdTagChoices{KVDTAG_CHOICE_LIST, nullptr, 0}) {}
}  // namespace single_stream
}  // namespace kvdsdk

// ---- CYDpi ------------------------------------------------------------------

CYDpi::CYDpi(IKvdTags2* owner)
    : CKvdTagBase(KVDP_ID_YRESOLUTION, owner), m_resolution(owner ? owner->get(KVDP_ID_XRESOLUTION) : nullptr) {}

// m_resolution is looked up once, in the constructor. A horizontal resolution tag added later is
// not noticed, and the one found must outlive this object. With none found, the base class
// answers.
int CYDpi::get(void* value) { return m_resolution ? m_resolution->get(value) : CKvdTagBase::get(value); }
int CYDpi::get_default(void* value) {
  return m_resolution ? m_resolution->get_default(value) : CKvdTagBase::get_default(value);
}
// Writes the shared value, so the two axes cannot differ: setting X to 300 and then Y to 200
// leaves both reading 200, provided X accepts it.
int CYDpi::set(long long value) { return m_resolution ? m_resolution->set(value) : CKvdTagBase::set(value); }
int CYDpi::set_default() { return m_resolution ? m_resolution->set_default() : CKvdTagBase::set_default(); }
int CYDpi::choice_flag(long* flag) {
  return m_resolution ? m_resolution->choice_flag(flag) : CKvdTagBase::choice_flag(flag);
}
int CYDpi::choice_count(long* count) {
  return m_resolution ? m_resolution->choice_count(count) : CKvdTagBase::choice_count(count);
}
int CYDpi::choice(int index, void* value) {
  return m_resolution ? m_resolution->choice(index, value) : CKvdTagBase::choice(index, value);
}
// Both choice_flag overloads forward, so they describe the same choices whichever one a caller
// uses.
int CYDpi::choice_flag() { return m_resolution ? m_resolution->choice_flag() : CKvdTagBase::choice_flag(); }
// These act on the horizontal tag's saved state. Saving both tags calls its save twice, so the
// matching restore or flush must also be issued on both. Without that tag they answer 0 and do
// nothing.
int CYDpi::save() { return m_resolution ? m_resolution->save() : 0; }
int CYDpi::restore() { return m_resolution ? m_resolution->restore() : 0; }
int CYDpi::flush() { return m_resolution ? m_resolution->flush() : 0; }

// ---- CGammaBase -------------------------------------------------------------

CGammaBase::CGammaBase(int id, IKvdTags2* owner)
    : CKvdTagLongBase(id, owner, KvdTagChoices::range(kGammaEntryRange)), m_tables(1, identity_table()) {}

// The caller's buffer must have room for kEntries bytes. Entries are stored as 16 bits, but set
// and restore_value only store 0 to 255, so narrowing them to a byte loses nothing.
int CGammaBase::get(void* value) {
  if (!value) return -1;
  unsigned char* out = static_cast<unsigned char*>(value);
  std::lock_guard<std::mutex> hold(m_lock);
  const Table& t = m_tables.back();
  for (int i = 0; i < kEntries; ++i) out[i] = static_cast<unsigned char>(t[static_cast<std::size_t>(i)]);
  return 0;
}

// Leaves the caller's buffer as it was, although the answer is 0.
int CGammaBase::get_default(void*) { return 0; }

// The integer carries the address of kEntries readable bytes. They are copied before the lock is
// taken, so the caller may reuse its buffer afterwards. Only the top table is replaced; saved ones
// underneath keep their contents.
int CGammaBase::set(long long value) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(static_cast<std::intptr_t>(value));
  if (!in) return -1;
  Table t{};
  for (int i = 0; i < kEntries; ++i) t[static_cast<std::size_t>(i)] = in[i];
  std::lock_guard<std::mutex> hold(m_lock);
  m_tables.back() = t;
  return 0;
}

int CGammaBase::set_default() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_tables.back() = identity_table();
  return 0;
}

int CGammaBase::save_value(KvdSaveValueProc proc, void* user) {
  const char* key = id_name();
  if (!key || !proc) return 0;
  // Works on a copy, so the mutex is not held while proc runs; a callback that reads this tag
  // would otherwise deadlock, since std::mutex is not recursive.
  const Table t = table();
  std::string text;
  text.reserve(kGammaTextSize);
  for (uint16_t entry : t) {
    text += std::to_string(entry);
    text += ',';
  }
  // Removes the comma after the last entry, giving "0,1,2" rather than "0,1,2,". This relies on
  // the table having at least one entry.
  text.pop_back();
  // The text is a local, so proc must copy what it wants to keep. Its answer is passed on to the
  // caller.
  return proc(key, &text[0], user);
}

// Stored text does not alter the default, which stays the identity table.
int CGammaBase::change_default(KvdRestoreValueProc, void*) { return 0; }

int CGammaBase::restore_value(KvdRestoreValueProc proc, void* user) {
  const char* key = id_name();
  if (!key || !proc) return 0;
  // One byte longer than the size told to proc, so the terminator written below at index 1024
  // stays in bounds even if proc fills all 1024 bytes.
  char buffer[kGammaTextSize + 1] = {};
  char empty[1] = {};
  // A failing proc is not reported as an error: the current table stays and the answer is still 0.
  if (proc(key, buffer, kGammaTextSize, empty, user) != 0) return 0;
  buffer[kGammaTextSize] = '\0';
  if (buffer[0] == '\0') return 0;  // no text: the table stays
  Table t{};
  const char* p = buffer;
  // Entries the text does not reach stay 0, not identity: "10,20" gives 10, 20 and then zeros.
  // Text beyond kEntries numbers is ignored.
  for (int i = 0; i < kEntries && *p != '\0'; ++i) {
    const long v = std::strtol(p, nullptr, 10);
    // Out-of-range numbers become 0 instead of being clamped, so 300 is stored as 0. An empty
    // field also reads as 0: "5,,7" gives 5, 0, 7.
    t[static_cast<std::size_t>(i)] = (v >= 0 && v <= 255) ? static_cast<uint16_t>(v) : 0;
    const char* comma = std::strchr(p, ',');
    if (!comma) break;
    p = comma + 1;
  }
  // Locked only now that the new table is complete, so readers see the old table or the new one,
  // not a mixture, and proc has run unlocked.
  std::lock_guard<std::mutex> hold(m_lock);
  m_tables.back() = t;
  return 0;
}

// Duplicates the top table, so the current values do not change; later sets alter the copy and
// leave the saved one intact.
int CGammaBase::save() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_tables.push_back(m_tables.back());
  return 0;
}

// The last table is kept, because the other methods call back() without checking for an empty
// stack. A restore without a matching save does nothing.
int CGammaBase::restore() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_tables.size() > 1) m_tables.pop_back();
  return 0;
}

// Keeps the current table and discards the one saved just below it: a stack of A, B, C becomes A,
// C, whereas restore would leave A, B. With a single table there is nothing to drop.
int CGammaBase::flush() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_tables.size() > 1) {
    m_tables[m_tables.size() - 2] = m_tables.back();
    m_tables.pop_back();
  }
  return 0;
}

// Returns a copy, since a reference would be used after the lock is released.
CGammaBase::Table CGammaBase::table() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_tables.back();
}

// Starts at 1 and does not fall below it; a depth of n means n - 1 saves are still open.
std::size_t CGammaBase::stack_depth() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_tables.size();
}

// Gives a gamma class its constructor and the key that save_value and restore_value hand to their
// callbacks; the table handling itself stays in CGammaBase.
#define VKT_DEFINE_GAMMA_TAG(Name, Id, Key)                      \
  Name::Name(IKvdTags2* owner) : CGammaBase(Id, owner) {}        \
  const char* Name::id_name() { return Key; }

VKT_DEFINE_GAMMA_TAG(CGammaGrayFront, KVDP_ID_GAMMAGRAY_FRONT, "KVDP_GAMMAGRAY_FRONT")
VKT_DEFINE_GAMMA_TAG(CGammaRedFront, KVDP_ID_GAMMARED_FRONT, "KVDP_GAMMARED_FRONT")
VKT_DEFINE_GAMMA_TAG(CGammaGreenFront, KVDP_ID_GAMMAGREEN_FRONT, "KVDP_GAMMAGREEN_FRONT")
VKT_DEFINE_GAMMA_TAG(CGammaBlueFront, KVDP_ID_GAMMABLUE_FRONT, "KVDP_GAMMABLUE_FRONT")
VKT_DEFINE_GAMMA_TAG(CGammaGrayBack, KVDP_ID_GAMMAGRAY_BACK, "KVDP_GAMMAGRAY_BACK")
VKT_DEFINE_GAMMA_TAG(CGammaRedBack, KVDP_ID_GAMMARED_BACK, "KVDP_GAMMARED_BACK")
VKT_DEFINE_GAMMA_TAG(CGammaGreenBack, KVDP_ID_GAMMAGREEN_BACK, "KVDP_GAMMAGREEN_BACK")
VKT_DEFINE_GAMMA_TAG(CGammaBlueBack, KVDP_ID_GAMMABLUE_BACK, "KVDP_GAMMABLUE_BACK")
