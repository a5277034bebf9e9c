// The device-side check of a sheet's JPEG data: whole streams pass however
// they are cut into chunks; each way a stream can be broken is named.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulator/device/jpeg_stream.h"
#include "tests/pagebuild/jpeg_fixtures.h"
#include "vs/src/sequences/jpeg_stream_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds the stream in pieces, the last one as short as what remains: 10 bytes in chunks of 4 go in
// as 4, 4 and 2. An empty stream never reaches feed(), which is how the "no data" case arises.
CJpegStreamCheck checked(const Bytes& stream, size_t chunk_size) {
  CJpegStreamCheck check;
  for (size_t at = 0; at < stream.size(); at += chunk_size)
    check.feed(stream.data() + at, static_cast<long>(std::min(chunk_size, stream.size() - at)));
  return check;
}

// Position of the start-of-scan marker.
size_t start_of_scan(const Bytes& stream) {
  for (size_t i = 0; i + 1 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0xDA) return i;
  return stream.size();
}

TEST(JpegStreamCheck, whole_streams_pass_in_any_chunking_and_state_their_frame) {
  const Bytes simplex = emu::encode_jpeg(pattern_raster(40, 24, 1, 1), 90, false);
  const Bytes duplex = emu::encode_jpeg(pattern_raster(40, 48, 3, 2), 90, true);
  // Chunks of 1 part every marker and length field between two calls, so the check has to carry
  // its state over. 1 << 20 exceeds both streams, which then arrive in a single call.
  for (size_t chunk : {size_t(1), size_t(2), size_t(7), size_t(1 << 20)}) {
    SCOPED_TRACE(chunk);
    const CJpegStreamCheck plain = checked(simplex, chunk);
    EXPECT_EQ(nullptr, plain.fault(false));
    EXPECT_EQ(40, plain.frame_width());
    EXPECT_EQ(24, plain.frame_height());
    EXPECT_EQ(nullptr, checked(duplex, chunk).fault(true));
  }
}

TEST(JpegStreamCheck, each_broken_stream_is_named) {
  const Bytes whole = emu::encode_jpeg(pattern_raster(256, 256, 1, 3), 90, false);
  const size_t sos = start_of_scan(whole);
  // Cuts the stream 64 bytes after the scan marker, then sets that segment's length field to
  // 0xFFFF = 65535, far more than is left.
  Bytes segment_past_end(whole.begin(), whole.begin() + static_cast<long>(sos) + 64);
  segment_past_end[sos + 2] = 0xFF;
  segment_past_end[sos + 3] = 0xFF;
  Bytes trailing = whole;
  trailing.push_back(0x00);
  Bytes no_start = whole;
  no_start[1] = 0x00;
  // Bytes 0 and 1 are the start of image, 2 and 3 the next marker, 4 and 5 its length, high byte
  // first. A length counts its own two bytes, so 2 is the least a segment can state.
  Bytes short_length = whole;
  short_length[4] = 0x00;  // the first segment after the start of image claims 1 byte
  short_length[5] = 0x01;
  struct Case {
    const char* name;
    Bytes stream;
    bool duplex;
    const char* fault;
  };
  // The duplex case passes the unchanged stream; only the flag handed to fault() makes it broken.
  const Case cases[] = {
      {"cut in half", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)), false,
       "no end-of-image marker"},
      {"segment past the end", segment_past_end, false, "a segment runs past the end of the data"},
      {"duplex without restart markers", whole, true, "duplex data without restart markers"},
      {"bytes after the end", trailing, false, "data after the end-of-image marker"},
      {"no start of image", no_start, false, "no start-of-image marker"},
      {"segment length below 2", short_length, false, "segment length below 2"},
      {"nothing", Bytes{}, false, "no data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Chunks of 5 make the faults show up across calls rather than within one buffer.
    const char* fault = checked(c.stream, 5).fault(c.duplex);
    ASSERT_NE(nullptr, fault);
    EXPECT_STREQ(c.fault, fault);
  }
}

}  // namespace
