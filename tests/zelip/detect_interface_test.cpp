// The phase rules of DetectSlantAndSizeEx, on a recording variant and on
// the variants the library knows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/detect/slant_size_base.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Cast to int because the calls answer int and EXPECT_EQ compares both sides directly.
constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

// Points at the fixture's list while a test runs. The variants write through it without a check,
// even from their destructor, so it must be set for as long as an object lives.
std::vector<std::string>* g_calls = nullptr;
// Answer of InitProc. SetUp puts it back to 0, so a failure set by one test does not reach the
// next.
int g_init_code = 0;

// Records the operations the phases run; the result writes a slant.
class RecordingVariant : public CDetectSlantAndSizeBase {
 public:
  explicit RecordingVariant(bool bands) : bands_(bands) {}
  ~RecordingVariant() override { g_calls->push_back("released"); }
  bool CanBandProcess() override { return bands_; }
  int InitProc(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) override {
    g_calls->push_back("init");
    return g_init_code;
  }
  int ImageProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC*) override {
    // A call without an image is logged as "empty", which lets a test tell the closing call of a
    // whole page from a call that brings pixels.
    g_calls->push_back(image != nullptr ? "image" : "empty");
    return 0;
  }
  int ResultProc(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC* record) override {
    g_calls->push_back("result");
    // Written into the caller's record, so a test can see that the result phase works on that
    // record and not on a private one.
    record->slantVector = {100, 3};
    return 0;
  }

 private:
  bool bands_;
};

// Variant 1 takes bands, variant 2 does not. For other numbers the null answer makes the
// dispatcher return ZELIP_E_UNSUPPORTED, as the test with variant 12 expects.
CDetectSlantAndSizeBase* RecordingFactory(uint32_t variant) {
  if (variant == 1) return new RecordingVariant(true);
  if (variant == 2) return new RecordingVariant(false);
  return nullptr;
}

class DetectInterface : public testing::Test {
 protected:
  void SetUp() override {
    g_calls = &calls;
    g_init_code = 0;
    record.cbSize = sizeof record;
    record.dwVariant = 1;
  }
  void TearDown() override {
    // Must come before g_calls is cleared: tests may leave an object in the record, and its
    // destructor still logs "released".
    ReleaseDetectObject(&record);
    g_calls = nullptr;
  }
  int Phase(uint32_t phase, bool with_image = true) {
    record.dwPhase = phase;
    return DispatchDetectSlantAndSize(with_image ? &page.info : nullptr, &record, RecordingFactory);
  }
  // Valid only while the record holds an object: after a release, or a refusal before creation,
  // pHandle is null and this would read through it.
  int last_phase() const { return static_cast<CDetectSlantAndSizeBase*>(record.pHandle)->last_phase(); }

  std::vector<std::string> calls;
  tagDETECTSLANTSIZEEXBASIC record{};
  TestImage page{8, 4, 8, 1};
};

using Calls = std::vector<std::string>;

TEST_F(DetectInterface, whole_page_runs_init_page_and_result_once) {
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_PAGE));
  // One page phase runs the whole chain: init, the image, a second image call with null, then the
  // result.
  EXPECT_EQ((Calls{"init", "image", "empty", "result"}), calls);
  EXPECT_EQ(5, last_phase());
  EXPECT_EQ(100, record.slantVector.x);
  calls.clear();
  // Again: only the result, the image is not read again.
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_PAGE));
  // No image is needed here, since the page was already taken in by the first call.
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_RESULT, false));
  EXPECT_EQ((Calls{"result", "result"}), calls);
  EXPECT_EQ(6, last_phase());
  calls.clear();
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_RELEASE, false));
  EXPECT_EQ(nullptr, record.pHandle);
  EXPECT_EQ((Calls{"released"}), calls);
}

TEST_F(DetectInterface, bands_then_page_only_computes_the_result) {
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_INIT));
  EXPECT_EQ(0, last_phase());
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_FIRST));
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_MID));
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_LAST));
  EXPECT_EQ(3, last_phase());
  // After the bands the page phase adds just "result": neither the image nor the closing "empty"
  // call is run, although a page is passed.
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_PAGE));
  EXPECT_EQ((Calls{"init", "image", "image", "image", "result"}), calls);
  EXPECT_EQ(5, last_phase());
}

TEST_F(DetectInterface, init_runs_once_per_object) {
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_INIT));
  void* first = record.pHandle;
  // The refused second init keeps the same object and its state, so the first band is accepted
  // afterwards without another init.
  EXPECT_EQ(kInvalid, Phase(ZELIP_DETECT_PHASE_INIT));
  EXPECT_EQ(first, record.pHandle);
  EXPECT_EQ(0, last_phase());
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_FIRST));
  EXPECT_EQ((Calls{"init", "image"}), calls);
}

TEST_F(DetectInterface, failed_init_of_a_page_leaves_the_object_fresh) {
  g_init_code = static_cast<int>(ZELIP_E_NOT_AVAILABLE);
  EXPECT_EQ(g_init_code, Phase(ZELIP_DETECT_PHASE_PAGE));
  // -1 is the phase of an object that has not been initialised. A failed init leaves it there, so
  // the next page phase runs init again on the same object.
  EXPECT_EQ(-1, last_phase());
  g_init_code = 0;
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_PAGE));
  EXPECT_EQ((Calls{"init", "init", "image", "empty", "result"}), calls);
}

TEST_F(DetectInterface, band_phases_without_bands_are_refused) {
  record.dwVariant = 2;
  // The object has to exist before it can be asked about bands, so the refusal comes after
  // creation but before init.
  EXPECT_EQ(kInvalid, Phase(ZELIP_DETECT_PHASE_FIRST));
  ASSERT_NE(nullptr, record.pHandle);  // created; still needs the release
  EXPECT_EQ(-1, last_phase());
  EXPECT_TRUE(calls.empty());
}

TEST_F(DetectInterface, unknown_phase_is_refused_and_remembered) {
  EXPECT_EQ(kInvalid, Phase(7));
  EXPECT_EQ(7, last_phase());
  // The unknown number 7 was stored as the last phase, so the object no longer counts as fresh and
  // this page call goes straight to the result.
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_PAGE));
  EXPECT_EQ((Calls{"result"}), calls);
}

TEST_F(DetectInterface, record_checks_come_first) {
  // One byte short of the 136 used below. The size is refused before the factory runs, so no
  // object appears.
  record.cbSize = 135;
  EXPECT_EQ(kInvalid, Phase(ZELIP_DETECT_PHASE_PAGE));
  EXPECT_EQ(nullptr, record.pHandle);
  record.cbSize = 136;
  record.dwVariant = 12;
  EXPECT_EQ(static_cast<int>(ZELIP_E_UNSUPPORTED), Phase(ZELIP_DETECT_PHASE_PAGE));
  EXPECT_EQ(nullptr, record.pHandle);
  EXPECT_EQ(kInvalid, DispatchDetectSlantAndSize(nullptr, nullptr, RecordingFactory));
  // Release without an object, twice.
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_RELEASE));
  EXPECT_EQ(0, Phase(ZELIP_DETECT_PHASE_RELEASE));
  EXPECT_EQ(nullptr, record.pHandle);
  EXPECT_TRUE(calls.empty());
}

// Through the export: the variants the library knows.
TEST(DetectSlantAndSizeEx, known_variants_answer_and_release) {
  struct Case {
    uint32_t variant, phase;
    int code;
    bool object;
  };
  const Case cases[] = {
      {13, ZELIP_DETECT_PHASE_PAGE, kInvalid, true},   // no page and back blocks
      {13, ZELIP_DETECT_PHASE_FIRST, kInvalid, true},  // a band before init
      {10, ZELIP_DETECT_PHASE_FIRST, kInvalid, true},
      {8, ZELIP_DETECT_PHASE_INIT, kInvalid, true},     // a 160-byte record
      {11, ZELIP_DETECT_PHASE_RESULT, kInvalid, true},  // nothing initialised
      {12, ZELIP_DETECT_PHASE_PAGE, static_cast<int>(ZELIP_E_UNSUPPORTED), false},
  };
  TestImage page(8, 4, 8, 1);
  for (const Case& c : cases) {
    // The export takes a pointer to the basic part, while cbSize states the size of the whole
    // longer record.
    tagDETECTSLANTSIZEEX_ONERADIATE_EX record{};
    record.basic.cbSize = sizeof record;
    record.basic.dwVariant = c.variant;
    record.basic.dwPhase = c.phase;
    EXPECT_EQ(c.code, DetectSlantAndSizeEx(&page.info, &record.basic)) << c.variant;
    // A refused phase can still leave an object behind, so a caller has to release the record
    // after an error too. Only the unsupported variant creates none.
    EXPECT_EQ(c.object, record.basic.pHandle != nullptr) << c.variant;
    EXPECT_EQ(0, ReleaseSlantSizeExHandle(&record.basic));
    EXPECT_EQ(nullptr, record.basic.pHandle);
  }
  EXPECT_EQ(0, ReleaseSlantSizeExHandle(nullptr));
}

}  // namespace
