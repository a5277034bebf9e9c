// Whole-page layout analysis of rendered pages: the blocks found, their
// kinds, their boxes and the lines of each paragraph, in both block-tree
// forms where they differ. Every analysis also checks the invariants of a
// finished analysis (lbs_layout_page.h).
#include "tests/tqd/layout/lbs_layout_page.h"
#include "tqd/layout/lbs_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lbs_layout::Analysis;
using lbs_layout::Box;
using lbs_layout::FoundBlock;
using lbs_layout::LayoutPage;
using lbs_layout::near;

constexpr int kTolerance = 2;  // pixels a block's box may differ from the ink drawn

// Five lines of 12 to 18 characters (about 200 pixels wide).
const std::vector<std::string> kLines = {
    "the scanner reads", "each sheet as text", "and the user has", "no chores to do",
    "so order returns",
};

// The one block of `type` near `want`: its box within the tolerance.
const FoundBlock& expect_block(const Analysis& a, uint8_t type, const Box& want) {
  static const FoundBlock none{nullptr, 0, 0, {0, 0, 0, 0}, 0};
  const FoundBlock* f = a.nearest(type, want);
  EXPECT_NE(f, nullptr) << "no block of type " << int(type) << " near " << want << "\n"
                        << a.describe();
  if (!f) return none;
  EXPECT_TRUE(near(f->box, want, kTolerance))
      << "type " << int(type) << " at " << f->box << ", drawn at " << want << "\n"
      << a.describe();
  return *f;
}

TEST(LbsPageLayout, paragraphs_in_two_columns) {
  LayoutPage page(600, 400);
  const Box left = page.paragraph(kLines, 30, 30);
  const Box right = page.paragraph(kLines, 320, 30);
  Analysis a(page);
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(a.of_type(CLASS_TEXT).size(), 2u) << a.describe();
  for (const Box& column : {left, right}) {
    const FoundBlock& f = expect_block(a, CLASS_TEXT, column);
    EXPECT_EQ(f.lines, 5) << a.describe();
    EXPECT_EQ(f.depth, 1);
    if (f.block) {
      EXPECT_EQ(f.block->orient, ORIENT_HORIZONTAL);
      // At the end of a level the field holds the number of evenly spaced
      // line bands the text attributes found.
      EXPECT_EQ(f.block->line_pitch, 5);
    }
  }
  EXPECT_EQ(a.blocks().size(), 3u) << a.describe();
}

// A 3 x 2 grid of ruled cells with a word in each, under a two-line
// paragraph: a table block whose cells are containers holding their word, in
// both forms (the paragraph form used to lose the cells' text).
TEST(LbsPageLayout, ruled_table_keeps_its_cells_and_their_text) {
  for (bool paragraph_form : {false, true}) {
    LayoutPage page(600, 400);
    const Box above = page.paragraph({"a table of words", "below this line"}, 40, 30);
    const int x[4] = {40, 200, 360, 520}, y[3] = {100, 160, 220};
    for (int i = 0; i < 4; ++i) page.fill(x[i], y[0], x[i] + 1, y[2] + 1);
    for (int j = 0; j < 3; ++j) page.fill(x[0], y[j], x[3] + 1, y[j] + 1);
    const char* words[6] = {"one", "two", "three", "four", "five", "six"};
    std::vector<Box> drawn;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) drawn.push_back(page.text(words[j * 3 + i], x[i] + 15, y[j] + 22));
    Analysis a(page, paragraph_form);
    ASSERT_TRUE(a.ok());
    SCOPED_TRACE(paragraph_form ? "paragraph form" : "ground form");

    EXPECT_EQ(expect_block(a, CLASS_TEXT, above).lines, 2);
    const FoundBlock& table = expect_block(a, CLASS_TABLE_OR_FRAME, {40, 100, 521, 221});
    ASSERT_NE(table.block, nullptr);
    EXPECT_EQ(table.block->child_count, 6) << a.describe();
    for (const Box& word : drawn) {
      const FoundBlock& f = expect_block(a, CLASS_TEXT, word);
      EXPECT_EQ(f.lines, 1);
      ASSERT_NE(f.block, nullptr);
      // word -> cell container -> table
      ASSERT_NE(f.block->parent, nullptr);
      EXPECT_EQ(f.block->parent->type, CLASS_CONTAINER);
      EXPECT_EQ(f.block->parent->parent, table.block) << a.describe();
    }
    EXPECT_EQ(a.of_type(CLASS_TEXT).size(), 7u) << a.describe();

    // The layout-result buffer (16-byte header with the record count at 4,
    // 48-byte records with the type at 10) holds every text block, the
    // cells' words included.
    std::vector<uint8_t> out(1 << 16);
    ASSERT_EQ(LBS_output_daof(a.ctx(), out.data(), static_cast<uint32_t>(out.size())), LBS_OK);
    auto get16 = [&](size_t at) { return static_cast<uint32_t>(out[at] | (out[at + 1] << 8)); };
    uint32_t text_records = 0;
    for (uint32_t i = 0; i < get16(4); ++i) text_records += get16(16 + 48 * i + 10) == CLASS_TEXT;
    EXPECT_EQ(text_records, 7u);
  }
}

TEST(LbsPageLayout, picture_with_a_caption) {
  LayoutPage page(600, 400);
  page.picture(100, 40, 400, 240);
  const Box caption = page.text("the picture above", 120, 255);
  Analysis a(page);
  ASSERT_TRUE(a.ok());
  expect_block(a, CLASS_PICTURE, {100, 40, 400, 240});
  EXPECT_EQ(expect_block(a, CLASS_TEXT, caption).lines, 1);
  EXPECT_EQ(a.blocks().size(), 3u) << a.describe();
}

// White text on a black band: a structured picture holding an inverted
// level with the text, in both forms.
TEST(LbsPageLayout, white_text_on_a_black_band) {
  for (bool paragraph_form : {false, true}) {
    LayoutPage page(600, 400);
    const Box above = page.paragraph({"text above the band", "in two lines"}, 40, 30);
    page.fill(20, 110, 580, 170);
    const Box white = page.text("white on black", 60, 130, false);
    const Box below = page.paragraph({"text below the band", "in two lines"}, 40, 200);
    Analysis a(page, paragraph_form);
    ASSERT_TRUE(a.ok());
    SCOPED_TRACE(paragraph_form ? "paragraph form" : "ground form");
    EXPECT_EQ(expect_block(a, CLASS_TEXT, above).lines, 2);
    EXPECT_EQ(expect_block(a, CLASS_TEXT, below).lines, 2);
    const FoundBlock& band = expect_block(a, CLASS_STRUCTURED, {20, 110, 580, 170});
    const FoundBlock& text = expect_block(a, CLASS_TEXT, white);
    EXPECT_EQ(text.lines, 1);
    ASSERT_NE(text.block, nullptr);
    EXPECT_EQ(text.block->inverted, 1);
    ASSERT_NE(text.block->parent, nullptr);
    EXPECT_EQ(text.block->parent->parent, band.block) << a.describe();
    EXPECT_EQ(a.of_type(CLASS_TEXT).size(), 3u) << a.describe();
  }
}

TEST(LbsPageLayout, boxed_paragraph) {
  for (bool paragraph_form : {false, true}) {
    LayoutPage page(600, 400);
    page.frame(30, 30, 330, 180, 3);
    const Box inside = page.paragraph({"a boxed paragraph", "of three lines", "inside a frame"}, 60, 60);
    const Box outside = page.paragraph({"and text outside", "the box"}, 40, 250);
    Analysis a(page, paragraph_form);
    ASSERT_TRUE(a.ok());
    SCOPED_TRACE(paragraph_form ? "paragraph form" : "ground form");
    const FoundBlock& frame = expect_block(a, CLASS_TABLE_OR_FRAME, {30, 30, 330, 180});
    const FoundBlock& boxed = expect_block(a, CLASS_TEXT, inside);
    EXPECT_EQ(boxed.lines, 3);
    ASSERT_NE(boxed.block, nullptr);
    ASSERT_NE(boxed.block->parent, nullptr);
    EXPECT_EQ(boxed.block->parent->type, CLASS_CONTAINER);
    EXPECT_TRUE(near(lbs_layout::box_of(boxed.block->parent), {33, 33, 327, 177}, kTolerance));
    EXPECT_EQ(boxed.block->parent->parent, frame.block);
    EXPECT_EQ(expect_block(a, CLASS_TEXT, outside).lines, 2);
    EXPECT_EQ(a.of_type(CLASS_TEXT).size(), 2u) << a.describe();
  }
}

// Each underline is a horizontal rule of its own and keeps its line apart
// from the next one.
TEST(LbsPageLayout, underlined_lines) {
  LayoutPage page(600, 400);
  std::vector<Box> lines, rules;
  for (int i = 0; i < 3; ++i) {
    const Box b = page.text(kLines[static_cast<size_t>(i)], 40, 40 + i * 30);
    page.fill(b.x0, b.y1 + 3, b.x1, b.y1 + 4);
    lines.push_back(b);
    rules.push_back({b.x0, b.y1 + 3, b.x1, b.y1 + 4});
  }
  Analysis a(page);
  ASSERT_TRUE(a.ok());
  for (const Box& b : lines) EXPECT_EQ(expect_block(a, CLASS_TEXT, b).lines, 1);
  for (const Box& b : rules) expect_block(a, CLASS_HRULE, b);
  EXPECT_EQ(a.of_type(CLASS_TEXT).size(), 3u) << a.describe();
  EXPECT_EQ(a.of_type(CLASS_HRULE).size(), 3u) << a.describe();
}

// A fraction bar with a letter above and below it becomes one text group
// with them (the bar no longer stands as a rule); the side text lies more
// than twice the smallest character size away and stays apart.
TEST(LbsPageLayout, formula_line) {
  LayoutPage page(600, 400);
  const Box above = page.paragraph({"the sum below is", "written as a sum"}, 40, 30);
  page.text("x", 60, 110);
  page.text("+", 90, 110);
  const Box numerator = page.text("a", 122, 98);
  page.fill(115, 116, 140, 117);
  const Box denominator = page.text("d", 122, 121);
  page.text("u", 176, 110);
  const Box below = page.paragraph({"and the text goes", "on after it"}, 40, 160);
  Analysis a(page);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(expect_block(a, CLASS_TEXT, above).lines, 2);
  EXPECT_EQ(expect_block(a, CLASS_TEXT, below).lines, 2);
  const FoundBlock& fraction = expect_block(a, CLASS_TEXT, {115, numerator.y0, 140, denominator.y1});
  EXPECT_EQ(fraction.lines, 1);
  if (fraction.block) {
    EXPECT_EQ(fraction.block->orient, ORIENT_HORIZONTAL);
  }
  EXPECT_TRUE(a.of_type(CLASS_HRULE).empty()) << a.describe();
}

// Columns of square characters read top to bottom: one vertical paragraph
// with a line per column.
TEST(LbsPageLayout, vertical_japanese_like_page) {
  LayoutPage page(400, 500);
  const Box text = page.vertical_text({14, 14, 12, 14, 9}, 340, 40, 28);
  Analysis a(page);
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(a.of_type(CLASS_TEXT).size(), 1u) << a.describe();
  const FoundBlock& f = expect_block(a, CLASS_TEXT, text);
  EXPECT_EQ(f.lines, 5);
  if (f.block) {
    EXPECT_EQ(f.block->orient, ORIENT_VERTICAL);
  }
}

// Body text at three times the font's size (letters 15 x 21) under a
// heading at six times (30 x 42), its letters 24 apart: too far apart for
// ordinary line grouping, they come out as one line of their own. The
// large-text step links them; without it the late linking later in the level
// would, so this page does not pin that step (the LargeText tests do).
TEST(LbsPageLayout, large_heading_over_a_paragraph) {
  LayoutPage page(700, 500);
  const char* word = "scan";
  for (int i = 0; i < 4; ++i) page.glyph(LayoutPage::letter(word[i]), 40 + 54 * i, 20, true, 6);
  const Box heading{40, 20, 40 + 54 * 3 + 29, 61};
  Box body{40, 100, 40, 0};
  for (int i = 0; i < 4; ++i) {
    const Box b = page.text(kLines[static_cast<size_t>(i)], 40, 100 + 33 * i, true, 3);
    body.x1 = std::max(body.x1, b.x1);
    body.y1 = b.y1;
  }
  Analysis a(page);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(expect_block(a, CLASS_TEXT, heading).lines, 1);
  EXPECT_EQ(expect_block(a, CLASS_TEXT, body).lines, 4);
  EXPECT_EQ(a.of_type(CLASS_TEXT).size(), 2u) << a.describe();
}

}  // namespace
