// The earlier automatic rotation over the built image library and a
// recording text-direction library, and the quarter turns done through
// pixel accessors, checked against the image library's own turns.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "src_ip/zelsdk_rotate.h"
#include "src_ip/zelsdk_rotate_legacy.h"
#include "tests/ip/ip_fixture.h"

namespace {

using ip_test::make_page;
using ip_test::Page;

// One call as the recording direction library made it: the entry name and the page fields, copied
// out while the page record is at hand.
struct Query {
  std::string entry;
  int im_w, rim_w, im_h, dpi;
};

std::mutex g_lock;
std::vector<Query> g_queries;
// Each pair is the code the next call returns and the direction it writes; the direction counts
// only when the code is 0, so {5, 0} is a call without a result.
std::deque<std::pair<int, uint32_t>> g_answers;  // empty: 5 (undecided)

// Queues the replies and also forgets earlier queries, so a test that calls this a second time
// sees only the calls made since.
void answers(std::deque<std::pair<int, uint32_t>> given) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_queries.clear();
  g_answers = std::move(given);
}

std::vector<Query> queries() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_queries;
}

class Rotation : public ip_test::LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    use_library(std::string(PIECES_LIB_DIR) + "/");
  }
};

// Every byte different, so that any misplaced pixel shows.
Page pattern_page(long width, long height, long spp, long bps, long xdpi = 300, long ydpi = 200) {
  Page page = make_page(width, height, spp, bps, xdpi, ydpi);
  // 37 is odd, so the values repeat only after 256 bytes; the largest page used here, 13 x 6
  // pixels of 3 samples, has 234 sample bytes.
  for (long i = 0; i < page->size(); ++i) page->img()[i] = static_cast<unsigned char>(i * 37 + 11);
  return page;
}

// A turn may put another image in raw, so the page gives up ownership first and then takes back
// whatever pointer the call left, also after a failure.
long turn_with(long (*turn)(IZelImage**, long), Page& page, long degrees) {
  IZelImage* raw = page.release();
  const long answer = turn(&raw, degrees);
  page.reset(static_cast<CVSKVDSDKImage*>(raw));
  return answer;
}

}  // namespace

// The recording direction library's calls come here.
extern "C" __attribute__((visibility("default"))) int fake_tqd_call(const char* entry, const void* page,
                                                                   uint32_t* direction) {
  const auto* info = static_cast<const OCR_ImageInfo*>(page);
  std::lock_guard<std::mutex> guard(g_lock);
  g_queries.push_back({entry, info->im_w, info->rim_w, info->im_h, info->im_dpi});
  *direction = 999;
  // A code other than 0 leaves the 999 in place, so a caller that used the direction of a failed
  // call would show it.
  if (g_answers.empty()) return 5;
  const auto answer = g_answers.front();
  g_answers.pop_front();
  if (answer.first == 0) *direction = answer.second;
  return answer.first;
}

TEST_F(Rotation, accessor_turns_match_the_image_library_at_every_depth_and_angle) {
  for (long bits : {1L, 8L, 24L}) {
    const long spp = bits == 24 ? 3 : 1, bps = bits == 1 ? 1 : 8;
    for (long degrees : {90L, 180L, 270L}) {
      // Unequal sides show a missed swap of width and height, and 13 pixels at 1 bit leave 3
      // padding bits in the second byte of a row.
      Page ours = pattern_page(13, 6, spp, bps);
      Page theirs = pattern_page(13, 6, spp, bps);
      ASSERT_EQ(0, turn_with(rotate_internal, ours, degrees)) << bits << " bits, " << degrees;
      ASSERT_EQ(0, turn_with(zelsdk_rotate, theirs, degrees)) << bits << " bits, " << degrees;
      ASSERT_EQ(theirs->width(), ours->width());
      ASSERT_EQ(theirs->height(), ours->height());
      ASSERT_EQ(theirs->sync(), ours->sync());
      EXPECT_EQ(300, ours->xdpi()) << "resolutions stay as they were";
      EXPECT_EQ(200, ours->ydpi());
      if (bits == 1) {
        // Bits past the width are padding: compare the pixels only.
        for (long y = 0; y < ours->height(); ++y)
          for (long x = 0; x < ours->width(); ++x) {
            // The leftmost pixel is the highest bit: x = 10 is read from byte 1 after a shift of
            // 5.
            const auto bit = [&](IZelImage* p) { return (p->img()[y * p->sync() + x / 8] >> (7 - x % 8)) & 1; };
            ASSERT_EQ(bit(theirs.get()), bit(ours.get())) << degrees << " at " << x << "," << y;
          }
      } else {
        EXPECT_EQ(ip_test::bytes_of(theirs.get()), ip_test::bytes_of(ours.get())) << bits << " bits, " << degrees;
      }
    }
  }
}

TEST_F(Rotation, one_accessor_turn_is_clockwise_and_other_angles_change_nothing) {
  Page page = make_page(3, 2, 1, 8, 300, 300);
  const unsigned char rows[] = {1, 2, 3, 4, 5, 6};
  std::copy(rows, rows + 6, page->img());
  {
    IZelImage* raw = page.release();
    ASSERT_EQ(0, rotate_internal_90(&raw));
    page.reset(static_cast<CVSKVDSDKImage*>(raw));
  }
  // 1 2 3 / 4 5 6 turned clockwise: 4 1 / 5 2 / 6 3.
  EXPECT_EQ((std::vector<unsigned char>{4, 1, 5, 2, 6, 3}), ip_test::bytes_of(page.get()));
  // An angle of 45 counts as success but must leave the same image object, not an equal copy.
  const IZelImage* before = page.get();
  EXPECT_EQ(0, turn_with(rotate_internal, page, 45));
  EXPECT_EQ(before, page.get());
  // The accessor turn refuses 16 bits per sample; the pointer is still owned here and goes back
  // into the page.
  Page sixteen = make_page(3, 2, 1, 16, 300, 300);
  IZelImage* raw = sixteen.release();
  EXPECT_EQ(-1, rotate_internal_90(&raw));
  sixteen.reset(static_cast<CVSKVDSDKImage*>(raw));
}

TEST_F(Rotation, earlier_detection_queries_one_binarised_page_and_the_answer_turns_it) {
  Page page = make_page(203, 120, 1, 8, 300, 300, 200);
  answers({{0, 90}});
  long direction = -1;
  ASSERT_EQ(0, zelsdk_detect_orientation(page.get(), &direction));
  EXPECT_EQ(90, direction);
  const std::vector<Query> asked = queries();
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ("OcrRecognizeDirection_CN", asked[0].entry) << "the ini's entry name";
  // 203 pixels need 26 bytes, and the next multiple of 4 is 28.
  EXPECT_EQ(28, asked[0].im_w) << "1-bit rows re-laid to a multiple of 4 bytes";
  EXPECT_EQ(200, asked[0].rim_w);
  EXPECT_EQ(120, asked[0].im_h);
  EXPECT_EQ(203, page->width()) << "the page is not changed";
  EXPECT_EQ(8, page->bps());

  // Text turned by 90 is brought upright by 270 degrees clockwise.
  answers({{0, 90}});
  // The reply was queued afresh because the first detection used up the earlier one; an empty
  // queue would answer 5.
  IZelImage* raw = page.release();
  ASSERT_EQ(0, zelsdk_auto_rotate(&raw));
  page.reset(static_cast<CVSKVDSDKImage*>(raw));
  EXPECT_EQ(120, page->width());
  EXPECT_EQ(203, page->height());
}

TEST_F(Rotation, earlier_detection_halves_a_fine_page_once_and_tries_one_polarity) {
  struct Case {
    long dpi;
    std::deque<std::pair<int, uint32_t>> given;
    long answer;
    std::vector<int> dpis_asked;
  } cases[] = {
      {600, {{5, 0}, {0, 180}}, 0, {600, 300}},
      {600, {{4, 0}, {3, 0}}, 3, {600, 300}},
      {300, {{5, 0}, {0, 180}}, 5, {300}},
  };
  // At 600 dpi a failed first call leads to a second at 300, whose code is the result: 5 then 0
  // gives 0, 4 then 3 gives 3. At 300 dpi there is no second call, so 5 stands and the queued 180
  // is never fetched.
  for (const Case& c : cases) {
    Page page = make_page(96, 64, 1, 1, c.dpi, c.dpi, 0x0F);
    answers(c.given);
    long direction = -1;
    EXPECT_EQ(c.answer, zelsdk_detect_orientation(page.get(), &direction)) << c.dpi;
    std::vector<int> dpis;
    for (const Query& q : queries()) dpis.push_back(q.dpi);
    EXPECT_EQ(c.dpis_asked, dpis) << c.dpi;
    if (c.answer == 0) {
      EXPECT_EQ(180, direction);
    }
    EXPECT_EQ(std::vector<unsigned char>(page->size(), 0x0F), ip_test::bytes_of(page.get()))
        << "the caller's page is never inverted or changed";
  }
}

TEST_F(Rotation, earlier_detection_without_a_direction_library_fails_and_leaves_the_page) {
  use_library(std::string(NO_TQD_LIB_DIR) + "/");
  Page page = make_page(96, 64, 1, 1, 300, 300, 0x0F);
  answers({{0, 90}});
  IZelImage* raw = page.release();
  EXPECT_EQ(-1, zelsdk_auto_rotate(&raw));
  page.reset(static_cast<CVSKVDSDKImage*>(raw));
  // The 270 degree turn that goes with the queued reply would have made the width 64.
  EXPECT_EQ(96, page->width());
  EXPECT_TRUE(queries().empty());
}
