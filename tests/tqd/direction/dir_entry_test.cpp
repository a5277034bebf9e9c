/*
 * Drives the exported direction entries with refused arguments, blank pages, hand-built layout
 * results and one page of real glyphs, and checks the return code together with the answer. Code 1
 * leaves the caller's answer untouched, codes 2 and 5 come with 999, and code 0 comes with the
 * clockwise turn in degrees. BlankPage supplies the image, while layout_of builds the byte records
 * that the entries taking a layout result, and read_layout_blocks, work from.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/tqd/direction/dir_test_page.h"
#include "tqd/direction/ocr_direction.h"

namespace {

using Entry = uint32_t (*)(OCR_ImageInfo*, uint32_t*);

// A blank page whose stride is a multiple of 4.
struct BlankPage {
  // Words rather than bytes keep the buffer aligned to 4, which the entries demand. info points
  // into this vector, so a copied BlankPage would still refer to the first one's pixels.
  std::vector<uint32_t> words;
  OCR_ImageInfo info{};
  BlankPage(int32_t width, int32_t height, int32_t dpi = 300) {
    // Bytes per row, rounded up to whole 32-bit words: 63 and 64 pixels both give 8 bytes, and
    // 10201 pixels give 319 words or 1276 bytes.
    const int32_t stride = (width + 31) / 32 * 4;
    words.assign(static_cast<size_t>(stride / 4) * height, 0);
    info = {reinterpret_cast<unsigned char*>(words.data()), stride, width, height, dpi};
  }
};

// A layout result with the given (type, orientation) blocks.
std::vector<unsigned char> layout_of(const std::vector<std::pair<uint16_t, uint8_t>>& blocks) {
  // A 16-byte header holds the block count, low byte first, at offset 4; the records of 48 bytes
  // follow. Bytes not set below stay zero.
  std::vector<unsigned char> out(16 + 48 * blocks.size(), 0);
  out[4] = static_cast<unsigned char>(blocks.size() & 0xFF);
  out[5] = static_cast<unsigned char>(blocks.size() >> 8);
  for (size_t i = 0; i < blocks.size(); ++i) {
    unsigned char* r = out.data() + 16 + 48 * i;
    // x is 10 plus the block's index, so a test can tell from a result which record it came from.
    const uint16_t fields[4] = {static_cast<uint16_t>(10 + i), 20, 300, 200};
    for (int f = 0; f < 4; ++f) {
      r[2 + 2 * f] = static_cast<unsigned char>(fields[f] & 0xFF);
      r[3 + 2 * f] = static_cast<unsigned char>(fields[f] >> 8);
    }
    // The type is stored as one byte, so a type above 255 would lose its high part.
    r[10] = static_cast<unsigned char>(blocks[i].first);
    r[37] = blocks[i].second;
  }
  return out;
}

}  // namespace

TEST(DirEntry, bad_arguments_answer_1_and_leave_the_answer) {
  struct Case {
    const char* what;
    void (*spoil)(OCR_ImageInfo&);
  };
  // The starting page is 64 pixels wide with a stride of 8 bytes, so one past the stride is 65
  // pixels. Stride 2 has room for a 1-pixel row, which leaves its not being a multiple of 4 as the
  // reason for refusal.
  const Case cases[] = {
      {"null bits", [](OCR_ImageInfo& i) { i.im_buf = nullptr; }},
      {"unaligned bits", [](OCR_ImageInfo& i) { i.im_buf += 1; }},
      {"stride 0", [](OCR_ImageInfo& i) { i.im_w = 0; }},
      {"stride 2 for a 1-pixel page", [](OCR_ImageInfo& i) { i.im_w = 2, i.rim_w = 1; }},
      {"width 0", [](OCR_ImageInfo& i) { i.rim_w = 0; }},
      {"width one past the stride", [](OCR_ImageInfo& i) { i.rim_w = 8 * i.im_w + 1; }},
      {"height 0", [](OCR_ImageInfo& i) { i.im_h = 0; }},
      {"74 dpi", [](OCR_ImageInfo& i) { i.im_dpi = 74; }},
      {"601 dpi", [](OCR_ImageInfo& i) { i.im_dpi = 601; }},
  };
  const Entry entries[] = {OcrRecognizeDirection, OcrRecognizeDirection_J,
                           OcrRecognizeDirection_E, F_OcrRecognizeDirection};
  for (const Case& c : cases) {
    BlankPage page(64, 64);
    OCR_ImageInfo info = page.info;
    c.spoil(info);
    for (Entry entry : entries) {
      // Neither an angle nor 999, so a store made before the refusal would show.
      uint32_t answer = 12345;
      EXPECT_EQ(entry(&info, &answer), 1u) << c.what;
      EXPECT_EQ(answer, 12345u) << c.what;
    }
  }
  BlankPage page(64, 64);
  EXPECT_EQ(OcrRecognizeDirection(&page.info, nullptr), 1u);
  uint32_t answer = 7;
  EXPECT_EQ(OcrRecognizeDirection(nullptr, &answer), 1u);
  EXPECT_EQ(answer, 7u);
}

TEST(DirEntry, limits_of_the_argument_checks_are_accepted) {
  struct Case {
    int32_t width, dpi;
  };
  // 64 pixels at a stride of 8 bytes is rim_w = 8 * im_w.
  for (const Case& c : {Case{64, 75}, Case{64, 600}, Case{63, 300}}) {
    BlankPage page(64, 64, c.dpi);
    page.info.rim_w = c.width;
    uint32_t answer = 1;
    const uint32_t code = OcrRecognizeDirection(&page.info, &answer);
    EXPECT_NE(code, 1u) << c.width << " " << c.dpi;
    EXPECT_NE(code, 0u);
    EXPECT_EQ(answer, 999u);
  }
}

// The stride of 1276 bytes covers 10208 pixels, so the argument checks pass and the failure comes
// later. That is why the answer becomes 999 here and is not left at 0.
TEST(DirEntry, page_wider_than_10200_pixels_fails_block_selection) {
  BlankPage page(10201, 40);
  uint32_t answer = 0;
  EXPECT_EQ(OcrRecognizeDirection(&page.info, &answer), 2u);
  EXPECT_EQ(answer, 999u);
}

TEST(DirEntry, plain_and_japanese_entries_agree) {
  BlankPage wide(10201, 40);
  BlankPage blank(200, 200);
  for (BlankPage* page : {&wide, &blank}) {
    uint32_t a = 0, b = 0, c = 0, d = 0;
    const uint32_t plain = OcrRecognizeDirection(&page->info, &a);
    EXPECT_EQ(OcrRecognizeDirection_J(&page->info, &b), plain);
    EXPECT_EQ(F_OcrRecognizeDirection(&page->info, &c), plain);
    EXPECT_EQ(F_OcrRecognizeDirection_J(&page->info, &d), plain);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a, d);
  }
}

TEST(DirEntry, layout_result_entries_check_less_but_refuse_a_missing_layout) {
  BlankPage page(400, 400, 1);
  const std::vector<unsigned char> layout = layout_of({{5, 1}});
  uint32_t answer = 3;
  // Any resolution from 1 up and any stride pass; only pictures: undecided.
  page.info.im_w = 51;
  // A row of 400 pixels needs 50 bytes, so a stride of 51 is long enough but no multiple of 4,
  // which OcrRecognizeDirection would refuse with 1.
  EXPECT_EQ(OcrRecognizeDirection_DAOF(&page.info, layout.data(), &answer), 5u);
  EXPECT_EQ(answer, 999u);
  page.info.im_dpi = 0;
  answer = 3;
  EXPECT_EQ(OcrRecognizeDirection_DAOF(&page.info, layout.data(), &answer), 1u);
  EXPECT_EQ(answer, 3u);
  page.info.im_dpi = 300;
  EXPECT_EQ(OcrRecognizeDirection_DAOF(&page.info, nullptr, &answer), 1u);
  EXPECT_EQ(answer, 3u);
}

TEST(DirEntry, layout_result_without_blocks_or_text_is_undecided) {
  BlankPage page(400, 400);
  const std::vector<unsigned char> empty = layout_of({});
  // Types 4, 0 and 14 lie outside the text types 1 to 3, so these blocks leave nothing to
  // recognise, just like the empty layout.
  const std::vector<unsigned char> pictures = layout_of({{4, 1}, {0, 1}, {14, 2}});
  for (const auto* layout : {&empty, &pictures}) {
    for (auto entry : {OcrRecognizeDirection_DAOF, OcrRecognizeDirection_DAOF_J,
                       OcrRecognizeDirection_DAOF_E}) {
      uint32_t answer = 0;
      EXPECT_EQ(entry(&page.info, layout->data(), &answer), 5u);
      EXPECT_EQ(answer, 999u);
    }
  }
}

TEST(DirEntry, layout_result_text_blocks_on_a_blank_page_are_undecided) {
  BlankPage page(400, 400);
  const std::vector<unsigned char> layout = layout_of({{1, 1}, {2, 2}, {3, 1}});
  for (auto entry : {OcrRecognizeDirection_DAOF, OcrRecognizeDirection_DAOF_J,
                     OcrRecognizeDirection_DAOF_E}) {
    uint32_t answer = 0;
    EXPECT_EQ(entry(&page.info, layout.data(), &answer), 5u);
    EXPECT_EQ(answer, 999u);
  }
}

TEST(DirEntry, layout_result_hands_over_text_blocks_only_and_at_most_100) {
  std::vector<std::pair<uint16_t, uint8_t>> blocks;
  blocks.push_back({7, 1});  // a picture, skipped
  for (int i = 0; i < 150; ++i) blocks.push_back({static_cast<uint16_t>(1 + i % 3),
                                                  static_cast<uint8_t>(i % 2 ? 2 : 1)});
  const std::vector<unsigned char> layout = layout_of(blocks);
  std::vector<_text_rect> records(120);
  ASSERT_EQ(tqd_direction::read_layout_blocks(layout.data(), records.data(), 100), 100);
  // The first text block is the layout's second record.
  EXPECT_EQ(records[0].x, 11);
  EXPECT_EQ(records[0].y, 20);
  EXPECT_EQ(records[0].w, 300);
  EXPECT_EQ(records[0].h, 200);
  EXPECT_EQ(records[0].flags, 0u);  // orientation byte 1: horizontal
  EXPECT_EQ(records[1].flags, 1u);  // anything else: vertical
  // Text block 99 is layout record 100 because of the leading picture, and its x is 10 + 100.
  EXPECT_EQ(records[99].x, 110);
  EXPECT_EQ(records[0].attribute, 0);
  EXPECT_EQ(records[0].count, 0);
  EXPECT_EQ(records[0].mean, 0);
}

TEST(DirEntry, layout_result_text_block_of_a_turned_page_gives_its_angle) {
  int w = 0, h = 0;
  const TestPage upright = japanese_page(&w, &h);
  for (int turns : {0, 1, 2, 3}) {
    TestPage page = upright.turned_clockwise(turns);
    OCR_ImageInfo image = page.image();
    const bool quarter = turns % 2 == 1;
    const int bw = quarter ? h : w;
    const int bh = quarter ? w : h;
    // The box starts 10 pixels outside the text's corner at (40, 40) and must follow the turn.
    // After one clockwise turn the old top edge faces right, so x counts from the right edge and y
    // stays 30; after two turns both count from the far edges.
    const int x = turns == 0 || turns == 3 ? 30 : page.width - 30 - bw;
    const int y = turns <= 1 ? 30 : page.height - 30 - bh;
    std::vector<unsigned char> layout = layout_of({{7, 1}, {1, quarter ? 2 : 1}});
    unsigned char* r = layout.data() + 16 + 48;
    const uint16_t box[4] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                             static_cast<uint16_t>(bw), static_cast<uint16_t>(bh)};
    for (int f = 0; f < 4; ++f) {
      r[2 + 2 * f] = static_cast<unsigned char>(box[f] & 0xFF);
      r[3 + 2 * f] = static_cast<unsigned char>(box[f] >> 8);
    }
    for (auto entry : {OcrRecognizeDirection_DAOF, OcrRecognizeDirection_DAOF_J}) {
      uint32_t answer = 1;
      EXPECT_EQ(entry(&image, layout.data(), &answer), 0u) << turns;
      EXPECT_EQ(answer, static_cast<uint32_t>(90 * turns)) << turns;
    }
  }
}
