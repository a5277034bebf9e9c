// The line-count probe.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "emulator/device/jpeg_stream.h"
#include "src/pipeline/sdk_image.h"
#include "support/library_loader_standin.h"
#include "support/log_capture.h"
#include "tests/pagebuild/jpeg_fixtures.h"
#include "vs/src/sequences/jpeg_line_count.h"

namespace {

using Bytes = std::vector<uint8_t>;

class JpegLineCount : public ::testing::Test {
 protected:
  // Runs before each test, so the empty library directory that missing_libjpeg_answers_0 sets
  // doesn't carry over to the next one.
  void SetUp() override {
    vkt_test::set_library_dir(vkt_test::jpeg_library_dir());
    vkt_test::clear_captured_logs();
  }
};

TEST_F(JpegLineCount, probe_counts_the_lines_up_to_the_end_of_data_warning) {
  Bytes jpeg = emu::encode_jpeg(pattern_raster(64, 96, 3, 1), 90, false);
  // The data holds 96 lines but the frame now claims 1000, so a right answer can only come from
  // decoding, not from reading the header.
  ASSERT_TRUE(emu::set_frame_size(jpeg, 64, 1000));
  IZelImage* image = jpeg_image(jpeg, 64, 1000, 3, 300);
  const long lines = get_jpeg_length(image);
  // libjpeg warns while it decodes the first row of blocks past the data,
  // which colour upsampling reaches one line early.
  EXPECT_GE(lines, 96 - 16);
  // The tolerance is 16 lines, the height of an MCU row when chroma is halved vertically, so 80 to
  // 112 lines pass.
  EXPECT_LE(lines, 96 + 16);
  // The probe writes its own height into the image's data and leaves it there: neither the 96
  // lines encoded nor the 1000 set above.
  EXPECT_EQ(65500, jpeg_frame_height(image->img(), image->size()));
  // The codec stops at the same line.
  ASSERT_EQ(0, zelsdk_jpeg_decomp(&image, nullptr));
  EXPECT_EQ(lines, image->height());
  image->Release();
}

TEST_F(JpegLineCount, truncated_stream_answers_fewer_lines_than_its_frame_states) {
  Bytes jpeg = emu::encode_jpeg(pattern_raster(64, 128, 1, 2), 90, false);
  emu::JpegParts parts;
  ASSERT_TRUE(emu::split_jpeg(jpeg, parts));
  // Keeps the header whole and half of what follows it, so the frame still states 128 lines while
  // the data runs out earlier.
  jpeg.resize(parts.header.size() + (jpeg.size() - parts.header.size()) / 2);
  IZelImage* image = jpeg_image(jpeg, 64, 128, 1, 300);
  const long lines = get_jpeg_length(image);
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 128);
  image->Release();
}

TEST_F(JpegLineCount, progressive_frame_height_is_patched_too) {
  Bytes jpeg = emu::encode_jpeg(pattern_raster(16, 16, 1, 3), 90, false);
  const long sof = emu::find_frame_header(jpeg);
  ASSERT_GE(sof, 0);
  jpeg[sof + 1] = 0xC2;  // the frame now claims to be progressive
  IZelImage* image = jpeg_image(jpeg, 16, 16, 1, 300);
  // The answer is ignored: the coded data is still baseline, so a line count under a progressive
  // marker would mean nothing. Only the patched header matters here.
  get_jpeg_length(image);
  // The height follows the marker (2 bytes), the segment length (2) and the sample precision (1),
  // high byte first. 0xFFDC is the 65500 the first test reads back.
  EXPECT_EQ(0xFF, image->img()[sof + 5]);
  EXPECT_EQ(0xDC, image->img()[sof + 6]);
  image->Release();
}

struct NotJpegCase {
  const char* name;
  long bps, comptype;
};

void PrintTo(const NotJpegCase& c, std::ostream* os) { *os << c.name; }

class JpegLineCountSkips : public JpegLineCount, public ::testing::WithParamInterface<NotJpegCase> {};

// Each case breaks one of the two conditions, 8 bits a sample or comptype 1, and keeps the other.
// The frame height still being 16 shows that the probe left before it patched anything.
TEST_P(JpegLineCountSkips, image_that_is_not_an_8bit_jpeg_answers_0_untouched) {
  Bytes jpeg = emu::encode_jpeg(pattern_raster(16, 16, 1, 4), 90, false);
  CVSKVDSDKImage* image = jpeg_image(jpeg, 16, 16, 1, 300);
  image->bps(GetParam().bps);
  image->comptype(GetParam().comptype);
  EXPECT_EQ(0, get_jpeg_length(image));
  EXPECT_EQ(16, jpeg_frame_height(image->img(), image->size()));
  image->Release();
}

INSTANTIATE_TEST_SUITE_P(Pages, JpegLineCountSkips,
                         ::testing::Values(NotJpegCase{"one_bit", 1, 1}, NotJpegCase{"uncompressed", 8, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BrokenProbeCase {
  const char* name;
  Bytes data;
};

void PrintTo(const BrokenProbeCase& c, std::ostream* os) { *os << c.name; }

class JpegLineCountBroken : public JpegLineCount, public ::testing::WithParamInterface<BrokenProbeCase> {};

// libjpeg's default handler for a fatal error calls exit(), which would end the whole test run, so
// reaching the checks after the call is part of what is tested.
TEST_P(JpegLineCountBroken, broken_stream_answers_0_without_ending_the_process) {
  IZelImage* image = jpeg_image(GetParam().data, 16, 16, 3, 300);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, get_jpeg_length(image));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  image->Release();
}

// The second stream's frame segment claims 0x4000 = 16384 bytes although the stream has 7 in all.
// The third ends right after its start marker. GoogleTest takes only letters, digits and
// underscores in the names the lambda returns.
INSTANTIATE_TEST_SUITE_P(
    Streams, JpegLineCountBroken,
    ::testing::Values(BrokenProbeCase{"not_jpeg", Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}},
                      BrokenProbeCase{"segment_past_the_end", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x40, 0x00, 0x08}},
                      BrokenProbeCase{"start_of_image_only", Bytes{0xFF, 0xD8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JpegLineCount, missing_libjpeg_answers_0) {
  // Overrides the directory SetUp has just set, and has to come before the probe tries to load
  // libjpeg.
  vkt_test::set_library_dir(vkt_test::empty_library_dir());
  Bytes jpeg = emu::encode_jpeg(pattern_raster(16, 16, 1, 5), 90, false);
  IZelImage* image = jpeg_image(jpeg, 16, 16, 1, 300);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(0, get_jpeg_length(image));
  EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("libjpeg can't be loaded:"));
  image->Release();
}

}  // namespace
