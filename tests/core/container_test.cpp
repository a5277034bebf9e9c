// The scan container between the C API and the pipeline: page hand-out,
// the held page, prescan replay and the guarded view during a scan. The
// pipeline's two factories are replaced here by fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "border/kvdsdk.h"
#include "kvdcore/src/api/kvdsdkmain.h"
#include "src/core/kvd.h"
#include "src/pipeline/kvd_pipeline_seam.h"
#include "support/log_capture.h"
#include "tests/core/fake_transport.h"
#include "tests/core/fake_virtual_scanner.h"

namespace {

// Runs the scan calls of the C API against scripted controls and images in place of the real
// pipeline. product_stage_factories hands the core two fake factories, and each control they make
// is noted in g_made, where a test picks it up to set answers or read its counters. A normal scan
// control starts with two queued images, 100 and 200 wide, which move to the container as pages
// are read. Lifetime goes by reference counts, and TearDown checks the alive counters to find an
// image or control that was not released.
class FakeImage : public IZelImage {
 public:
  FakeImage(long width, long comptype) : m_width(width), m_comptype(comptype) {
    ++alive;
    std::memset(m_bytes, 0x5A, sizeof(m_bytes));
  }
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    // The count is copied first because the members are gone after the delete.
    const long n = --m_ref;
    if (n == 0) delete this;
    return n;
  }
  unsigned char* img() override { return m_bytes; }
  long width() override { return m_width; }
  long height() override { return 20; }
  long xdpi() override { return 300; }
  // Differs from xdpi so that swapped resolutions would show in the page record.
  long ydpi() override { return 301; }
  long spp() override { return 3; }
  long bps() override { return 8; }
  long sync() override { return m_width * 3; }
  long size() override { return sizeof(m_bytes); }
  long comptype() override { return m_comptype; }
  long compinfo() override { return 75; }

  static int alive;

 private:
  // Private, so an image can only be destroyed through Release and cannot be placed on the stack.
  ~FakeImage() override { --alive; }
  // The creator starts with one reference, which it passes on together with the pointer.
  long m_ref = 1;
  long m_width;
  long m_comptype;
  unsigned char m_bytes[64];
};
int FakeImage::alive = 0;

// A scripted control: a test sets start_answer, image_error or pages from outside and reads back
// how often the container ended it or reported an undelivered page.
class FakeControl : public IScanCtrl {
 public:
  explicit FakeControl(bool prescan, IScanCtrl* previous) : prescan(prescan), previous(previous) {
    ++alive;
  }
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++ref; }
  long Release() override {
    const long n = --ref;
    if (n == 0) {
      // The control owns the reference to the one before it, so releasing the last control of a
      // chain frees the whole chain.
      if (previous) previous->Release();
      --alive;
      delete this;
    }
    return n;
  }
  long scan_start() override { return start_answer; }
  long get_image(IZelImage** image) override {
    // A set error comes before the queue and takes no page, so the pages are still there once the
    // error is cleared.
    if (image_error != 0) return image_error;
    if (pages.empty()) return KVD3_NOPAGE;
    *image = pages.front();
    pages.pop_front();
    return 0;
  }
  long get_information(long id, void* value) override {
    // Answers one question only, whether this is a prescan control, and refuses other ids.
    if (id != 309) return -1;
    *static_cast<long long*>(value) = prescan ? 1 : 0;
    return 0;
  }
  long scan_end() override {
    ++ended;
    return 0;
  }
  long scanning() override { return 1; }
  long abort() override { return 0; }
  long stop() override { return 0; }
  void page_not_delivered() override {
    // Keeps the order of calls: an undelivered page has to be reported before scan_end, not after
    // it.
    EXPECT_EQ(ended, 0) << "told after its end";
    ++not_delivered;
  }

  bool prescan;
  IScanCtrl* previous;
  long ref = 1;
  long start_answer = 0;
  long image_error = 0;
  int ended = 0;
  int not_delivered = 0;
  std::deque<IZelImage*> pages;
  static int alive;

 private:
  ~FakeControl() override {
    // Pages that were never read still belong to the control, so it gives back their references.
    for (IZelImage* page : pages) page->Release();
  }
};
int FakeControl::alive = 0;

// These pointers hold no reference. An entry is valid only while the container keeps the control
// or the test has called AddRef on it.
std::vector<FakeControl*> g_made;

IScanCtrl* fake_scan_control(const CStageFactories&, IVirtualScanner*, IKvdTags*, IUnknown*, IScanCtrl* previous) {
  g_made.push_back(new FakeControl(false, previous));
  g_made.back()->pages = {new FakeImage(100, 1), new FakeImage(200, 0)};
  return g_made.back();
}

IScanCtrl* fake_prescan_control(const CStageFactories&, IVirtualScanner*, IKvdTags*, IUnknown*) {
  g_made.push_back(new FakeControl(true, nullptr));
  return g_made.back();
}

}  // namespace

// The stage table the core takes, with this executable's scan controls.
const CStageFactories& product_stage_factories() {
  // Built on the first call and then kept, so each caller gets the same table at the same address.
  static CStageFactories stages = [] {
    CStageFactories fakes{};
    fakes.scan_control = fake_scan_control;
    fakes.prescan_control = fake_prescan_control;
    return fakes;
  }();
  return stages;
}

namespace {

class ScanContainer : public ::testing::Test {
 protected:
  void SetUp() override {
    tagINIT_INFORMATION init{32, "VK-A220", 0, "/opt/Norva/vka220/"};
    ASSERT_EQ(KvdInit(&init), 0);
    tagPROBE_INFORMATION probe{32, "VK-A220", &transport, 0, {}};
    ASSERT_EQ(KvdProbeEx(&probe), 0);
  }
  // The core is ended first, because it may still hold a control and a page; only then must both
  // counts be zero.
  void TearDown() override {
    KvdTerminate();
    EXPECT_EQ(FakeImage::alive, 0);
    EXPECT_EQ(FakeControl::alive, 0);
  }
  CKvdTagsInternal& view() { return dynamic_cast<CKvdCore*>(kvdsdk_current_core())->guarded_view(); }

  core_test::FakeSti transport;
};

// Fills the record with 0xEE, so fields a call leaves alone can be told from fields set to zero,
// and two such records compare equal.
tagZELIMAGEINFO2 sentinel_record(long size) {
  tagZELIMAGEINFO2 page;
  std::memset(&page, 0xEE, sizeof(page));
  page.dwSize = size;
  return page;
}

TEST_F(ScanContainer, read_page_fills_the_whole_record_of_a_compressed_page) {
  ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);
  tagZELIMAGEINFO2 page = sentinel_record(136);
  ASSERT_EQ(KvdReadPage(&page), 0);
  EXPECT_NE(page.lpImage, nullptr);
  EXPECT_EQ(page.lpImage[0], 0x5A);
  // Listed in the order of the array below. The line length is 100 * 3 = 300 bytes, and the
  // compression type 1 of the image appears as 0x80 in the record.
  const long expected[] = {0, 0, 100, 20, 300, 64, 8, 3, 0, 300, 301, 0, 0x80, 75, 0};
  const long actual[] = {page.lXpos, page.lYpos, page.lWidth, page.lHeight, page.lSync,
                         page.tImageSize, page.lBps, page.lSpp, page.dwRGBOrder, page.lXResolution,
                         page.lYResolution, page.lReserved1, page.lCompression, page.lCompressionInfo,
                         page.lReserved2};
  for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) EXPECT_EQ(actual[i], expected[i]) << i;
  EXPECT_EQ(page.dwSize, 136);

  // The same record is used again, so the 0x80 and 75 of the first page must be overwritten with
  // zeros.
  ASSERT_EQ(KvdReadPage(&page), 0);  // raw page: no compression fields
  EXPECT_EQ(page.lWidth, 200);
  EXPECT_EQ(page.lCompression, 0);
  EXPECT_EQ(page.lCompressionInfo, 0);
  KvdFlashScannedImage();
}

TEST_F(ScanContainer, a_record_of_104_bytes_gets_only_the_image_info_part) {
  ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);
  tagZELIMAGEINFO2 page = sentinel_record(104);
  ASSERT_EQ(KvdReadPage(&page), 0);
  EXPECT_EQ(page.lWidth, 100);
  tagZELIMAGEINFO2 untouched = sentinel_record(104);
  // The remaining 136 - 104 = 32 bytes start at lReserved1 and must keep their filling, since a
  // caller with the shorter record does not own them.
  EXPECT_EQ(std::memcmp(&page.lReserved1, &untouched.lReserved1, 32), 0);
  KvdFlashScannedImage();
}

TEST_F(ScanContainer, a_record_too_small_for_the_image_info_is_refused_and_keeps_the_page) {
  ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);
  tagZELIMAGEINFO2 small = sentinel_record(56);
  // The size has to be checked before a page is taken from the control; otherwise the refused call
  // would lose the first page.
  EXPECT_EQ(KvdReadPage(&small), KVD3_BADPARM);
  tagZELIMAGEINFO2 untouched = sentinel_record(56);
  EXPECT_EQ(std::memcmp(&small, &untouched, sizeof(small)), 0);
  tagZELIMAGEINFO2 page = sentinel_record(136);
  ASSERT_EQ(KvdReadPage(&page), 0);
  EXPECT_EQ(page.lWidth, 100);  // still the first page
  KvdFlashScannedImage();
}

TEST_F(ScanContainer, the_held_page_lives_until_the_next_page_release_or_flash) {
  ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);
  EXPECT_EQ(FakeImage::alive, 2);
  tagZELIMAGEINFO2 page = sentinel_record(136);
  ASSERT_EQ(KvdReadPage(&page), 0);
  EXPECT_EQ(FakeImage::alive, 2);  // one held, one queued
  ASSERT_EQ(KvdReadPage(&page), 0);
  EXPECT_EQ(FakeImage::alive, 1);  // the first went when the second came
  EXPECT_EQ(KvdReleaseImage(&page), 0);
  EXPECT_EQ(FakeImage::alive, 0);

  tagZELIMAGEINFO2 after = sentinel_record(136);
  EXPECT_EQ(KvdReadPage(&after), KVD3_NOPAGE);  // the control's answer, record untouched
  EXPECT_EQ(after.lWidth, sentinel_record(136).lWidth);
  EXPECT_EQ(KvdFlashScannedImage(), 0);
  EXPECT_EQ(FakeControl::alive, 0);
}

TEST_F(ScanContainer, flash_ends_the_control_and_releases_the_page_it_holds) {
  ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);
  FakeControl* control = g_made.back();
  control->AddRef();  // watch it past the container
  tagZELIMAGEINFO2 page = sentinel_record(136);
  ASSERT_EQ(KvdReadPage(&page), 0);
  EXPECT_EQ(KvdFlashScannedImage(), 0);
  EXPECT_EQ(control->ended, 1);
  // Only the test's own reference is left, so the container has given up all of its own.
  EXPECT_EQ(control->ref, 1);
  control->Release();
  EXPECT_EQ(FakeImage::alive, 0);
}

TEST_F(ScanContainer, only_a_page_still_held_at_the_flash_is_told_to_the_control_as_not_delivered) {
  const struct {
    const char* name;
    int reads;     // pages read
    bool release;  // the last page given back before the flash
    int not_delivered;
  } cases[] = {
      {"nothing read", 0, false, 0},
      {"the page given back", 1, true, 0},
      {"the first page replaced by the second, the second held", 2, false, 1},
      {"the page held", 1, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);
    FakeControl* control = g_made.back();
    control->AddRef();
    tagZELIMAGEINFO2 page = sentinel_record(136);
    // Reading the next page counts as taking delivery of the one before. After two reads only the
    // second page is still held, so one page is reported and not two.
    for (int i = 0; i < c.reads; ++i) ASSERT_EQ(KvdReadPage(&page), 0);
    if (c.release) {
      ASSERT_EQ(KvdReleaseImage(&page), 0);
    }
    EXPECT_EQ(KvdFlashScannedImage(), 0);
    EXPECT_EQ(control->not_delivered, c.not_delivered);
    EXPECT_EQ(control->ended, 1);
    control->Release();
  }
}

TEST_F(ScanContainer, the_scan_start_answer_of_the_control_passes_unchanged) {
  // Empties the list so that the size checked below counts the controls of this test alone: one
  // for the scan and one for the prescan.
  g_made.clear();
  ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);
  KvdFlashScannedImage();
  // A control that refuses to start: its code reaches the caller as it is.
  ASSERT_EQ(KvdStartPrescanA(0, 0, 0), 0);
  g_made.back()->start_answer = 1234;
  EXPECT_EQ(KvdStartPrescanA(0, 0, 0), 1234);  // the existing prescan control is reused
  EXPECT_EQ(g_made.size(), 2u);
  KvdFlashScannedImage();
}

TEST_F(ScanContainer, during_a_scan_the_pipeline_may_only_change_the_window_and_prescan) {
  ASSERT_EQ(view().set(5, 90), 0);
  ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);
  // The guarded view refuses changes while a scan runs, except for the window selector 183 and the
  // prescan flag 309.
  EXPECT_EQ(view().set(5, 100), -1);
  EXPECT_EQ(view().set_default(5), -1);
  EXPECT_EQ(view().change_default(5, 100), -1);
  EXPECT_EQ(view().set(183, -1), 0);
  EXPECT_EQ(view().set(183, 0), 0);
  EXPECT_EQ(view().set(309, 0), 0);
  long long brightness = 0;
  view().get(5, &brightness);
  EXPECT_EQ(brightness, 90);
  // Goes through the C call and not the view, so the lock does not apply, and the view reads the
  // new value at once.
  EXPECT_EQ(KvdParSetA(5, 110), 0);  // the application's own change still lands
  view().get(5, &brightness);
  EXPECT_EQ(brightness, 110);
  EXPECT_EQ(KvdFlashScannedImage(), 0);
  EXPECT_EQ(view().set(5, 120), 0);
  view().get(5, &brightness);
  EXPECT_EQ(brightness, 120);
}

TEST_F(ScanContainer, a_prescan_control_is_handed_to_the_next_scan_a_finished_scan_is_not) {
  ASSERT_EQ(KvdStartPrescanA(0, 0, 0), 0);
  FakeControl* prescan = g_made.back();
  ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);
  EXPECT_EQ(g_made.back()->previous, prescan);

  // The dropped scan also releases the prescan control it was holding as its previous one. Of the
  // three controls made, only the newest is left.
  ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);  // the running normal scan is dropped
  EXPECT_EQ(g_made.back()->previous, nullptr);
  EXPECT_EQ(FakeControl::alive, 1);
  KvdFlashScannedImage();
}

TEST_F(ScanContainer, an_unnamed_page_error_is_named_in_the_log_and_nothing_goes_to_stdout) {
  ASSERT_EQ(KvdStartScanA(0, 0, 0), 0);
  // A code without a name of its own: the number still reaches the caller unchanged, while the log
  // calls it unknown.
  g_made.back()->image_error = 49;
  tagZELIMAGEINFO2 page = sentinel_record(136);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(KvdReadPage(&page), 49);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(vkt_test::log_contains("kvderr3Tostr(49) return KVD3_UNKNOWN(truly)"));
  EXPECT_TRUE(vkt_test::log_contains("CKvdCore::image() end KVD3_UNKNOWN(truly)"));
  // An error does not end the scan, so the same control can be asked again with another code.
  g_made.back()->image_error = KVD3_JAM;
  EXPECT_EQ(KvdReadPage(&page), KVD3_JAM);
  EXPECT_TRUE(vkt_test::log_contains("CKvdCore::image() end KVD3_JAM"));
  KvdFlashScannedImage();
}

TEST_F(ScanContainer, choice_flags_seen_by_the_pipeline_are_normalised) {
  // The same three parameters give 0x20000, 0x40000 and 0x80000 through the C call; the view turns
  // these into 1 for a range, 2 for a list and 0 for the rest.
  long flag = -1;
  EXPECT_EQ(view().choice_flag(5, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(view().choice_flag(169, &flag), 0);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(view().choice_flag(3, &flag), 0);
  EXPECT_EQ(flag, 0);
}

}  // namespace
