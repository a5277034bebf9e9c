// The 3D-gamma table reader under its two readings: the driver core's
// (planes as large as the first entries, any version, unsigned sizes) and
// the image library's (planes of width 1 and a given length, version 0 or
// 1, signed sizes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "border/gamma_3d_table.h"

namespace {

// One table entry as its header declares it; fill is the value repeated through its data, which
// lets a test tell planes apart.
struct Entry {
  uint32_t id;
  uint32_t width;
  uint32_t length;
  unsigned char fill;
};

// Writes in host byte order. The vector must already reach at + 4, as nothing is resized here;
// memcpy allows unaligned positions.
void put32(std::vector<unsigned char>& b, std::size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Builds a 16-byte file header (mark at 0, entry count at 4, 16-bit version at 8), then for each
// entry a 32-byte header and its width * length data bytes. Three planes of 1 x 8 give 16 + 3 * 40
// = 136 bytes.
std::vector<unsigned char> table_file(const std::vector<Entry>& entries, uint16_t version = 1, int32_t mark = 61) {
  std::vector<unsigned char> b(16, 0);
  put32(b, 0, static_cast<uint32_t>(mark));
  put32(b, 4, static_cast<uint32_t>(entries.size()));
  std::memcpy(b.data() + 8, &version, 2);
  for (const Entry& e : entries) {
    const std::size_t at = b.size();
    b.resize(at + 32, 0);
    put32(b, at, e.id);
    put32(b, at + 4, e.width);
    put32(b, at + 8, e.length);
    // The product is taken in 64 bits: 0x10000 * 0x10000 would wrap to 0 in 32. Entries claiming
    // 4096 bytes or more get a header without data, so the 4 GiB case costs no memory.
    const uint64_t bytes = static_cast<uint64_t>(e.width) * e.length;
    if (bytes < 4096) b.resize(b.size() + bytes, e.fill);
  }
  return b;
}

gamma_3d_table::Reading library_reading(uint32_t length) {
  gamma_3d_table::Reading reading;
  reading.plane_length = length;
  reading.version_checked = true;
  reading.signed_sizes = true;
  return reading;
}

// Green's id ends in 01 and the others in 00, so a reader that insisted on a zero low byte would
// fail the first case.
const Entry kRed{0x40100, 1, 8, 1}, kGreen{0x40201, 1, 8, 2}, kBlue{0x40300, 1, 8, 3};

}  // namespace

TEST(Gamma3DTable, each_reading_takes_the_planes_it_can_use) {
  const struct {
    const char* name;
    std::vector<unsigned char> file;
    bool driver;
    bool library;
  } cases[] = {
      {"three planes", table_file({kRed, kGreen, kBlue}), true, true},
      {"wrong mark", table_file({kRed, kGreen, kBlue}, 1, 62), false, false},
      {"a colour missing", table_file({kRed, kGreen}), false, false},
      {"version 2: the library reads 0 and 1 only", table_file({kRed, kGreen, kBlue}, 2), true, false},
      {"planes of width 2: the driver takes the first entry's size",
       table_file({{0x40100, 2, 4, 1}, {0x40200, 2, 4, 2}, {0x40300, 2, 4, 3}}), true, false},
      {"planes of another length", table_file({{0x40100, 1, 9, 1}, {0x40200, 1, 9, 2}, {0x40300, 1, 9, 3}}), true,
       false},
      {"a width of 2^31 with length 0: unsigned it is an empty entry",
       table_file({kRed, {0x40400, 0x80000000u, 0, 0}, kGreen, kBlue}), true, false},
      {"an entry of 4 GiB without its data", table_file({{0x40100, 0x10000, 0x10000, 0}}), false, false},
  };
  // Both readings get the same bytes, with the library's plane length fixed at 8, so a row's two
  // flags differ only through the reading.
  for (const auto& c : cases) {
    gamma_3d_table::Planes driver, library;
    EXPECT_EQ(gamma_3d_table::find_planes(c.file.data(), c.file.size(), gamma_3d_table::Reading{}, &driver), c.driver)
        << c.name;
    EXPECT_EQ(gamma_3d_table::find_planes(c.file.data(), c.file.size(), library_reading(8), &library), c.library)
        << c.name;
  }
}

// The second red entry, filled with 9, must lose to the first. The green entry of length 16,
// filled with 7, comes before the fitting one and must be passed over.
TEST(Gamma3DTable, the_first_plane_of_each_colour_wins_and_points_into_the_file) {
  const std::vector<unsigned char> file =
      table_file({kRed, {0x40101, 1, 8, 9}, {0x40200, 1, 16, 7}, kGreen, kBlue});
  gamma_3d_table::Planes planes;
  ASSERT_TRUE(gamma_3d_table::find_planes(file.data(), file.size(), library_reading(8), &planes));
  EXPECT_EQ(planes.width, 1u);
  EXPECT_EQ(planes.length, 8u);
  // Red is the first entry, so its data starts at 48, after the file header and one entry header.
  // The planes are pointers into the file, which must outlive them.
  EXPECT_EQ(planes.plane[0], file.data() + 16 + 32);
  EXPECT_EQ(planes.plane[0][7], 1);
  EXPECT_EQ(planes.plane[1][0], 2);
  EXPECT_EQ(planes.plane[2][0], 3);
  // Cut by one byte, the last plane reaches past the end; a failed read
  // leaves the planes as they were.
  gamma_3d_table::Planes kept;
  EXPECT_FALSE(gamma_3d_table::find_planes(file.data(), file.size() - 1, library_reading(8), &kept));
  EXPECT_EQ(kept.plane[0], nullptr);
}

TEST(Gamma3DTable, a_file_header_matches_its_mark_and_product_number) {
  std::vector<unsigned char> header = table_file({});
  // The product number takes the four bytes at 8, where a table file keeps its version.
  put32(header, 8, 1234);
  EXPECT_TRUE(gamma_3d_table::header_matches(header.data(), 1234));
  EXPECT_FALSE(gamma_3d_table::header_matches(header.data(), 1235));
  // The product number still matches here, so the refusal can only come from the mark.
  put32(header, 0, 60);
  EXPECT_FALSE(gamma_3d_table::header_matches(header.data(), 1234));
  EXPECT_FALSE(gamma_3d_table::file_header_matches(nullptr, 0));
}
