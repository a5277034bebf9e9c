// Decoding a page in strips at once: the pixels against libjpeg decoding
// the same stream whole, for every sampling, restart interval and strip
// count the planner takes; the streams it refuses; strips that fail and the
// codec's fallback to the whole-page decode.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include <jpeglib.h>

#include "src/pipeline/sdk_image.h"
#include "src_ip/sdk_jpeg.h"
#include "src_ip/sdk_jpeg_strips.h"
#include "support/library_loader_standin.h"
#include "tests/pagebuild/jpeg_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The handlers get only a pointer to the jpeg_error_mgr and cast it back to Escape, so base has to
// stay the first member. The jump target must be set with setjmp before a libjpeg call that can
// fail.
struct Escape {
  jpeg_error_mgr base;
  std::jmp_buf to;
  bool warned = false;
};

// libjpeg requires that error_exit doesn't return. The jump takes control back to the setjmp of
// the function that made the call.
void on_fatal(j_common_ptr common) { std::longjmp(reinterpret_cast<Escape*>(common->err)->to, 1); }
// At its default trace level libjpeg calls this only for a warning about corrupt data, so the flag
// means the decoder met damage and carried on.
void on_message(j_common_ptr common) { reinterpret_cast<Escape*>(common->err)->warned = true; }

// How a test stream is coded.
struct Coding {
  int luma_h = 2, luma_v = 2;  // chroma is 1 x 1
  // A value above 0 here wins over restart_rows. With both 0 the stream gets no restart markers at
  // all.
  int restart_mcus = 0;        // restart interval in MCUs, or
  int restart_rows = 1;        // in MCU rows
  bool progressive = false;
};

// Compresses the raster in memory as the coding asks. A fatal libjpeg error gives an empty vector,
// which the tests check for where a later step depends on the stream.
Bytes encode(const emu::Raster& raster, const Coding& coding) {
  jpeg_compress_struct c;
  Escape err;
  c.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_fatal;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(err.to)) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(raster.width);
  c.image_height = static_cast<JDIMENSION>(raster.height);
  c.input_components = static_cast<int>(raster.channels);
  c.in_color_space = raster.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // The defaults are derived from in_color_space, so that is set before. They also reset the
  // sampling factors and the restart fields, so the coding's own values have to come after.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  // Only luma is changed; the chroma components keep the default 1 x 1. Thus 2 x 2 gives 4:2:0
  // with MCUs of 16 x 16 pixels, 2 x 1 gives 4:2:2, 1 x 2 gives 4:4:0 and 1 x 1 gives 4:4:4.
  c.comp_info[0].h_samp_factor = coding.luma_h;
  c.comp_info[0].v_samp_factor = coding.luma_v;
  c.restart_interval = static_cast<unsigned int>(coding.restart_mcus);
  // When restart_in_rows is above 0, jpeg_start_compress works out the interval from it and
  // overwrites restart_interval, so it has to be 0 for a count in MCUs to hold.
  c.restart_in_rows = coding.restart_mcus > 0 ? 0 : coding.restart_rows;
  if (coding.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(raster.pixels.data() + c.next_scanline * raster.width * raster.channels);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest's buffer can move as it grows; out and size hold their final values only once
  // jpeg_finish_compress has run. The buffer comes from malloc and is the caller's to free.
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// libjpeg's header of a stream, for the planner; nothing decoded.
class Header {
 public:
  explicit Header(const Bytes& stream) {
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = on_fatal;
    err.base.output_message = on_message;
    jpeg_create_decompress(&info);
    // The jump target ends with the constructor, so afterwards info serves for its header fields
    // and not for further decoding. After a fatal error the fields are simply left as far as they
    // were read.
    if (setjmp(err.to)) return;
    jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
  }
  ~Header() { jpeg_destroy_decompress(&info); }
  // info.err points into this object's own err, so a copy would go on using the error manager of
  // the object it came from.
  Header(const Header&) = delete;
  Header& operator=(const Header&) = delete;
  jpeg_decompress_struct info;
  Escape err;
};

// The stream decoded whole as the codec's own loop does: line by line,
// ending after the line in which libjpeg first reports.
struct WholeDecode {
  Bytes pixels;
  long lines = 0;
  long row_bytes = 0;
};

// The decoder, its error manager and the result live in the caller, so their values are still
// defined after a longjmp back into this function, and the caller can destroy the decoder on
// either path.
bool whole_steps(const Bytes& stream, jpeg_decompress_struct& d, Escape& err, WholeDecode& out) {
  if (setjmp(err.to)) return false;
  jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&d, TRUE);
  // Gray stays at one channel and other streams come out as RGB, the same two output spaces the
  // strip tests ask for.
  d.out_color_space = d.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d);
  out.row_bytes = static_cast<long>(d.output_width) * d.output_components;
  out.pixels.assign(static_cast<size_t>(out.row_bytes) * d.output_height, 0);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.pixels.data() + static_cast<size_t>(d.output_scanline) * out.row_bytes;
    // output_scanline has already moved past the line just read, so the line during which the
    // warning came still counts in out.lines.
    if (jpeg_read_scanlines(&d, &row, 1) != 1 || err.warned) break;
  }
  out.lines = d.output_scanline;
  return true;
}

WholeDecode decode_whole(const Bytes& stream) {
  WholeDecode out;
  jpeg_decompress_struct d;
  Escape err;
  d.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_fatal;
  err.base.output_message = on_message;
  jpeg_create_decompress(&d);
  // -1 marks a fatal error and so differs from 0, a decode that gave no line.
  if (!whole_steps(stream, d, err, out)) out.lines = -1;
  jpeg_destroy_decompress(&d);
  return out;
}

// Offsets of the restart markers of a stream, in order.
std::vector<size_t> restart_markers(const Bytes& stream) {
  // In coded data a byte of FF is followed by a stuffed 00, so FF with D0 to D7 after it is a
  // restart marker there and never image data.
  std::vector<size_t> at;
  for (size_t i = 0; i + 1 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] >= 0xD0 && stream[i + 1] <= 0xD7) at.push_back(i);
  return at;
}

class JpegStrips : public ::testing::Test {
 protected:
  // CZelLibJpegDll loads its libjpeg from this directory, while the reference decode calls the
  // libjpeg the test is linked with.
  void SetUp() override { vkt_test::set_library_dir(vkt_test::jpeg_library_dir()); }
};

struct StripCase {
  const char* name;
  size_t width, height, channels;
  Coding coding;
  long strips;
  // Noise makes neighbouring lines and blocks differ, so a line put in the wrong place shows up;
  // the smooth pattern could hide a small shift.
  bool noise;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class JpegStripsMatch : public JpegStrips, public ::testing::WithParamInterface<StripCase> {};

TEST_P(JpegStripsMatch, strips_give_the_whole_page_decode_byte_for_byte_and_touch_no_padding) {
  const StripCase& c = GetParam();
  const emu::Raster raster = c.noise ? noise_raster(c.width, c.height, c.channels, 7)
                                     : pattern_raster(c.width, c.height, c.channels, 7);
  const Bytes stream = encode(raster, c.coding);
  ASSERT_FALSE(stream.empty());
  const WholeDecode whole = decode_whole(stream);
  // The reference has to be complete, without a warning ending it early, before strips can be held
  // against it.
  ASSERT_EQ(static_cast<long>(c.height), whole.lines);

  Header header(stream);
  JpegStripPlan plan;
  ASSERT_TRUE(plan_jpeg_strips(stream.data(), static_cast<long>(stream.size()), header.info, c.strips, 1, plan));
  ASSERT_EQ(static_cast<size_t>(c.strips), plan.strips.size());
  // The strips have to follow one another without gap or overlap and add up to the page height.
  long next = 0;
  for (const JpegStrip& strip : plan.strips) {
    EXPECT_EQ(next, strip.first_line);
    next += strip.lines;
  }
  EXPECT_EQ(static_cast<long>(c.height), next);

  CZelLibJpegDll lib;
  ASSERT_TRUE(lib.loaded());
  // Five bytes more than a line needs. They are filled with 0xA5 first, so a strip that writes
  // past the end of its lines changes them.
  const long sync = whole.row_bytes + 5;
  Bytes pixels(static_cast<size_t>(sync) * c.height, 0xA5);
  const J_COLOR_SPACE space = c.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  ASSERT_TRUE(decode_jpeg_strips(plan, lib, space, pixels.data(), sync));
  for (size_t y = 0; y < c.height; ++y) {
    const uint8_t* line = pixels.data() + y * sync;
    ASSERT_EQ(0, std::memcmp(line, whole.pixels.data() + y * whole.row_bytes, whole.row_bytes)) << "line " << y;
    for (long k = whole.row_bytes; k < sync; ++k) ASSERT_EQ(0xA5, line[k]) << "padding of line " << y;
  }
}

// The last two arguments are alternatives: sampled(2, 2, 4, 0) restarts after 4 MCUs, sampled(2,
// 2, 0, 1) after one MCU row, and two zeros mean no restarts.
Coding sampled(int h, int v, int restart_mcus, int restart_rows) {
  Coding coding;
  coding.luma_h = h;
  coding.luma_v = v;
  coding.restart_mcus = restart_mcus;
  coding.restart_rows = restart_rows;
  return coding;
}

// Many sizes leave part of an MCU at the edges: 173 x 203 is 11 x 13 MCUs of 16, the last ones 13
// pixels wide and 11 lines high. For half a row, 128 pixels are 8 MCUs and the interval is 4. For
// a third, 48 gray pixels are 6 blocks of 8 and the interval is 2. One MCU row a strip is 64 lines
// in 4 strips of 16.
INSTANTIATE_TEST_SUITE_P(
    Streams, JpegStripsMatch,
    ::testing::Values(
        StripCase{"colour_420_noise_two_strips", 173, 203, 3, sampled(2, 2, 0, 1), 2, true},
        StripCase{"colour_420_noise_five_strips", 96, 333, 3, sampled(2, 2, 0, 1), 5, true},
        StripCase{"colour_420_pattern_three_strips", 250, 260, 3, sampled(2, 2, 0, 1), 3, false},
        StripCase{"colour_420_two_rows_an_interval", 64, 300, 3, sampled(2, 2, 0, 2), 3, true},
        StripCase{"colour_420_half_a_row_an_interval", 128, 130, 3, sampled(2, 2, 4, 0), 2, true},
        StripCase{"colour_420_one_mcu_row_a_strip", 40, 64, 3, sampled(2, 2, 0, 1), 4, true},
        StripCase{"colour_422", 90, 170, 3, sampled(2, 1, 0, 1), 3, true},
        StripCase{"colour_440", 90, 170, 3, sampled(1, 2, 0, 1), 3, true},
        StripCase{"colour_444", 77, 99, 3, sampled(1, 1, 0, 1), 2, true},
        StripCase{"gray", 131, 149, 1, sampled(1, 1, 0, 1), 4, true},
        StripCase{"gray_two_rows_an_interval", 64, 100, 1, sampled(1, 1, 0, 2), 2, false},
        StripCase{"gray_a_third_of_a_row_an_interval", 48, 80, 1, sampled(1, 1, 2, 0), 3, true}),
    [](const ::testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  Coding coding;
  // Changes the stream (and may set what the planner is asked).
  void (*edit)(Bytes& stream, long& strips, long& min_lines, long& height);
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// For the cases whose coding alone is the reason to refuse.
void as_coded(Bytes&, long&, long&, long&) {}
void one_strip(Bytes&, long& strips, long&, long&) { strips = 1; }
// The page has 160 lines, so two strips can't both reach 100.
void strips_too_short(Bytes&, long&, long& min_lines, long&) { min_lines = 100; }
void height_not_the_frames(Bytes&, long&, long&, long& height) { height += 16; }
// Swaps the codes of the third and fourth markers, so the order reads D0, D1, D3, D2. Their number
// and places stay right.
void markers_swapped(Bytes& stream, long&, long&, long&) {
  const std::vector<size_t> at = restart_markers(stream);
  std::swap(stream[at[2] + 1], stream[at[3] + 1]);
}
// The last of the 9 markers goes, so the remaining ones still run D0 to D7 in order. Only their
// count, one too few for 10 MCU rows, gives the loss away.
void marker_dropped(Bytes& stream, long&, long&, long&) {
  const size_t at = restart_markers(stream).back();
  stream.erase(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at) + 2);
}
void no_end_of_image(Bytes& stream, long&, long&, long&) { stream.resize(stream.size() - 2); }
// The added markers continue the numbering: after 9 markers come D0 + (9 & 7) = D1 and then D2.
// The order is therefore right, and only the two intervals without data are wrong. A single one is
// accepted, as empty_interval_before_the_end_of_image_is_left_out shows.
void two_empty_intervals_at_the_end(Bytes& stream, long&, long&, long&) {
  const size_t markers = restart_markers(stream).size();
  const uint8_t restarts[] = {0xFF, static_cast<uint8_t>(0xD0 + (markers & 7)), 0xFF,
                              static_cast<uint8_t>(0xD0 + ((markers + 1) & 7))};
  stream.insert(stream.end() - 2, restarts, restarts + 4);
}
// Puts a comment marker, without a length or content, in front of the second restart marker, in
// the middle of the coded data.
void stray_marker(Bytes& stream, long&, long&, long&) {
  const size_t at = restart_markers(stream)[1];
  const uint8_t comment[] = {0xFF, 0xFE};
  stream.insert(stream.begin() + static_cast<long>(at), comment, comment + 2);
}

class JpegStripsRefused : public JpegStrips, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(JpegStripsRefused, planner_leaves_the_stream_to_the_whole_page_decode) {
  const RefusedCase& c = GetParam();
  Bytes stream = encode(pattern_raster(64, 160, 3, 3), c.coding);
  ASSERT_FALSE(stream.empty());
  // Values that suit the 160-line page, so a refusal comes from the case's coding or from the one
  // thing its edit changes.
  long strips = 2, min_lines = 1, height = 160;
  c.edit(stream, strips, min_lines, height);
  Header header(stream);
  // Replaces the height libjpeg has read. Only height_not_the_frames makes a difference here: the
  // planner is told 176 while the stream's frame states 160.
  header.info.image_height = static_cast<JDIMENSION>(height);
  JpegStripPlan plan;
  EXPECT_FALSE(plan_jpeg_strips(stream.data(), static_cast<long>(stream.size()), header.info, strips, min_lines, plan));
}

Coding progressive() {
  Coding coding;
  coding.progressive = true;
  return coding;
}

// At 64 pixels an MCU row is 4 MCUs, so an interval of 3 ends after MCUs 3, 6 and 9, inside the
// rows. An interval of three rows is 12 MCUs and does end with a row, yet is refused too.
INSTANTIATE_TEST_SUITE_P(
    Streams, JpegStripsRefused,
    ::testing::Values(RefusedCase{"no_restart_interval", sampled(2, 2, 0, 0), as_coded},
                      RefusedCase{"progressive", progressive(), as_coded},
                      RefusedCase{"interval_off_the_mcu_rows", sampled(2, 2, 3, 0), as_coded},
                      RefusedCase{"interval_of_three_rows", sampled(2, 2, 0, 3), as_coded},
                      RefusedCase{"one_strip", sampled(2, 2, 0, 1), one_strip},
                      RefusedCase{"strips_below_their_least_lines", sampled(2, 2, 0, 1), strips_too_short},
                      RefusedCase{"height_other_than_the_frames", sampled(2, 2, 0, 1), height_not_the_frames},
                      RefusedCase{"restart_markers_out_of_order", sampled(2, 2, 0, 1), markers_swapped},
                      RefusedCase{"a_restart_marker_missing", sampled(2, 2, 0, 1), marker_dropped},
                      RefusedCase{"no_end_of_image", sampled(2, 2, 0, 1), no_end_of_image},
                      RefusedCase{"two_empty_intervals_at_the_end", sampled(2, 2, 0, 1), two_empty_intervals_at_the_end},
                      RefusedCase{"another_marker_in_the_data", sampled(2, 2, 0, 1), stray_marker}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The front of a duplex split ends with a restart marker and then its end
// of image: an empty last interval.
TEST_F(JpegStrips, empty_interval_before_the_end_of_image_is_left_out) {
  Bytes stream = encode(noise_raster(96, 200, 3, 9), sampled(2, 2, 0, 1));
  const size_t markers = restart_markers(stream).size();
  // 200 lines are 13 MCU rows with 12 markers between them, so the next code in turn is D0 + (12 &
  // 7) = D4.
  const uint8_t restart[] = {0xFF, static_cast<uint8_t>(0xD0 + (markers & 7))};
  stream.insert(stream.end() - 2, restart, restart + 2);
  const WholeDecode whole = decode_whole(stream);
  ASSERT_EQ(200, whole.lines);
  Header header(stream);
  JpegStripPlan plan;
  ASSERT_TRUE(plan_jpeg_strips(stream.data(), static_cast<long>(stream.size()), header.info, 3, 1, plan));
  // markers was counted before the insertion, so this expects the 13 intervals that hold data and
  // no entry for the empty one.
  EXPECT_EQ(markers + 1, plan.interval_ends.size());
  CZelLibJpegDll lib;
  Bytes pixels(whole.pixels.size());
  ASSERT_TRUE(decode_jpeg_strips(plan, lib, JCS_RGB, pixels.data(), whole.row_bytes));
  EXPECT_EQ(whole.pixels, pixels);
}

// Half of one restart interval in the lower part of the page cut out: the
// decoder meets the next marker early and warns there.
Bytes with_short_interval(Bytes stream, size_t interval) {
  const std::vector<size_t> at = restart_markers(stream);
  // Interval n, counted from 0, lies between markers n - 1 and n, so n must be at least 1 and
  // below the number of markers. Both markers stay, which keeps their order and count right: the
  // planner still takes the stream, and the damage shows only in decoding.
  const size_t start = at[interval - 1] + 2, end = at[interval];
  stream.erase(stream.begin() + static_cast<long>(start + (end - start) / 2), stream.begin() + static_cast<long>(end));
  return stream;
}

TEST_F(JpegStrips, strip_whose_data_warns_fails_the_decode) {
  const Bytes stream = with_short_interval(encode(noise_raster(80, 256, 3, 5), sampled(2, 2, 0, 1)), 12);
  Header header(stream);
  JpegStripPlan plan;
  ASSERT_TRUE(plan_jpeg_strips(stream.data(), static_cast<long>(stream.size()), header.info, 2, 1, plan));
  CZelLibJpegDll lib;
  Bytes pixels(80 * 3 * 256);
  EXPECT_FALSE(decode_jpeg_strips(plan, lib, JCS_RGB, pixels.data(), 80 * 3));
}

struct CodecCase {
  const char* name;
  bool short_interval;
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class JpegStripsCodec : public JpegStrips, public ::testing::WithParamInterface<CodecCase> {};

// Pages tall enough for the codec's strips; a short interval makes it fall
// back to the whole-page decode, which ends after the line that warns.
TEST_P(JpegStripsCodec, codec_gives_what_the_whole_page_decode_gives) {
  const size_t width = 150, height = 1100;
  Bytes stream = encode(noise_raster(width, height, 3, 11), sampled(2, 2, 0, 1));
  if (GetParam().short_interval) stream = with_short_interval(stream, 50);
  const WholeDecode whole = decode_whole(stream);
  ASSERT_GT(whole.lines, 0);
  if (GetParam().short_interval) {
    // Makes sure the damage does end the reference decode early; otherwise both cases would test
    // the same thing.
    ASSERT_LT(whole.lines, static_cast<long>(height));
  } else {
    Header header(stream);
    JpegStripPlan plan;
    // Shows that the sound stream can be split in two with at least 256 lines a strip, so the
    // comparison isn't made on a page the planner would refuse on those terms.
    ASSERT_TRUE(plan_jpeg_strips(stream.data(), static_cast<long>(stream.size()), header.info, 2, 256, plan));
  }
  IZelImage* image = jpeg_image(stream, width, height, 3, 300);
  ASSERT_EQ(0, zelsdk_jpeg_decomp(&image, nullptr));
  ASSERT_EQ(0, image->comptype());
  // After a warning the image has to report the shortened height, and the pixels are then compared
  // over just those lines.
  ASSERT_EQ(whole.lines, image->height());
  ASSERT_EQ(whole.row_bytes, image->sync());
  EXPECT_EQ(0, std::memcmp(image->img(), whole.pixels.data(), static_cast<size_t>(whole.row_bytes * whole.lines)));
  image->Release();
}

INSTANTIATE_TEST_SUITE_P(Pages, JpegStripsCodec,
                         ::testing::Values(CodecCase{"sound_stream", false}, CodecCase{"short_interval", true}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

}  // namespace
