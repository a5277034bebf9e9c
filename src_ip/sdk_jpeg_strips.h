// Decoding of one baseline JPEG page in horizontal strips at once, each on
// a thread of its own, for streams with restart markers: a restart resets
// the decoder, so a strip is a stream of its own made of the header (with
// the strip's height) and a run of restart intervals. Where chroma is
// subsampled, a strip also decodes one interval beyond each seam and drops
// those lines, so the upsampler sees the same neighbours as in one pass:
// the pixels are those of the whole-page decode, byte for byte.
//
// Threads: the caller decodes the first strip, a thread of its own each
// further one; every strip has its own decompressor and error flag, and
// writes only its own lines.
#pragma once

#include <vector>

#include "src_ip/sdk_jpeg_library.h"

// One strip: the page lines it delivers and the stream lines it decodes.
struct JpegStrip {
  long first_line;    // first page line it delivers
  long lines;         // lines it delivers
  long decoded_from;  // first page line its stream holds
  long decoded;       // lines its stream holds
  long first_interval;
  long intervals;
};

// Where a stream is cut: its header, the end of each restart interval and
// the strips.
struct JpegStripPlan {
  const unsigned char* data = nullptr;
  long width = 0;         // pixels a line
  long header_bytes = 0;  // through the start-of-scan segment
  // interval_ends[i]: offset of the marker that ends interval i (the last
  // one ends at the end-of-image marker).
  std::vector<long> interval_ends;
  std::vector<JpegStrip> strips;
};

// Strips a page gets by default: two where the processor runs four threads
// or more, else one (the whole-page decode).
long default_jpeg_strips();

// Plans `strips` strips of the stream whose header `header` has read
// (jpeg_read_header done, nothing decoded). Each strip gets at least
// min_lines lines. False (use the whole-page decode) for fewer than two
// strips, progressive or multi-scan streams, a height other than the
// frame's, no restart interval, intervals that do not start on MCU rows or
// span more than two MCU rows, restart markers out of order or not as many
// as the page needs (one more is taken where it ends an empty last interval,
// as a duplex split leaves one side), any other marker before the end of
// image, or data that end without one.
bool plan_jpeg_strips(const unsigned char* data, long length, const jpeg_decompress_struct& header, long strips,
                      long min_lines, JpegStripPlan& plan);

// Decodes the planned strips into pixels (sync bytes a line) as gray or
// RGB lines (out_space). True when every strip decoded all its lines
// without a libjpeg message; otherwise the pixels are partly written and
// the caller decodes the page whole.
bool decode_jpeg_strips(const JpegStripPlan& plan, const CZelLibJpegDll& lib, J_COLOR_SPACE out_space,
                        unsigned char* pixels, long sync);
