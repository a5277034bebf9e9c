// Page building: joining a sheet's chunks into one JPEG page, simplex and
// duplex sheets, the dropped side, the simulated scanner and device errors.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/device/jpeg_stream.h"
#include "src/pipeline/sdk_image.h"
#include "src/pipeline/sdk_information.h"
#include "src/pipeline/sdk_message.h"
#include "src/vs/interface/virtual_scanner.h"
#include "src_ip/sdk_jpeg.h"
#include "src_ip/sdk_jpeg_syntax.h"
#include "support/library_loader_standin.h"
#include "support/log_capture.h"
#include "support/runtime_standin.h"
#include "tests/pagebuild/jpeg_fixtures.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_stream.h"
#include "vs/src/sequences/endsequence_framework.h"
#include "vs/src/settings/settings_framework.h"

namespace {

using Bytes = std::vector<uint8_t>;

// get_image gives this answer when no page is held and no error code is set. VS3_JAM and the other
// codes take its place once an error has been delivered or a sheet has failed to decode.
constexpr long kNoImageReadNext = 16;

// Returns a heap chunk sized to the bytes and filled with a copy of them. The caller owns it until
// a message or stream_list2image takes it over. Give it at least one byte; chunk_holding is the
// variant for empty chunks.
CStreamCmd* chunk_of(const Bytes& bytes) {
  auto* chunk = new CStreamCmd(static_cast<long>(bytes.size()));
  std::memcpy(chunk->data(), bytes.data(), bytes.size());
  return chunk;
}

// The stream cut into chunks of at most `chunk_size` bytes.
std::vector<CStreamCmd*> chunks_of(const Bytes& stream, size_t chunk_size) {
  // The last chunk takes what is left: 1500 bytes cut at 700 give chunks of 700, 700 and 100. An
  // empty stream gives no chunk, and chunk_size must be above zero or the loop would not advance.
  std::vector<CStreamCmd*> chunks;
  for (size_t at = 0; at < stream.size(); at += chunk_size)
    chunks.push_back(chunk_of(Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk_size))));
  return chunks;
}

// Rows [first, first + count) of a raster.
emu::Raster rows_of(const emu::Raster& raster, size_t first, size_t count) {
  // Copying the whole raster first carries over width and channels, after which height and pixels
  // are replaced together so that they agree. The rows asked for must lie inside the raster, since
  // first + count is not checked against its height.
  emu::Raster out = raster;
  out.height = count;
  out.pixels.assign(raster.row(first), raster.row(first) + count * raster.width * raster.channels);
  return out;
}

// Plays the part of the device scan sequence towards a real end sequence: configure sets the
// windows, sheet posts one sheet's messages in order, and take_page or expect_no_page_left reads
// what came of them.
class PageBuilding : public ::testing::Test {
 protected:
  void SetUp() override {
    vkt_test::set_library_dir(vkt_test::jpeg_library_dir());
    // Clearing the captured log first means log_contains can only match lines written during the
    // current test.
    vkt_test::clear_captured_logs();
    m_settings = new CSettingsFramework(nullptr);
    // With 1200 units to the inch, one pixel at 300 dpi is 4 units. That is where the factor 4 in
    // the widths of these tests comes from.
    m_settings->mode().mud(1200);
    m_sequence = static_cast<CFrameworkEndSequence*>(end_sequence(nullptr, m_settings));
    ASSERT_NE(nullptr, m_sequence);
  }
  void TearDown() override {
    // The end sequence was built on the settings, so it is released before them.
    m_sequence->Release();
    m_settings->Release();
  }

  // Device window at dpi, width/length in 1/1200 inch; SCAN copies.
  void configure(long dpi, long spp, long width, long length, bool device_duplex, bool requested_duplex,
                 char requested_main_window = 0) {
    // Index 0 of the windows and scan commands holds what the device is told to do, and index 1 of
    // the scan commands what was requested. Keeping them apart lets a test scan duplex for a
    // simplex request, as DroppedSide does.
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

  // Calls one handler directly, with no message queue between, so its effects are in place when
  // deliver returns. The test's reference is then dropped, so whatever the sequence needs later
  // must be taken or referenced during the call.
  void deliver(IZelMessage* message, long (CFrameworkEndSequence::*handler)(IZelMessage*)) {
    (m_sequence->*handler)(message);
    message->Release();
  }

  // One sheet as the device scan sequence posts it; info_length < -1 means
  // no page-information reply.
  void sheet(const Bytes& stream, long autosize_width, long autosize_length, bool with_information = true) {
    // The order matters: chunks gather between the side-0 page start and the side-0 page end, and
    // the page information has to arrive before that page end, because it supplies the width and
    // length the page is built with.
    deliver(create_message(IZelMessage::MID_PAGE_START, 0LL), &CFrameworkEndSequence::on_page_start);
    deliver(create_message(IZelMessage::MID_IMAGE_START, 0LL), &CFrameworkEndSequence::on_image_start);
    for (CStreamCmd* chunk : chunks_of(stream, 700))
      deliver(create_message(IZelMessage::MID_IMAGE, chunk), &CFrameworkEndSequence::on_image);
    deliver(create_message(IZelMessage::MID_IMAGE_END, 0LL), &CFrameworkEndSequence::on_image_end);
    deliver(create_message(IZelMessage::MID_INFO_START, 0LL), &CFrameworkEndSequence::on_info_start);
    // Without the reply the start and end messages are still sent, so the sequence sees an
    // information phase with nothing in it, and the height has to come from the data.
    if (with_information) {
      auto* reply = new CStreamCmd(CStreamCmd::DT_PAGE_INFORMATION, 0);
      reply->autosize_width(autosize_width);
      reply->autosize_length(autosize_length);
      deliver(create_message(IZelMessage::MID_INFO, reply), &CFrameworkEndSequence::on_info);
    }
    deliver(create_message(IZelMessage::MID_INFO_END, 0LL), &CFrameworkEndSequence::on_info_end);
    deliver(create_message(IZelMessage::MID_PAGE_END, 0LL), &CFrameworkEndSequence::on_page_end);
  }

  // The second side has a page start and end of its own but no chunks, because a duplex sheet
  // carries both sides in the one stream posted under side 0.
  void back_side_pair() {
    deliver(create_message(IZelMessage::MID_PAGE_START, 1LL), &CFrameworkEndSequence::on_page_start);
    deliver(create_message(IZelMessage::MID_PAGE_END, 1LL), &CFrameworkEndSequence::on_page_end);
  }

  // The checks here do not stop the test, so the result can be null and callers test it before
  // use. The caller owns the page and must release it.
  IZelImage* take_page() {
    IZelImage* page = nullptr;
    EXPECT_EQ(0, m_sequence->get_image(&page));
    EXPECT_NE(nullptr, page);
    return page;
  }

  void expect_no_page_left(long answer) {
    // The address 0x10 is a marker that is compared and never followed. Finding it unchanged shows
    // that get_image leaves the output alone when it has no page to give, instead of writing null.
    IZelImage* untouched = reinterpret_cast<IZelImage*>(0x10);
    EXPECT_EQ(answer, m_sequence->get_image(&untouched));
    EXPECT_EQ(reinterpret_cast<IZelImage*>(0x10), untouched);
  }

  CSettingsFramework* m_settings = nullptr;
  CFrameworkEndSequence* m_sequence = nullptr;
};

// The frame header is spread over two chunks, with its height bytes at the end of the first and
// its width bytes at the start of the second. Both are zero on input, so the sizes in the result
// can only come from the window.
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
  // The list is emptied because the join takes over the chunks; the test must not delete them
  // afterwards.
  EXPECT_TRUE(chunks.empty());
  // The fresh start of image and JFIF segment take 20 bytes and replace the first chunk's own
  // two-byte start of image. The density 0x012C is the window's 300 dpi.
  const Bytes expected{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00, 0x01, 0x01,
                       0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x0B, 0x08,
                       0x07, 0x08,  // height 1800 (duplex: twice 900)
                       0x02, 0x58,  // width 600
                       0x01, 0x01, 0x11, 0x00, 0xAB};
  // The net growth is 18 bytes, 20 added and 2 dropped, so 9 + 6 + 1 = 16 bytes of chunks become
  // 34, the total the log line reports.
  EXPECT_EQ(long(18 + first.size() + second.size() + third.size()), image->size());
  EXPECT_EQ(expected, image_bytes(image));
  EXPECT_EQ(600, image->width());
  EXPECT_EQ(1800, image->height());
  EXPECT_EQ(1, image->comptype());
  // One component of 8 bits makes a line of 600 pixels 600 bytes long.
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
  // The stated transfer length is 1 MiB while the block holds 4 bytes. Copying by the stated
  // length would read far past the end of the block.
  liar->transfer_length(1 << 20);
  std::vector<CStreamCmd*> chunks{liar};
  CVSKVDSDKImage* image = stream_list2image(chunks, window, 1200, false);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(18 + 4, image->size());
  // The new header fills indexes 0 to 19, so the two bytes after the chunk's start of image land
  // at 20 and 21.
  EXPECT_EQ(0x01, image->img()[20]);
  EXPECT_EQ(0x02, image->img()[21]);
  image->Release();
}

struct SimplexCase {
  const char* name;
  long autosize_length;  // 1/1200 inch; <= 0: the device does not know
  bool with_information;
  // When a length is given, the header's stated height decides how many lines are decoded, even
  // though the raster encoded by the test has 320.
  long expected_lines;   // 0: as many as the data holds (probe)
};

// Googletest uses this overload to show a failing case by name instead of as raw bytes.
void PrintTo(const SimplexCase& c, std::ostream* os) { *os << c.name; }

class SimplexPage : public PageBuilding, public ::testing::WithParamInterface<SimplexCase> {};

TEST_P(SimplexPage, page_height_comes_from_the_window_or_from_the_probe) {
  // 300 dpi, mud 1200: the window length adds 1200 x 8500 / 24500 = 416 and
  // the top margin 472, so a length of 40 states (40 + 888) / 4 = 232 lines.
  const emu::Raster raster = pattern_raster(64, 320, 1, 1);
  // The window length of 5000 is not what the page ends up with: the length in the page
  // information, or the probe, decides the height in each of the four cases.
  configure(300, 1, 64 * 4, 5000, false, false);
  sheet(emu::encode_jpeg(raster, 95, false), 64 * 4, GetParam().autosize_length, GetParam().with_information);
  IZelImage* page = take_page();
  ASSERT_NE(nullptr, page);
  // A page handed out has comptype 0 because its pixels are decoded; the joined JPEG stream
  // carries 1.
  EXPECT_EQ(0, page->comptype());
  EXPECT_EQ(64, page->width());
  EXPECT_EQ(1, page->spp());
  if (GetParam().expected_lines > 0) {
    EXPECT_EQ(GetParam().expected_lines, page->height());
  } else {
    // The probe may count up to 8 lines more than the 320 encoded, so the check is a range and the
    // picture comparison covers only the lines both sides have.
    EXPECT_GE(page->height(), 320);
    EXPECT_LE(page->height(), 320 + 8);
  }
  const double difference = mean_difference_of_common_lines(page, raster);
  // The decoded lines are the sheet's within JPEG rounding (about 0.06 here);
  // one line lost or doubled would move every row of the gradient: 0.19.
  EXPECT_LT(difference, 0.15);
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
  // The window width of 800 units is deliberately unlike the 192 reported for the sheet, so a page
  // 48 pixels wide proves that the reported width was used.
  configure(300, 3, 200 * 4, 5000, false, false);  // window of 200 pixels
  sheet(emu::encode_jpeg(raster, 95, false), 48 * 4, 0);
  IZelImage* page = take_page();
  EXPECT_TRUE(vkt_test::log_contains("   autosize_width = 192,  length = 192"));
  // The length starts from the reported 0 and still gains 416 and 472, which gives the 888 in the
  // log.
  EXPECT_TRUE(vkt_test::log_contains("   autosize_length = 0,  length = 888"));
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
  // The last argument of interleave_duplex is twice the side height in each call here, such as 700
  // for sides of 350 lines and 64 for sides of 32. It follows the rows and only happens to equal
  // the chunk size used in sheet.
  const Bytes duplex =
      emu::interleave_duplex(emu::encode_jpeg(front, 95, true), emu::encode_jpeg(back, 95, true), 700);
  ASSERT_FALSE(duplex.empty());
  sheet(duplex, 32 * 4, 40);
  IZelImage* first = take_page();
  back_side_pair();
  IZelImage* second = take_page();
  ASSERT_TRUE(first && second);
  // Alignment removes 104 lines from each side but at opposite ends: the front loses its first 104
  // and the back its last 104, leaving 246 of 350. Comparing at the wrong end would shift the
  // pattern.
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
  // Doubles as the pattern seed, so the test can choose both the raster to compare with and the
  // cut that belongs to that side.
  int kept_seed;  // 3 front, 4 back
};

void PrintTo(const DroppedSideCase& c, std::ostream* os) { *os << c.name; }

class DroppedSide : public PageBuilding, public ::testing::WithParamInterface<DroppedSideCase> {};

TEST_P(DroppedSide, simplex_request_scanned_duplex_hands_out_only_the_requested_side) {
  const emu::Raster front = pattern_raster(32, 350, 1, 3);
  const emu::Raster back = pattern_raster(32, 350, 1, 4);
  // The device scans duplex while the request is simplex, and the requested main window tells
  // which of the two sides survives.
  configure(300, 1, 32 * 4, 5000, true, false, GetParam().requested_main_window);
  sheet(emu::interleave_duplex(emu::encode_jpeg(front, 95, true), emu::encode_jpeg(back, 95, true), 700), 32 * 4,
        40);
  IZelImage* page = take_page();
  ASSERT_NE(nullptr, page);
  const emu::Raster& kept = GetParam().kept_seed == 3 ? front : back;
  // Alignment applies even when the other side is dropped: a kept front still begins at its row
  // 104, and a kept back at row 0.
  const size_t first_row = GetParam().kept_seed == 3 ? 104 : 0;
  EXPECT_LT(mean_difference_of_common_lines(page, rows_of(kept, first_row, 246)), 4.0);
  page->Release();
  expect_no_page_left(kNoImageReadNext);
  IZelImageInformation* information = nullptr;
  EXPECT_EQ(0, m_sequence->get_information(0, &information));
  ASSERT_NE(nullptr, information);
  information->Release();
  // The marker shows that this second call really writes null, while its answer is 0 both times.
  // Callers therefore have to look at the pointer, not only at the answer.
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
  // The stream holds a single plain picture with no interleaved sides, yet the request is duplex.
  // Under this scanner name the second side has to come from the first.
  sheet(emu::encode_jpeg(raster, 95, false), 32 * 4, 0);
  IZelImage* first = take_page();
  back_side_pair();
  IZelImage* second = take_page();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  // Separate buffers let either page be released or changed without touching the other, while the
  // next check requires equal contents.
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
  // The text is stored only from a sense with this allocation length. A later test leaves it unset
  // and finds the earlier text kept.
  sense->allocation_length(64);
  sense->jam();
  sense->string_of_error("paper jam at roller");
  deliver(create_message(IZelMessage::MID_ERROR, sense), &CFrameworkEndSequence::on_error);
  EXPECT_STREQ("paper jam at roller", m_settings->last_scanner_error_string());
  EXPECT_TRUE(vkt_test::log_contains("hardware says paper jam at roller"));
  // Both sides are taken without a side-1 page start and end in between, so the back is already
  // available once the side-0 page end has built the sheet.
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
  // The two parts of the sense are treated apart: the text is ignored, but its condition still
  // sets the answer of get_image.
  expect_no_page_left(VS3_NOPAPER);
}

TEST_F(PageBuilding, error_message_without_sense_changes_nothing) {
  // The cast tells create_message that the empty payload is a sense; a bare nullptr carries no
  // payload type.
  deliver(create_message(IZelMessage::MID_ERROR, static_cast<CSenseCmd*>(nullptr)), &CFrameworkEndSequence::on_error);
  expect_no_page_left(kNoImageReadNext);
}

TEST_F(PageBuilding, back_side_page_start_keeps_the_sheets_chunks) {
  const emu::Raster raster = pattern_raster(32, 40, 1, 6);
  configure(300, 1, 32 * 4, 5000, false, false);
  deliver(create_message(IZelMessage::MID_PAGE_START, 0LL), &CFrameworkEndSequence::on_page_start);
  for (CStreamCmd* chunk : chunks_of(emu::encode_jpeg(raster, 95, false), 300))
    deliver(create_message(IZelMessage::MID_IMAGE, chunk), &CFrameworkEndSequence::on_image);
  // A page start for side 1 arrives while chunks are still gathered. If it cleared them as the
  // start of a new sheet would, the side-0 page end below would have nothing to build from.
  deliver(create_message(IZelMessage::MID_PAGE_START, 1LL), &CFrameworkEndSequence::on_page_start);
  deliver(create_message(IZelMessage::MID_PAGE_END, 1LL), &CFrameworkEndSequence::on_page_end);
  expect_no_page_left(kNoImageReadNext);  // a side-1 page end builds nothing
  deliver(create_message(IZelMessage::MID_PAGE_END, 0LL), &CFrameworkEndSequence::on_page_end);
  IZelImage* page = take_page();
  ASSERT_NE(nullptr, page);
  EXPECT_GE(page->height(), 40);
  page->Release();
}

// ---- sheets built at once, handed out in order ----

// Sheets built at the same time ([KVDP] KVDP_BUILD_SHEETS; 0: on the
// asking thread).
class SheetsBuiltAtOnce : public PageBuilding, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // The entry is written before the base SetUp creates the settings and the end sequence, so it
    // is in place whenever they read it.
    vkt_test::set_ini("KVDP", "KVDP_BUILD_SHEETS", std::to_string(GetParam()));
    PageBuilding::SetUp();
  }
  void TearDown() override {
    // The sequence is released while the entry still stands, and only then is the entry removed so
    // that later tests do not inherit it.
    PageBuilding::TearDown();
    vkt_test::clear_ini();
  }

  // Duplex sheet n: both sides patterned after n, `width` pixels wide.
  void duplex_sheet(int n, size_t width) {
    // The seeds are 10 + 2n for the front and 11 + 2n for the back, so sheet 2 uses 14 and 15 and
    // no two sides in a test share a pattern. A swapped side or sheet then shows up as a large
    // difference.
    const Bytes stream = emu::interleave_duplex(emu::encode_jpeg(pattern_raster(width, 350, 1, 10 + 2 * n), 95, true),
                                                emu::encode_jpeg(pattern_raster(width, 350, 1, 11 + 2 * n), 95, true),
                                                700);
    sheet(stream, static_cast<long>(width) * 4, 40);
    back_side_pair();
  }
  void expect_side(int n, bool front, size_t width) {
    IZelImage* page = take_page();
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(static_cast<long>(width), page->width()) << "sheet " << n;
    const emu::Raster side = pattern_raster(width, 350, 1, (front ? 10 : 11) + 2 * n);
    EXPECT_LT(mean_difference_of_common_lines(page, rows_of(side, front ? 104 : 0, 246)), 4.0) << "sheet " << n;
    page->Release();
    // Each page has one information object, asked for after the page itself. Taking both in step
    // keeps the next side's information from being matched to this page.
    IZelImageInformation* information = nullptr;
    EXPECT_EQ(0, m_sequence->get_information(0, &information));
    EXPECT_NE(nullptr, information) << "sheet " << n;
    if (information) information->Release();
  }
};

TEST_P(SheetsBuiltAtOnce, sheets_read_before_any_page_is_asked_for_leave_in_sheet_order) {
  configure(300, 1, 64 * 4, 5000, true, true);
  // Each sheet has its own width, so the width alone tells which sheet a page came from. The
  // unequal sizes also mean that sheets built side by side need not finish in the order they were
  // read.
  const size_t widths[] = {32, 48, 64, 40};
  for (int n = 0; n < 4; ++n) duplex_sheet(n, widths[n]);
  // No page has been asked for yet, so this checks that sheets waiting or still being built count
  // as pending.
  EXPECT_TRUE(m_sequence->pages_pending());
  for (int n = 0; n < 4; ++n) {
    expect_side(n, true, widths[n]);
    expect_side(n, false, widths[n]);
  }
  EXPECT_FALSE(m_sequence->pages_pending());
  expect_no_page_left(kNoImageReadNext);
}

TEST_P(SheetsBuiltAtOnce, a_sheet_that_does_not_decode_ends_the_batch_after_the_sheets_before_it) {
  configure(300, 1, 32 * 4, 5000, true, true);
  duplex_sheet(0, 32);
  Bytes broken = emu::interleave_duplex(emu::encode_jpeg(pattern_raster(32, 350, 1, 1), 95, true),
                                        emu::encode_jpeg(pattern_raster(32, 350, 1, 2), 95, true), 700);
  // The cut leaves the header whole enough to start on but removes most of the scan data, so the
  // failure belongs to this sheet while sheets 0 and 2 are sound.
  broken.resize(broken.size() / 3);  // the stream stops a third of the way in
  sheet(broken, 32 * 4, 40);
  back_side_pair();
  duplex_sheet(2, 32);
  expect_side(0, true, 32);
  expect_side(0, false, 32);
  expect_no_page_left(VS3_NODEVICE);
  EXPECT_FALSE(m_sequence->pages_pending());  // the sheet after it is dropped
  // The failure code stays just as a device error does, so asking again gives the same answer and
  // never sheet 2.
  expect_no_page_left(VS3_NODEVICE);
}

TEST_P(SheetsBuiltAtOnce, a_device_error_after_several_sheets_comes_after_all_their_sides) {
  configure(300, 1, 32 * 4, 5000, true, true);
  for (int n = 0; n < 3; ++n) duplex_sheet(n, 32);
  auto* sense = new CSenseCmd();
  sense->jam();
  deliver(create_message(IZelMessage::MID_ERROR, sense), &CFrameworkEndSequence::on_error);
  // Reading ahead stops as soon as the error arrives, even though six sides are still waiting to
  // be handed out.
  EXPECT_FALSE(m_sequence->reads_ahead());  // nothing more is read after a device error
  for (int n = 0; n < 3; ++n) {
    expect_side(n, true, 32);
    expect_side(n, false, 32);
  }
  expect_no_page_left(VS3_JAM);
}

TEST(SheetBuilds, without_threads_of_their_own_no_sheet_is_built_alongside) {
  // Reading ahead then would build on the asking thread while it waits.
  EXPECT_FALSE(CSheetBuilds(nullptr, nullptr, 0).room());
  // With nothing being built yet, a single thread is already enough for a sheet to be taken on.
  EXPECT_TRUE(CSheetBuilds(nullptr, nullptr, 1).room());
  EXPECT_TRUE(CSheetBuilds(nullptr, nullptr, 2).room());
}

INSTANTIATE_TEST_SUITE_P(Builds, SheetsBuiltAtOnce, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "at_once_" + std::to_string(info.param); });

// ---- the duplex split straight from the chunks ----

// The split as it was first written, a byte at a time over the joined
// stream: the reference every chunking must give.
std::pair<Bytes, Bytes> split_a_byte_at_a_time(const Bytes& data, long side_height) {
  // Accepts the marker codes that are followed by a length field. Start of image, restart markers
  // and end of image have none, so the header walk must not try to jump over them by a length.
  auto opens = [](uint8_t c) {
    return (c >= 0xC0 && c <= 0xC7) || (c >= 0xC9 && c <= 0xCF) || (c >= 0xDA && c <= 0xDF) ||
           (c >= 0xE0 && c <= 0xEF) || c == 0xFE;
  };
  const size_t size = data.size();
  size_t header = 0;
  for (size_t i = 0; i + 1 < size;) {
    if (data[i] != 0xFF || !opens(data[i + 1])) {
      ++i;
      continue;
    }
    // The length counts its own two bytes but not the marker's, so i + 2 + length is the first
    // byte after the segment. For the scan header that position is where the entropy-coded data
    // begins.
    const size_t length = (size_t(data[i + 2]) << 8) | data[i + 3];
    if (data[i + 1] == 0xDA) {
      header = i + 2 + length;
      break;
    }
    i += 2 + length;
  }
  // Both sides start with the same copy of everything up to the scan data. If no scan header was
  // found, header is 0 and the whole stream is walked as scan data.
  Bytes out[2] = {Bytes(data.begin(), data.begin() + long(header)), Bytes(data.begin(), data.begin() + long(header))};
  int restart[2] = {0, 0};
  int current = 0;
  for (size_t i = header; i < size;) {
    if (data[i] != 0xFF || i + 1 >= size) {
      out[current].push_back(data[i++]);
      continue;
    }
    const uint8_t code = data[i + 1];
    // A restart marker closes the current side's piece and hands over to the other side. Markers
    // D0, D1, D2, D3 in the stream become D0 for the front, D0 for the back, then D1 and D1,
    // because each side needs a gapless count of its own that wraps after 7.
    if (code >= 0xD0 && code <= 0xD7) {
      out[current].push_back(0xFF);
      out[current].push_back(uint8_t(0xD0 + restart[current]));
      restart[current] = (restart[current] + 1) & 7;
      current ^= 1;
    } else if (code == 0xD9) {
      // The end of image goes to both sides whichever one is current, and bytes after it are
      // dropped.
      for (Bytes& side : out) side.insert(side.end(), {0xFF, 0xD9});
      break;
    } else {
      // Copies the pair whole and moves past it. FF 00 thus stays stuffed, and in FF FF D3 the
      // first two bytes go as a pair, so D3 is then copied as a plain byte and does not switch
      // sides.
      out[current].insert(out[current].end(), {0xFF, code});
    }
    i += 2;
  }
  // The copied header still states the height of both sides together, so it is set to one side's
  // height in each.
  for (Bytes& side : out) set_jpeg_frame_height(side.data(), long(side.size()), side_height);
  return {out[0], out[1]};
}

CStreamCmd* chunk_holding(const Bytes& bytes) {
  auto* chunk = new CStreamCmd(static_cast<long>(bytes.size()));
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(chunk->data(), bytes.data(), bytes.size());
  return chunk;
}

std::vector<CStreamCmd*> chunks_cut_at(const Bytes& stream, const std::vector<size_t>& lengths) {
  std::vector<CStreamCmd*> chunks;
  size_t at = 0;
  for (size_t length : lengths) {
    // Clamping lets a list of lengths run past the stream: 10 bytes with lengths 3 and 100 give
    // chunks of 3 and 7. A length of 0, or one starting at the end, gives an empty chunk, which
    // the split has to accept too.
    const size_t end = std::min(stream.size(), at + length);
    chunks.push_back(chunk_holding(Bytes(stream.begin() + long(at), stream.begin() + long(end))));
    at = end;
  }
  if (at < stream.size()) chunks.push_back(chunk_holding(Bytes(stream.begin() + long(at), stream.end())));
  return chunks;
}

struct ChunkingCase {
  const char* name;
  // Chunk lengths for a stream (the rest goes into one last chunk).
  std::vector<size_t> (*lengths)(const Bytes& stream);
  // With 0 the split has consumed the chunks; with 1 they stay in the list, still owned by the
  // caller.
  long answer;  // 0 split from the chunks, 1 left to the joined form
};

void PrintTo(const ChunkingCase& c, std::ostream* os) { *os << c.name; }

// The added entry covers the remainder. When n divides the size it yields an empty last chunk
// instead, so 1400 bytes at 700 give 700, 700 and 0.
std::vector<size_t> every(const Bytes& stream, size_t n) { return std::vector<size_t>(stream.size() / n + 1, n); }

// Cuts `offset` bytes after every 0xFF of the stream past its start of image.
std::vector<size_t> around_markers(const Bytes& stream, size_t offset) {
  std::vector<size_t> lengths;
  size_t last = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    // Leaves out the start of image and any cut that would make a chunk shorter than 3 bytes. A
    // first chunk of 2 bytes or less is answered with 1, which would turn these cases into tests
    // of the other path.
    if (i < 2 || stream[i] != 0xFF || i + offset <= last + 2 || i + offset >= stream.size()) continue;
    lengths.push_back(i + offset - last);
    last = i + offset;
  }
  return lengths;
}

// A duplex stream with restart intervals, byte stuffing, fill bytes before
// markers and a stray 0xFF at its very end (no end of image).
Bytes unusual_duplex_stream() {
  Bytes stream = emu::interleave_duplex(emu::encode_jpeg(pattern_raster(48, 32, 3, 7), 90, true),
                                        emu::encode_jpeg(pattern_raster(48, 32, 3, 8), 90, true), 64);
  while (stream.size() >= 2 && stream[stream.size() - 2] == 0xFF && stream.back() == 0xD9) stream.resize(stream.size() - 2);
  // In turn this gives a stuffed FF, a D3 behind a fill byte that does not switch sides, a D5 that
  // does, and a lone FF as the last byte with no code after it.
  stream.insert(stream.end(), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xFF, 0xD3, 0x56, 0xFF, 0xD5, 0x78, 0xFF});
  return stream;
}

class DuplexChunkSplit : public ::testing::TestWithParam<ChunkingCase> {};

TEST_P(DuplexChunkSplit, sides_are_byte_for_byte_those_of_the_joined_stream_split) {
  CWindow window;
  window.dpi(300);
  window.spp(3);
  window.bps(8);
  window.width(48 * 4);
  // The window gives 32 lines a side for both streams, although the first was encoded with 64.
  // Only stream bytes and stated sizes are compared and nothing is decoded, so the mismatch does
  // no harm.
  window.length(32 * 4);
  const Bytes streams[] = {
      emu::interleave_duplex(emu::encode_jpeg(pattern_raster(48, 64, 3, 5), 92, true),
                             emu::encode_jpeg(pattern_raster(48, 64, 3, 6), 92, true), 128),
      unusual_duplex_stream()};
  for (const Bytes& stream : streams) {
    // The same chunks joined, and the joined stream split a byte at a time.
    std::vector<CStreamCmd*> joined_chunks = chunks_cut_at(stream, GetParam().lengths(stream));
    // Joining consumes its chunks, so the same cuts are made a second time below for the split
    // under test.
    CVSKVDSDKImage* joined = stream_list2image(joined_chunks, window, 1200, true);
    ASSERT_NE(nullptr, joined);
    const Bytes joined_bytes = image_bytes(joined);
    // The reference works on the joined image, fresh JFIF header included, so the chunk split has
    // to produce that same header on each side to match.
    const auto expected = split_a_byte_at_a_time(joined_bytes, joined->height() / 2);

    std::vector<CStreamCmd*> chunks = chunks_cut_at(stream, GetParam().lengths(stream));
    const size_t chunk_count = chunks.size();
    IZelImage* sides[2] = {nullptr, nullptr};
    ASSERT_EQ(GetParam().answer, split_duplex_chunks(chunks, window, 1200, &sides[0], &sides[1]));
    if (GetParam().answer == 0) {
      EXPECT_TRUE(chunks.empty());
    } else {
      // Untouched: the joined form splits them.
      ASSERT_EQ(chunk_count, chunks.size());
      IZelImage* whole = stream_list2image(chunks, window, 1200, true);
      // Both routes must end in the same two sides, so the comparisons below are shared by all
      // cases.
      ASSERT_EQ(0, zelsdk_separate_jpeg(whole, &sides[0], &sides[1]));
      whole->Release();
    }
    ASSERT_TRUE(sides[0] && sides[1]);
    EXPECT_EQ(expected.first, image_bytes(static_cast<CVSKVDSDKImage*>(sides[0])));
    EXPECT_EQ(expected.second, image_bytes(static_cast<CVSKVDSDKImage*>(sides[1])));
    for (IZelImage* side : sides) {
      EXPECT_EQ(joined->width(), side->width());
      EXPECT_EQ(joined->height() / 2, side->height());
      EXPECT_EQ(3, side->spp());
      EXPECT_EQ(1, side->comptype());
      side->Release();
    }
    joined->Release();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chunkings, DuplexChunkSplit,
    ::testing::Values(
        ChunkingCase{"one_chunk", [](const Bytes&) { return std::vector<size_t>{}; }, 0},
        ChunkingCase{"chunks_of_700", [](const Bytes& s) { return every(s, 700); }, 0},
        ChunkingCase{"chunks_of_5_header_across_many", [](const Bytes& s) { return every(s, 5); }, 0},
        ChunkingCase{"first_chunk_of_3", [](const Bytes&) { return std::vector<size_t>{3, 100}; }, 0},
        ChunkingCase{"cut_between_each_ff_and_its_code", [](const Bytes& s) { return around_markers(s, 1); }, 0},
        ChunkingCase{"cut_just_before_each_ff", [](const Bytes& s) { return around_markers(s, 0); }, 0},
        ChunkingCase{"empty_chunks_between",
                     [](const Bytes& s) {
                       std::vector<size_t> lengths;
                       // Pairs of 97 and 0 put an empty chunk after each full one, so the split
                       // has to carry its state, such as a pending FF, across chunks with no
                       // bytes.
                       for (size_t n = 0; n < s.size() / 97 + 1; ++n) lengths.insert(lengths.end(), {97, 0});
                       return lengths;
                     },
                     0},
        ChunkingCase{"first_chunk_of_only_its_start_of_image",
                     [](const Bytes&) { return std::vector<size_t>{2, 50}; }, 1},
        ChunkingCase{"first_chunk_of_one_byte", [](const Bytes&) { return std::vector<size_t>{1, 50}; }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DuplexChunkSplit, frame_header_beyond_the_first_64_kib_is_left_to_the_joined_form) {
  CWindow window;
  window.dpi(300);
  window.spp(1);
  window.bps(8);
  window.width(1200);
  window.length(1200);
  Bytes stream{0xFF, 0xD8};
  for (int n = 0; n < 2; ++n) {  // two comment segments of 40000 bytes
    // The length 40000 includes its own two bytes, which leaves 39998 of filler. Two such segments
    // put the frame header at 2 + 2 x 40002 = 80006, beyond 65536.
    stream.insert(stream.end(), {0xFF, 0xFE, uint8_t(40000 >> 8), uint8_t(40000 & 0xFF)});
    stream.insert(stream.end(), 39998, 0x20);
  }
  const Bytes rest{0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00,
                   0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x11, 0xFF, 0xD0, 0x22, 0xFF, 0xD9};
  stream.insert(stream.end(), rest.begin(), rest.end());
  // A cut length of 1 MiB exceeds the stream, so everything lies in one chunk and chunk borders
  // cannot be the reason for the answer.
  std::vector<CStreamCmd*> chunks = chunks_cut_at(stream, every(stream, 1 << 20));
  IZelImage* front = nullptr;
  IZelImage* back = nullptr;
  EXPECT_EQ(1, split_duplex_chunks(chunks, window, 1200, &front, &back));
  EXPECT_EQ(nullptr, front);
  EXPECT_EQ(1u, chunks.size());
  // The split declined and left the chunk in the list, so the test still owns it and deletes it.
  for (CStreamCmd* chunk : chunks) delete chunk;
}

TEST_F(PageBuilding, duplex_sheets_give_front_then_back_with_the_pixels_of_the_joined_stream_decoded_in_turn) {
  // Each side states (40 + 416 + 2 x 472) / 4 = 350 lines; 104 align them.
  configure(300, 3, 32 * 4, 5000, true, true);
  // Three sheets pass through the same sequence with different seeds, so pixels left in a reused
  // buffer by an earlier sheet would break the exact comparison.
  for (int sheet_number = 0; sheet_number < 3; ++sheet_number) {
    const Bytes duplex = emu::interleave_duplex(emu::encode_jpeg(pattern_raster(32, 350, 3, 10 + sheet_number), 90, true),
                                                emu::encode_jpeg(pattern_raster(32, 350, 3, 20 + sheet_number), 90, true), 700);
    // The reference: the joined stream split, each side decoded on its own and cut.
    CWindow window(m_settings->window(0));
    window.width(32 * 4);
    // Rebuilds by hand the length the sequence works out for a sheet of length 40: 40 + 416 + 944
    // = 1400 units, or 350 lines at 300 dpi.
    window.length(40 + CSettingsFramework::get_scanner_specific_offset(1200) + 2 * CSettingsFramework::margin_1200dpi());
    std::vector<CStreamCmd*> chunks = chunks_of(duplex, 700);
    IZelImage* expected[2] = {stream_list2image(chunks, window, 1200, true), nullptr};
    // The joined image in the first slot is replaced by the front and the second slot receives the
    // back, so both can then be decoded in place.
    ASSERT_EQ(0, zelsdk_separate_jpeg(&expected[0], &expected[1]));
    Bytes expected_bytes[2];
    for (int side = 0; side < 2; ++side) {
      ASSERT_EQ(0, zelsdk_jpeg_decomp(&expected[side], nullptr));
      const long line = expected[side]->sync();
      const long kept = (expected[side]->height() - 104) * line;
      // A line is 32 x 3 = 96 bytes. The front's kept part starts 104 x 96 = 9984 bytes in and the
      // back's at 0, and both run for 246 lines, or 23616 bytes.
      const uint8_t* first = expected[side]->img() + (side == 0 ? 104 * line : 0);
      expected_bytes[side].assign(first, first + kept);
      expected[side]->Release();
    }

    sheet(duplex, 32 * 4, 40);
    IZelImage* front = take_page();
    ASSERT_NE(nullptr, front);
    // The bytes must be equal, not merely close as in the other tests, because both routes decode
    // the same compressed data and any difference would come from the split or the cut.
    EXPECT_EQ(expected_bytes[0], Bytes(front->img(), front->img() + front->size())) << "sheet " << sheet_number;
    front->Release();  // its buffer goes to the next sheet's side
    back_side_pair();
    IZelImage* back = take_page();
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(expected_bytes[1], Bytes(back->img(), back->img() + back->size())) << "sheet " << sheet_number;
    back->Release();
    expect_no_page_left(kNoImageReadNext);
  }
}

}  // namespace
