// Page building: joining a sheet's chunks into one JPEG page, simplex and
// duplex sheets, the dropped side, the simulated scanner and device errors.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/device/jpeg_stream.h"
#include "src/command_catalogue.h"
#include "src/command_stream.h"
#include "src/sdk_image.h"
#include "src/sdk_information.h"
#include "src/sdk_message.h"
#include "src/virtual_scanner.h"
#include "src_ip/sdk_jpeg.h"
#include "tests/pagebuild/jpeg_fixtures.h"
#include "tests/support/library_loader_standin.h"
#include "tests/support/log_capture.h"
#include "vs/src/endsequence_framework.h"
#include "vs/src/settings_framework.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr long kNoImageReadNext = 16;

CStreamCmd* chunk_of(const Bytes& bytes) {
  auto* chunk = new CStreamCmd(static_cast<long>(bytes.size()));
  std::memcpy(chunk->data(), bytes.data(), bytes.size());
  return chunk;
}

// The stream cut into chunks of at most `chunk_size` bytes.
std::vector<CStreamCmd*> chunks_of(const Bytes& stream, size_t chunk_size) {
  std::vector<CStreamCmd*> chunks;
  for (size_t at = 0; at < stream.size(); at += chunk_size)
    chunks.push_back(chunk_of(Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk_size))));
  return chunks;
}

// Rows [first, first + count) of a raster.
emu::Raster rows_of(const emu::Raster& raster, size_t first, size_t count) {
  emu::Raster out = raster;
  out.height = count;
  out.pixels.assign(raster.row(first), raster.row(first) + count * raster.width * raster.channels);
  return out;
}

class PageBuilding : public ::testing::Test {
 protected:
  void SetUp() override {
    vkt_test::set_library_dir(vkt_test::jpeg_library_dir());
    vkt_test::clear_captured_logs();
    m_settings = new CSettingsFramework(nullptr);
    m_settings->mode().mud(1200);
    m_sequence = static_cast<CFrameworkEndSequence*>(end_sequence(nullptr, m_settings));
    ASSERT_NE(nullptr, m_sequence);
  }
  void TearDown() override {
    m_sequence->Release();
    m_settings->Release();
  }

  // Device window at dpi, width/length in 1/1200 inch; SCAN copies.
  void configure(long dpi, long spp, long width, long length, bool device_duplex, bool requested_duplex,
                 char requested_main_window = 0) {
    CWindow& window = m_settings->window(0);
    window.dpi(static_cast<short>(dpi));
    window.spp(spp);
    window.bps(8);
    window.width(width);
    window.length(length);
    m_settings->scancmd(0).duplex(device_duplex);
    m_settings->scancmd(1).duplex(requested_duplex);
    m_settings->scancmd(1).main_window(requested_main_window);
    // Automatic size and the device's tone curve: the window emulation
    // leaves the decoded sides as page building made them.
    m_settings->scanParam_bothr(1).autosize(1);
    m_settings->scanParam_sep_rescan(0).gamma_mode(1);
  }

  void deliver(IZelMessage* message, long (CFrameworkEndSequence::*handler)(IZelMessage*)) {
    (m_sequence->*handler)(message);
    message->Release();
  }

  // One sheet as the device scan sequence posts it; info_length < -1 means
  // no page-information reply.
  void sheet(const Bytes& stream, long autosize_width, long autosize_length, bool with_information = true) {
    deliver(create_message(IZelMessage::MID_PAGE_START, 0LL), &CFrameworkEndSequence::on_page_start);
    deliver(create_message(IZelMessage::MID_IMAGE_START, 0LL), &CFrameworkEndSequence::on_image_start);
    for (CStreamCmd* chunk : chunks_of(stream, 700))
      deliver(create_message(IZelMessage::MID_IMAGE, chunk), &CFrameworkEndSequence::on_image);
    deliver(create_message(IZelMessage::MID_IMAGE_END, 0LL), &CFrameworkEndSequence::on_image_end);
    deliver(create_message(IZelMessage::MID_INFO_START, 0LL), &CFrameworkEndSequence::on_info_start);
    if (with_information) {
      auto* reply = new CStreamCmd(CStreamCmd::DT_PAGE_INFORMATION, 0);
      reply->autosize_width(autosize_width);
      reply->autosize_length(autosize_length);
      deliver(create_message(IZelMessage::MID_INFO, reply), &CFrameworkEndSequence::on_info);
    }
    deliver(create_message(IZelMessage::MID_INFO_END, 0LL), &CFrameworkEndSequence::on_info_end);
    deliver(create_message(IZelMessage::MID_PAGE_END, 0LL), &CFrameworkEndSequence::on_page_end);
  }

  void back_side_pair() {
    deliver(create_message(IZelMessage::MID_PAGE_START, 1LL), &CFrameworkEndSequence::on_page_start);
    deliver(create_message(IZelMessage::MID_PAGE_END, 1LL), &CFrameworkEndSequence::on_page_end);
  }

  IZelImage* take_page() {
    IZelImage* page = nullptr;
    EXPECT_EQ(0, m_sequence->get_image(&page));
    EXPECT_NE(nullptr, page);
    return page;
  }

  void expect_no_page_left(long answer) {
    IZelImage* untouched = reinterpret_cast<IZelImage*>(0x10);
    EXPECT_EQ(answer, m_sequence->get_image(&untouched));
    EXPECT_EQ(reinterpret_cast<IZelImage*>(0x10), untouched);
  }

  CSettingsFramework* m_settings = nullptr;
  CFrameworkEndSequence* m_sequence = nullptr;
};

TEST(PageStream, chunks_join_under_a_fresh_jfif_header_and_the_frame_states_the_image_size) {
  CWindow window;
  window.dpi(300);
  window.spp(1);
  window.bps(8);
  window.width(1200 * 2);   // 600 pixels
  window.length(1200 * 3);  // 900 lines
  const Bytes first{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x00};
  const Bytes second{0x00, 0x00, 0x01, 0x01, 0x11, 0x00};
  const Bytes third{0xAB};
  std::vector<CStreamCmd*> chunks{chunk_of(first), chunk_of(second), chunk_of(third)};
  CVSKVDSDKImage* image = stream_list2image(chunks, window, 1200, true);
  ASSERT_NE(nullptr, image);
  EXPECT_TRUE(chunks.empty());
  const Bytes expected{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00, 0x01, 0x01,
                       0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x0B, 0x08,
                       0x07, 0x08,  // height 1800 (duplex: twice 900)
                       0x02, 0x58,  // width 600
                       0x01, 0x01, 0x11, 0x00, 0xAB};
  EXPECT_EQ(long(18 + first.size() + second.size() + third.size()), image->size());
  EXPECT_EQ(expected, image_bytes(image));
  EXPECT_EQ(600, image->width());
  EXPECT_EQ(1800, image->height());
  EXPECT_EQ(1, image->comptype());
  EXPECT_EQ(600, image->sync());
  EXPECT_TRUE(vkt_test::log_contains("total_size:34"));
  image->Release();
}

TEST(PageStream, chunk_claiming_more_than_its_data_block_is_cut_to_the_block) {
  CWindow window;
  window.dpi(300);
  window.spp(3);
  window.bps(8);
  window.width(1200);
  window.length(1200);
  CStreamCmd* liar = chunk_of(Bytes{0xFF, 0xD8, 0x01, 0x02});
  liar->transfer_length(1 << 20);
  std::vector<CStreamCmd*> chunks{liar};
  CVSKVDSDKImage* image = stream_list2image(chunks, window, 1200, false);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(18 + 4, image->size());
  EXPECT_EQ(0x01, image->img()[20]);
  EXPECT_EQ(0x02, image->img()[21]);
  image->Release();
}

struct SimplexCase {
  const char* name;
  long autosize_length;  // 1/1200 inch; <= 0: the device does not know
  bool with_information;
  long expected_lines;   // 0: as many as the data holds (probe)
};

void PrintTo(const SimplexCase& c, std::ostream* os) { *os << c.name; }

class SimplexPage : public PageBuilding, public ::testing::WithParamInterface<SimplexCase> {};

TEST_P(SimplexPage, page_height_comes_from_the_window_or_from_the_probe) {
  // 300 dpi, mud 1200: the window length adds 1200 x 8500 / 24500 = 416 and
  // the top margin 472, so a length of 40 states (40 + 888) / 4 = 232 lines.
  const emu::Raster raster = pattern_raster(64, 320, 1, 1);
  configure(300, 1, 64 * 4, 5000, false, false);
  sheet(emu::encode_jpeg(raster, 95, false), 64 * 4, GetParam().autosize_length, GetParam().with_information);
  IZelImage* page = take_page();
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(0, page->comptype());
  EXPECT_EQ(64, page->width());
  EXPECT_EQ(1, page->spp());
  if (GetParam().expected_lines > 0) {
    EXPECT_EQ(GetParam().expected_lines, page->height());
  } else {
    EXPECT_GE(page->height(), 320);
    EXPECT_LE(page->height(), 320 + 8);
  }
  const double difference = mean_difference_of_common_lines(page, raster);
  EXPECT_GE(difference, 0);
  EXPECT_LT(difference, 4.0);
  page->Release();
  expect_no_page_left(kNoImageReadNext);
}

INSTANTIATE_TEST_SUITE_P(
    Information, SimplexPage,
    ::testing::Values(SimplexCase{"known_length_states_the_height", 40, true, 232},
                      SimplexCase{"length_zero_asks_the_probe", 0, true, 0},
                      SimplexCase{"negative_length_asks_the_probe", -1, true, 0},
                      SimplexCase{"no_page_information_asks_the_probe", 0, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageBuilding, automatic_size_width_replaces_the_window_width) {
  const emu::Raster raster = pattern_raster(48, 64, 3, 2);
  configure(300, 3, 200 * 4, 5000, false, false);  // window of 200 pixels
  sheet(emu::encode_jpeg(raster, 95, false), 48 * 4, 0);
  EXPECT_TRUE(vkt_test::log_contains("   autosize_width = 192,  length = 192"));
  EXPECT_TRUE(vkt_test::log_contains("   autosize_length = 0,  length = 888"));
  IZelImage* page = take_page();
  EXPECT_EQ(48, page->width());
  EXPECT_EQ(3, page->spp());
  EXPECT_EQ(48 * 3, page->sync());
  page->Release();
}

TEST_F(PageBuilding, duplex_sides_at_300_dpi_are_aligned_by_104_lines) {
  // Each side states (40 + 416 + 2 x 472) / 4 = 350 lines.
  const emu::Raster front = pattern_raster(32, 350, 1, 3);
  const emu::Raster back = pattern_raster(32, 350, 1, 4);
  configure(300, 1, 32 * 4, 5000, true, true);
  const Bytes duplex =
      emu::interleave_duplex(emu::encode_jpeg(front, 95, true), emu::encode_jpeg(back, 95, true), 700);
  ASSERT_FALSE(duplex.empty());
  sheet(duplex, 32 * 4, 40);
  IZelImage* first = take_page();
  back_side_pair();
  IZelImage* second = take_page();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(350 - 104, first->height());
  EXPECT_EQ(350 - 104, second->height());
  EXPECT_EQ(0, first->comptype());
  EXPECT_LT(mean_difference_of_common_lines(first, rows_of(front, 104, 246)), 4.0);
  EXPECT_LT(mean_difference_of_common_lines(second, rows_of(back, 0, 246)), 4.0);
  first->Release();
  second->Release();
  expect_no_page_left(kNoImageReadNext);
}

struct DroppedSideCase {
  const char* name;
  char requested_main_window;
  int kept_seed;  // 3 front, 4 back
};

void PrintTo(const DroppedSideCase& c, std::ostream* os) { *os << c.name; }

class DroppedSide : public PageBuilding, public ::testing::WithParamInterface<DroppedSideCase> {};

TEST_P(DroppedSide, simplex_request_scanned_duplex_hands_out_only_the_requested_side) {
  const emu::Raster front = pattern_raster(32, 350, 1, 3);
  const emu::Raster back = pattern_raster(32, 350, 1, 4);
  configure(300, 1, 32 * 4, 5000, true, false, GetParam().requested_main_window);
  sheet(emu::interleave_duplex(emu::encode_jpeg(front, 95, true), emu::encode_jpeg(back, 95, true), 700), 32 * 4,
        40);
  IZelImage* page = take_page();
  ASSERT_NE(nullptr, page);
  const emu::Raster& kept = GetParam().kept_seed == 3 ? front : back;
  const size_t first_row = GetParam().kept_seed == 3 ? 104 : 0;
  EXPECT_LT(mean_difference_of_common_lines(page, rows_of(kept, first_row, 246)), 4.0);
  page->Release();
  expect_no_page_left(kNoImageReadNext);
  IZelImageInformation* information = nullptr;
  EXPECT_EQ(0, m_sequence->get_information(0, &information));
  ASSERT_NE(nullptr, information);
  information->Release();
  information = reinterpret_cast<IZelImageInformation*>(0x10);
  EXPECT_EQ(0, m_sequence->get_information(0, &information));
  EXPECT_EQ(nullptr, information);  // the dropped side's went with it
}

INSTANTIATE_TEST_SUITE_P(Requests, DroppedSide,
                         ::testing::Values(DroppedSideCase{"front_window_keeps_the_front", 0, 3},
                                           DroppedSideCase{"back_window_keeps_the_back", 1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageBuilding, simulated_scanner_duplex_back_is_a_deep_copy_of_the_front) {
  m_settings->inquiry().scanner_name("VK-SIM");
  const emu::Raster raster = pattern_raster(32, 64, 1, 5);
  configure(300, 1, 32 * 4, 5000, true, true);
  sheet(emu::encode_jpeg(raster, 95, false), 32 * 4, 0);
  IZelImage* first = take_page();
  back_side_pair();
  IZelImage* second = take_page();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_NE(first->img(), second->img());
  EXPECT_EQ(image_bytes(static_cast<CVSKVDSDKImage*>(first)), image_bytes(static_cast<CVSKVDSDKImage*>(second)));
  EXPECT_EQ(32, first->width());
  first->Release();
  second->Release();
}

TEST_F(PageBuilding, device_error_is_answered_only_after_the_held_pages) {
  configure(300, 1, 32 * 4, 5000, true, true);
  const emu::Raster front = pattern_raster(32, 350, 1, 3);
  sheet(emu::interleave_duplex(emu::encode_jpeg(front, 95, true), emu::encode_jpeg(front, 95, true), 700), 32 * 4,
        40);
  auto* sense = new CSenseCmd();
  sense->allocation_length(64);
  sense->jam();
  sense->string_of_error("paper jam at roller");
  deliver(create_message(IZelMessage::MID_ERROR, sense), &CFrameworkEndSequence::on_error);
  EXPECT_STREQ("paper jam at roller", m_settings->last_scanner_error_string());
  EXPECT_TRUE(vkt_test::log_contains("hardware says paper jam at roller"));
  IZelImage* first = take_page();
  IZelImage* second = take_page();
  if (first) first->Release();
  if (second) second->Release();
  expect_no_page_left(VS3_JAM);
  expect_no_page_left(VS3_JAM);  // the code stays
}

TEST_F(PageBuilding, error_text_is_stored_only_from_a_64_byte_sense_read) {
  m_settings->last_scanner_error_string("earlier text");
  auto* sense = new CSenseCmd();  // built by the scan sequence itself
  sense->nopaper();
  sense->string_of_error("should not be stored");
  deliver(create_message(IZelMessage::MID_ERROR, sense), &CFrameworkEndSequence::on_error);
  EXPECT_STREQ("earlier text", m_settings->last_scanner_error_string());
  expect_no_page_left(VS3_NOPAPER);
}

TEST_F(PageBuilding, error_message_without_sense_changes_nothing) {
  deliver(create_message(IZelMessage::MID_ERROR, static_cast<CSenseCmd*>(nullptr)), &CFrameworkEndSequence::on_error);
  expect_no_page_left(kNoImageReadNext);
}

TEST_F(PageBuilding, back_side_page_start_keeps_the_sheets_chunks) {
  const emu::Raster raster = pattern_raster(32, 40, 1, 6);
  configure(300, 1, 32 * 4, 5000, false, false);
  deliver(create_message(IZelMessage::MID_PAGE_START, 0LL), &CFrameworkEndSequence::on_page_start);
  for (CStreamCmd* chunk : chunks_of(emu::encode_jpeg(raster, 95, false), 300))
    deliver(create_message(IZelMessage::MID_IMAGE, chunk), &CFrameworkEndSequence::on_image);
  deliver(create_message(IZelMessage::MID_PAGE_START, 1LL), &CFrameworkEndSequence::on_page_start);
  deliver(create_message(IZelMessage::MID_PAGE_END, 1LL), &CFrameworkEndSequence::on_page_end);
  expect_no_page_left(kNoImageReadNext);  // a side-1 page end builds nothing
  deliver(create_message(IZelMessage::MID_PAGE_END, 0LL), &CFrameworkEndSequence::on_page_end);
  IZelImage* page = take_page();
  ASSERT_NE(nullptr, page);
  EXPECT_GE(page->height(), 40);
  page->Release();
}

}  // namespace
