// Page operations over the recording image library: each opens and closes
// the library once, fills its record as the library reads it, answers its
// failure code with the page untouched when the library is missing, and
// hands on no half-made page when the library fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "src_ip/zelsdk_binary.h"
#include "src_ip/zelsdk_color.h"
#include "src_ip/zelsdk_filter.h"
#include "src_ip/zelsdk_page.h"
#include "src_ip/zelsdk_resolution.h"
#include "tests/ip/ip_fixture.h"
#include "tests/ip/zelip_recorder.h"

namespace {

using ip_test::make_page;
using ip_test::Page;
using Events = std::vector<std::string>;

// One row of the parameter table: the page to make, the call under test and what the recorder must
// then show. The three Operations tests run over each row, so one new row gives an operation its
// success, missing-library and failing-export checks.
struct Operation {
  const char* name;
  long spp, bps, dpi;                           // the page it is given
  // Takes the address of the page pointer because some operations put a new page in its place;
  // those that work in place just dereference it.
  std::function<long(IZelImage**)> run;
  Events calls;                                 // between load and unload
  long missing_library_answer;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const Operation& operation, std::ostream* os) { *os << operation.name; }

// Where long has 64 bits the unsigned value is zero-extended, so a code with its top bit set stays
// positive and must not be compared with a negative number.
long code(uint32_t value) { return static_cast<long>(value); }

const std::vector<Operation>& operations() {
  // Built once, at the first call. Moire reduction lists one export three times because its steps
  // share that export and differ only in the operation number inside the record.
  static const std::vector<Operation> all = {
      {"resolution_convert", 3, 8, 300, [](IZelImage** p) { return zelsdk_resolution_convert(p, 20, 10, 150); },
       {"ResolutionConvert"}, -1},
      {"color2gray", 3, 8, 300, [](IZelImage** p) { return zelsdk_color2gray(p, 0); }, {"ToGrayFunc"}, -1},
      {"gray2binary", 1, 8, 300, [](IZelImage** p) { return zelsdk_gray2binary(p, 128, 128); },
       {"BinalizeRectEx", "ReleaseBinalizeHandle"}, -1},
      {"gray2binary_osrim", 1, 8, 300, [](IZelImage** p) { return zelsdk_gray2binary_osrim(p, 128, 128); },
       {"BinalizeRectEx", "ReleaseBinalizeHandle"}, -1},
      {"active_threshold", 1, 8, 300, [](IZelImage** p) { return zelsdk_gray2binary_active_threshold(p, 100, 50); },
       {"Binalize_iThreshold"}, -1},
      {"edge_emphasis", 1, 8, 300, [](IZelImage** p) { return zelsdk_edge_emphasis(*p, 1); }, {"EdgeFuncEx2"},
       code(ZELIP_E_INVALID_ARG)},
      {"binfilter", 1, 1, 300, [](IZelImage** p) { return zelsdk_binfilter_core(*p, 3); },
       {"BinFilter", "ReleaseBinFilterHandle"}, -1},
      {"isolate", 1, 1, 300, [](IZelImage** p) { return zelsdk_isolate_filter(*p, 1); },
       {"EraseDot", "ReleaseBinFilterHandle"}, -1},
      {"remove_shadow", 1, 8, 300, [](IZelImage** p) { return zelsdk_remove_shadow(*p, 1, 118); }, {"RemoveShadow"},
       -1},
      {"detect_resolution", 1, 8, 300, [](IZelImage** p) { return zelsdk_detect_resolution(*p, nullptr); },
       {"DetectResolution"}, -1},
      {"moire_reduction", 1, 8, 300, [](IZelImage** p) { return zelsdk_moire_reduction(p, 20, 10, 150); },
       {"ReduceMoire", "ReduceMoire", "ReduceMoire"}, -1},
      {"color_drop", 3, 8, 300, [](IZelImage** p) { return zelsdk_fullcolordrop(*p, 100, 140); },
       {"CustomColorDropOut2"}, -1},
      {"rgb2ycc", 3, 8, 300, [](IZelImage** p) { return zelsdk_rgb2ycc(*p); }, {"RGBtoYCbCr"}, -1},
  };
  return all;
}

class Operations : public ip_test::LibraryFixture, public ::testing::WithParamInterface<Operation> {};

TEST_P(Operations, open_the_library_once_and_close_it) {
  // The smart pointer gives the page up because the operation may replace it through the pointer.
  // Whatever the pointer holds after the call is adopted below, so the final page is released
  // once, replaced or not.
  IZelImage* page = make_page(40, 20, GetParam().spp, GetParam().bps, GetParam().dpi, GetParam().dpi, 0x80).release();
  EXPECT_EQ(0, GetParam().run(&page));
  Page result(static_cast<CVSKVDSDKImage*>(page));
  // The whole event list is compared, so a second load, a stray call or a changed order fails too.
  // For gray2binary it is load, BinalizeRectEx, ReleaseBinalizeHandle, unload.
  Events expected{"load"};
  expected.insert(expected.end(), GetParam().calls.begin(), GetParam().calls.end());
  expected.push_back("unload");
  EXPECT_EQ(expected, fake_zelip::events());
}

TEST_P(Operations, a_missing_library_answers_the_failure_and_leaves_the_page) {
  use_library(fake_zelip::missing_dir());
  IZelImage* page = make_page(40, 20, GetParam().spp, GetParam().bps, GetParam().dpi, GetParam().dpi, 0x80).release();
  IZelImage* before = page;
  // Copied before the call, since an in-place change would alter the page itself. The pointer
  // shows that the page was not replaced, the bytes that it was not written to.
  const std::vector<unsigned char> bytes = ip_test::bytes_of(page);
  EXPECT_EQ(GetParam().missing_library_answer, GetParam().run(&page));
  Page result(static_cast<CVSKVDSDKImage*>(page));
  EXPECT_EQ(before, page);
  EXPECT_EQ(bytes, ip_test::bytes_of(page));
  EXPECT_EQ(40, page->width());
}

// Scripts each export of the row to fail, releases included. The answer need only differ from 0,
// and the page must keep its identity, width and format; its bytes are not compared here. The last
// event must still be the unload, so the failure path closes the library as well.
TEST_P(Operations, a_failing_export_hands_on_no_new_page) {
  // Negative: the dot filter takes results of 0 and above as success.
  for (const std::string& name : GetParam().calls) fake_zelip::answer(name, -4);
  IZelImage* page = make_page(40, 20, GetParam().spp, GetParam().bps, GetParam().dpi, GetParam().dpi, 0x80).release();
  IZelImage* before = page;
  const long answer = GetParam().run(&page);
  Page result(static_cast<CVSKVDSDKImage*>(page));
  EXPECT_NE(0, answer);
  EXPECT_EQ(before, page);
  EXPECT_EQ(40, page->width());
  EXPECT_EQ(GetParam().spp, page->spp());
  EXPECT_EQ(GetParam().bps, page->bps());
  EXPECT_EQ("unload", fake_zelip::events().back());
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Library, Operations, ::testing::ValuesIn(operations()),
                         [](const auto& info) { return std::string(info.param.name); });

class PageOperations : public ip_test::LibraryFixture {};

TEST_F(PageOperations, pages_of_the_wrong_format_never_reach_the_library) {
  Page gray = make_page(8, 4, 1, 8, 300, 300);
  Page color = make_page(8, 4, 3, 8, 300, 300);
  Page binary = make_page(8, 4, 1, 1, 300, 300);
  // p only borrows pages that the smart pointers still own. That works because a refused call
  // leaves the page in place; a call that replaced it would need the release and adopt pattern
  // used above.
  IZelImage* p = gray.get();
  EXPECT_EQ(-1, zelsdk_color2gray(&p, 0));
  p = color.get();
  EXPECT_EQ(-1, zelsdk_gray2binary(&p, 128, 128));
  EXPECT_EQ(-1, zelsdk_binfilter_core(gray.get(), 1));
  EXPECT_EQ(code(ZELIP_E_INVALID_ARG), zelsdk_edge_emphasis(binary.get(), 1));
  EXPECT_EQ(-1, zelsdk_fullcolordrop(gray.get(), 0, 10));
  Page four_bit = make_page(8, 4, 1, 4, 300, 300);
  p = four_bit.get();
  EXPECT_EQ(-1, zelsdk_resolution_convert(&p, 4, 2, 150));
  // Not even a load is recorded: the format is checked before the library is opened.
  EXPECT_TRUE(fake_zelip::events().empty());
}

TEST_F(PageOperations, gray_types_give_their_weights) {
  struct Row {
    long type;
    uint32_t mode;
    uint16_t r, g, b;
  };
  // The weights are parts of 256, as in 77 + 151 + 28 and 85 + 86 + 85. Type 7 is the exception,
  // with mode 1 and all weights 0, and type 9 expects the same weights as type 0.
  for (const Row& row : {Row{0, 0, 77, 151, 28}, Row{1, 0, 256, 0, 0}, Row{3, 0, 0, 0, 256}, Row{5, 0, 128, 0, 128},
                         Row{7, 1, 0, 0, 0}, Row{8, 0, 85, 86, 85}, Row{9, 0, 77, 151, 28}}) {
    fake_zelip::reset();
    IZelImage* page = make_page(4, 2, 3, 8, 300, 300, 9).release();
    ASSERT_EQ(0, zelsdk_color2gray(&page, row.type)) << row.type;
    Page result(static_cast<CVSKVDSDKImage*>(page));
    // The numbers given to field are byte offsets into the record passed to the export, so these
    // checks pin the record's layout: the three 16-bit weights lie side by side at 12, 14 and 16.
    const fake_zelip::Call call = fake_zelip::calls_of("ToGrayFunc").at(0);
    EXPECT_EQ(24u, call.field<uint32_t>(0));
    EXPECT_EQ(row.mode, call.field<uint32_t>(8)) << row.type;
    EXPECT_EQ(row.r, call.field<uint16_t>(12)) << row.type;
    EXPECT_EQ(row.g, call.field<uint16_t>(14)) << row.type;
    EXPECT_EQ(row.b, call.field<uint16_t>(16)) << row.type;
    EXPECT_EQ(1, page->spp());
    EXPECT_EQ(4, page->sync());
  }
}

TEST_F(PageOperations, hue_ranges_are_brought_into_one_turn) {
  Page page = make_page(4, 2, 3, 8, 300, 300);
  // -10 + 360 gives 350 and 370 - 360 gives 10. The start may thus be greater than the end, for a
  // range that runs through 0.
  ASSERT_EQ(0, zelsdk_fullcolordrop(page.get(), -10, 370));
  const fake_zelip::Call call = fake_zelip::calls_of("CustomColorDropOut2").at(0);
  EXPECT_EQ(350u, call.field<uint32_t>(12));
  EXPECT_EQ(10u, call.field<uint32_t>(16));
  EXPECT_EQ(0xFFFFFFu, call.field<uint32_t>(28));
  EXPECT_EQ(call.first.lpImage, call.second.lpImage) << "in place";
  fake_zelip::reset();
  // This overload takes a colour instead of two hues. With three equal channels there is no hue to
  // drop, so it answers 0 without loading the library.
  EXPECT_EQ(0, zelsdk_fullcolordrop(page.get(), 0x808080u)) << "a near-gray colour does nothing";
  EXPECT_TRUE(fake_zelip::events().empty());
}

TEST_F(PageOperations, moire_creates_filters_and_releases_the_filter_whatever_the_page_step_answers) {
  // Only operation 5, the page step, fails; creating and releasing the filter succeed. The
  // operation number is copied out of the untyped record at byte 4, the offset that is read back
  // with field below.
  fake_zelip::behave("ReduceMoire", [](tagZELIMAGEINFO*, tagZELIMAGEINFO*, void* record) {
    uint32_t operation = 0;
    std::memcpy(&operation, static_cast<unsigned char*>(record) + 4, 4);
    return operation == 5 ? -2L : 0L;
  });
  IZelImage* page = make_page(60, 40, 1, 8, 300, 300).release();
  // The page step's -2 must come through although the release after it answers 0.
  EXPECT_EQ(-2, zelsdk_moire_reduction(&page, 20, 13, 100));
  Page result(static_cast<CVSKVDSDKImage*>(page));
  std::vector<uint32_t> operations;
  for (const fake_zelip::Call& call : fake_zelip::calls_of("ReduceMoire")) operations.push_back(call.field<uint32_t>(4));
  // Create, page step, release, in that order: the filter is released even though the page step
  // failed.
  EXPECT_EQ((std::vector<uint32_t>{0, 5, 4}), operations);
  const fake_zelip::Call create = fake_zelip::calls_of("ReduceMoire").at(0);
  EXPECT_EQ(136u, create.field<uint32_t>(0));
  EXPECT_EQ(100, create.field<int64_t>(32));
  EXPECT_EQ(20, create.field<int64_t>(48));
  EXPECT_EQ(13, create.field<int64_t>(56));
  EXPECT_EQ(300, create.field<int64_t>(64));
  EXPECT_EQ(60, create.field<int64_t>(80));
  EXPECT_EQ(60, page->width());
}

TEST_F(PageOperations, moire_refusals_answer_zero_without_the_library) {
  // At 300 dpi the page already has the size and resolution asked for; at 200 dpi the target of
  // 300 is higher than its own. Both answer 0, so a caller can't tell a refusal from success by
  // the answer alone.
  for (long dpi : {300L, 200L}) {
    IZelImage* page = make_page(30, 30, 1, 8, dpi, dpi).release();
    IZelImage* before = page;
    EXPECT_EQ(0, zelsdk_moire_reduction(&page, 30, 30, 300));
    Page result(static_cast<CVSKVDSDKImage*>(page));
    EXPECT_EQ(before, page);
  }
  EXPECT_TRUE(fake_zelip::events().empty());
}

TEST_F(PageOperations, shadow_line_is_the_margin_on_the_front_and_counted_from_the_end_on_the_back) {
  Page page = make_page(30, 500, 1, 8, 300, 300);
  ASSERT_EQ(0, zelsdk_remove_shadow(page.get(), 1, 118));
  ASSERT_EQ(0, zelsdk_remove_shadow(page.get(), 0, 118));
  const std::vector<fake_zelip::Call> calls = fake_zelip::calls_of("RemoveShadow");
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(32u, calls[0].field<uint32_t>(0));
  EXPECT_EQ(1, calls[0].field<int32_t>(20));
  EXPECT_EQ(118, calls[0].field<int32_t>(24));
  EXPECT_EQ(0, calls[1].field<int32_t>(20));
  EXPECT_EQ(500 - 118, calls[1].field<int32_t>(24));
}

TEST_F(PageOperations, edge_coefficients_take_at_most_25_values_and_zero_the_rest) {
  Page page = make_page(16, 8, 1, 8, 300, 300);
  // The test ini's EDGE_GRAY_LV1 holds 26 values, LV2 three.
  ASSERT_EQ(0, zelsdk_edge_emphasis(page.get(), 1));
  ASSERT_EQ(0, zelsdk_edge_emphasis(page.get(), 2));
  const std::vector<fake_zelip::Call> calls = fake_zelip::calls_of("EdgeFuncEx2");
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(1, calls[0].field<int64_t>(16));
  // The coefficients are 64-bit values from byte 16 on, so the 25th lies at 16 + 8 * 24 = 208 and
  // the table ends at 216. A 26th value would be written past it.
  EXPECT_EQ(25, calls[0].field<int64_t>(16 + 8 * 24));
  EXPECT_EQ(64, calls[0].field<int64_t>(224));
  EXPECT_EQ(128, calls[0].field<int64_t>(232));
  EXPECT_EQ(-3, calls[1].field<int64_t>(16 + 8 * 2));
  EXPECT_EQ(0, calls[1].field<int64_t>(16 + 8 * 3));
  // The result goes straight into the page, so the source has to be a copy: a kernel reading
  // neighbouring pixels would otherwise pick up ones already filtered.
  EXPECT_NE(calls[0].first.lpImage, calls[0].second.lpImage) << "the library reads a copy";
  EXPECT_EQ(calls[0].first.lpImage, page->img());
}

TEST_F(PageOperations, a_missing_second_export_of_the_edge_binding_fails_only_its_user) {
  use_library(fake_zelip::partial_dir());
  Page page = make_page(16, 8, 1, 8, 300, 300);
  EXPECT_EQ(0, zelsdk_edge_emphasis(page.get(), 1));
  EXPECT_EQ(-1, zelsdk_blur_and_edge(page.get(), 1, 1));
  EXPECT_EQ(-1, zelsdk_rgb2ycc(make_page(4, 4, 3, 8, 300, 300).get()));
  // The refused call leaves this 8-bit page in place, so the same pointer serves the next call,
  // which replaces it with a 1-bit page. It is adopted only after that.
  IZelImage* gray = make_page(8, 4, 1, 8, 300, 300).release();
  EXPECT_EQ(-1, zelsdk_gray2binary_active_threshold(&gray, 128, 128)) << "Binalize_iThreshold is missing";
  EXPECT_EQ(8, gray->bps());
  EXPECT_EQ(0, zelsdk_gray2binary(&gray, 128, 128)) << "the other binarisers need only their own exports";
  Page result(static_cast<CVSKVDSDKImage*>(gray));
  EXPECT_EQ(1, gray->bps());
}

// The test ini's EDGE_GRAY_LV1 kernel reaches two lines up and down; bands
// of 4 output lines over 20 lines read lines [0, 6), [2, 10), [6, 14),
// [10, 18) and [14, 20) of the page, as they were, into a buffer of their
// own. The stand-in adds 1 to every byte it is given and fails at the call
// named.
TEST_F(PageOperations, edge_bands_read_the_original_lines_with_their_halo_and_a_failing_band_ends_the_call) {
  struct Row {
    int failing_call;     // 0: none
    long answer;
    long filtered_lines;  // lines at the top that come back filtered
  };
  // When the third call fails, the two finished bands of 4 lines stay in the page, which gives 8
  // filtered lines; when the first fails, none do.
  for (const Row& row : {Row{0, 0, 20}, Row{1, -7, 0}, Row{3, -7, 8}}) {
    fake_zelip::reset();
    Page page = make_page(16, 20, 1, 8, 300, 300, 0, 19);
    // Byte x of line y holds x + 7y, so neighbouring lines differ and a band read from the wrong
    // lines shows up. The highest value is 18 + 7 * 19 = 151, so adding 1 never wraps.
    for (long i = 0; i < page->size(); ++i) page->img()[i] = static_cast<unsigned char>(i % 19 + 7 * (i / 19));
    const std::vector<unsigned char> before = ip_test::bytes_of(page.get());
    std::vector<std::vector<unsigned char>> sources;
    int call = 0;
    fake_zelip::behave("EdgeFuncEx2", [&](tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, void*) -> long {
      // Returns before the source is stored, so sources holds the successful bands only.
      if (++call == row.failing_call) return -7;
      sources.emplace_back(src->lpImage, src->lpImage + src->tImageSize);
      // Fills whole lines, halo and padding included, so the final comparison shows that only the
      // band's own samples are copied back.
      for (int64_t i = 0; i < src->lHeight * src->lSync; ++i) dst->lpImage[i] = static_cast<unsigned char>(src->lpImage[i] + 1);
      return 0;
    });
    EXPECT_EQ(row.answer, zelsdk_edge_emphasis_in_bands(page.get(), 1, 4)) << row.failing_call;
    const std::vector<std::pair<long, long>> reads = {{0, 6}, {2, 10}, {6, 14}, {10, 18}, {14, 20}};
    const std::vector<fake_zelip::Call> calls = fake_zelip::calls_of("EdgeFuncEx2");
    ASSERT_EQ(row.failing_call == 0 ? 5u : static_cast<std::size_t>(row.failing_call), calls.size());
    std::size_t read = 0;
    for (std::size_t n = 0; n < calls.size(); ++n) {
      EXPECT_EQ(reads[n].second - reads[n].first, calls[n].second.lHeight) << n;
      EXPECT_EQ(calls[n].second.lHeight, calls[n].first.lHeight) << n;
      EXPECT_EQ(19, calls[n].second.lSync) << n;
      EXPECT_EQ(page->img() + reads[n].first * 19, calls[n].second.lpImage) << n;
      EXPECT_TRUE(calls[n].first.lpImage + calls[n].first.tImageSize <= page->img() ||
                  calls[n].first.lpImage >= page->img() + page->size()) << n << " writes a buffer of its own";
      if (static_cast<int>(n) + 1 == row.failing_call) continue;
      const std::vector<unsigned char> original(before.begin() + reads[n].first * 19, before.begin() + reads[n].second * 19);
      EXPECT_EQ(original, sources.at(read++)) << "band " << n << " reads the lines as they were";
    }
    // Samples of the filtered lines moved by 1, their padding byte and the
    // other lines as they were.
    std::vector<unsigned char> expected = before;
    for (long y = 0; y < row.filtered_lines; ++y) {
      for (long x = 0; x < 16; ++x) ++expected[static_cast<std::size_t>(y * 19 + x)];
    }
    EXPECT_EQ(expected, ip_test::bytes_of(page.get())) << row.failing_call;
  }
}

TEST_F(PageOperations, dot_and_notch_filters_follow_the_mask) {
  struct Row {
    long mask;
    Events calls;
  };
  // Bits 4 and 8 of the mask each bring one EraseDot, bits 1 and 2 together a single BinFilter,
  // and the dot passes come first.
  for (const Row& row : {Row{12, {"EraseDot", "EraseDot"}}, Row{3, {"BinFilter"}},
                         Row{15, {"EraseDot", "EraseDot", "BinFilter"}}, Row{0, {}}}) {
    fake_zelip::reset();
    Page page = make_page(16, 4, 1, 1, 300, 300);
    EXPECT_EQ(0, zelsdk_isolate_and_notch_filter(page.get(), row.mask));
    Events seen;
    for (const std::string& name : fake_zelip::call_names())
      if (name != "ReleaseBinFilterHandle") seen.push_back(name);
    EXPECT_EQ(row.calls, seen) << row.mask;
    const std::vector<fake_zelip::Call> dots = fake_zelip::calls_of("EraseDot");
    if (dots.size() == 2) {
      EXPECT_EQ(1u, dots[0].field<uint32_t>(4));
      EXPECT_EQ(0u, dots[1].field<uint32_t>(4));
    }
    if (!fake_zelip::calls_of("BinFilter").empty()) {
      EXPECT_EQ(51u, fake_zelip::calls_of("BinFilter")[0].field<uint32_t>(4));
    }
  }
  fake_zelip::reset();
  Page page = make_page(16, 4, 1, 1, 300, 300);
  EXPECT_EQ(0, zelsdk_kindle_filter(page.get(), 3));
  // The argument 3 stays in the low bits, with 0x1000 added.
  EXPECT_EQ(0x1003u, fake_zelip::calls_of("BinFilter").at(0).field<uint32_t>(4));
}

TEST_F(PageOperations, the_bilateral_filter_is_exported_by_no_library_and_always_fails) {
  Page page = make_page(8, 4, 3, 8, 300, 300, 0x33);
  EXPECT_EQ(-1, zelsdk_bilateral_filter(page.get(), 3));
  EXPECT_EQ(std::vector<unsigned char>(8 * 4 * 3, 0x33), ip_test::bytes_of(page.get()));
  // The library is opened and closed again even though no filter call takes place.
  EXPECT_EQ((Events{"load", "unload"}), fake_zelip::events());
}

// A new page is all zero, row padding included, whether its block comes
// from a reused heap block that held other bytes or from a fresh mapping.
TEST(NewPage, every_byte_is_zero_from_a_dirty_heap_block_and_from_a_fresh_mapping) {
  struct Row {
    long width, height, spp, bps, sync;
  };
  // The first row needs 33 * 3 = 99 bytes a line and gets 100, which leaves one padding byte to
  // check. A sync of 0 asks for the packed line length.
  for (const Row& row : {Row{33, 20, 3, 8, 100}, Row{100, 50, 1, 1, 0}, Row{2480, 1200, 3, 8, 0}}) {
    const long sync = row.sync != 0 ? row.sync : zelsdk_packed_sync(row.width, row.spp, row.bps);
    const std::size_t bytes = static_cast<std::size_t>(sync * row.height);
    // Freed just before the page is made and of the same size, so the allocator is likely to hand
    // this block out again, with most of its 0xA5 bytes still in it.
    void* dirty = std::malloc(bytes);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xA5, bytes);
    std::free(dirty);
    // Passes the row's own sync, 0 included, so the page works out its line length itself and is
    // then compared with the value computed above.
    Page page(zelsdk_new_page(row.width, row.height, row.spp, row.bps, 300, 300, row.sync));
    ASSERT_TRUE(page) << row.width;
    ASSERT_EQ(page->size(), static_cast<long>(bytes));
    EXPECT_EQ(page->sync(), sync);
    const unsigned char* data = page->img();
    EXPECT_EQ(std::count(data, data + bytes, 0), static_cast<std::ptrdiff_t>(bytes)) << row.width;
  }
}

}  // namespace
