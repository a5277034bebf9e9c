/*
 * Checks colour mapping through three lattice tables, one per output channel, with interpolation
 * between the lattice points. Lattice generates 16- or 17-point tables from a formula, and Blob
 * packs tables into the binary form that a record can carry instead. Some tests run a processor
 * class directly through Initialize, IP and Release to compare its plain and vector paths; the
 * others go through the CustomColorGamma export, which picks the lattice from the record. Expected
 * values come from identity or inverse tables, or from interpolation worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/color/custom_color_gamma.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int kInvalid = static_cast<int>(0x800C000A);
constexpr int kUnsupported = static_cast<int>(0x800C000F);

// Three lattice tables of grid^3 entries; value(axis index of the entry's
// own sample, k) fills table k.
struct Lattice {
  int grid;
  std::vector<uint8_t> table[3];
  template <typename F>
  Lattice(int g, F value) : grid(g) {
    for (int k = 0; k < 3; ++k) {
      table[k].resize(static_cast<size_t>(g * g * g));
      for (int z = 0; z < g; ++z)
        for (int y = 0; y < g; ++y)
          for (int x = 0; x < g; ++x) {
            const int at[3] = {x, y, z};
            table[k][static_cast<size_t>(x + g * (y + g * z))] = static_cast<uint8_t>(value(at, k));
          }
    }
  }
  // The record points into this object's tables, so the Lattice must outlive it. The length is
  // 4096 for 16 points and 4913 for 17, and it is what tells the two lattices apart.
  tagCUSTOMCOLORGAMMAINFO record() const {
    tagCUSTOMCOLORGAMMAINFO info{};
    info.dwSize = sizeof info;
    info.lWidth = 1;
    info.lLength = grid * grid * grid;
    info.pRed = table[0].data();
    info.pGreen = table[1].data();
    info.pBlue = table[2].data();
    return info;
  }
};

Lattice Identity16() {
  // Sixteen points 17 apart cover the range exactly, since 15 * 17 = 255.
  return Lattice(16, [](const int* at, int k) { return 17 * at[k]; });
}
Lattice Identity17() {
  // Points are 16 apart, so the last one would be 256. That does not fit a byte, and the table
  // stores 255 in its place.
  return Lattice(17, [](const int* at, int k) { return at[k] == 16 ? 255 : 16 * at[k]; });
}

// A lattice whose outputs depend on all three inputs.
Lattice Mixed(int grid) {
  // The mask makes values wrap, so neighbouring points can drop sharply. Red 6 to 7 goes from 222
  // to 3, which exercises negative differences in the interpolation. The factor k + 1 keeps the
  // three tables different.
  return Lattice(grid, [](const int* at, int k) { return (at[0] * 37 + at[1] * 11 * (k + 1) + at[2] * at[2] * 3 + k) & 255; });
}

// Every value of each channel, mixed with others, plus the corners.
std::vector<uint8_t> SweepPixels() {
  std::vector<uint8_t> px;
  for (int v = 0; v < 256; ++v) {
    // 238 = 14 * 17 is where the last cell of the 16-point lattice starts, so 237 and 238 lie on
    // either side of that boundary.
    for (int other : {0, 17, 128, 237, 238, 255}) {
      // Blue runs through all values in reverse here, while red and green sweep upward in this and
      // the next insert.
      px.insert(px.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(other), static_cast<uint8_t>(255 - v)});
      px.insert(px.end(), {static_cast<uint8_t>(other), static_cast<uint8_t>(v), static_cast<uint8_t>(v ^ 0x5A)});
    }
  }
  std::vector<uint8_t> random(3 * 4000);
  FillPattern(random, 11);
  px.insert(px.end(), random.begin(), random.end());
  return px;
}

// Maps a copy of `pixels` with the processor on one path.
template <typename Proc>
std::vector<uint8_t> MapWith(const tagCUSTOMCOLORGAMMAINFO& info, const std::vector<uint8_t>& pixels, bool vector) {
  const int64_t width = static_cast<int64_t>(pixels.size() / 3);
  TestImage image(width, 1, 8, 3);
  image.pixels = pixels;
  // Assigning the vector may move its storage, so the descriptor is pointed at the buffer again.
  image.info.lpImage = image.pixels.data();
  Proc proc;
  // The tables have to be loaded before IP can map anything, and Release comes after the last use.
  EXPECT_EQ(0u, proc.Initialize(&info));
  EXPECT_EQ(0u, proc.IP(&image.info, vector));
  proc.Release();
  return image.pixels;
}

// A colour table blob: header, then entries of (identifier, width, count, data).
struct Entry {
  uint32_t id;
  int32_t width;
  int32_t count;
  std::vector<uint8_t> data;
};
// Writes a 16-byte header with the magic at offset 0, the entry count at 4 and the version at 8,
// then for each entry a 32-byte header followed directly by its data. Magic and version are
// parameters so that tests can spoil them, and the width and count of an entry are written as
// given, without being checked against its data.
std::vector<uint8_t> Blob(const std::vector<Entry>& entries, int32_t magic = 61, uint16_t version = 1) {
  std::vector<uint8_t> blob(16, 0);
  const auto count = static_cast<int32_t>(entries.size());
  std::memcpy(blob.data(), &magic, 4);
  std::memcpy(blob.data() + 4, &count, 4);
  std::memcpy(blob.data() + 8, &version, 2);
  for (const Entry& e : entries) {
    uint8_t header[32] = {};
    std::memcpy(header, &e.id, 4);
    std::memcpy(header + 4, &e.width, 4);
    std::memcpy(header + 8, &e.count, 4);
    blob.insert(blob.end(), header, header + 32);
    blob.insert(blob.end(), e.data.begin(), e.data.end());
  }
  return blob;
}

// Points into the blob without copying it, so the blob must stay alive and unchanged while the
// record is in use. The lattice fields stay zero.
tagCUSTOMCOLORGAMMAINFO BlobRecord(const std::vector<uint8_t>& blob) {
  tagCUSTOMCOLORGAMMAINFO info{};
  info.dwSize = sizeof info;
  info.pTable = blob.data();
  info.tTableSize = blob.size();
  info.dwFlags = 1;
  return info;
}

}  // namespace

TEST(CustomColorGamma, identity_tables_leave_every_pixel_unchanged_on_both_paths) {
  const std::vector<uint8_t> pixels = SweepPixels();
  const Lattice l16 = Identity16(), l17 = Identity17();
  const tagCUSTOMCOLORGAMMAINFO rec16 = l16.record(), id17 = l17.record();
  for (bool vector : {false, true}) {
    // Equality has to be exact, so interpolation between identity points must give back each value
    // without a rounding error.
    EXPECT_EQ(pixels, MapWith<CCustomColorGammaProc>(rec16, pixels, vector)) << vector;
    EXPECT_EQ(pixels, MapWith<CCustomColorGammaProc_v2>(id17, pixels, vector)) << vector;
  }
}

TEST(CustomColorGamma, vector_path_equals_plain_path_on_both_lattices) {
  const std::vector<uint8_t> pixels = SweepPixels();
  const Lattice m16 = Mixed(16), m17 = Mixed(17);
  // Output jumps from 0 to 255 across the last cell, so the extrapolated corner exceeds a byte.
  // The vector path has to carry that value as the plain path does.
  const Lattice full17(17, [](const int* at, int k) { return at[k] == 16 ? 255 : (at[k] == 15 ? 0 : 255 - at[(k + 1) % 3]); });
  for (const Lattice* l : {&m16, &m17, &full17}) {
    const tagCUSTOMCOLORGAMMAINFO info = l->record();
    if (l->grid == 16) {
      EXPECT_EQ(MapWith<CCustomColorGammaProc>(info, pixels, false), MapWith<CCustomColorGammaProc>(info, pixels, true));
    } else {
      EXPECT_EQ(MapWith<CCustomColorGammaProc_v2>(info, pixels, false),
                MapWith<CCustomColorGammaProc_v2>(info, pixels, true));
    }
  }
}

TEST(CustomColorGamma, cell_and_offset_at_the_top_of_the_sixteen_point_lattice) {
  // Red output x^2 of the red grid index; green and blue identity.
  const Lattice l(16, [](const int* at, int k) { return k == 0 ? at[0] * at[0] : 17 * at[k]; });
  const tagCUSTOMCOLORGAMMAINFO info = l.record();
  struct Case {
    int red, expected;
  } cases[] = {{255, 225}, {238, 196}, {237, (169 + 16 * 196) / 17}, {0, 0}, {17, 1}, {9, (8 * 0 + 9 * 1) / 17}};
  for (const Case& c : cases) {
    for (bool vector : {false, true}) {
      const std::vector<uint8_t> out =
          MapWith<CCustomColorGammaProc>(info, {static_cast<uint8_t>(c.red), 100, 200}, vector);
      EXPECT_EQ((std::vector<uint8_t>{static_cast<uint8_t>(c.expected), 100, 200}), out) << c.red;
    }
  }
}

TEST(CustomColorGamma, seventeen_point_lattice_extrapolates_the_last_cell) {
  // Red: 0 at index 15, 255 at index 16, so the upper corner is 272.
  const Lattice l(17, [](const int* at, int k) {
    if (k != 0) return at[k] == 16 ? 255 : 16 * at[k];
    return at[0] == 16 ? 255 : (at[0] == 15 ? 0 : 16 * at[0]);
  });
  const tagCUSTOMCOLORGAMMAINFO info = l.record();
  struct Case {
    int red, expected;
  } cases[] = {{255, 255}, {248, 136}, {240, 0}, {239, (1 * 224 + 15 * 0) / 16}, {16, 16}};
  for (const Case& c : cases) {
    for (bool vector : {false, true}) {
      const std::vector<uint8_t> out =
          MapWith<CCustomColorGammaProc_v2>(info, {static_cast<uint8_t>(c.red), 255, 7}, vector);
      // Green 255 passes through the last cell too. Its corner is extrapolated to 256, so 255 maps
      // to itself.
      EXPECT_EQ((std::vector<uint8_t>{static_cast<uint8_t>(c.expected), 255, 7}), out) << c.red;
    }
  }
}

TEST(CustomColorGamma, maps_through_the_export_into_a_separate_destination) {
  // The inverse is linear, so interpolation is exact and each output is 255 minus the input.
  const Lattice l(16, [](const int* at, int k) { return 255 - 17 * at[k]; });
  tagCUSTOMCOLORGAMMAINFO info = l.record();
  // Both strides differ from the 15 bytes of samples and from each other, so each image must be
  // stepped by its own.
  TestImage src(5, 3, 8, 3, 20), dst(5, 3, 8, 3, 16);
  FillPattern(src.pixels, 3);
  const std::vector<uint8_t> before = src.pixels;
  ASSERT_EQ(0, CustomColorGamma(&dst.info, &src.info, &info));
  EXPECT_EQ(before, src.pixels);
  for (int64_t y = 0; y < 3; ++y)
    for (int i = 0; i < 15; ++i) EXPECT_EQ(255 - src.row(y)[i], dst.row(y)[i]) << y << "," << i;
  // In place with the 17-point lattice.
  const Lattice id17 = Identity17();
  tagCUSTOMCOLORGAMMAINFO info17 = id17.record();
  ASSERT_EQ(0, CustomColorGamma(&src.info, &src.info, &info17));
  // Covers the padding bytes as well: the in-place run may not alter them.
  EXPECT_EQ(before, src.pixels);
}

TEST(CustomColorGamma, refused_records_and_images) {
  const Lattice l = Identity16();
  tagCUSTOMCOLORGAMMAINFO ok = l.record();
  TestImage src(4, 2, 8, 3, 0, 0, 9), dst(4, 2, 8, 3, 0, 0, 1), gray(4, 2, 8, 1), narrow(3, 2, 8, 3), low(4, 1, 8, 3);
  EXPECT_EQ(kInvalid, CustomColorGamma(&dst.info, &src.info, nullptr));
  EXPECT_EQ(kInvalid, CustomColorGamma(&gray.info, &src.info, &ok));
  EXPECT_EQ(kInvalid, CustomColorGamma(&dst.info, &gray.info, &ok));
  EXPECT_EQ(kInvalid, CustomColorGamma(&narrow.info, &src.info, &ok));
  EXPECT_EQ(kInvalid, CustomColorGamma(&low.info, &src.info, &ok));
  tagZELIMAGEINFO no_pixels = src.info;
  no_pixels.lpImage = nullptr;
  EXPECT_EQ(kInvalid, CustomColorGamma(&dst.info, &no_pixels, &ok));
  tagZELIMAGEINFO short_buffer = src.info;
  // One byte short of what the geometry needs is already refused.
  short_buffer.tImageSize -= 1;
  EXPECT_EQ(kInvalid, CustomColorGamma(&dst.info, &short_buffer, &ok));
  EXPECT_EQ(std::vector<uint8_t>(24, 1), dst.pixels);

  tagCUSTOMCOLORGAMMAINFO wide = ok, missing = ok;
  // The tables must be one byte per entry.
  wide.lWidth = 2;
  missing.pGreen = nullptr;
  EXPECT_EQ(kInvalid, CustomColorGamma(&dst.info, &src.info, &wide));
  EXPECT_EQ(kInvalid, CustomColorGamma(&dst.info, &src.info, &missing));

  // An unknown lattice size fails after the copy.
  tagCUSTOMCOLORGAMMAINFO odd = ok;
  odd.lLength = 1000;
  // Gives the destination values unlike the source, so the comparison below can only succeed if
  // the copy took place.
  std::fill(dst.pixels.begin(), dst.pixels.end(), 1);
  EXPECT_EQ(kUnsupported, CustomColorGamma(&dst.info, &src.info, &odd));
  EXPECT_EQ(src.pixels, dst.pixels);
}

TEST(CustomColorGamma, blob_tables_first_entry_of_each_colour_wins) {
  const Lattice inverse(16, [](const int* at, int k) { return 255 - 17 * at[k]; });
  const Lattice id = Identity16();
  // An unknown identifier is skipped, and so are entries of width 2 or of 4913 items, without
  // failing the blob. Red accepts 0x40101 first, so the later 0x40100 is ignored. Green and blue
  // fall through to their second entries because the first ones do not fit.
  const std::vector<uint8_t> blob = Blob({{0x12345, 1, 8, std::vector<uint8_t>(8, 3)},
                                          {0x40101, 1, 4096, inverse.table[0]},
                                          {0x40100, 1, 4096, id.table[0]},
                                          {0x40200, 2, 2048, std::vector<uint8_t>(4096, 0)},
                                          {0x40201, 1, 4096, id.table[1]},
                                          {0x40300, 1, 4913, std::vector<uint8_t>(4913, 0)},
                                          {0x40301, 1, 4096, inverse.table[2]}});
  tagCUSTOMCOLORGAMMAINFO info = BlobRecord(blob);
  info.lLength = 1000;  // not read with the blob
  TestImage image(2, 1, 8, 3);
  image.set_row(0, {10, 20, 30, 255, 0, 128});
  ASSERT_EQ(0, CustomColorGamma(&image.info, &image.info, &info));
  // Red and blue are inverted, 10 to 245 and 30 to 225, while green keeps its value. Zeros in
  // green or blue would mean that an unfit entry was used.
  EXPECT_EQ((std::vector<uint8_t>{245, 20, 225, 0, 0, 127}), image.pixels);
}

TEST(CustomColorGamma, malformed_blobs_are_refused) {
  const Lattice id = Identity16();
  const std::vector<Entry> good = {{0x40100, 1, 4096, id.table[0]}, {0x40200, 1, 4096, id.table[1]},
                                   {0x40300, 1, 4096, id.table[2]}};
  std::vector<uint8_t> past_end = Blob(good);
  past_end.pop_back();
  std::vector<Entry> no_blue(good.begin(), good.begin() + 2);
  std::vector<uint8_t> counted_too_many = Blob(good);
  // Raises the low byte of the entry count from 3 to 4, so the header promises an entry beyond the
  // end of the data.
  counted_too_many[4] = 4;
  std::vector<Entry> negative = good;
  // The complete set still follows, so this shows that a negative width fails the whole blob and
  // is not skipped like an unfit entry.
  negative.insert(negative.begin(), Entry{0x40100, -1, 4096, {}});
  const std::vector<std::vector<uint8_t>> blobs = {Blob(good, 60), Blob(good, 61, 2), past_end, Blob(no_blue),
                                                   counted_too_many, Blob(negative)};
  for (size_t i = 0; i < blobs.size(); ++i) {
    tagCUSTOMCOLORGAMMAINFO info = BlobRecord(blobs[i]);
    TestImage image(1, 1, 8, 3, 0, 0, 77);
    EXPECT_EQ(kInvalid, CustomColorGamma(&image.info, &image.info, &info)) << i;
    // The tables are checked before any pixel is changed.
    EXPECT_EQ(std::vector<uint8_t>(3, 77), image.pixels) << i;
  }
  // The unspoiled blob is accepted, so the refusals above come from the single change made to
  // each.
  const std::vector<uint8_t> ok = Blob(good);
  tagCUSTOMCOLORGAMMAINFO info = BlobRecord(ok);
  TestImage image(1, 1, 8, 3, 0, 0, 77);
  EXPECT_EQ(0, CustomColorGamma(&image.info, &image.info, &info));
  // One byte less than the 16-byte header.
  info.tTableSize = 15;
  EXPECT_EQ(kInvalid, CustomColorGamma(&image.info, &image.info, &info));
  info.pTable = nullptr;
  info.tTableSize = ok.size();
  EXPECT_EQ(kInvalid, CustomColorGamma(&image.info, &image.info, &info));
}
