// The JPEG codec: encoding, decoding (open heights, truncated and broken
// streams, a missing libjpeg), the stream syntax helpers and the duplex
// split.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/device/jpeg_stream.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/sdk_jpeg.h"
#include "support/library_loader_standin.h"
#include "support/log_capture.h"
#include "tests/pagebuild/jpeg_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// JPEG fields store the high byte first, so the bytes 0x00 0x28 read as 40. Nothing checks the
// range here: offset + 1 must lie inside the vector.
long be16_at(const Bytes& bytes, long offset) { return (long(bytes[offset]) << 8) | bytes[offset + 1]; }

// Compares raw bytes without following segment lengths, so a pair inside a segment's payload would
// match too. The bound i + 1 < size, rather than i < size - 1, keeps an empty vector from wrapping
// the unsigned size. The answer is the offset of the first match, or -1.
long find_pair(const Bytes& bytes, uint8_t first, uint8_t second) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == first && bytes[i + 1] == second) return static_cast<long>(i);
  return -1;
}

// A JFIF header block as the page builder writes it.
Bytes jfif_app0(uint16_t xdpi, uint16_t ydpi) {
  // The length 0x0010 counts itself and what follows, but not the two marker bytes, so the block
  // is 18 bytes long. The densities sit at offsets 12 and 14, high byte first: 300 becomes 0x01
  // 0x2C. The 1 just before them gives the unit as dots per inch.
  return {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x01, uint8_t(xdpi >> 8), uint8_t(xdpi),
          uint8_t(ydpi >> 8), uint8_t(ydpi), 0x00, 0x00};
}

// The device stream with a JFIF block after the start of image.
Bytes with_jfif(const Bytes& jpeg, uint16_t xdpi, uint16_t ydpi) {
  // The first two bytes are the start-of-image marker, which has to stay in front. The stream must
  // hold at least these two bytes.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  const Bytes app0 = jfif_app0(xdpi, ydpi);
  out.insert(out.end(), app0.begin(), app0.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

struct Released {
  void operator()(IZelImage* image) const {
    if (image) image->Release();
  }
};

class JpegCodec : public ::testing::Test {
 protected:
  // Both settings outlive a single test: one test of this fixture points the loader at a directory
  // without libjpeg, and captured messages would otherwise satisfy a later check of the log.
  void SetUp() override {
    vkt_test::set_library_dir(vkt_test::jpeg_library_dir());
    vkt_test::clear_captured_logs();
  }
};

struct RoundTripCase {
  const char* name;
  size_t channels;
};

// Lets the test framework print a failing parameter by its name instead of dumping the bytes of
// the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class JpegRoundTrip : public JpegCodec, public ::testing::WithParamInterface<RoundTripCase> {};

// Encodes and decodes one page through the same pointer, checking the image's marks after each
// step. The comparison with the source comes last, because it needs raw pixels again.
TEST_P(JpegRoundTrip, encoded_page_carries_jpeg_marks_and_decodes_to_the_same_picture) {
  const emu::Raster raster = pattern_raster(64, 48, GetParam().channels, 1);
  IZelImage* image = raw_image(raster, 300);
  const long sync = image->sync();
  // The codec takes the address of the pointer and may put another image behind it. Everything
  // after this goes through the pointer, including the final release.
  ASSERT_EQ(0, zelsdk_jpeg_comp(&image, 90, nullptr, nullptr));
  EXPECT_EQ(1, image->comptype());
  EXPECT_EQ(90, image->compinfo());
  EXPECT_EQ(sync, image->sync());
  EXPECT_EQ(64, image->width());
  EXPECT_EQ(48, image->height());
  // A size above 4 is required before the first two bytes are read as the start-of-image marker.
  ASSERT_GT(image->size(), 4);
  EXPECT_EQ(0xFF, image->img()[0]);
  EXPECT_EQ(0xD8, image->img()[1]);

  ASSERT_EQ(0, zelsdk_jpeg_decomp(&image, nullptr));
  EXPECT_EQ(0, image->comptype());
  EXPECT_EQ(long(GetParam().channels), image->spp());
  // Decoded lines are packed without padding: 64 bytes for gray and 192 for colour.
  EXPECT_EQ(64 * long(GetParam().channels), image->sync());
  const double difference = mean_difference(static_cast<CVSKVDSDKImage*>(image), raster);
  // JPEG rounding at quality 90 (0.13 gray, 0.71 colour here); the picture
  // one line off would differ by 1.25 on average.
  EXPECT_LT(difference, 1.0);
  image->Release();
}

INSTANTIATE_TEST_SUITE_P(Sides, JpegRoundTrip,
                         ::testing::Values(RoundTripCase{"gray", 1}, RoundTripCase{"colour", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JpegCodec, comment_is_written_as_a_com_marker_without_its_nul) {
  IZelImage* image = raw_image(pattern_raster(16, 16, 1, 2), 200);
  char comment[] = "page 7";
  ASSERT_EQ(0, zelsdk_jpeg_comp(&image, 75, comment, nullptr));
  const Bytes bytes = image_bytes(static_cast<CVSKVDSDKImage*>(image));
  // The encoder follows a 0xFF in the scan data with a stuffed zero, so this pair cannot turn up
  // there by chance.
  const long at = find_pair(bytes, 0xFF, 0xFE);
  ASSERT_GE(at, 0);
  // A segment length includes its own two bytes. For the six characters of this comment it is 8; a
  // written terminating NUL would make it 9.
  EXPECT_EQ(long(std::strlen(comment)) + 2, be16_at(bytes, at + 2));
  // The text starts four bytes after the marker's offset, behind the marker and the length. The 6
  // is the length of this comment and has to change with it.
  EXPECT_EQ(std::string(comment), std::string(bytes.begin() + at + 4, bytes.begin() + at + 4 + 6));
  image->Release();
}

TEST_F(JpegCodec, rows_are_taken_at_the_images_line_distance) {
  // A padded gray page: 10 pixels of picture in lines of 16 bytes.
  const emu::Raster picture = pattern_raster(10, 16, 1, 3);
  CVSKVDSDKImage* padded = create_vskvdsdk_image();
  padded->width(10);
  padded->spp(1);
  padded->bps(8);
  padded->sync(16);
  padded->size(16 * 16);
  std::memset(padded->img(), 0, 16 * 16);
  // Copies the 10 picture bytes of each line; the last six of the 16 stay at the zero set above.
  for (size_t y = 0; y < 16; ++y) std::memcpy(padded->img() + y * 16, picture.row(y), 10);
  padded->height(16);
  IZelImage* image = padded;
  ASSERT_EQ(0, zelsdk_jpeg_comp(&image, 95, nullptr, nullptr));
  ASSERT_EQ(0, zelsdk_jpeg_decomp(&image, nullptr));
  EXPECT_LT(mean_difference(static_cast<CVSKVDSDKImage*>(image), picture), 4.0);
  image->Release();
}

struct LeftAloneCase {
  const char* name;
  long bps;
  long comptype;
  bool decode;  // false: encode
};

void PrintTo(const LeftAloneCase& c, std::ostream* os) { *os << c.name; }

class JpegLeftAlone : public JpegCodec, public ::testing::WithParamInterface<LeftAloneCase> {};

// An image the codec does not handle counts as success, not as an error: run answers 0 and leaves
// both the pointer and the compression mark as they were. A caller therefore can't tell from the
// answer alone whether anything was converted.
TEST_P(JpegLeftAlone, run_answers_0_and_keeps_the_image) {
  CVSKVDSDKImage* page = create_vskvdsdk_image();
  page->width(8);
  page->spp(1);
  page->bps(GetParam().bps);
  page->sync(8);
  page->comptype(GetParam().comptype);
  page->size(64);
  page->height(8);
  IZelImage* image = page;
  IZelJpeg* codec = GetParam().decode ? jpeg_decmp() : jpeg_comp(80);
  ASSERT_NE(nullptr, codec);
  EXPECT_EQ(-1, codec->QueryInterface(0, nullptr));
  EXPECT_EQ(0, codec->run(&image));
  EXPECT_EQ(static_cast<IZelImage*>(page), image);
  EXPECT_EQ(GetParam().comptype, image->comptype());
  // The codec object and the image are released separately; the run does not give up either of
  // them.
  codec->Release();
  image->Release();
}

// Each direction gets one page of the wrong depth and one already in the form it would produce:
// the encoder a JPEG page, the decoder a raw one.
INSTANTIATE_TEST_SUITE_P(Pages, JpegLeftAlone,
                         ::testing::Values(LeftAloneCase{"encode_1bit", 1, 0, false},
                                           LeftAloneCase{"encode_jpeg", 8, 1, false},
                                           LeftAloneCase{"decode_1bit", 1, 1, true},
                                           LeftAloneCase{"decode_raw", 8, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JpegCodec, open_frame_height_decodes_to_the_lines_the_data_holds_and_reads_65500_afterwards) {
  const emu::Raster raster = pattern_raster(48, 40, 3, 4);
  // The JFIF block supplies the 300 dpi that the decoded image is checked for below. It goes in
  // before the frame height is set to 0, which marks the height as open.
  Bytes jpeg = with_jfif(emu::encode_jpeg(raster, 90, false), 300, 300);
  ASSERT_TRUE(emu::set_frame_size(jpeg, 48, 0));
  CVSKVDSDKImage* page = jpeg_image(jpeg, 48, 0, 3, 300);
  IZelImage* image = page;
  ASSERT_EQ(0, zelsdk_jpeg_decomp(&image, nullptr));
  // The page holds 40 lines; decoding stops at the line during which
  // libjpeg reports the end of the data (within one row of blocks).
  EXPECT_GE(image->height(), 40 - 16);
  EXPECT_LE(image->height(), 40 + 16);
  // The size has to follow the number of lines really decoded, not the height assumed while the
  // frame was open.
  EXPECT_EQ(image->sync() * image->height(), image->size());
  EXPECT_EQ(300, image->xdpi());
  EXPECT_EQ(300, image->ydpi());
  EXPECT_TRUE(vkt_test::log_contains("error happended in jpeg_read_scanlines()"));
  // The decoded height may fall on either side of 40, so only shared lines are compared. With 48
  // decoded lines the first 40 count, with 32 only those 32.
  const size_t common = std::min<size_t>(40, static_cast<size_t>(image->height()));
  emu::Raster top = raster;
  top.height = common;
  // Pixels are stored line after line, so shortening the vector drops the lowest lines and leaves
  // the upper ones in place.
  top.pixels.resize(common * top.width * top.channels);
  CVSKVDSDKImage* decoded = static_cast<CVSKVDSDKImage*>(image);
  decoded->height(static_cast<long>(common));
  const double difference = mean_difference(decoded, top);
  // JPEG rounding at quality 90 (0.13 gray, 0.71 colour here); the picture
  // one line off would differ by 1.25 on average.
  EXPECT_LT(difference, 1.0);
  image->Release();
}

// The decoder holds the image the header states against the caller's bound
// before it allocates: a stated size past it is refused and the page kept;
// an open height is cut to the lines that fit, and decoding still runs to
// the end of the data.
TEST_F(JpegCodec, decoded_size_is_held_against_the_bound_before_allocating) {
  struct Case {
    const char* name;
    long stated_height;  // 0: open
    long long bound;     // bytes
    long answer;
  };
  // A line takes 48 * 3 = 144 bytes, so 40 lines need 5760. That bound is still accepted, and one
  // byte less is refused. The 2000-line case holds data for just 40 lines, so its refusal rests on
  // the stated height. With the height open, 14400 bytes leave room for 100 lines, more than the
  // data fills. A bound of 0 switches the check off.
  const Case cases[] = {
      {"stated size within the bound", 40, 48 * 40 * 3, 0},
      {"stated size past the bound", 40, 48 * 40 * 3 - 1, kJpegTooLarge},
      {"stated height far past the bound", 2000, 48 * 1000 * 3, kJpegTooLarge},
      {"open height cut to the bound", 0, 48 * 100 * 3, 0},
      {"no bound", 40, 0, 0},
  };
  const emu::Raster raster = pattern_raster(48, 40, 3, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // set_frame_size changes the stream in place, so each case starts from a freshly encoded one.
    Bytes jpeg = with_jfif(emu::encode_jpeg(raster, 90, false), 300, 300);
    ASSERT_TRUE(emu::set_frame_size(jpeg, 48, static_cast<uint16_t>(c.stated_height)));
    CVSKVDSDKImage* page = jpeg_image(jpeg, 48, c.stated_height, 3, 300);
    IZelImage* image = page;
    EXPECT_EQ(c.answer, zelsdk_jpeg_decomp(&image, nullptr, c.bound));
    if (c.answer == 0) {
      EXPECT_EQ(0, image->comptype());
      // An open height ends within a row of blocks of the data's end.
      EXPECT_GE(image->height(), 40 - 16);
      // A stated height is a hard upper limit. Only an open one may run past the 40 lines, by up
      // to 16.
      EXPECT_LE(image->height(), c.stated_height > 0 ? 40 : 40 + 16);
      EXPECT_EQ(image->sync() * image->height(), image->size());
    } else {
      // After a refusal the caller still holds the same JPEG page, which is why one release below
      // serves both outcomes.
      EXPECT_EQ(page, image);
      EXPECT_EQ(1, image->comptype());
    }
    image->Release();
  }
}

TEST_F(JpegCodec, open_frame_height_is_written_into_the_callers_data) {
  Bytes jpeg = emu::encode_jpeg(pattern_raster(16, 16, 1, 5), 90, false);
  ASSERT_TRUE(emu::set_frame_size(jpeg, 16, 0));
  tagZELKVDSDKJPEGIMAGEINFO src = {};
  src.size = sizeof(src);
  // The structure carries the buffer as an integer address. The decoder writes through it, so the
  // caller's data must be writable and must stay alive during the call.
  src.data = reinterpret_cast<intptr_t>(jpeg.data());
  src.datasize = static_cast<long long>(jpeg.size());
  src.width = 16;
  tagZELKVDSDKJPEGIMAGEINFO dst = {};
  ASSERT_EQ(0, zelsdk_jpeg_decomp(&dst, &src, nullptr));
  const long sof = emu::find_frame_header(jpeg);
  ASSERT_GE(sof, 0);
  // The height follows the two marker bytes, two length bytes and one precision byte, hence offset
  // 5. 65500 is the largest image dimension libjpeg accepts, and it replaces the open height of 0.
  EXPECT_EQ(65500, be16_at(jpeg, sof + 5));
  EXPECT_EQ(-1, dst.xdpi);  // no JFIF block
  // In this form the decoded pixels belong to the caller, who returns them with free.
  std::free(reinterpret_cast<void*>(dst.data));
}

TEST_F(JpegCodec, truncated_stream_keeps_the_lines_read_before_the_warning) {
  const emu::Raster raster = pattern_raster(64, 128, 1, 6);
  Bytes jpeg = emu::encode_jpeg(raster, 90, false);
  emu::JpegParts parts;
  ASSERT_TRUE(emu::split_jpeg(jpeg, parts));
  // Keeps the whole header and half of what follows it, so the tables and frame size stay readable
  // and the cut falls in the picture data.
  jpeg.resize(parts.header.size() + (jpeg.size() - parts.header.size()) / 2);
  IZelImage* image = jpeg_image(jpeg, 64, 128, 1, 200);
  ASSERT_EQ(0, zelsdk_jpeg_decomp(&image, nullptr));
  EXPECT_EQ(0, image->comptype());
  EXPECT_GT(image->height(), 0);
  // libjpeg by itself only warns about missing data and fills up the remaining lines. A height
  // below 128 shows that the decoder stops at the warning instead of keeping that filler.
  EXPECT_LT(image->height(), 128);
  EXPECT_EQ(64 * image->height(), image->size());
  image->Release();
}

struct BrokenCase {
  const char* name;
  Bytes data;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class JpegBrokenStream : public JpegCodec, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(JpegBrokenStream, fatal_decoder_error_answers_failure_and_keeps_the_page) {
  CVSKVDSDKImage* page = jpeg_image(GetParam().data, 32, 32, 3, 300);
  IZelImage* image = page;
  ::testing::internal::CaptureStdout();
  // libjpeg's default handler ends the process on a fatal error. Here the error has to come back
  // as an answer, with the page unchanged.
  EXPECT_EQ(kJpegFatalError, zelsdk_jpeg_decomp(&image, nullptr));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(static_cast<IZelImage*>(page), image);
  EXPECT_EQ(1, image->comptype());
  EXPECT_FALSE(vkt_test::captured_log().empty());  // the message went through the hook
  image->Release();
}

// The streams fail at different depths: no start marker, nothing after it, a table segment
// claiming 0x4000 bytes with two present, and a frame header cut short. The last keeps six bytes
// from the frame marker on, which ends it between the two bytes of the height.
INSTANTIATE_TEST_SUITE_P(
    Streams, JpegBrokenStream,
    ::testing::Values(BrokenCase{"not_jpeg", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'p', 'a', 'g', 'e'}},
                      BrokenCase{"start_of_image_only", Bytes{0xFF, 0xD8}},
                      BrokenCase{"segment_past_the_end", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x40, 0x00, 0x01, 0x02}},
                      BrokenCase{"header_cut_before_scan",
                                 [] {
                                   Bytes jpeg = emu::encode_jpeg(pattern_raster(16, 16, 3, 7), 90, false);
                                   jpeg.resize(static_cast<size_t>(emu::find_frame_header(jpeg)) + 6);
                                   return jpeg;
                                 }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JpegCodec, missing_libjpeg_fails_both_ways_and_keeps_the_page) {
  // Overrides the directory chosen in SetUp, so loading fails for the encoder and the decoder
  // alike.
  vkt_test::set_library_dir(vkt_test::empty_library_dir());
  const emu::Raster raster = pattern_raster(16, 16, 3, 8);
  IZelImage* raw = raw_image(raster, 300);
  IZelImage* before = raw;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_NE(0, zelsdk_jpeg_comp(&raw, 80, nullptr, nullptr));
  // The captured text is fetched before the second half starts its own capture, since the
  // framework allows one capture of a stream at a time.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_NE(std::string::npos, err.find("libjpeg can't be loaded:"));
  EXPECT_EQ(before, raw);
  EXPECT_EQ(0, raw->comptype());

  IZelImage* coded = jpeg_image(emu::encode_jpeg(raster, 80, false), 16, 16, 3, 300);
  before = coded;
  ::testing::internal::CaptureStderr();
  EXPECT_NE(0, zelsdk_jpeg_decomp(&coded, nullptr));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(before, coded);
  EXPECT_EQ(1, coded->comptype());
  raw->Release();
  coded->Release();
}

struct SofCase {
  const char* name;
  Bytes data;
  long expected;  // offset, -1 for null
};

void PrintTo(const SofCase& c, std::ostream* os) { *os << c.name; }

class JpegSearchSof : public ::testing::TestWithParam<SofCase> {};

TEST_P(JpegSearchSof, finds_the_first_baseline_or_progressive_frame) {
  // The search returns a pointer into the buffer it was given. The local copy keeps that buffer
  // alive and gives the start from which the offset is measured.
  Bytes data = GetParam().data;
  unsigned char* found = searchSOF(data.data(), static_cast<long>(data.size()));
  EXPECT_EQ(GetParam().expected, found ? found - data.data() : -1);
}

// 0xC4 lies in the same range as the frame markers but announces a Huffman table, so the first
// case must pass over it and answer offset 4. The two short buffers end where a marker's second
// byte would be needed.
INSTANTIATE_TEST_SUITE_P(
    Buffers, JpegSearchSof,
    ::testing::Values(SofCase{"huffman_table_then_progressive", Bytes{0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xC2, 0x00}, 4},
                      SofCase{"baseline_first", Bytes{0xFF, 0xC0, 0xFF, 0xC2}, 0},
                      SofCase{"one_byte", Bytes{0xFF}, -1},
                      SofCase{"marker_byte_at_the_end", Bytes{0x00, 0x00, 0xFF}, -1},
                      SofCase{"extended_frame_is_not_searched", Bytes{0xFF, 0xC1, 0xFF, 0xC3}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct DensityCase {
  const char* name;
  Bytes data;
  long xdpi, ydpi;
};

void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.name; }

class JpegDensity : public ::testing::TestWithParam<DensityCase> {};

TEST_P(JpegDensity, densities_come_from_the_first_app0_block) {
  Bytes data = GetParam().data;
  EXPECT_EQ(GetParam().xdpi, get_xdpi_from_jpg(data.data(), static_cast<long>(data.size())));
  EXPECT_EQ(GetParam().ydpi, get_ydpi_from_jpg(data.data(), static_cast<long>(data.size())));
}

// The cut block has 15 bytes. Offsets 12 and 13 hold 0x01 0x2C, so the horizontal density is still
// 300, while the vertical one has only its high byte and answers -1. Each density is thus judged
// on its own. That block also starts at offset 0, without a start of image before it.
INSTANTIATE_TEST_SUITE_P(
    Buffers, JpegDensity,
    ::testing::Values(DensityCase{"jfif_block", [] { Bytes b{0xFF, 0xD8}; Bytes a = jfif_app0(300, 600); b.insert(b.end(), a.begin(), a.end()); return b; }(), 300, 600},
                      DensityCase{"no_app0", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02}, -1, -1},
                      DensityCase{"app0_cut_inside_the_densities", Bytes{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x01, 0x01, 0x2C, 0x01}, 300, -1},
                      DensityCase{"one_byte", Bytes{0xFF}, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A small stream: start of image, frame header (height 40, width 8), start
// of scan, then F1 RST0 B1 RST1 F2 RST2 B2 EOI with a stuffed zero in F1.
Bytes header_bytes() {
  return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x28, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,
          0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes with_height(Bytes header, uint16_t height) {
  // Offsets 7 and 8 hold the height only in the layout of header_bytes, where the frame marker
  // directly follows the start of image. The header is taken by value, so the caller's copy keeps
  // its height.
  header[7] = uint8_t(height >> 8);
  header[8] = uint8_t(height);
  return header;
}

TEST(JpegSeparate, duplex_stream_splits_at_alternating_restart_markers) {
  const Bytes f1{0x11, 0xFF, 0x00, 0x12}, b1{0x21, 0x22}, f2{0x13}, b2{0x23, 0x24, 0x25};
  // Restart markers end the intervals of both sides in turn, the front first, and are numbered
  // through the whole stream. The stuffed 0xFF 0x00 in the first interval must be copied as data
  // and not split there.
  const Bytes source = concat({header_bytes(), f1, {0xFF, 0xD0}, b1, {0xFF, 0xD1}, f2, {0xFF, 0xD2}, b2, {0xFF, 0xD9}});
  CVSKVDSDKImage* page = jpeg_image(source, 8, 40, 1, 300);
  page->compinfo(80);
  IZelImage* image = page;
  IZelImage* back = nullptr;
  ASSERT_EQ(0, zelsdk_separate_jpeg(&image, &back));
  ASSERT_NE(nullptr, back);
  // The source height of 40 counts the lines of both sides, so each side's header states 20.
  const Bytes header = with_height(header_bytes(), 20);
  // An interval keeps the marker that ended it, renumbered within its side. RST2 after the second
  // front interval becomes RST1 and stays in front of the end of image. The last back interval
  // ended with the end of image, so no restart marker follows it.
  EXPECT_EQ(concat({header, f1, {0xFF, 0xD0}, f2, {0xFF, 0xD1, 0xFF, 0xD9}}), image_bytes(static_cast<CVSKVDSDKImage*>(image)));
  EXPECT_EQ(concat({header, b1, {0xFF, 0xD0}, b2, {0xFF, 0xD9}}), image_bytes(static_cast<CVSKVDSDKImage*>(back)));
  for (IZelImage* side : {image, back}) {
    EXPECT_EQ(20, side->height());
    EXPECT_EQ(8, side->width());
    EXPECT_EQ(1, side->comptype());
    EXPECT_EQ(80, side->compinfo());
    EXPECT_EQ(300, side->ydpi());
  }
  image->Release();
  back->Release();
}

TEST(JpegSeparate, restart_numbers_of_each_side_wrap_after_seven) {
  Bytes source = header_bytes();
  // Twenty intervals give each side ten, so its numbers must run 0 to 7 and then 0 and 1. The
  // payload bytes 0 to 19 can't be mistaken for the start of a marker.
  for (int interval = 0; interval < 20; ++interval) {
    source.push_back(uint8_t(interval));
    source.push_back(0xFF);
    source.push_back(uint8_t(0xD0 + interval % 8));
  }
  source.push_back(0xFF);
  source.push_back(0xD9);
  IZelImage* source_image = jpeg_image(source, 8, 40, 1, 300);
  IZelImage* first = nullptr;
  IZelImage* second = nullptr;
  ASSERT_EQ(0, zelsdk_separate_jpeg(source_image, &first, &second));
  for (IZelImage* side : {first, second}) {
    const Bytes bytes = image_bytes(static_cast<CVSKVDSDKImage*>(side));
    std::vector<int> numbers;
    for (size_t i = header_bytes().size(); i + 1 < bytes.size(); ++i)
      if (bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7) numbers.push_back(bytes[i + 1] - 0xD0);
    ASSERT_EQ(10u, numbers.size());
    for (size_t n = 0; n < numbers.size(); ++n) EXPECT_EQ(int(n % 8), numbers[n]);
    side->Release();
  }
  source_image->Release();  // the inner form leaves the source alone
}

TEST_F(JpegCodec, emulated_duplex_stream_separates_into_decodable_front_and_back) {
  const emu::Raster front = pattern_raster(32, 64, 3, 9);
  const emu::Raster back = pattern_raster(32, 64, 3, 10);
  const Bytes duplex =
      emu::interleave_duplex(emu::encode_jpeg(front, 95, true), emu::encode_jpeg(back, 95, true), 128);
  ASSERT_FALSE(duplex.empty());
  IZelImage* image = jpeg_image(duplex, 32, 128, 3, 300);
  IZelImage* second = nullptr;
  ASSERT_EQ(0, zelsdk_separate_jpeg(&image, &second));
  // Each side is decoded on its own, which works only if the split gave both a complete header and
  // restart numbers in sequence.
  ASSERT_EQ(0, zelsdk_jpeg_decomp(&image, nullptr));
  ASSERT_EQ(0, zelsdk_jpeg_decomp(&second, nullptr));
  EXPECT_LT(mean_difference(static_cast<CVSKVDSDKImage*>(image), front), 4.0);
  EXPECT_LT(mean_difference(static_cast<CVSKVDSDKImage*>(second), back), 4.0);
  image->Release();
  second->Release();
}

struct MalformedCase {
  const char* name;
  Bytes data;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class JpegSeparateMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(JpegSeparateMalformed, stream_without_a_complete_header_is_refused_and_kept) {
  IZelImage* image = jpeg_image(GetParam().data, 8, 40, 1, 300);
  IZelImage* before = image;
  // A non-null start value makes the check below meaningful: the null found there must have been
  // written by the call, even though it failed.
  IZelImage* second = reinterpret_cast<IZelImage*>(0x1);
  EXPECT_EQ(-1, zelsdk_separate_jpeg(&image, &second));
  EXPECT_EQ(before, image);
  EXPECT_EQ(nullptr, second);
  image->Release();
}

// The first length claims 256 bytes with three left. A length of 1 is impossible because the field
// counts its own two bytes. The third stream reaches the end of image without a start of scan, and
// the fourth ends after half a length field.
INSTANTIATE_TEST_SUITE_P(
    Streams, JpegSeparateMalformed,
    ::testing::Values(MalformedCase{"segment_past_the_end", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x01, 0x00, 0x08}},
                      MalformedCase{"length_below_two", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x01, 0xFF, 0xDA, 0x00, 0x02}},
                      MalformedCase{"no_start_of_scan", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xD9}},
                      MalformedCase{"length_cut_in_half", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// Missing restart markers are no failure for the split. The front takes all the data, with its
// height halved to 20 all the same, and the back is still created, as a header and an end of image
// with no picture data. A caller can't recognise this case by the answer or by a null back.
TEST(JpegSeparate, stream_without_restart_markers_goes_whole_to_the_front) {
  const Bytes data{0x31, 0x32, 0xFF, 0x00, 0x33};
  const Bytes source = concat({header_bytes(), data, {0xFF, 0xD9}});
  IZelImage* image = jpeg_image(source, 8, 40, 1, 300);
  IZelImage* second = nullptr;
  ASSERT_EQ(0, zelsdk_separate_jpeg(&image, &second));
  const Bytes header = with_height(header_bytes(), 20);
  EXPECT_EQ(concat({header, data, {0xFF, 0xD9}}), image_bytes(static_cast<CVSKVDSDKImage*>(image)));
  EXPECT_EQ(concat({header, {0xFF, 0xD9}}), image_bytes(static_cast<CVSKVDSDKImage*>(second)));
  image->Release();
  second->Release();
}

}  // namespace
