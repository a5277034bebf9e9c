// BMP files: the bytes written per depth, the reader's polarity and
// resolution rounding, and the files it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src_ip/zelsdk_bmp.h"
#include "tests/ip/ip_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ip_test::make_page;
using ip_test::Page;

// The result of mkdir is ignored because the directory usually exists already; a real failure
// shows when the file is opened. Tests that reuse a name overwrite the file.
std::string scratch(const std::string& name) {
  ::mkdir(IP_SCRATCH_DIR, 0755);
  return std::string(IP_SCRATCH_DIR "/") + name;
}

// A file that cannot be opened gives an empty vector, so callers check the write's result before
// they index into the bytes.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The top byte is widened to unsigned before the shift, since 0x80 << 24 would not fit a signed
// int.
uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The pixel offset is 54 header bytes plus four per palette entry: 2 entries give 62, 16 give 118,
// 256 give 1078, and 24-bit files have none. Rows are padded to a multiple of four, so 30 data
// bytes take 32.
struct DepthCase {
  long spp, bps;
  uint32_t pixel_offset;
  std::size_t row_bytes;  // padded, for a 10-pixel row
};

TEST(BmpFiles, headers_and_rows_per_depth) {
  for (const DepthCase& c : {DepthCase{1, 1, 62, 4}, DepthCase{1, 4, 118, 8}, DepthCase{1, 8, 1078, 12},
                             DepthCase{3, 8, 54, 32}}) {
    SCOPED_TRACE(c.spp * c.bps);
    // The page's own lines are packed, 2, 5, 10 or 30 bytes, so the padding in the file has to
    // come from the writer.
    const long sync = c.bps == 1 ? 2 : (c.bps == 4 ? 5 : 10 * c.spp);
    Page page = make_page(10, 2, c.spp, c.bps, 300, 200, 0, sync);
    const std::string path = scratch("depth.bmp");
    ASSERT_EQ(0, write_bmp_file(path.c_str(), page.get()));
    const Bytes file = read_file(path);
    EXPECT_EQ('B', file[0]);
    EXPECT_EQ('M', file[1]);
    // The writer leaves the header's file-size field at 0, so a reader cannot take the length from
    // it.
    EXPECT_EQ(0u, le32(file, 2));
    EXPECT_EQ(c.pixel_offset, le32(file, 10));
    EXPECT_EQ(40u, le32(file, 14));
    EXPECT_EQ(10u, le32(file, 18));
    EXPECT_EQ(2u, le32(file, 22));
    EXPECT_EQ(static_cast<uint32_t>(c.spp * c.bps), file[28] | file[29] << 8);
    // Pixels per metre are rounded up: 300 / 0.0254 is 11811.02 and becomes 11812, and 200 dpi
    // becomes 7875.
    EXPECT_EQ(11812u, le32(file, 38));
    EXPECT_EQ(7875u, le32(file, 42));
    EXPECT_EQ(c.pixel_offset + 2 * c.row_bytes, file.size());
  }
}

TEST(BmpFiles, binary_palette_is_white_then_black_and_colour_rows_are_blue_first) {
  Page binary = make_page(10, 1, 1, 1, 300, 300, 0xFF, 2);
  const std::string path = scratch("binary.bmp");
  ASSERT_EQ(0, write_bmp_file(path.c_str(), binary.get()));
  Bytes file = read_file(path);
  // Entry 0 is white and entry 1 black, so a set bit means black in the file as on the page and
  // the row bytes go out unchanged.
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}), Bytes(file.begin() + 54, file.begin() + 62));
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0, 0}), Bytes(file.begin() + 62, file.end())) << "2 data bytes, 2 zero bytes";

  Page color = make_page(1, 1, 3, 8, 300, 300, 0);
  color->img()[0] = 10, color->img()[1] = 20, color->img()[2] = 30;
  ASSERT_EQ(0, write_bmp_file(path.c_str(), color.get()));
  file = read_file(path);
  // The pixel 10, 20, 30 comes out reversed, followed by one zero byte that fills the row to four.
  EXPECT_EQ((Bytes{0x1E, 0x14, 0x0A, 0}), Bytes(file.begin() + 54, file.end()));

  Page sixteen = make_page(2, 2, 1, 16, 300, 300, 0, 4);
  EXPECT_EQ(kBmpInvalidArgument, write_bmp_file(path.c_str(), sixteen.get()));
  // The depth is refused only after the 14-byte file header has been written, so the earlier file
  // at this path is already gone.
  EXPECT_EQ(14u, read_file(path).size());
}

TEST(BmpFiles, reading_restores_one_is_black_and_rounds_resolutions_up) {
  Page page = make_page(10, 2, 1, 1, 300, 200, 0, 2);
  page->img()[0] = 0x81;
  const std::string path = scratch("read.bmp");
  ASSERT_EQ(0, write_bmp_file(path.c_str(), page.get()));
  Bytes file = read_file(path);
  // Index 0 black instead: the reader inverts the rows.
  for (std::size_t i = 54; i < 62; ++i) file[i] = static_cast<unsigned char>(i < 58 ? 0 : 0xFF);
  // With palette and data both inverted the file still shows the same picture, so the reader must
  // arrive at the original 0x81.
  for (std::size_t i = 62; i < file.size(); ++i) file[i] = static_cast<unsigned char>(~file[i]);
  write_file(path, file);
  CZelBitMapImg picture;
  ASSERT_EQ(0, read_bmp_file(path.c_str(), &picture));
  EXPECT_EQ(10, picture.width);
  // The raw picture keeps the file's padded row length, 4 bytes, not the page's 2.
  EXPECT_EQ(4, picture.sync);
  // Rounding up a second time adds one: 11812 * 0.0254 is 300.02 and becomes 301.
  EXPECT_EQ(301, picture.xdpi);
  EXPECT_EQ(201, picture.ydpi);
  EXPECT_EQ(0x81, static_cast<unsigned char>(picture.buffer[0]));
  // The reader allocates the buffer and the caller has to free it with delete[].
  delete[] picture.buffer;

  IZelImage* read = nullptr;
  ASSERT_EQ(0, read_bmp_file(path.c_str(), &read));
  // Handing the result to an owner frees it even when a later check fails.
  Page owned(static_cast<CVSKVDSDKImage*>(read));
  EXPECT_EQ(300, read->xdpi()) << "301 cut to a multiple of 100";
  EXPECT_EQ(200, read->ydpi());
  EXPECT_EQ(1, read->bps());
  EXPECT_EQ(0x81, read->img()[0]);
}

TEST(BmpFiles, dimensions_outside_the_reader_range_are_refused) {
  Page page = make_page(4, 2, 1, 8, 300, 300, 0, 4);
  const std::string path = scratch("size.bmp");
  ASSERT_EQ(0, write_bmp_file(path.c_str(), page.get()));
  const Bytes good = read_file(path);
  // Zero and negative values on either axis, then a width and a height that are too large; 4 x
  // 2^30 pixels of one byte would need 2^32 bytes.
  for (const auto& dims : {std::pair<int32_t, int32_t>{0, 2}, {4, 0}, {4, -2}, {-4, 2}, {70000, 2}, {4, 1 << 30}}) {
    Bytes file = good;
    for (int i = 0; i < 4; ++i) {
      // Width sits at offset 18 and height at 22, low byte first. The unsigned cast keeps the
      // two's complement pattern, so -2 is stored as FE FF FF FF.
      file[18 + i] = static_cast<unsigned char>(static_cast<uint32_t>(dims.first) >> (8 * i));
      file[22 + i] = static_cast<unsigned char>(static_cast<uint32_t>(dims.second) >> (8 * i));
    }
    write_file(path, file);
    IZelImage* read = nullptr;
    EXPECT_EQ(-1, read_bmp_file(path.c_str(), &read)) << dims.first << " x " << dims.second;
    // A refusal must leave the caller's pointer null, with nothing to release.
    EXPECT_EQ(nullptr, read);
  }
  // The pixel data is two rows of four bytes, so the cut leaves the last row with a single byte.
  Bytes truncated(good.begin(), good.end() - 3);
  write_file(path, truncated);
  CZelBitMapImg picture;
  EXPECT_EQ(-1, read_bmp_file(path.c_str(), &picture));
  EXPECT_EQ(kBmpInvalidArgument, read_bmp_file(nullptr, &picture));
}

}  // namespace
