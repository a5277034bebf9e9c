/*
 * Checks image files by writing them to a scratch directory, reading them back and comparing
 * fields and pixels. Refusal cases patch header fields in the raw bytes and load the result again,
 * expecting failure. The rest covers size arithmetic, joining two images and the debug bitmap
 * writer. Tests share the scratch directory, so each needs file names of its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/image_fixture.h"
#include "zelip/src/files/debug_bitmap.h"
#include "zelip/src/files/img.h"
#include "border/zelip/zelip_exports.h"

using Zel::Tessel::CImg;
using Zel::Tessel::CImgFile;

namespace {

// The result of mkdir is ignored because it fails once the directory exists; if it cannot be made
// at all, the saving that follows fails instead.
std::string Scratch(const char* name) {
  mkdir(ZELIP_TEST_SCRATCH_DIR, 0755);
  return std::string(ZELIP_TEST_SCRATCH_DIR) + "/" + name;
}

// A file that cannot be opened gives an empty vector, so a missing file shows as a wrong size.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores v with its low byte first, whatever the host's byte order. The vector must already reach
// at + 4 bytes.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(ImageFiles, sizes_and_record_checks) {
  // 13 pixels of one bit round up to 2 bytes, and 2 x 10 x 3 gives the 60 below. An order of 3 is
  // answered with -1.
  EXPECT_EQ(2, CImg::calcMinSync(13, 1, 1, 0));
  EXPECT_EQ(60, CImg::calcSize(2, 10, 3, 1));
  EXPECT_EQ(-1, CImg::calcMinSync(13, 1, 1, 3));
  struct Case {
    int64_t spp, bps;
    // Two samples pass with 8 bits and 7 bits pass with three samples, but two samples of 7 bits
    // are refused.
    bool ok;
  } cases[] = {{2, 8, true}, {3, 7, true}, {2, 7, false}, {1, 1, true}};
  for (const Case& c : cases) {
    Zel::tagIMAGEINFO info{};
    info.lWidth = 4;
    info.lHeight = 2;
    info.lBps = c.bps;
    info.lSpp = c.spp;
    info.lSync = CImg::calcMinSync(4, c.bps, c.spp, 0);
    info.tImageSize = static_cast<uint64_t>(info.lSync * 2);
    EXPECT_EQ(c.ok, CImg::checkInfo(info)) << c.spp << " " << c.bps;
  }
}

TEST(ImageFiles, zel_and_image_information_round_trip) {
  CImgFile img;
  // 7 pixels of 3 bytes fill 21 of the 24 bytes in a row, so padding is carried through the round
  // trip as well. The pixels take 5 x 24 = 120 bytes and the file 52 + 120 = 172.
  ASSERT_TRUE(img.createImg(3, 4, 7, 5, 24, 8, 3, 0, 300, 200));
  Zel::tagIMAGEINFO* info = img;
  for (uint64_t i = 0; i < info->tImageSize; ++i) info->lpImage[i] = static_cast<uint8_t>(i * 7);
  const std::string zel = Scratch("round.zel");
  ASSERT_TRUE(img.saveZel(zel.c_str()));
  EXPECT_EQ(52 + info->tImageSize, ReadFile(zel).size());
  CImgFile back;
  ASSERT_TRUE(back.loadZel(zel.c_str()));
  const Zel::tagIMAGEINFO& b = back.info();
  EXPECT_EQ(52u, b.cbSize);
  EXPECT_EQ(info->lXpos, b.lXpos);
  EXPECT_EQ(info->lYpos, b.lYpos);
  EXPECT_EQ(info->lWidth, b.lWidth);
  EXPECT_EQ(info->lHeight, b.lHeight);
  EXPECT_EQ(info->lSync, b.lSync);
  EXPECT_EQ(info->tImageSize, b.tImageSize);
  EXPECT_EQ(info->lSpp, b.lSpp);
  EXPECT_EQ(info->lYResolution, b.lYResolution);
  EXPECT_EQ(0, std::memcmp(info->lpImage, b.lpImage, b.tImageSize));
  EXPECT_EQ(1, img.compZel(zel.c_str()));

  const std::string inf = Scratch("round.inf");
  ASSERT_TRUE(CImgFile::saveImgInf(inf.c_str(), info));
  Zel::tagIMAGEINFO read{};
  // Set to a real address so that the null check after loading proves the pointer was cleared; a
  // record that started at null would pass either way.
  read.lpImage = info->lpImage;
  ASSERT_TRUE(CImgFile::loadImgInf(inf.c_str(), &read));
  EXPECT_EQ(nullptr, read.lpImage);
  EXPECT_EQ(info->cbSize, read.cbSize);
  EXPECT_EQ(info->lSync, read.lSync);
  EXPECT_EQ(info->lXResolution, read.lXResolution);
}

TEST(ImageFiles, zel_loading_refuses_dimensions_beyond_the_limit) {
  // Just a header with no pixels behind it. The cases patch the same bytes in turn, so a field
  // keeps its value until it is overwritten.
  std::vector<uint8_t> file(52, 0);
  Put32(file, 0, 52);
  Put32(file, 16, 70000);  // width
  Put32(file, 20, 2);
  Put32(file, 24, 70000);
  Put32(file, 28, 0);
  const std::string path = Scratch("huge.zel");
  WriteFile(path, file);
  CImgFile img;
  EXPECT_FALSE(img.loadZel(path.c_str()));
  EXPECT_TRUE(img.isNull());
  Put32(file, 16, 4);
  // As a signed 32-bit number this is -16.
  Put32(file, 28, 0xFFFFFFF0u);  // negative size
  WriteFile(path, file);
  EXPECT_FALSE(img.loadZel(path.c_str()));
  Put32(file, 28, 100);  // more pixels than the file holds
  WriteFile(path, file);
  EXPECT_FALSE(img.loadZel(path.c_str()));
  EXPECT_TRUE(img.isNull());
}

TEST(ImageFiles, bmp_round_trip_and_palettes) {
  CImgFile gray;
  ASSERT_TRUE(gray.createImg(5, 3, 8, 1, 0, 300, 300));
  Zel::tagIMAGEINFO* info = gray;
  for (uint64_t i = 0; i < info->tImageSize; ++i) info->lpImage[i] = static_cast<uint8_t>(i * 13);
  const std::string path = Scratch("gray.bmp");
  ASSERT_TRUE(gray.saveBmp(path.c_str()));
  CImgFile back;
  ASSERT_TRUE(back.loadBmp(path.c_str()));
  EXPECT_EQ(5, back.info().lWidth);
  EXPECT_EQ(3, back.info().lHeight);
  // BMP rows are padded to multiples of 4 bytes, so 5 pixels come back as rows of 8. That is why
  // the rows are compared one by one, at steps of 5 and 8.
  EXPECT_EQ(8, back.info().lSync);
  EXPECT_EQ(300, back.info().lXResolution);  // 11811 pels per metre / 39.37
  for (int64_t y = 0; y < 3; ++y) {
    EXPECT_EQ(0, std::memcmp(info->lpImage + y * 5, back.info().lpImage + y * 8, 5)) << y;
  }

  CImgFile binary;
  ASSERT_TRUE(binary.createImg(13, 2, 1, 1, 0));
  const std::string ours = Scratch("binary.bmp");
  ASSERT_TRUE(binary.saveBmp(ours.c_str()));
  const auto bytes = ReadFile(ours);
  ASSERT_GE(bytes.size(), 62u);
  // The 14-byte file header and 40-byte information header end at 54. Two palette entries of 4
  // bytes follow, and pixels start at 62.
  EXPECT_EQ(0, bytes[54]);  // black first
  EXPECT_EQ(255, bytes[58]);
  // Two lines of 2 bytes, with only the first pixel of the first line set. Padded to 4 bytes each
  // they make the 8 bytes after the palette.
  const uint8_t rows[] = {0x80, 0x00, 0x00, 0x00};
  const std::string plain = Scratch("plain.bmp");
  ASSERT_EQ(0, save_bmp(plain.c_str(), rows, 13, 2, 300, 300, 1, 2));
  const auto plain_bytes = ReadFile(plain);
  EXPECT_EQ(255, plain_bytes[54]);  // white first
  EXPECT_EQ(0, plain_bytes[58]);
  EXPECT_EQ(62u + 8u, plain_bytes.size());
  EXPECT_EQ(0x80, plain_bytes[62 + 4]) << "the first line is the last row of the file";

  EXPECT_EQ(-1, save_bmp(plain.c_str(), rows, 13, 2, 300, 300, 4, 2));
  EXPECT_EQ(-1, save_bmp(plain.c_str(), rows, 13, 0, 300, 300, 1, 2));
  // 13 pixels of 8 bits need 13 bytes a line, and the stride is 2.
  EXPECT_EQ(-1, save_bmp(plain.c_str(), rows, 13, 2, 300, 300, 8, 2)) << "stride too short";
}

TEST(ImageFiles, bmp_loading_refuses_top_down_and_oversized_files) {
  CImgFile img;
  ASSERT_TRUE(img.createImg(4, 2, 8, 1, 0));
  const std::string path = Scratch("flip.bmp");
  ASSERT_TRUE(img.saveBmp(path.c_str()));
  auto bytes = ReadFile(path);
  // Offset 22 holds the height, and a negative height marks a BMP whose rows run from the top
  // down. It is put back to 2 before the width at offset 18 is changed, so the second refusal
  // rests on the width alone.
  Put32(bytes, 22, static_cast<uint32_t>(-2));
  WriteFile(path, bytes);
  EXPECT_FALSE(img.loadBmp(path.c_str()));
  Put32(bytes, 22, 2);
  Put32(bytes, 18, 100000);
  WriteFile(path, bytes);
  EXPECT_FALSE(img.loadBmp(path.c_str()));
}

// The 3 x 3 image over the 6 x 5 one gives 6 x 8. Columns 3 to 5 beside the narrow image have no
// source, and the first of them must read 0xFF. Index 3 * 6 + 5 is the last pixel of row 3, the
// first line taken from the lower image.
TEST(ImageFiles, append_joins_lines_at_the_larger_width) {
  CImg top, bottom;
  ASSERT_TRUE(top.createImg(3, 3, 8, 1, 0));
  ASSERT_TRUE(bottom.createImg(6, 5, 8, 1, 0));
  std::memset(static_cast<Zel::tagIMAGEINFO*>(top)->lpImage, 1, 9);
  std::memset(static_cast<Zel::tagIMAGEINFO*>(bottom)->lpImage, 2, 30);
  ASSERT_TRUE(top.appendImg(bottom));
  const Zel::tagIMAGEINFO& j = top.info();
  EXPECT_EQ(6, j.lWidth);
  EXPECT_EQ(8, j.lHeight);
  EXPECT_EQ(1, j.lpImage[0]);
  EXPECT_EQ(0xFF, j.lpImage[3]);
  EXPECT_EQ(2, j.lpImage[3 * 6 + 5]);
}

TEST(ImageFiles, debug_bitmap_with_counter_zero_writes_nothing) {
  TestImage img(4, 4, 8, 1);
  EXPECT_EQ(1, WriteDebugBitmap(&img.info, "zelip_test_never_written", 0));
  struct stat st;
  // stat must fail because the file is absent; one left there by something else would make this
  // check fail.
  EXPECT_NE(0, stat("/tmp/zelip_test_never_written_000.bmp", &st));
  EXPECT_EQ(0, WriteDebugBitmap(nullptr, "x", 3));
}
