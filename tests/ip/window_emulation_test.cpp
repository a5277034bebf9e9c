// The software window emulation over the recording image library: the
// request window cut from the full scan, the per-page steps in their order
// with the records they hand the library, and pages left whole when the
// library is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include "src/pipeline/page_buffer_pool.h"
#include "src_ip/zelsdk_gamma.h"
#include "support/log_capture.h"
#include "tests/ip/ip_fixture.h"
#include "tests/ip/zelip_recorder.h"
#include "vs/src/settings/settings_framework.h"
#include "vs/src/sequences/window_emulation.h"

namespace {

using ip_test::make_page;
using ip_test::Page;

// Gray or colour byte of a page at (x, y), sample 0.
unsigned char sample(IZelImage* page, long x, long y) { return page->img()[y * page->sync() + x * page->spp()]; }

// A scan whose pixel at (x, y) is (x + 7 y) mod 256, so every pixel says
// where it came from.
Page coordinate_scan(long width, long height, long spp, long dpi) {
  Page page = make_page(width, height, spp, 8, dpi, dpi);
  for (long y = 0; y < height; ++y)
    for (long x = 0; x < width; ++x)
      for (long c = 0; c < spp; ++c) page->img()[y * page->sync() + x * spp + c] = static_cast<unsigned char>(x + 7 * y);
  return page;
}

class WindowEmulation : public ip_test::LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    m_settings = new CSettingsFramework(nullptr);
    m_settings->mode().mud(1200);
    // The device applies no tone curve unless a test asks for the software one.
    m_settings->scanParam_sep_rescan(0).gamma_mode(1);
  }
  void TearDown() override { m_settings->Release(); }

  // The core's request window, sizes and offsets in 1/1200 inch.
  CWindow& request(long dpi, long spp, long bps, long xoffset, long yoffset, long width, long length) {
    CWindow& window = m_settings->window(1);
    window.dpi(static_cast<short>(dpi));
    window.spp(spp);
    window.bps(bps);
    window.xoffset(xoffset);
    window.yoffset(yoffset);
    window.width(width);
    window.length(length);
    window.brightness(128);
    window.contrast(128);
    return window;
  }
  void margin(long value) { m_settings->set_vsvalue(VSVALUE_MARGIN_LENGTH1200DPI, reinterpret_cast<void*>(value)); }

  CSettingsFramework* m_settings = nullptr;
};

struct CropCase {
  const char* name;
  long xoffset, yoffset, width, length, margin;  // request, 1/1200 inch
  long page_width, page_height;                  // at 300 dpi
  long first_column, first_row;                  // of the scan at the page's (0, 0)
};

class FixedSize : public WindowEmulation, public ::testing::WithParamInterface<CropCase> {};

TEST_P(FixedSize, the_request_window_is_cut_from_the_scan_below_its_top_margin) {
  const CropCase& c = GetParam();
  request(300, 1, 8, c.xoffset, c.yoffset, c.width, c.length);
  margin(c.margin);
  IZelImage* page = coordinate_scan(400, 600, 1, 300).release();
  CWindowEmulation(m_settings).fixed_size(&page, CWindowEmulation(m_settings).colour(0));
  Page result(static_cast<CVSKVDSDKImage*>(page));
  EXPECT_EQ(c.page_width, page->width());
  EXPECT_EQ(c.page_height, page->height());
  EXPECT_EQ(c.page_width, page->sync());
  EXPECT_EQ(static_cast<unsigned char>(c.first_column + 7 * c.first_row), sample(page, 0, 0));
  EXPECT_EQ(static_cast<unsigned char>(c.first_column + 1 + 7 * (c.first_row + 1)), sample(page, 1, 1));
}

// 472 units at 300 dpi are 118 lines; 1200 units 300 pixels.
INSTANTIATE_TEST_SUITE_P(
    Crops, FixedSize,
    ::testing::Values(CropCase{"origin_starts_472_units_down", 0, 0, 800, 1200, 0, 200, 300, 0, 118},
                      CropCase{"offsets_move_the_window", 120, 240, 800, 1200, 0, 200, 300, 30, 178},
                      CropCase{"margin_widens_and_is_not_negative_at_the_left", 40, 0, 800, 1200, 80, 240, 340, 0, 98},
                      CropCase{"wider_than_the_scan_gives_the_width_asked_for", 0, 0, 4000, 400, 0, 1000, 100, 0, 118}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowEmulation, a_full_width_cut_to_the_buffer_end_shows_the_scan_rows_and_fills_its_last_line) {
  // 482 lines from line 118 reach the end of the 600-line scan; the scan's
  // last line is never shown, the background takes its place.
  request(300, 1, 8, 0, 0, 1600, 482 * 4);
  Page scan = coordinate_scan(400, 600, 1, 300);
  const std::vector<unsigned char> scan_bytes = ip_test::bytes_of(scan.get());
  IZelImage* page = scan.release();
  CWindowEmulation(m_settings).fixed_size(&page, CWindowEmulation(m_settings).colour(0));
  Page result(static_cast<CVSKVDSDKImage*>(page));
  ASSERT_EQ(400, page->width());
  ASSERT_EQ(482, page->height());
  const std::vector<unsigned char> rows(scan_bytes.begin() + 118 * 400, scan_bytes.begin() + 599 * 400);
  EXPECT_EQ(rows, std::vector<unsigned char>(page->img(), page->img() + 481 * 400));
  EXPECT_EQ(std::vector<unsigned char>(400, 0xFF), std::vector<unsigned char>(page->img() + 481 * 400, page->img() + 482 * 400));
}

TEST_F(WindowEmulation, rows_below_the_scan_and_right_of_it_keep_the_background) {
  request(300, 1, 8, 1200, 0, 400, 4000);  // 100 x 1000 from column 300
  IZelImage* page = coordinate_scan(350, 600, 1, 300).release();
  CWindowEmulation(m_settings).fixed_size(&page, CWindowEmulation(m_settings).colour(0));
  Page result(static_cast<CVSKVDSDKImage*>(page));
  ASSERT_EQ(100, page->width());
  ASSERT_EQ(1000, page->height());
  EXPECT_EQ(static_cast<unsigned char>(300 + 7 * 118), sample(page, 0, 0));
  EXPECT_EQ(static_cast<unsigned char>(349 + 7 * 118), sample(page, 49, 0));
  EXPECT_EQ(0xFF, sample(page, 50, 0)) << "past the scan's right edge";
  EXPECT_EQ(0xFF, sample(page, 0, 999)) << "past the scan's last line";
}

TEST_F(WindowEmulation, a_scan_the_device_cropped_to_the_centred_paper_is_cut_from_its_own_left_edge) {
  // Device window 2400 units (600 pixels); the device sent the 400 pixels
  // of the paper centred in it, i.e. from device column 100 on.
  m_settings->window(0).width(2400);
  request(300, 1, 8, 400, 0, 1600, 1200);  // the page centred in the device width
  IZelImage* page = coordinate_scan(400, 600, 1, 300).release();
  CWindowEmulation(m_settings).fixed_size(&page, CWindowEmulation(m_settings).colour(0));
  Page result(static_cast<CVSKVDSDKImage*>(page));
  ASSERT_EQ(400, page->width());
  EXPECT_EQ(static_cast<unsigned char>(0 + 7 * 118), sample(page, 0, 0)) << "the paper's left edge";
  EXPECT_EQ(static_cast<unsigned char>(399 + 7 * 118), sample(page, 399, 0));
}

// A page cut from a 40 x 160 scan whose device window is 42 pixels wide, so
// the scan starts at device column 1: an x offset of 0 puts the page's first
// pixel one column left of the scan. Each case names where the page's first
// pixel lies in the scan, how many page rows exist, and whether the page may
// stay in the scan's buffer.
struct InBufferCase {
  const char* name;
  long spp;
  long xoffset, yoffset, length;  // request, 1/1200 inch; width 40 pixels
  long first_column, first_row;   // of the scan at the page's (0, 0)
  bool in_buffer;
};

void PrintTo(const InBufferCase& c, std::ostream* out) { *out << c.name; }

class CutInBuffer : public WindowEmulation, public ::testing::WithParamInterface<InBufferCase> {};

TEST_P(CutInBuffer, the_page_holds_the_scan_where_it_lies_over_it_and_the_background_elsewhere) {
  const InBufferCase& c = GetParam();
  constexpr long kScanWidth = 40, kScanHeight = 160, kPageWidth = 40;
  const unsigned char colour[3] = {0x11, 0x22, 0x33};
  m_settings->window(0).width(4 * (kScanWidth + 2));
  request(300, c.spp, 8, c.xoffset, c.yoffset, 4 * kPageWidth, c.length);
  Page scan = coordinate_scan(kScanWidth, kScanHeight, c.spp, 300);
  for (long i = 0; i < scan->size(); ++i) scan->img()[i] = static_cast<unsigned char>(scan->img()[i] ^ (i % 3) * 0x40);
  const std::vector<unsigned char> scan_bytes = ip_test::bytes_of(scan.get());
  const unsigned char* buffer = scan->img();
  IZelImage* page = scan.release();
  CWindowEmulation(m_settings).fixed_size(&page, colour);
  Page result(static_cast<CVSKVDSDKImage*>(page));
  const long height = c.length / 4;
  ASSERT_EQ(kPageWidth, page->width());
  ASSERT_EQ(height, page->height());
  ASSERT_EQ(kPageWidth * c.spp, page->sync());
  EXPECT_EQ(c.in_buffer, page->img() >= buffer && page->img() < buffer + scan_bytes.size());
  // The scan's last line is never shown.
  const long rows_shown = kScanHeight - 1 - c.first_row;
  for (long r = 0; r < height; ++r)
    for (long x = 0; x < kPageWidth; ++x)
      for (long k = 0; k < c.spp; ++k) {
        const long column = c.first_column + x;
        const bool over_scan = r < rows_shown && column >= 0 && column < kScanWidth;
        const unsigned char expected =
            over_scan ? scan_bytes[static_cast<std::size_t>(((c.first_row + r) * kScanWidth + column) * c.spp + k)]
                      : colour[k];
        ASSERT_EQ(expected, page->img()[r * page->sync() + x * c.spp + k]) << "row " << r << " column " << x;
      }
}

// 472 units are 118 lines at 300 dpi; 4 units a pixel.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CutInBuffer,
    ::testing::Values(InBufferCase{"one_column_left_of_the_scan", 3, 0, 0, 120, -1, 118, true},
                      InBufferCase{"one_column_left_gray", 1, 0, 0, 120, -1, 118, true},
                      InBufferCase{"on_the_scan_edge", 3, 4, 0, 120, 0, 118, true},
                      InBufferCase{"two_columns_right_of_the_scan_edge", 3, 12, 8, 120, 2, 120, true},
                      InBufferCase{"left_of_the_scan_to_the_buffer_end", 3, 0, 0, 168, -1, 118, true},
                      InBufferCase{"right_of_the_scan_edge_to_the_buffer_end_moves_rows", 3, 8, 0, 168, 1, 118, true},
                      InBufferCase{"left_of_the_scan_past_the_buffer_end_takes_a_new_page", 3, 0, 0, 176, -1, 118,
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowEmulation, a_sheet_narrower_and_shorter_than_the_page_lies_centred_on_the_backing) {
  // Device window 2400 units (600 pixels at 300 dpi); the device sent the
  // 200 pixels of a narrow sheet centred in it (device columns 200..399) and
  // 300 lines. The page asked for is 400 x 400 pixels centred in the device
  // width: columns 100..499.
  m_settings->window(0).width(2400);
  request(300, 3, 8, 400, 0, 1600, 1600);
  Page scan = coordinate_scan(200, 300, 3, 300);
  for (long y = 0; y < 118; ++y)  // the backing above the sheet, as the device shows it
    std::memset(scan->img() + y * scan->sync(), 0xB4, static_cast<std::size_t>(scan->sync()));
  IZelImage* page = scan.release();
  CWindowEmulation(m_settings).simplex_page(&page);
  Page result(static_cast<CVSKVDSDKImage*>(page));
  ASSERT_EQ(400, page->width());
  ASSERT_EQ(400, page->height());
  ASSERT_EQ(1200, page->sync());
  for (long c = 0; c < 3; ++c) {
    const unsigned char* row = page->img() + 10 * page->sync();
    EXPECT_EQ(0xB4, row[99 * 3 + c]) << "left of the sheet";
    EXPECT_EQ(static_cast<unsigned char>(0 + 7 * 128), row[100 * 3 + c]) << "the sheet's left edge";
    EXPECT_EQ(static_cast<unsigned char>(199 + 7 * 128), row[299 * 3 + c]) << "the sheet's right edge";
    EXPECT_EQ(0xB4, row[300 * 3 + c]) << "right of the sheet";
    EXPECT_EQ(0xB4, page->img()[399 * page->sync() + 200 * 3 + c]) << "below the scan";
  }
}

TEST_F(WindowEmulation, deskew_at_right_bottom_keeps_the_bottom_right_of_the_scan) {
  m_settings->scanParam_bothr(1).deskew(true);
  m_settings->set_vsvalue(VSVALUE_DESKEW_POSITION_FRONT, reinterpret_cast<void*>(3L));
  request(300, 1, 8, 0, 0, 32, 16);  // 8 x 4 pixels
  IZelImage* page = coordinate_scan(20, 10, 1, 300).release();
  CWindowEmulation(m_settings).fixed_size_deskewed(&page, CWindowEmulation(m_settings).colour(0), true);
  Page result(static_cast<CVSKVDSDKImage*>(page));
  ASSERT_EQ(8, page->width());
  ASSERT_EQ(4, page->height());
  EXPECT_EQ(static_cast<unsigned char>(12 + 7 * 6), sample(page, 0, 0));
  EXPECT_EQ(static_cast<unsigned char>(19 + 7 * 9), sample(page, 7, 3));
}

TEST_F(WindowEmulation, background_is_the_mean_of_the_block_below_the_top_margin) {
  // m = 472 x 300 / 2400 = 59: rows 59..61, columns 58..60.
  Page scan = make_page(100, 100, 3, 8, 300, 300, 0);
  for (long y = 59; y < 62; ++y)
    for (long x = 58; x < 61; ++x) {
      unsigned char* p = scan->img() + y * scan->sync() + 3 * x;
      p[0] = static_cast<unsigned char>(200 + (x - 58));  // 200, 201, 202
      p[1] = 10;
      p[2] = static_cast<unsigned char>(y == 59 ? 8 : 0);  // 24 / 9 = 2
    }
  unsigned char colour[3] = {0xFF, 0xFF, 0xFF};
  CWindowEmulation::background_colour(scan.get(), colour);
  EXPECT_EQ(201, colour[0]);
  EXPECT_EQ(10, colour[1]);
  EXPECT_EQ(2, colour[2]);
}

TEST_F(WindowEmulation, steps_run_resolution_gray_edge_binary_in_order_each_with_its_record) {
  CWindow& window = request(150, 1, 1, 0, 0, 0, 0);
  window.brightness(200);
  window.contrast(40);
  m_settings->scanParam_bothr(1).edgeemphasis(true);
  m_settings->scanParam_bothr(1).intensity_of_edgeemphasis(2);
  IZelImage* page = make_page(300, 200, 3, 8, 300, 300, 0x80).release();
  CWindowEmulation(m_settings).image_process(&page, 0);
  Page result(static_cast<CVSKVDSDKImage*>(page));

  EXPECT_EQ(fake_zelip::call_names(), (std::vector<std::string>{"ResolutionConvert", "ToGrayFunc", "EdgeFuncEx2",
                                                                 "BinalizeRectEx", "ReleaseBinalizeHandle"}));
  const fake_zelip::Call convert = fake_zelip::calls_of("ResolutionConvert").at(0);
  EXPECT_EQ(150, convert.first.lWidth);
  EXPECT_EQ(100, convert.first.lHeight);
  EXPECT_EQ(150, convert.first.lXResolution);
  EXPECT_EQ(150, convert.first.lYResolution);
  EXPECT_EQ(300, convert.second.lWidth);
  EXPECT_EQ(8u, convert.field<uint32_t>(0));
  const fake_zelip::Call gray = fake_zelip::calls_of("ToGrayFunc").at(0);
  EXPECT_EQ(1, gray.first.lSpp);
  EXPECT_EQ(3, gray.second.lSpp);
  EXPECT_EQ((std::vector<uint16_t>{77, 151, 28}),
            (std::vector<uint16_t>{gray.field<uint16_t>(12), gray.field<uint16_t>(14), gray.field<uint16_t>(16)}));
  const fake_zelip::Call binary = fake_zelip::calls_of("BinalizeRectEx").at(0);
  EXPECT_EQ(0u, binary.field<uint32_t>(4)) << "fixed slice";
  EXPECT_EQ(40u, binary.field<uint32_t>(12)) << "the contrast as second level";
  EXPECT_EQ(1, binary.first.lBps);

  EXPECT_EQ(150, page->width());
  EXPECT_EQ(100, page->height());
  EXPECT_EQ(1, page->bps());
  EXPECT_EQ(1, page->spp());
  EXPECT_EQ(150, page->xdpi());
  EXPECT_EQ((150 + 7) / 8, page->sync());
}

struct BinarisationCase {
  const char* name;
  bool error_diffusion;
  bool osrim;
  uint32_t mode;
};

class Binarisation : public WindowEmulation, public ::testing::WithParamInterface<BinarisationCase> {};

TEST_P(Binarisation, the_request_window_chooses_the_binariser) {
  CWindow& window = request(300, 1, 1, 0, 0, 0, 0);
  window.error_diffusion(GetParam().error_diffusion);
  window.osrim(GetParam().osrim);
  IZelImage* page = make_page(16, 4, 1, 8, 300, 300, 0x20).release();
  CWindowEmulation(m_settings).gray2binary(&page);
  Page result(static_cast<CVSKVDSDKImage*>(page));
  ASSERT_EQ(1u, fake_zelip::calls_of("BinalizeRectEx").size());
  EXPECT_EQ(GetParam().mode, fake_zelip::calls_of("BinalizeRectEx")[0].field<uint32_t>(4));
  EXPECT_EQ(1, page->bps());
}

INSTANTIATE_TEST_SUITE_P(Modes, Binarisation,
                         ::testing::Values(BinarisationCase{"fixed", false, false, 0},
                                           BinarisationCase{"error_diffusion", true, false, 1},
                                           BinarisationCase{"osrim", false, true, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowEmulation, the_tone_curve_follows_the_request_and_the_page) {
  m_settings->scanParam_sep_rescan(0).gamma_mode(0);
  struct Row {
    long spp, bps;       // request
    long page_spp;
    const char* table;   // builder that must have run
  };
  for (const Row& row : {Row{3, 8, 3, "zelsdk_get_gamma_table_color("}, Row{3, 8, 1, "zelsdk_get_gamma_table_gray("},
                         Row{1, 8, 1, "zelsdk_get_gamma_table_gray("}, Row{1, 1, 1, "zelsdk_get_gamma_table_bw("}}) {
    SCOPED_TRACE(row.table);
    vkt_test::clear_captured_logs();
    request(300, row.spp, row.bps, 0, 0, 0, 0);
    Page page = make_page(8, 2, row.page_spp, 8, 300, 300, 10);
    CWindowEmulation(m_settings).gamma(page.get());
    EXPECT_TRUE(vkt_test::log_contains(row.table));
  }
  vkt_test::clear_captured_logs();
  m_settings->scanParam_sep_rescan(0).gamma_mode(1);
  Page page = make_page(8, 2, 1, 8, 300, 300, 10);
  CWindowEmulation(m_settings).gamma(page.get());
  EXPECT_FALSE(vkt_test::log_contains("zelsdk_gamma"));
}

TEST(ContrastLevel, contrast_maps_to_seven_levels_and_beyond_255_to_three) {
  const long cases[][2] = {{0, 1},   {36, 1},  {37, 2},  {72, 2},  {108, 3}, {128, 4}, {144, 4},
                           {145, 5}, {180, 5}, {216, 6}, {217, 7}, {255, 7}, {256, 3}, {1000, 3}};
  for (const auto& c : cases) EXPECT_EQ(c[1], zelsdk_contrast_to_level(c[0])) << "contrast " << c[0];
}

TEST_F(WindowEmulation, a_missing_library_leaves_the_page_as_the_geometry_steps_made_it) {
  use_library(fake_zelip::missing_dir());
  request(150, 1, 1, 0, 0, 800, 400);
  IZelImage* page = make_page(400, 300, 3, 8, 300, 300, 0x40).release();
  IZelImage* before = page;
  CWindowEmulation(m_settings).image_process(&page, 0);
  Page result(static_cast<CVSKVDSDKImage*>(page));
  EXPECT_EQ(before, page);
  EXPECT_EQ(3, page->spp());
  EXPECT_EQ(8, page->bps());
  EXPECT_EQ(400, page->width());
  EXPECT_EQ(std::vector<unsigned char>(400 * 300 * 3, 0x40), ip_test::bytes_of(page));
}

TEST_F(WindowEmulation, a_resolution_of_zero_is_skipped_not_divided_by) {
  request(0, 3, 8, 0, 0, 0, 0);
  IZelImage* page = make_page(40, 30, 3, 8, 300, 300, 0x40).release();
  CWindowEmulation(m_settings).resolution_convert(&page);
  Page result(static_cast<CVSKVDSDKImage*>(page));
  EXPECT_TRUE(fake_zelip::calls().empty());
  EXPECT_EQ(40, page->width());
  request(300, 3, 8, 0, 0, 0, 0);
  static_cast<CVSKVDSDKImage*>(page)->xdpi(0);
  CWindowEmulation(m_settings).resolution_convert(&page);
  EXPECT_TRUE(fake_zelip::calls().empty());
}

TEST_F(WindowEmulation, a_simplex_sheet_becomes_the_announced_page) {
  // A5 at 150 dpi: 6992 x 9921 units give 874 x 1240 pixels.
  request(150, 1, 8, 0, 0, 6992, 9921);
  IZelImage* page = make_page(1200, 1900, 3, 8, 150, 150, 0xC0).release();
  CWindowEmulation(m_settings).simplex_page(&page);
  Page result(static_cast<CVSKVDSDKImage*>(page));
  EXPECT_EQ(874, page->width());
  EXPECT_EQ(1240, page->height());
  EXPECT_EQ(1, page->spp());
  EXPECT_EQ(8, page->bps());
  EXPECT_EQ(874, page->sync());
}

// The new pages of the geometry steps take an uncleared buffer of the
// thread's working pool when one is bound: on random scans, with a pooled
// buffer full of stale bytes, every step gives the bytes (padding included:
// lines are packed) and the geometry of the zeroed fresh page.
struct PooledCase {
  const char* name;
  long spp;
  long xoffset, width, length;  // request, 1/1200 inch
  long device_width;            // device window, 1/1200 inch (0: as the scan)
  bool deskew;
  long position;  // deskew position of the front
  void (*step)(CWindowEmulation&, IZelImage**);
};

void PrintTo(const PooledCase& c, std::ostream* out) { *out << c.name; }

void fixed_size_step(CWindowEmulation& emulation, IZelImage** page) {
  emulation.fixed_size(page, emulation.colour(0));
}
void deskewed_step(CWindowEmulation& emulation, IZelImage** page) {
  emulation.fixed_size_deskewed(page, emulation.colour(0), true);
}
void cutout_step(CWindowEmulation& emulation, IZelImage** page) { emulation.cutout(page); }

class PooledPages : public WindowEmulation, public ::testing::WithParamInterface<PooledCase> {
 protected:
  // The step on a copy of scan, with pool bound as the working pool (or none).
  Page run(const Page& scan, IPageBufferPool* pool) {
    const PooledCase& c = GetParam();
    if (c.device_width > 0) m_settings->window(0).width(c.device_width);
    request(300, c.spp, 8, c.xoffset, 0, c.width, c.length);
    m_settings->scanParam_bothr(1).deskew(c.deskew);
    m_settings->set_vsvalue(VSVALUE_DESKEW_POSITION_FRONT, reinterpret_cast<void*>(c.position));
    IZelImage* page = clone_vskvdsdk_image(scan.get());
    const CWorkingPoolScope bound(pool);
    CWindowEmulation emulation(m_settings);
    c.step(emulation, &page);
    return Page(static_cast<CVSKVDSDKImage*>(page));
  }
};

TEST_P(PooledPages, a_pooled_page_holds_the_bytes_of_the_fresh_one) {
  const PooledCase& c = GetParam();
  std::mt19937 random(static_cast<unsigned>(c.spp * 131 + c.position + c.xoffset));
  Page scan = make_page(300, 700, c.spp, 8, 300, 300);
  for (long i = 0; i < scan->size(); ++i) scan->img()[i] = static_cast<unsigned char>(random());
  const Page fresh = run(scan, nullptr);
  ASSERT_NE(scan->img(), fresh->img()) << "the step made no new page";
  const long bytes = fresh->size();
  ASSERT_EQ(fresh->sync() * fresh->height(), bytes);

  CPageBufferPool* pool = new CPageBufferPool(2);
  unsigned char* stale = pool->take(bytes);
  ASSERT_NE(nullptr, stale);
  std::memset(stale, 0xA5, static_cast<std::size_t>(bytes));
  pool->give_back(stale, bytes);
  Page pooled = run(scan, pool);
  EXPECT_EQ(stale, pooled->img()) << "the page took the pool's idle buffer";
  EXPECT_EQ(1, pool->allocations());
  EXPECT_EQ(0, pool->idle_count());
  for (auto field : {&IZelImage::width, &IZelImage::height, &IZelImage::sync, &IZelImage::spp, &IZelImage::bps,
                     &IZelImage::xdpi, &IZelImage::ydpi, &IZelImage::size})
    EXPECT_EQ((fresh.get()->*field)(), (pooled.get()->*field)());
  EXPECT_EQ(ip_test::bytes_of(fresh.get()), ip_test::bytes_of(pooled.get()));
  pooled.reset();
  EXPECT_EQ(1, pool->idle_count()) << "the released page gave its buffer back";
  pool->Release();
}

// 300 x 700 scans at 300 dpi; the page's top is 118 lines down.
INSTANTIATE_TEST_SUITE_P(
    Steps, PooledPages,
    ::testing::Values(PooledCase{"fixed_size_wider_and_longer_than_the_scan", 3, 0, 1600, 2800, 0, false, 0, fixed_size_step},
                      PooledCase{"fixed_size_of_a_narrow_centred_sheet", 1, 200, 1600, 1200, 2000, false, 0,
                                 fixed_size_step},
                      PooledCase{"deskewed_left_top_longer_than_the_scan", 3, 0, 800, 3200, 0, true, 0, deskewed_step},
                      PooledCase{"deskewed_right_top", 3, 0, 800, 1600, 0, true, 1, deskewed_step},
                      PooledCase{"deskewed_left_bottom", 1, 0, 800, 3000, 0, true, 2, deskewed_step},
                      PooledCase{"deskewed_right_bottom", 3, 0, 1400, 3000, 0, true, 3, deskewed_step},
                      PooledCase{"fixed_size_after_the_deskew_pass", 3, 120, 800, 1600, 0, false, 0, deskewed_step},
                      PooledCase{"cutout_longer_than_the_scan", 3, 80, 800, 2800, 0, false, 0, cutout_step}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowEmulation, a_pooled_page_released_on_another_thread_gives_its_buffer_back) {
  request(300, 3, 8, 0, 0, 1600, 1600);  // 400 x 400: wider than the scan, a new page
  CPageBufferPool* pool = new CPageBufferPool(2);
  IZelImage* page = make_page(300, 700, 3, 8, 300, 300, 0x40).release();
  {
    const CWorkingPoolScope bound(pool);
    CWindowEmulation emulation(m_settings);
    emulation.fixed_size(&page, emulation.colour(0));
  }
  ASSERT_EQ(400, page->width());
  EXPECT_EQ(1, pool->allocations());
  pool->Release();  // the page holds the pool now
  std::thread application([page] { page->Release(); });
  application.join();
  // A second pool bound for a second page on this thread is not the first.
  EXPECT_EQ(nullptr, thread_working_pool());
}

}  // namespace
