// JPEG streams as the device sends them: baseline, no JFIF marker (the
// host writes its own), optional restart marker after every MCU row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/device/sheet_image.h"

namespace emu {

// Baseline JPEG of the raster; empty on failure.
std::vector<uint8_t> encode_jpeg(const Raster& raster, int quality, bool restart_every_mcu_row);

// One JPEG cut into its header (start of image up to the end of the
// start-of-scan segment) and its restart intervals (entropy data between
// restart markers, markers excluded). False when the stream has no scan.
struct JpegParts {
  std::vector<uint8_t> header;
  std::vector<std::vector<uint8_t>> intervals;
};
bool split_jpeg(const std::vector<uint8_t>& jpeg, JpegParts& parts);

// One duplex stream under the front's header: front and back intervals
// alternate (F1 RST0 B1 RST1 F2 RST2 ...), the frame header states
// `frame_height` lines. Empty when the two sides do not fit together.
std::vector<uint8_t> interleave_duplex(const std::vector<uint8_t>& front, const std::vector<uint8_t>& back,
                                       uint16_t frame_height);
// The same from both sides already cut into their parts.
std::vector<uint8_t> interleave_duplex(const JpegParts& front, const JpegParts& back, uint16_t frame_height);

// Offset of the first baseline or progressive frame marker, or -1.
long find_frame_header(const std::vector<uint8_t>& jpeg);
bool set_frame_size(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height);

// Decodes into gray or RGB; answers the lines decoded (a stream that ends
// early answers fewer than its frame states). False on a fatal error.
struct DecodeResult {
  bool ok = false;
  bool warned = false;       // libjpeg reported a problem (for example premature end)
  size_t frame_width = 0, frame_height = 0;
};
DecodeResult decode_jpeg(const std::vector<uint8_t>& jpeg, Raster& out);

}  // namespace emu
