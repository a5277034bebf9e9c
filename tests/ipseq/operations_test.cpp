// The image-processing stage's own page operations against recording
// fakes of the image library and of the text-direction library: the
// records they fill, how they read the product ini, the direction
// binding's retries and what a failure leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "src/base/global_apis.h"
#include "kvdcore/src/sequences/ipsequence_kvd_gamma.h"
#include "src_ip/zelsdk_blankpage.h"
#include "src_ip/zelsdk_colorgap.h"
#include "src_ip/zelsdk_colormode.h"
#include "src_ip/zelsdk_deskew.h"
#include "src_ip/zelsdk_detect4points.h"
#include "src_ip/zelsdk_rotate.h"
#include "src_ip/zelsdk_srgb.h"
#include "support/log_capture.h"
#include "tests/ip/ip_fixture.h"
#include "tests/ip/zelip_recorder.h"

namespace {

// ----- the recording direction library --------------------------------------

struct TqdCall {
  // Name of the library function that was reached; the fallback test compares it.
  std::string entry;
  int im_w, rim_w, im_h, dpi;
  // First byte of the pixel buffer, enough to tell a page from its inverted copy: 0x0F against
  // 0xF0.
  unsigned char first;
};

// Guards the recorded calls and the queued answers together; the three functions below take it
// before touching either.
std::mutex g_tqd_lock;
std::vector<TqdCall> g_tqd_calls;
std::deque<std::pair<int, uint32_t>> g_tqd_answers;  // empty: 5 (undecided)

// Clears the record and replaces the queue under one lock, so a call sees either the old state or
// the new one. Tests that loop over rows call it per row, because the record would otherwise keep
// growing.
void tqd_answers(std::deque<std::pair<int, uint32_t>> answers) {
  std::lock_guard<std::mutex> guard(g_tqd_lock);
  g_tqd_calls.clear();
  g_tqd_answers = std::move(answers);
}

// Returns a copy made under the lock, so the caller can index it while later calls append to the
// original.
std::vector<TqdCall> tqd_calls() {
  std::lock_guard<std::mutex> guard(g_tqd_lock);
  return g_tqd_calls;
}

}  // namespace

// C linkage and default visibility keep this name unmangled and exported from the test binary, so
// code outside this source file can reach it by name. The pixel buffer must hold at least one
// byte, since the first one is read.
extern "C" __attribute__((visibility("default"))) int fake_tqd_call(const char* entry, const void* page,
                                                                   uint32_t* direction) {
  const auto* info = static_cast<const OCR_ImageInfo*>(page);
  std::lock_guard<std::mutex> guard(g_tqd_lock);
  g_tqd_calls.push_back({entry, info->im_w, info->rim_w, info->im_h, info->im_dpi, info->im_buf[0]});
  *direction = 999;
  // An undecided call leaves 999 in the direction, so a caller that used the value despite the
  // result code would show up in the tests.
  if (g_tqd_answers.empty()) return 5;
  const auto answer = g_tqd_answers.front();
  g_tqd_answers.pop_front();
  // The queued direction is written only with result 0. A pair such as {4, 0} therefore returns 4
  // and leaves 999, and its second number has no effect.
  if (answer.first == 0) *direction = answer.second;
  return answer.first;
}

namespace {

using ip_test::make_page;
using ip_test::Page;

class Operations : public ip_test::LibraryFixture {
 protected:
  // The base set-up runs first. The queue and the call record are globals that outlive a test, so
  // they are emptied here and each test starts with no calls and the undecided answer.
  void SetUp() override {
    LibraryFixture::SetUp();
    tqd_answers({});
  }
};

// ----- blank pages ------------------------------------------------------------

struct BlankCase {
  const char* name;
  // The level is the argument under test; the other five numbers describe the page, whose single
  // dpi value serves both axes.
  long width, height, spp, bps, dpi, level;
  uint32_t x_count, y_count;
  // Expected answer: 1 for blank, 0 for not blank.
  long blank;
};

// Joins the library set-up of Operations with a gtest parameter, so a case runs as a test of its
// own with fresh fakes.
class BlankPage : public Operations, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankPage, edge_count_against_the_threshold_of_the_level) {
  const BlankCase& c = GetParam();
  // The fake stands in for the counting itself: it writes the two counts of the case into the
  // caller's record and reports success. Holding the case by reference is fine because gtest keeps
  // the parameter alive for the whole test.
  fake_zelip::behave("CountEdge", [&c](tagZELIMAGEINFO*, tagZELIMAGEINFO*, void* record) {
    auto* info = static_cast<tagCOUNT_EDGE_INFO*>(record);
    info->dwCountX = c.x_count;
    info->dwCountY = c.y_count;
    return 0L;
  });
  Page page = make_page(c.width, c.height, c.spp, c.bps, c.dpi, c.dpi);
  // Starts at -1, a value that is neither answer, so a detection that writes nothing fails the
  // check.
  long blank = -1;
  EXPECT_EQ(zelsdk_detect_blankpage(page.get(), c.level, &blank), 0);
  EXPECT_EQ(blank, c.blank);
}

// The cases sit on both sides of a limit. The two counts are added and must stay below the
// threshold: 150 + 149 = 299 is blank, 150 + 150 = 300 is not. The cases for levels 0 and 101 use
// zero edges, which would be blank at a valid level, so they show that the level alone decides.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, BlankPage,
    ::testing::Values(
        // 200 + 10 x 300 / 30 = 300 at level 30.
        BlankCase{"one_bit_300_dpi_level_30_below_300", 2480, 3508, 1, 1, 300, 30, 150, 149, 1},
        BlankCase{"one_bit_300_dpi_level_30_at_300", 2480, 3508, 1, 1, 300, 30, 150, 150, 0},
        // 250 dpi reads the 300 dpi key and scales: 100 x 250 / 300 = 83.
        BlankCase{"gray_250_dpi_scales_the_300_dpi_threshold_below", 2000, 2000, 1, 8, 250, 10, 82, 0, 1},
        BlankCase{"gray_250_dpi_scales_the_300_dpi_threshold_at", 2000, 2000, 1, 8, 250, 10, 83, 0, 0},
        BlankCase{"level_0_is_never_blank", 2000, 2000, 1, 8, 300, 0, 0, 0, 0},
        BlankCase{"level_above_100_is_never_blank", 2000, 2000, 1, 8, 300, 101, 0, 0, 0},
        // Missing values of a short list are 0: level 20 gives t2 = 80.
        BlankCase{"colour_150_dpi_short_list", 1000, 1000, 3, 8, 150, 20, 79, 0, 1}),
    [](const ::testing::TestParamInfo<BlankCase>& info) { return std::string(info.param.name); });

TEST_F(Operations, edge_count_area_leaves_5_mm_margins_unless_they_meet) {
  struct Row {
    long width, height;
    int64_t left, top, right, bottom;
  };
  // At 300 dpi 5 mm is 5 x 300 / 25.4 = 59 pixels, so 1000 x 800 leaves 59 to 941 across and 59 to
  // 741 down. On 100 x 100 the left margin at 59 would lie beyond the right one at 41, and the
  // whole page is counted instead.
  for (const Row& row : {Row{1000, 800, 59, 59, 941, 741}, Row{100, 100, 0, 0, 100, 100}}) {
    // Drops the calls of the previous row; the count of exactly one call below depends on it.
    fake_zelip::reset();
    Page page = make_page(row.width, row.height, 1, 8, 300, 300);
    long blank = -1;
    zelsdk_detect_blankpage(page.get(), 10, &blank);
    const auto calls = fake_zelip::calls_of("CountEdge");
    // Stops the test here when the count is wrong, because indexing an empty list would be
    // undefined behaviour.
    ASSERT_EQ(calls.size(), 1u);
    const fake_zelip::Call& call = calls[0];
    // The fields are read by byte offset, so these checks fix the layout of the record as well as
    // its values.
    EXPECT_EQ(call.field<uint32_t>(0), 64u);
    EXPECT_EQ(call.field<uint32_t>(4), 10u);
    EXPECT_EQ(call.field<uint32_t>(8), 128u);
    EXPECT_EQ(call.field<uint32_t>(12), 128u);
    EXPECT_EQ(call.field<int64_t>(16), row.left);
    EXPECT_EQ(call.field<int64_t>(24), row.top);
    EXPECT_EQ(call.field<int64_t>(32), row.right);
    EXPECT_EQ(call.field<int64_t>(40), row.bottom);
    EXPECT_EQ(call.field<uint32_t>(56), 0u);
  }
}

// Both kinds of failure must write 0, so that a caller who looks at the answer alone does not take
// an unexamined page for blank. The -1 set before each call proves that the 0 was written by that
// call.
TEST_F(Operations, a_failed_or_missing_edge_count_is_not_a_blank_page) {
  Page page = make_page(100, 100, 1, 8, 300, 300);
  fake_zelip::answer("CountEdge", -1);
  long blank = -1;
  EXPECT_NE(zelsdk_detect_blankpage(page.get(), 50, &blank), 0);
  EXPECT_EQ(blank, 0);
  use_library(fake_zelip::missing_dir());
  blank = -1;
  EXPECT_EQ(zelsdk_detect_blankpage(page.get(), 50, &blank), -1);
  EXPECT_EQ(blank, 0);
}

// ----- text direction and quarter turns -------------------------------------

// Halves a page as the resolution conversion would (geometry only).
long halve(IZelImage** page, long width, long height, long dpi) {
  // The old page is still needed for its sample count and depth, so it is released only after the
  // new one has been made.
  IZelImage* old = *page;
  Page half = make_page(width, height, old->spp(), old->bps(), dpi, dpi, 0x0F);
  // The helper owns the reference it was handed: it gives that one up and puts its own page in the
  // caller's pointer, which the caller must then release.
  old->Release();
  *page = half.release();
  return 0;
}

// Only the last helper is filled in. The retry test therefore replaces the resolution conversion
// and nothing else.
const ZelsdkOrientationHelpers kHalving{nullptr, nullptr, nullptr, halve};

TEST_F(Operations, direction_entry_falls_back_to_the_plain_name) {
  struct Row {
    std::string dir;
    std::string entry;
  };
  // The first directory provides the _CN entry and the second makes the lookup settle for the
  // plain one. Direction 0 is a valid answer, so -1 is used beforehand to tell it from an
  // unwritten value.
  for (const Row& row : {Row{fake_zelip::whole_dir(), "OcrRecognizeDirection_CN"},
                         Row{fake_zelip::partial_dir(), "OcrRecognizeDirection"}}) {
    use_library(row.dir);
    tqd_answers({{0, 0}});
    Page page = make_page(800, 100, 1, 1, 300, 300);
    long direction = -1;
    EXPECT_EQ(zelsdk_detect_orientation_ex(page.get(), &direction), 0);
    EXPECT_EQ(direction, 0);
    const auto calls = tqd_calls();
    // One call proves that an accepted answer ends the attempts: the inverted page is not tried.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, row.entry);
  }
}

TEST_F(Operations, direction_tries_the_inverted_page_and_the_answer_turns_it) {
  // The first try is undecided and the second succeeds with 90, which forces the inverted attempt
  // and then a turn.
  tqd_answers({{5, 0}, {0, 90}});
  Page page = make_page(800, 100, 1, 1, 300, 200, 0x0F);
  // The rotation may replace the page, so ownership moves to a raw pointer and whichever page
  // comes back is released at the end. Left in its holder, a replaced page would be released
  // twice.
  IZelImage* image = page.release();
  EXPECT_EQ(zelsdk_auto_rotate_ex(&image), 0);
  const auto calls = tqd_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, 0x0F);
  // 0xF0 is 0x0F with all bits flipped.
  EXPECT_EQ(calls[1].first, 0xF0);
  // Text at 90 degrees: three quarter turns, sides swapped, resolutions kept.
  const auto turns = fake_zelip::calls_of("RotateClockwise90");
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].field<uint32_t>(0), 8u);
  // Turning upright takes 360 - 90 = 270 degrees clockwise, which is three quarter turns.
  EXPECT_EQ(turns[0].field<uint32_t>(4), 3u);
  // The first image of the call already has the swapped sides, 100 x 800 from an 800 x 100 page,
  // so it describes the result and not the source.
  EXPECT_EQ(turns[0].first.lWidth, 100);
  EXPECT_EQ(turns[0].first.lHeight, 800);
  EXPECT_EQ(image->width(), 100);
  EXPECT_EQ(image->height(), 800);
  EXPECT_EQ(image->xdpi(), 300);
  EXPECT_EQ(image->ydpi(), 200);
  image->Release();
}

TEST_F(Operations, a_600_dpi_page_is_tried_again_at_300_and_a_300_dpi_page_only_twice) {
  struct Row {
    long dpi;
    // Consumed in order, one per library call; the dpi list below must have the same length.
    std::deque<std::pair<int, uint32_t>> answers;
    long result;
    std::vector<int> dpis;
  };
  // A resolution gets two tries, the page and its inverse. At 600 dpi two failures lead to a
  // halved page and up to two more tries; at 300 dpi they end the search. When all fail, the code
  // of the last try is returned: 5, 4, 2, 3 gives 3.
  for (const Row& row : {Row{600, {{5, 0}, {5, 0}, {0, 180}}, 0, {600, 600, 300}},
                         Row{600, {{5, 0}, {4, 0}, {2, 0}, {3, 0}}, 3, {600, 600, 300, 300}},
                         Row{300, {{5, 0}, {4, 0}}, 4, {300, 300}}}) {
    tqd_answers(row.answers);
    Page page = make_page(1600, 400, 1, 1, row.dpi, row.dpi);
    long direction = -1;
    EXPECT_EQ(zelsdk_detect_orientation_ex(page.get(), &direction, kHalving), row.result);
    std::vector<int> dpis;
    for (const TqdCall& call : tqd_calls()) dpis.push_back(call.dpi);
    EXPECT_EQ(dpis, row.dpis);
    // The direction is checked on success alone; the failing rows make no promise about it here.
    if (row.result == 0) {
      EXPECT_EQ(direction, 180);
    }
    // The page handed in is never changed.
    EXPECT_EQ(page->img()[0], 0);
  }
}

TEST_F(Operations, rows_are_laid_out_in_4_byte_multiples_for_the_direction_library) {
  tqd_answers({{0, 0}});
  // 803 one-bit pixels need 101 bytes, the row length given last.
  Page page = make_page(803, 10, 1, 1, 300, 300, 0, 101);
  long direction = -1;
  zelsdk_detect_orientation_ex(page.get(), &direction);
  const auto calls = tqd_calls();
  ASSERT_EQ(calls.size(), 1u);
  // 101 bytes are padded to 104, the next multiple of 4. The usable width below is 800, so the
  // last 3 pixels of the row are not offered.
  EXPECT_EQ(calls[0].im_w, 104);
  EXPECT_EQ(calls[0].rim_w, 800);
  EXPECT_EQ(calls[0].im_h, 10);
}

TEST_F(Operations, answers_that_name_no_quarter_turn_leave_the_page_unturned) {
  // The call still succeeds for these: 0 is upright, 45 and 999 are no multiples of 90, and 360 is
  // not treated as a full set of turns.
  for (uint32_t answer : {0u, 45u, 999u, 360u}) {
    fake_zelip::reset();
    tqd_answers({{0, answer}});
    Page page = make_page(800, 100, 1, 1, 300, 300);
    // The holder keeps ownership here, which is right only while the page is not replaced; the
    // pointer comparison below checks exactly that.
    IZelImage* image = page.get();
    EXPECT_EQ(zelsdk_auto_rotate_ex(&image), 0) << answer;
    EXPECT_EQ(image, page.get());
    EXPECT_TRUE(fake_zelip::calls_of("RotateClockwise90").empty()) << answer;
  }
}

TEST_F(Operations, without_the_direction_library_the_page_stays) {
  use_library(fake_zelip::missing_dir());
  Page page = make_page(800, 100, 1, 1, 300, 300);
  IZelImage* image = page.get();
  // Unlike an answer without a turn, which returns 0, a direction library that cannot be loaded is
  // reported as -1, though the page is kept in both cases.
  EXPECT_EQ(zelsdk_auto_rotate_ex(&image), -1);
  EXPECT_EQ(image, page.get());
}

TEST_F(Operations, quarter_turns_by_angle) {
  struct Row {
    long degrees, result;
    uint32_t turns;  // 0: the library is not called
    long width, height;
  };
  // The number of turns is the angle divided by 90. An angle of 0 succeeds without a library call,
  // while 45 is refused with -1, also without one. Odd turns swap 300 x 200 to 200 x 300.
  for (const Row& row : {Row{0, 0, 0, 300, 200}, Row{45, -1, 0, 300, 200}, Row{90, 0, 1, 200, 300},
                         Row{180, 0, 2, 300, 200}, Row{270, 0, 3, 200, 300}}) {
    fake_zelip::reset();
    Page page = make_page(300, 200, 3, 8, 300, 200);
    IZelImage* image = page.release();
    EXPECT_EQ(zelsdk_rotate(&image, row.degrees), row.result) << row.degrees;
    EXPECT_EQ(image->width(), row.width);
    EXPECT_EQ(image->height(), row.height);
    // The row length must follow the new width: 200 pixels of 3 bytes are 600 bytes after a
    // quarter turn, with no padding.
    EXPECT_EQ(image->sync(), row.width * 3);
    const auto calls = fake_zelip::calls_of("RotateClockwise90");
    ASSERT_EQ(calls.size(), row.turns ? 1u : 0u) << row.degrees;
    if (row.turns) {
      EXPECT_EQ(calls[0].field<uint32_t>(4), row.turns);
    }
    image->Release();
  }
}

TEST_F(Operations, a_refused_turn_keeps_the_page) {
  fake_zelip::answer("RotateClockwise90", static_cast<long>(ZELIP_E_INVALID_ARG));
  Page page = make_page(300, 200, 1, 8, 300, 300);
  IZelImage* image = page.get();
  // The library's own code is handed through, and the result page prepared for the turn must not
  // take the place of the old one.
  EXPECT_EQ(zelsdk_rotate(&image, 90), static_cast<long>(ZELIP_E_INVALID_ARG));
  EXPECT_EQ(image, page.get());
}

// ----- sRGB table files -----------------------------------------------------

void put32(std::vector<unsigned char>& blob, uint32_t v) {
  // Low byte first: 0x40100 becomes 00 01 04 00.
  for (int i = 0; i < 4; ++i) blob.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

struct Entry {
  uint32_t id, width, length;
  // One value for the whole plane, so a single byte read back tells which plane it came from.
  unsigned char fill;
};

// Builds a 16-byte header, then per entry a 32-byte header and width x length plane bytes. Three
// planes of 1 x 16 make 16 + 3 x (32 + 16) = 160 bytes. The count is written as given and not
// taken from the entries, so a test can state a false one.
std::vector<unsigned char> table_file(int32_t mark, int32_t count, const std::vector<Entry>& entries) {
  std::vector<unsigned char> blob;
  put32(blob, static_cast<uint32_t>(mark));
  put32(blob, static_cast<uint32_t>(count));
  put32(blob, 0);
  put32(blob, 0);
  for (const Entry& e : entries) {
    put32(blob, e.id);
    put32(blob, e.width);
    put32(blob, e.length);
    // Pads the three numbers, 12 bytes, to the 32 bytes of an entry header.
    blob.resize(blob.size() + 20, 0);
    // The cast makes the product 64 bits wide on a 64-bit platform; two 32-bit factors would wrap.
    blob.resize(blob.size() + static_cast<std::size_t>(e.width) * e.length, e.fill);
  }
  return blob;
}

TEST(SrgbTableFile, is_read_within_its_own_length) {
  // Green ends in 01 here and in 00 in the file test further down. Both are accepted, so the last
  // byte of the id does not have to match.
  const Entry red{0x40100, 1, 16, 1}, green{0x40201, 1, 16, 2}, blue{0x40300, 1, 16, 3};
  struct Row {
    const char* name;
    std::vector<unsigned char> blob;
    bool valid;
    unsigned char red_fill;
  };
  std::vector<unsigned char> past_end = table_file(61, 3, {red, green, blue});
  // Leaves 159 of 160 bytes: the last plane is one byte short.
  past_end.resize(past_end.size() - 1);
  // An entry header claiming 4 GiB of plane data, without the data.
  std::vector<unsigned char> huge = table_file(61, 1, {Entry{0x40100, 1, 16, 0}});
  // Offset 16 + 4 is the width of the first entry, and the length follows. Both become 65536,
  // whose product is 2^32. In 32-bit arithmetic that is 0 and would seem to fit, so the size has
  // to be computed in a wider type.
  std::memcpy(huge.data() + 16 + 4, "\0\0\1\0\0\0\1\0", 8);
  // Keeps the file header and one entry header, 48 bytes, and no plane data.
  huge.resize(16 + 32);
  // In the row with skipped entries the red plane must read 1 and not 9: the first plane of a
  // colour wins. The green entry of width 2 is passed over because the red plane has set the size
  // to 1 x 16, and the later green one is taken.
  std::vector<Row> rows{
      {"valid", table_file(61, 3, {red, green, blue}), true, 1},
      {"wrong mark", table_file(62, 3, {red, green, blue}), false, 0},
      {"entry past the end", past_end, false, 0},
      {"missing plane", table_file(61, 2, {red, green}), false, 0},
      {"more entries than the data holds", table_file(61, 4, {red, green, blue}), false, 0},
      {"a huge entry size", huge, false, 0},
      {"second red plane and an entry of another size are skipped",
       table_file(61, 5, {red, Entry{0x40100, 1, 16, 9}, Entry{0x40200, 2, 16, 8}, green, blue}), true, 1},
      {"header only", table_file(61, 0, {}), false, 0},
  };
  for (const Row& row : rows) {
    ZelsdkSrgbPlanes planes;
    EXPECT_EQ(zelsdk_parse_srgb_table(row.blob.data(), row.blob.size(), &planes), row.valid) << row.name;
    // A refused table makes no promise about the planes, so their contents are not looked at.
    if (!row.valid) continue;
    EXPECT_EQ(planes.width, 1u) << row.name;
    EXPECT_EQ(planes.length, 16u) << row.name;
    EXPECT_EQ(planes.plane[0][0], row.red_fill) << row.name;
    EXPECT_EQ(planes.plane[1][0], 2) << row.name;
    // Index 15 is the last byte of a 16-byte plane, so the far end of the plane is checked as well
    // as its start.
    EXPECT_EQ(planes.plane[2][15], 3) << row.name;
  }
  // 15 bytes are less than the 16-byte header. The null result pointer requires the refusal to
  // come before anything is written.
  EXPECT_FALSE(zelsdk_parse_srgb_table(rows[0].blob.data(), 15, nullptr));
}

TEST_F(Operations, a_refused_table_file_keeps_the_page_and_a_good_one_is_toned) {
  // The directory must already exist, since a file stream creates the file but not the folders
  // above it.
  const std::string dir = std::string(VKT_BINARY_DIR) + "/tests/ipseq/";
  const std::string good = dir + "good_srgb.dat";
  const std::string bad = dir + "bad_srgb.dat";
  {
    std::vector<unsigned char> blob = table_file(61, 3, {{0x40100, 1, 4, 10}, {0x40200, 1, 4, 20}, {0x40300, 1, 4, 30}});
    // The stream is a temporary that closes at the end of this statement, so the data is on disk
    // before the page operation reads it.
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(blob.data()), blob.size());
    // The header promises three entries and one follows, so the file must be refused as a whole.
    blob = table_file(61, 3, {{0x40100, 1, 4, 10}});
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(blob.data()), blob.size());
  }
  unsigned char tone[256];
  for (int i = 0; i < 256; ++i) tone[i] = static_cast<unsigned char>(255 - i);
  Page page = make_page(4, 4, 3, 8, 300, 300, 77);
  // SRGBType 1 in the test ini: the new type with the given file.
  EXPECT_EQ(zelsdk_srgb_and_gamma(page.get(), tone, tone, tone, 256, good.c_str()), 0);
  const auto calls = fake_zelip::calls_of("CustomColorGamma");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].field<uint32_t>(0), 72u);
  // Plane width 1 and, in the next check, length 4: the size comes from the file and not from the
  // 256-entry tone tables.
  EXPECT_EQ(calls[0].field<int64_t>(8), 1);
  EXPECT_EQ(calls[0].field<int64_t>(16), 4);

  // Forgets the successful call, so that the empty list below speaks for the refused file alone.
  fake_zelip::reset();
  EXPECT_EQ(zelsdk_srgb_and_gamma(page.get(), nullptr, nullptr, nullptr, 0, bad.c_str()),
            static_cast<long>(ZELIP_E_NOT_AVAILABLE));
  EXPECT_TRUE(fake_zelip::calls_of("CustomColorGamma").empty());
  EXPECT_EQ(page->img()[0], 77);
}

TEST_F(Operations, the_unit_colour_matrix_leaves_the_page_without_a_pass) {
  // The test ini has no [SRGB] SRGBTable: the matrix stays the unit one.
  Page page = make_page(4, 4, 3, 8, 300, 300, 77);
  // Having nothing to change counts as success, not as an error.
  EXPECT_EQ(zelsdk_srgb_oldtype(page.get()), 0);
  EXPECT_TRUE(fake_zelip::calls_of("ColorGamma3D").empty());
  EXPECT_EQ(page->img()[0], 77);
}

// ----- tone curves of the model ---------------------------------------------

TEST_F(Operations, model_tone_curves_follow_the_product_ini) {
  unsigned char colour[256];
  ASSERT_EQ(q41::get_gamma_table_color(colour, 256, 128, 4), 0);
  // No keys: zero point 0 and a one-entry toe.
  EXPECT_EQ(std::vector<int>(colour, colour + 6), (std::vector<int>{0, 36, 49, 59, 67, 74}));
  EXPECT_EQ(colour[255], 255);

  unsigned char gray[256];
  ASSERT_EQ(q41::get_gamma_table_gray(gray, 256, 128, 4), 0);
  // Z_mid 10 and X_4 20: the first 30 entries are the toe Y - X + (i - z) + 0.5.
  EXPECT_EQ(gray[0], 0);
  // These entries fit Y = 5: entry 26 gives 5 - 20 + 16 + 0.5 = 1.5, cut to 1, and entry 29 gives
  // 4.5, cut to 4. Entry 0 would be -24.5 and is limited to 0.
  EXPECT_EQ(gray[26], 1);
  EXPECT_EQ(gray[29], 4);
  // From 30 on the curve: pow(20 / 255, 1 / 2.2) x 400 + 1 + 0.5.
  EXPECT_EQ(gray[30], static_cast<int>(std::pow(20.0 / 255, 1 / 2.2) * 400 + 1.5));

  // Levels and brightness out of range are normalised first.
  unsigned char normalised[256];
  ASSERT_EQ(q41::get_gamma_table_color(normalised, 256, 0, 0), 0);
  // All 256 entries agree, so 0 and 0 stand for the same settings as 128 and 4.
  EXPECT_EQ(std::vector<int>(normalised, normalised + 256), std::vector<int>(colour, colour + 256));
}

TEST_F(Operations, without_the_product_ini_the_model_curves_leave_the_table_and_say_so_once) {
  std::string empty = fake_zelip::missing_dir() + "no_ini/";
  // The path is passed as a writable character pointer; the string must stay alive during the
  // call.
  zelsdk_set_library_path(&empty[0]);
  unsigned char table[256];
  // 9 marks the table, so a partly written curve would show at its first or last entry.
  std::memset(table, 9, sizeof table);
  EXPECT_EQ(q41::get_gamma_table_color(table, 256, 128, 4), -1);
  EXPECT_EQ(q41::get_gamma_table_gray(table, 256, 128, 4), -1);
  EXPECT_EQ(table[0], 9);
  EXPECT_EQ(table[255], 9);
  // Both curves fail above but one line is expected, so the message is shared between the colour
  // and the gray curve.
  int reports = 0;
  for (const std::string& line : vkt_test::captured_log())
    if (line.find("is not found") != std::string::npos) ++reports;
  EXPECT_EQ(reports, 1);
}

// ----- colour-mode detection and colour gaps ---------------------------------

TEST_F(Operations, colour_mode_detection_fills_its_tests_and_a_failure_keeps_colour) {
  struct Row {
    long dpi;
    uint32_t decided;
    long answer;
    long spp, bps;
  };
  // A decision sets the format: gray is 1 sample of 8 bits, black-and-white 1 of 1, colour 3 of 8.
  // The last row fails in the library and the requested colour format stays.
  for (const Row& row : {Row{200, ZELIP_MODE_GRAY, 0, 1, 8}, Row{300, ZELIP_MODE_BW, 0, 1, 1},
                         Row{300, ZELIP_MODE_COLOR, 0, 3, 8},
                         Row{300, 0, static_cast<long>(ZELIP_E_INVALID_ARG), 3, 8}}) {
    fake_zelip::reset();
    std::vector<unsigned char> colour_test;
    bool gray_attached = false;
    // The fake captures this iteration's locals by reference; it is replaced before the library is
    // called again in the next one.
    fake_zelip::behave("DetectColorMode", [&](tagZELIMAGEINFO*, tagZELIMAGEINFO*, void* record) {
      auto* info = static_cast<tagDETECTCOLORMODEINFO*>(record);
      const auto* bytes = reinterpret_cast<const unsigned char*>(info->pColorInfo);
      // The colour test is copied byte by byte while the call runs, because the record behind the
      // pointer belongs to the caller and may be gone afterwards.
      colour_test.assign(bytes, bytes + sizeof(tagDETECT_COLOR_INFO));
      gray_attached = info->pGrayInfo != nullptr;
      if (row.answer == 0) info->dwDecidedMode = row.decided;
      return row.answer;
    });
    Page page = make_page(100, 100, 3, 8, row.dpi, row.dpi);
    long spp = 3, bps = 8;
    EXPECT_EQ(zelsdk_detect_color_gray_bw(page.get(), 9, 0, 3, 3, &spp, &bps, false), row.answer);
    EXPECT_EQ(spp, row.spp);
    EXPECT_EQ(bps, row.bps);
    EXPECT_TRUE(gray_attached);
    // The copy below reads this many bytes, so a detection that never ran has to stop the test
    // here.
    ASSERT_EQ(colour_test.size(), sizeof(tagDETECT_COLOR_INFO));
    tagDETECT_COLOR_INFO test;
    std::memcpy(&test, colour_test.data(), sizeof test);
    EXPECT_EQ(test.dwSize, 424u);
    EXPECT_EQ(test.ulTableChoice, 7u);
    EXPECT_EQ(test.ulLevel, 1u);
    // The 200 dpi row carries extra flag bits on top of the 1 used at 300 dpi; 300 itself counts
    // as not low.
    EXPECT_EQ(test.dwFlags, row.dpi < 300 ? 0x10000005u : 1u);
  }
  // Two-way requests attach no gray test.
  bool gray_attached = true;
  fake_zelip::behave("DetectColorMode", [&](tagZELIMAGEINFO*, tagZELIMAGEINFO*, void* record) {
    gray_attached = static_cast<tagDETECTCOLORMODEINFO*>(record)->pGrayInfo != nullptr;
    return 0L;
  });
  Page page = make_page(100, 100, 3, 8, 300, 300);
  long spp = 3, bps = 8;
  zelsdk_detect_color_gray(page.get(), 3, 3, &spp, &bps, false);
  // The flag starts as true, so the check also fails when the library is not called at all.
  EXPECT_FALSE(gray_attached);
}

// The two-way windows: colour or gray, colour or black-and-white, with the
// library's decision, and with the background ignored (the colour test of
// colour or gray, then the window's other mode).
TEST_F(Operations, two_way_colour_mode_windows_ask_for_their_modes_and_answer_them) {
  using Window = long (*)(IZelImage*, long, long, long*, long*, bool);
  struct Row {
    const char* name;
    Window window;
    bool ignore_background;
    uint32_t decided;
    // The modes the library is asked for, as bits joined with OR.
    uint32_t requested;
    long spp, bps;
  };
  const uint32_t gray = ZELIP_MODE_COLOR | ZELIP_MODE_GRAY, bw = ZELIP_MODE_COLOR | ZELIP_MODE_BW;
  // Without the background option the decision is taken as it comes, even a mode that was not
  // requested. With it, both windows ask for colour or gray, and any other decision than colour
  // becomes the window's own mode: black-and-white gives 1 x 8 in the gray window, gray gives 1 x
  // 1 in the other.
  const Row rows[] = {
      {"gray: colour", zelsdk_detect_color_gray, false, ZELIP_MODE_COLOR, gray, 3, 8},
      {"gray: gray", zelsdk_detect_color_gray, false, ZELIP_MODE_GRAY, gray, 1, 8},
      {"gray: bw decided", zelsdk_detect_color_gray, false, ZELIP_MODE_BW, gray, 1, 1},
      {"bw: colour", zelsdk_detect_color_bw, false, ZELIP_MODE_COLOR, bw, 3, 8},
      {"bw: bw", zelsdk_detect_color_bw, false, ZELIP_MODE_BW, bw, 1, 1},
      {"bw: gray decided", zelsdk_detect_color_bw, false, ZELIP_MODE_GRAY, bw, 1, 8},
      {"gray, background ignored: colour", zelsdk_detect_color_gray, true, ZELIP_MODE_COLOR, gray, 3, 8},
      {"gray, background ignored: not colour", zelsdk_detect_color_gray, true, ZELIP_MODE_BW, gray, 1, 8},
      {"bw, background ignored: colour", zelsdk_detect_color_bw, true, ZELIP_MODE_COLOR, gray, 3, 8},
      {"bw, background ignored: not colour", zelsdk_detect_color_bw, true, ZELIP_MODE_GRAY, gray, 1, 1},
  };
  for (const Row& row : rows) {
    fake_zelip::reset();
    uint32_t requested = 0;
    fake_zelip::behave("DetectColorMode", [&](tagZELIMAGEINFO*, tagZELIMAGEINFO*, void* record) {
      auto* info = static_cast<tagDETECTCOLORMODEINFO*>(record);
      requested = info->dwRequestedModes;
      info->dwDecidedMode = row.decided;
      return 0L;
    });
    Page page = make_page(100, 100, 3, 8, 300, 300);
    // No expected format has a zero in it, so both outputs must have been written.
    long spp = 0, bps = 0;
    EXPECT_EQ(row.window(page.get(), 3, 3, &spp, &bps, row.ignore_background), 0) << row.name;
    EXPECT_EQ(requested, row.requested) << row.name;
    EXPECT_EQ(spp, row.spp) << row.name;
    EXPECT_EQ(bps, row.bps) << row.name;
  }
  // A failed library call decides nothing.
  fake_zelip::reset();
  fake_zelip::behave("DetectColorMode", [](tagZELIMAGEINFO*, tagZELIMAGEINFO*, void*) { return 5L; });
  Page page = make_page(100, 100, 3, 8, 300, 300);
  // Runs both windows with and without the background option, since the two settings may take
  // different ways to the library. The 7s must survive and the library's code 5 must come back
  // unchanged.
  for (Window window : {zelsdk_detect_color_gray, zelsdk_detect_color_bw}) {
    for (bool ignore : {false, true}) {
      long spp = 7, bps = 7;
      EXPECT_EQ(window(page.get(), 3, 3, &spp, &bps, ignore), 5);
      EXPECT_EQ(spp, 7);
      EXPECT_EQ(bps, 7);
    }
  }
}

TEST_F(Operations, colour_gap_parameters_follow_the_resolution) {
  struct Row {
    long dpi;
    uint32_t first, ninth;
  };
  // The values do not rise or fall with the resolution: 250 lies between 200 and 400 yet gets 84
  // where both of those get 104. The ninth value differs at 1200 only, 48 in place of 56.
  for (const Row& row : {Row{150, 104, 56}, Row{400, 104, 56}, Row{200, 104, 56}, Row{250, 84, 56}, Row{1200, 84, 48}}) {
    fake_zelip::reset();
    std::vector<uint32_t> parameters;
    fake_zelip::behave("ColorGapCorrect", [&](tagZELIMAGEINFO*, tagZELIMAGEINFO*, void* record) {
      const tagGAPPARAM* gap = static_cast<COLORGAPINFO*>(record)->pParam;
      // Copies all 13 values while the call runs, since the list belongs to the caller.
      parameters.assign(gap->dwParam, gap->dwParam + 13);
      return 0L;
    });
    Page page = make_page(10, 10, 3, 8, row.dpi, row.dpi);
    EXPECT_EQ(zelsdk_colorgapcorrect(page.get()), 0);
    const auto calls = fake_zelip::calls_of("ColorGapCorrect");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].field<uint32_t>(0), 160u);
    EXPECT_EQ(calls[0].field<uint8_t>(4), 1);
    ASSERT_EQ(parameters.size(), 13u);
    EXPECT_EQ(parameters[0], row.first) << row.dpi;
    EXPECT_EQ(parameters[8], row.ninth) << row.dpi;
  }
  Page gray = make_page(10, 10, 1, 8, 300, 300);
  // A page with one sample per pixel has no colours to shift against each other and is refused.
  EXPECT_EQ(zelsdk_colorgapcorrect(gray.get()), -1);
}

}  // namespace

// ----- corners, crop and deskew ---------------------------------------------

namespace {

// What the detection's phase 5 saw of its records.
struct DetectionSeen {
  // These are copies of the structures, not of what their pointers lead to; the tests read plain
  // numbers from them and follow no pointer after the call.
  tagZELIMAGEINFO front{};
  tagZELIMAGEINFO back{};
  tagONERADIATE_EX_BACKINFO back_block{};
  tagONERADIATE_EX_OPTION options{};
  std::vector<int64_t> carrier_lengths;
};

// Plays the library's side of a detection: phase 5 copies what it was given, phase 6 hands out
// fixed corners, and other phases just succeed. The argument is captured by reference and must
// outlive the detection calls.
void watch_detection(DetectionSeen& seen) {
  fake_zelip::behave("DetectSlantAndSizeEx", [&seen](tagZELIMAGEINFO* image, tagZELIMAGEINFO*, void* record) {
    auto* info = static_cast<tagDETECTSLANTSIZEEX_ONERADIATE_EX*>(record);
    if (info->basic.dwPhase == 5) {
      seen.front = *image;
      seen.back_block = *info->pBackInfo;
      seen.options = *info->pOption;
      // A one-side detection may bring no back image, in which case the empty copy stays.
      if (info->pBackInfo->pBackImage) seen.back = *info->pBackInfo->pBackImage;
      const auto* entries =
          static_cast<const tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO*>(info->pOption->pCarrierSheetInfo);
      // The lengths are appended and not cleared, so a second detection with the same record would
      // add its own behind them.
      for (int64_t i = 0; i < info->pOption->lCarrierSheetCount; ++i)
        seen.carrier_lengths.push_back(entries[i].lSheetLength);
    }
    if (info->basic.dwPhase == 6) {
      // An upright rectangle from (10, 20) with size 100 x 200, whose right and bottom edges are
      // therefore 110 and 220.
      info->basic.leftTop = {10, 20};
      info->basic.rightTop = {110, 20};
      info->basic.leftBottom = {10, 220};
      info->basic.rightBottom = {110, 220};
      info->basic.rectXY = {10, 20};
      info->basic.rectSize = {100, 200};
    }
    return 0L;
  });
}

}  // namespace

TEST_F(Operations, two_side_detection_describes_both_sides_with_the_smaller_height) {
  DetectionSeen seen;
  watch_detection(seen);
  Page front = make_page(400, 600, 1, 8, 300, 300);
  Page back = make_page(400, 500, 1, 8, 300, 300);
  // Four corners for the front, then four for the back, in the order left-top, right-top,
  // left-bottom, right-bottom; there is one rectangle per side.
  tagZELSDK_POINT points[8] = {};
  tagZELSDK_RECT rects[2] = {};
  EXPECT_EQ(zelsdk_detect_4points(front.get(), back.get(), points, rects, true), 0);
  // The front is 600 rows high and the back 500; both are described with 500, so neither side is
  // read past its last row.
  EXPECT_EQ(seen.front.lHeight, 500);
  EXPECT_EQ(seen.back.lHeight, 500);
  // The image size has to follow the reduced height: 500 rows of 400 bytes.
  EXPECT_EQ(seen.back.tImageSize, 500u * 400u);
  EXPECT_EQ(seen.back_block.bDuplex, 1);
  // ReviseSide_Top 1000 um at 300 dpi is 11 pixels; a negative value passes as it is.
  EXPECT_EQ(seen.options.lReviseFront[0], 11);
  EXPECT_EQ(seen.options.lReviseFront[1], -5);
  // A4 and A5 carrier sheets supported: two entries, A4 first.
  EXPECT_EQ(seen.back_block.bCarrierSheet, 1);
  EXPECT_EQ(seen.carrier_lengths, (std::vector<int64_t>{320000, 171000}));
  EXPECT_EQ(seen.options.dwOptionFlags & 0x1C, 0x1Cu);
  EXPECT_EQ(points[1].x, 110);
  // The right edge is left plus width, 10 + 100, and the bottom 20 + 200.
  EXPECT_EQ(rects[0].right, 110);
  EXPECT_EQ(rects[0].bottom, 220);
  const auto phases = fake_zelip::calls_of("DetectSlantAndSizeEx");
  // The order matters: 5 hands over the pages, 6 fetches the corners, and 4 releases what the
  // detection holds.
  ASSERT_EQ(phases.size(), 3u);
  EXPECT_EQ(phases[0].field<uint32_t>(16), 5u);
  EXPECT_EQ(phases[1].field<uint32_t>(16), 6u);
  EXPECT_EQ(phases[2].field<uint32_t>(16), 4u);
}

TEST_F(Operations, one_side_threshold_comes_from_the_tone_table_within_2_and_253) {
  DetectionSeen seen;
  watch_detection(seen);
  Page page = make_page(400, 600, 1, 8, 300, 300);
  tagZELSDK_POINT points[4] = {};
  tagZELSDK_RECT rect{};
  // Without a table the ini's Threshold stands.
  EXPECT_EQ(zelsdk_detect_4points(page.get(), points, &rect), 0);
  EXPECT_EQ(seen.options.lEdgeTh[0], 10);
  // The gray curve of the test ini is 0 at entry 10: limited to 2.
  EXPECT_EQ(zelsdk_detect_4points(page.get(), points, &rect, 128, 4), 0);
  EXPECT_EQ(seen.options.lEdgeTh[0], 2);
  EXPECT_EQ(seen.options.lEdgeTh[1], 2);
}

TEST_F(Operations, a_failed_detection_leaves_the_corners_untouched_and_still_releases) {
  fake_zelip::behave("DetectSlantAndSizeEx", [](tagZELIMAGEINFO*, tagZELIMAGEINFO*, void* record) {
    // Fails in phase 5 and lets the rest succeed, so a release that depended on success would be
    // noticed.
    return static_cast<tagDETECTSLANTSIZEEX_ONERADIATE_EX*>(record)->basic.dwPhase == 5 ? static_cast<long>(ZELIP_E_INVALID_ARG) : 0L;
  });
  Page page = make_page(400, 600, 1, 8, 300, 300);
  tagZELSDK_POINT points[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  EXPECT_EQ(zelsdk_detect_4points(page.get(), points), static_cast<long>(ZELIP_E_INVALID_ARG));
  // The corners start with distinct values, and the last of them shows whether any result was
  // copied out.
  EXPECT_EQ(points[3].y, 8);
  const auto phases = fake_zelip::calls_of("DetectSlantAndSizeEx");
  // Phase 6 is left out after the failure, but phase 4 must still follow.
  ASSERT_EQ(phases.size(), 2u);
  EXPECT_EQ(phases[1].field<uint32_t>(16), 4u);
}

TEST(CornerWidening, moves_corners_along_the_page_axes_unless_they_would_cross) {
  tagZELSDK_POINT square[4] = {{100, 100}, {200, 100}, {100, 200}, {200, 200}};
  // The four distances are left, right, top and bottom. The left-top corner moves to 100 - 10 = 90
  // and 100 - 30 = 70, the right-bottom one to 200 + 20 = 220 and 200 + 40 = 240.
  zelsdk_expand_4points(square, 10, 20, 30, 40);
  EXPECT_EQ(square[0].x, 90);
  EXPECT_EQ(square[0].y, 70);
  EXPECT_EQ(square[3].x, 220);
  EXPECT_EQ(square[3].y, 240);
  tagZELSDK_POINT crossing[4] = {{100, 100}, {200, 100}, {100, 200}, {200, 200}};
  // A negative distance moves inwards: the left corner would land at 300, beyond the right one at
  // 200, so it stays at 100.
  zelsdk_expand_4points(crossing, -200, 0, 0, 0);
  EXPECT_EQ(crossing[0].x, 100);
  // The two upper corners coincide, so no page axis can be taken from them and nothing is moved.
  tagZELSDK_POINT point_like[4] = {{5, 5}, {5, 5}, {5, 9}, {9, 9}};
  zelsdk_expand_4points(point_like, 10, 10, 10, 10);
  EXPECT_EQ(point_like[0].x, 5);
}

TEST_F(Operations, cut_out_to_the_left_of_the_page_widens_the_result) {
  Page page = make_page(100, 50, 1, 8, 300, 300);
  IZelImage* image = page.release();
  // The numbers are left, top, width and height. 10 of the columns asked for lie outside the page,
  // and the result is 60 + 10 = 70 wide and 40 high.
  EXPECT_EQ(zelsdk_cutout(&image, -10, 5, 60, 40), 0);
  EXPECT_EQ(image->width(), 70);
  EXPECT_EQ(image->height(), 40);
  const auto calls = fake_zelip::calls_of("IPCutOut");
  ASSERT_EQ(calls.size(), 1u);
  // The source start is limited to column 0, and the 10 columns outside the page appear as an
  // offset of their own at byte 12.
  EXPECT_EQ(calls[0].field<uint32_t>(4), 0u);
  EXPECT_EQ(calls[0].field<uint32_t>(8), 5u);
  EXPECT_EQ(calls[0].field<uint32_t>(12), 10u);
  EXPECT_EQ(calls[0].field<uint32_t>(16), 0u);
  EXPECT_EQ(calls[0].field<uint32_t>(28), 0xFFFFFFu);
  image->Release();

  Page same = make_page(100, 50, 1, 8, 300, 300);
  image = same.get();
  // A cut that covers the whole page returns the same page and does not reach the library; the
  // call count below is still 1 from the first cut.
  EXPECT_EQ(zelsdk_cutout(&image, 0, 0, 100, 50), 0);
  EXPECT_EQ(image, same.get());
  EXPECT_EQ(fake_zelip::calls_of("IPCutOut").size(), 1u);
}

TEST_F(Operations, two_side_cut_stops_when_the_front_fails) {
  fake_zelip::answer("IPCutOut", -3);
  Page front = make_page(100, 50, 1, 8, 300, 300);
  Page back = make_page(100, 50, 1, 8, 300, 300);
  IZelImage* f = front.get();
  IZelImage* b = back.get();
  tagZELSDK_RECT rects[2] = {{0, 0, 50, 50}, {0, 0, 50, 50}};
  EXPECT_EQ(zelsdk_autosize(&f, &b, rects), -3);
  // One call shows that the back is not cut after the front has failed, so the two sides cannot
  // end up with different sizes.
  EXPECT_EQ(fake_zelip::calls_of("IPCutOut").size(), 1u);
  EXPECT_EQ(f, front.get());
  EXPECT_EQ(b, back.get());
}

TEST_F(Operations, deskew_at_the_right_bottom_narrows_the_left_corners_to_the_page) {
  Page page = make_page(100, 80, 1, 8, 300, 300);
  // The corners span 120 columns on a page of 100.
  tagZELSDK_POINT points[4] = {{0, 0}, {120, 0}, {0, 80}, {120, 80}};
  EXPECT_EQ(zelsdk_deskew(page.get(), points, false, 3), 0);
  const auto calls = fake_zelip::calls_of("RotateImage");
  ASSERT_EQ(calls.size(), 1u);
  // The surplus of 120 - 100 = 20 is taken from the left, so both left corners move from 0 to 20
  // while the right ones stay at 120.
  EXPECT_EQ(calls[0].field<int64_t>(8), 20);    // left-top x
  EXPECT_EQ(calls[0].field<int64_t>(24), 20);   // left-bottom x
  EXPECT_EQ(calls[0].field<int64_t>(40), 120);  // right-top x
  EXPECT_EQ(calls[0].field<int64_t>(56), 120);  // right-bottom x
  EXPECT_EQ(calls[0].field<uint8_t>(104), 1);   // anchored at the right
  // The result keeps the size of the page, 100 x 80, since the page is straightened in place.
  EXPECT_EQ(calls[0].field<uint32_t>(96), 100u);
  EXPECT_EQ(calls[0].field<uint32_t>(100), 80u);
}

TEST_F(Operations, text_straightening_binarises_with_the_simple_slice_of_neutral_brightness) {
  uint32_t slice = 0;
  int64_t dpi_limit = 0;
  uint32_t flags = 0;
  fake_zelip::behave("RotateImage", [&](tagZELIMAGEINFO*, tagZELIMAGEINFO*, void* record) {
    const auto* info = static_cast<const tagROTATEINFO*>(record);
    flags = info->dwTextFlags;
    dpi_limit = info->pTextSlant->lDpiLimit;
    // The slice sits two pointers deep in the caller's record, so it is read while the call runs.
    slice = info->pTextSlant->pBinarize->dwSlice;
    return 0L;
  });
  Page page = make_page(100, 80, 1, 8, 300, 300);
  IZelImage* image = page.release();
  tagZELSDK_POINT points[4] = {{0, 2}, {100, 0}, {2, 80}, {102, 78}};
  EXPECT_EQ(zelsdk_skew_collection(&image, points, true, true, true), 0);
  // The straightened page may be a new one, so the pointer that came back is released, not the one
  // passed in.
  image->Release();
  EXPECT_EQ(flags & 1u, 1u);
  EXPECT_EQ(dpi_limit, 150);
  // [Binary_Simple] BinThreshold_4 of the test ini starts with 117.
  EXPECT_EQ(slice, 117u);
}

TEST_F(Operations, skew_collection_refuses_one_bit_pages) {
  Page page = make_page(100, 80, 1, 1, 300, 300);
  IZelImage* image = page.get();
  tagZELSDK_POINT points[4] = {{0, 0}, {100, 0}, {0, 80}, {100, 80}};
  // The refusal comes before any library call, and the caller keeps its page.
  EXPECT_EQ(zelsdk_skew_collection(&image, points, true, true, false), -1);
  EXPECT_EQ(image, page.get());
  EXPECT_TRUE(fake_zelip::calls_of("RotateImage").empty());
}

TEST_F(Operations, three_given_planes_map_the_page_in_place) {
  unsigned char red[8] = {}, green[8] = {}, blue[8] = {};
  Page page = make_page(4, 4, 3, 8, 300, 300);
  EXPECT_EQ(zelsdk_srgb_newtype_table(page.get(), red, green, blue, 8), 0);
  const auto calls = fake_zelip::calls_of("CustomColorGamma");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].field<int64_t>(8), 1);
  EXPECT_EQ(calls[0].field<int64_t>(16), 8);
  // The caller's plane is passed on by address, without a copy, and must stay valid during the
  // call.
  EXPECT_EQ(calls[0].field<const unsigned char*>(24), red);
  // Source and result share one buffer, so no second page is made.
  EXPECT_EQ(calls[0].first.lpImage, calls[0].second.lpImage);
  use_library(fake_zelip::missing_dir());
  EXPECT_EQ(zelsdk_srgb_newtype_table(page.get(), red, green, blue, 8), -1);
}
