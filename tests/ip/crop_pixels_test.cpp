// The crop family's own pixel routines (no image library): lines cut off,
// a rectangle copied through accessors, margins added and painted over, the
// colour and bit fills, and the forwarding accessor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src_ip/zelsdk_accessor.h"
#include "src_ip/zelsdk_crop_pixels.h"
#include "tests/ip/ip_fixture.h"

namespace {

using ip_test::make_page;
using ip_test::Page;

// A page whose every byte tells its position (row x 16 + byte index).
Page numbered_page(long width, long height, long spp, long bps, long dpi = 300) {
  Page page = make_page(width, height, spp, bps, dpi, dpi);
  for (long y = 0; y < height; ++y) {
    // Row 2, byte 3 holds 35, so a line or column that moved shows in the values.
    for (long i = 0; i < page->sync(); ++i) page->img()[y * page->sync() + i] = static_cast<unsigned char>(y * 16 + i);
  }
  return page;
}

// The leftmost pixel is the top bit of its byte: x = 10 reads bit 5 of byte 1.
bool bit_at(IZelImage* page, long x, long y) {
  return (page->img()[y * page->sync() + x / 8] >> (7 - x % 8)) & 1;
}

// Works for depths of whole bytes only; at 1 bit the byte count would be 0, which is why the
// bilevel cases use bit_at().
std::vector<unsigned char> pixel_at(IZelImage* page, long x, long y) {
  const long bytes = page->spp() * page->bps() / 8;
  const unsigned char* p = page->img() + y * page->sync() + x * bytes;
  return std::vector<unsigned char>(p, p + bytes);
}

// Takes the page out of its owner for an operation that may replace it.
struct Handover {
  Page& owner;
  IZelImage* raw;
  // The owner is empty from here until the destructor runs, so the page must not be used through
  // it while a Handover is alive.
  explicit Handover(Page& page) : owner(page), raw(page.release()) {}
  // Gives back whatever the slot holds by then, the same image or its replacement, also when an
  // ASSERT leaves the test early.
  ~Handover() { owner.reset(static_cast<CVSKVDSDKImage*>(raw)); }
  IZelImage** slot() { return &raw; }
};

}  // namespace

TEST(CutUpOrDown, drops_lines_at_the_top_or_the_bottom) {
  // A positive n cuts at the top and a negative one at the bottom. Cutting 2 of 6 lines leaves 4,
  // and row 0 then starts with 2 * 16 = 32.
  struct Case {
    long n;
    long first_row;  // source row now at row 0
    long height;
  } cases[] = {{2, 2, 4}, {-3, 0, 3}, {0, 0, 6}};
  for (const Case& c : cases) {
    Page page = numbered_page(5, 6, 1, 8, 200);
    const IZelImage* before = page.get();
    {
      // The block ends the handover, so the checks below see the resulting image through its owner
      // again.
      Handover in(page);
      ASSERT_EQ(0, zelsdk_cut_up_or_down(in.slot(), c.n)) << c.n;
    }
    // The comparison works both ways: a cut must put a new image in the slot, and 0 must leave the
    // old one there.
    EXPECT_EQ(c.n == 0, page.get() == before) << "0 changes nothing";
    EXPECT_EQ(c.height, page->height()) << c.n;
    EXPECT_EQ(5, page->width());
    EXPECT_EQ(5, page->sync());
    EXPECT_EQ(200, page->xdpi());
    for (long y = 0; y < c.height; ++y) EXPECT_EQ((c.first_row + y) * 16, page->img()[y * 5]) << c.n << " row " << y;
    EXPECT_EQ(c.height * 5, page->size());
  }
  Page page = numbered_page(5, 6, 1, 8);
  Handover in(page);
  // Removing all six lines would leave an empty page, which is refused.
  EXPECT_EQ(-1, zelsdk_cut_up_or_down(in.slot(), -6)) << "no line left";
}

TEST(CutoutInternal, copies_the_rectangle_at_every_depth) {
  for (long bits : {1L, 8L, 24L}) {
    const long spp = bits == 24 ? 3 : 1, bps = bits == 1 ? 1 : 8;
    Page page = numbered_page(20, 9, spp, bps, 150);
    Page original = numbered_page(20, 9, spp, bps, 150);
    {
      Handover in(page);
      // The rectangle is given as left, top, width and height. Starting at column 3 makes the
      // bilevel case move bits across byte borders instead of copying whole bytes.
      ASSERT_EQ(0, cutout_internal(in.slot(), 3, 2, 11, 5)) << bits;
    }
    ASSERT_EQ(11, page->width());
    ASSERT_EQ(5, page->height());
    EXPECT_EQ(150, page->ydpi());
    // Eleven bits need two bytes; the other depths take exactly their pixel bytes, without
    // padding.
    EXPECT_EQ(bits == 1 ? 2 : 11 * spp, page->sync()) << "packed lines";
    for (long y = 0; y < 5; ++y) {
      for (long x = 0; x < 11; ++x) {
        if (bits == 1) {
          ASSERT_EQ(bit_at(original.get(), x + 3, y + 2), bit_at(page.get(), x, y)) << x << "," << y;
        } else {
          ASSERT_EQ(pixel_at(original.get(), x + 3, y + 2), pixel_at(page.get(), x, y)) << bits << ": " << x << "," << y;
        }
      }
    }
  }
  Page page = numbered_page(20, 9, 1, 8);
  Handover in(page);
  // Columns 15 to 20 are asked for, but the last one is 19. The slot stays usable after the
  // refusal, as the next call shows.
  EXPECT_EQ(-1, cutout_internal(in.slot(), 15, 0, 6, 3)) << "past the right edge";
  EXPECT_EQ(-1, cutout_internal(in.slot(), -1, 0, 6, 3));
}

TEST(ImageExtend, margins_round_the_page_take_the_fill_and_the_page_keeps_its_bits) {
  // 254 dpi: 100 micrometres is one pixel.
  Page page = numbered_page(13, 4, 1, 1, 254);
  Page original = numbered_page(13, 4, 1, 1, 254);
  for (unsigned long fill : {0UL, 1UL}) {
    Page work = numbered_page(13, 4, 1, 1, 254);
    {
      Handover in(work);
      // The margins come in the order left, top, right, bottom: 3, 2, 5 and 1 pixels, so the 13 x
      // 4 page grows to 21 x 7.
      ASSERT_EQ(0, zelsdk_image_extend(in.slot(), 300, 200, 500, 100, fill));
    }
    ASSERT_EQ(13 + 3 + 5, work->width());
    ASSERT_EQ(4 + 2 + 1, work->height());
    // 21 bits round up to three bytes.
    EXPECT_EQ(3, work->sync());
    // In a bilevel image a set bit is black, while the fill follows the colour convention in which
    // 0 is black; the fill is therefore stored inverted.
    const bool margin_black = fill == 0;
    for (long y = 0; y < work->height(); ++y) {
      for (long x = 0; x < work->width(); ++x) {
        const bool inside = x >= 3 && x < 16 && y >= 2 && y < 6;
        const bool expected = inside ? bit_at(original.get(), x - 3, y - 2) : margin_black;
        ASSERT_EQ(expected, bit_at(work.get(), x, y)) << "fill " << fill << " at " << x << "," << y;
      }
    }
  }
  Page gray = numbered_page(4, 2, 1, 8, 254);
  {
    Handover in(gray);
    // One pixel is added on the left and one line at the bottom. A gray fill uses only the low
    // byte, so 0xABCD paints 0xCD.
    ASSERT_EQ(0, zelsdk_image_extend(in.slot(), 100, 0, 0, 100, 0xABCD));
  }
  EXPECT_EQ((std::vector<unsigned char>{0xCD, 0, 1, 2, 3, 0xCD, 16, 17, 18, 19, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD}),
            ip_test::bytes_of(gray.get()));
  Page colour = make_page(1, 1, 3, 8, 254, 254, 9);
  {
    Handover in(colour);
    // The fill's low byte goes to the pixel's first byte, so 0x112233 is stored as 33 22 11.
    ASSERT_EQ(0, zelsdk_image_extend(in.slot(), 0, 0, 100, 0, 0x112233));
  }
  EXPECT_EQ((std::vector<unsigned char>{9, 9, 9, 0x33, 0x22, 0x11}), ip_test::bytes_of(colour.get()));
  Handover in(page);
  // A negative margin is refused rather than taken as a crop.
  EXPECT_EQ(-1, zelsdk_image_extend(in.slot(), -100, 0, 0, 0, 0));
  Page sixteen = make_page(4, 2, 1, 16, 254, 254);
  Handover wide(sixteen);
  EXPECT_EQ(-1, zelsdk_image_extend(wide.slot(), 100, 0, 0, 0, 0));
}

TEST(ImageCleanup, paints_the_border_and_leaves_the_inside) {
  // 254 dpi: 1000 micrometres is ten pixels; left 2, right 1, top 1, bottom 3.
  struct Case {
    long bits;
    unsigned long fill;
  } cases[] = {{8, 0x7F}, {24, 0x0A0B0C}, {1, 0}, {1, 5}};
  // The two bilevel cases show that 0 paints black and that a nonzero fill such as 5 paints white,
  // not just 1.
  for (const Case& c : cases) {
    const long spp = c.bits == 24 ? 3 : 1, bps = c.bits == 1 ? 1 : 8;
    // The cleanup paints in place, so a second identical page is needed to know what the inside
    // held before.
    Page page = numbered_page(12, 8, spp, bps, 254);
    Page original = numbered_page(12, 8, spp, bps, 254);
    ASSERT_EQ(0, zelsdk_image_cleanup(page.get(), 200, 100, 100, 300, c.fill)) << c.bits;
    for (long y = 0; y < 8; ++y) {
      for (long x = 0; x < 12; ++x) {
        // On the 12 x 8 page a right margin of 1 starts at column 11 and a bottom margin of 3 at
        // row 5.
        const bool border = x < 2 || x >= 11 || y < 1 || y >= 5;
        if (c.bits == 1) {
          const bool expected = border ? c.fill == 0 : bit_at(original.get(), x, y);
          ASSERT_EQ(expected, bit_at(page.get(), x, y)) << c.fill << " at " << x << "," << y;
        } else {
          std::vector<unsigned char> expected = pixel_at(original.get(), x, y);
          if (border) {
            for (long s = 0; s < spp; ++s) expected[s] = static_cast<unsigned char>(c.fill >> (8 * s));
          }
          ASSERT_EQ(expected, pixel_at(page.get(), x, y)) << c.bits << " at " << x << "," << y;
        }
      }
    }
  }
  Page small = numbered_page(3, 2, 1, 8, 254);
  // Each margin comes to 100 pixels on a 3 x 2 page, so together they cover all of it without
  // writing outside.
  ASSERT_EQ(0, zelsdk_image_cleanup(small.get(), 10000, 10000, 10000, 10000, 1)) << "margins cap at the page";
  EXPECT_EQ(std::vector<unsigned char>(6, 1), ip_test::bytes_of(small.get()));
  Page sixteen = make_page(4, 2, 1, 16, 254, 254);
  EXPECT_EQ(-1, zelsdk_image_cleanup(sixteen.get(), 100, 0, 0, 0, 0));
  EXPECT_EQ(-1, zelsdk_image_cleanup_gray(small.get(), -1, 0, 0, 0, 0));
  EXPECT_EQ(-1, zelsdk_image_cleanup_color(small.get(), 1, 0, 0, 0, 0)) << "a gray page is not colour";
}

TEST(FillColorLine, writes_three_bytes_per_pixel_and_nothing_beyond) {
  // The line has room for ten pixels, so even the longest run leaves three 0xEE bytes behind it to
  // reveal a write past the end.
  for (long count = 0; count <= 9; ++count) {
    std::vector<unsigned char> line(3 * 10, 0xEE);
    // The fill's top byte is set to 0xFF to show that it never reaches the line; the other three
    // are written lowest first as A0, B0, C0.
    fill_color_line(line.data(), count, 0x00C0B0A0UL | 0xFF000000UL);
    for (long i = 0; i < 3 * 10; ++i) {
      const unsigned char expected = i < 3 * count ? static_cast<unsigned char>(0xA0 + 0x10 * (i % 3)) : 0xEE;
      ASSERT_EQ(expected, line[i]) << count << " pixels, byte " << i;
    }
  }
}

TEST(MemBitsSet, sets_or_clears_a_run_of_bits_from_any_offset) {
  // Offsets count from the top bit of the first byte. Five bits from offset 6 cover the last two
  // of byte 0 and the first three of byte 1, giving 03 E0 when set and FC 1F when cleared. A count
  // of 0 changes nothing.
  struct Case {
    long offset, count;
    int value;
    std::vector<unsigned char> before, after;
  } cases[] = {
      {0, 8, 1, {0x00, 0x00}, {0xFF, 0x00}},
      {3, 2, 1, {0x00, 0x00}, {0x18, 0x00}},
      {6, 5, 1, {0x00, 0x00}, {0x03, 0xE0}},
      {6, 5, 0, {0xFF, 0xFF}, {0xFC, 0x1F}},
      {9, 0, 0, {0xFF, 0xFF}, {0xFF, 0xFF}},
      {1, 15, 0, {0xFF, 0xFF}, {0x80, 0x00}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = c.before;
    membitsset(bytes.data(), c.offset, c.count, c.value);
    EXPECT_EQ(c.after, bytes) << c.offset << "+" << c.count << "=" << c.value;
  }
}

TEST(CAccessor, forwards_to_the_inner_accessor_and_counts_nothing) {
  Page page = make_page(4, 2, 3, 8, 300, 300, 0);
  IZelImgAccessor* inner = create_image_accessor(page.get(), 128);
  ASSERT_NE(nullptr, inner);
  {
    // The wrapper lives in its own block so that the inner accessor can be used again after the
    // wrapper is gone.
    CAccessor wrapper(inner);
    const unsigned char red[3] = {200, 10, 20};
    wrapper.set(2, 1, red);
    // A line is 12 bytes, so pixel (2, 1) starts at 12 + 6. The write has to reach the page at
    // once, without a flush.
    EXPECT_EQ(200, page->img()[1 * 12 + 6]);
    EXPECT_EQ(20, page->img()[1 * 12 + 8]);
    const unsigned char* got = wrapper.get(2, 1);
    EXPECT_EQ(10, got[1]);
    // This compares addresses, not pixel values: the wrapper hands out the inner accessor's
    // pointer and keeps no copy.
    EXPECT_EQ(inner->get(2, 1), wrapper.get(2, 1)) << "the inner accessor's own cache";
    // The count stays at 1 whatever is called. The wrapper is a local object here, so a Release()
    // that deleted it would free stack memory.
    EXPECT_EQ(1, wrapper.AddRef());
    EXPECT_EQ(1, wrapper.Release());
    EXPECT_EQ(1, wrapper.Release()) << "never deletes itself";
    void* object = nullptr;
    EXPECT_EQ(-1, wrapper.QueryInterface(0, &object));
  }
  EXPECT_EQ(200, inner->get(2, 1)[0]) << "the inner accessor outlives the wrapper";
  // The answer 0 means this was the last reference, so the wrapper neither took one of its own nor
  // gave one up.
  EXPECT_EQ(0, inner->Release());
}
