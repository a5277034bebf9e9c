/*
 * Reads and patches two-byte, high-byte-first fields of a JPEG header in place, without libjpeg.
 * The frame getters and setters share frame_field, which locates the frame through searchSOF and
 * checks that the field fits in the data; the density getters scan for their own marker. A failed
 * lookup gives -1 or false, and a setter then leaves the data untouched.
 */
#include "src_ip/sdk_jpeg_syntax.h"

namespace {

// Counted from the marker's 0xFF: two marker bytes, two of length and one of sample precision come
// before the height, and the width follows it.
constexpr long kHeightOffset = 5;
constexpr long kWidthOffset = 7;

long read_be16(const unsigned char* p) { return (static_cast<long>(p[0]) << 8) | p[1]; }

// Only the low 16 bits are stored: 70000 would be written as 4464.
void write_be16(unsigned char* p, long value) {
  p[0] = static_cast<unsigned char>((value >> 8) & 0xFF);
  p[1] = static_cast<unsigned char>(value & 0xFF);
}

// Offset of the frame field, or -1 when it does not lie inside the data.
long frame_field(unsigned char* data, long length, long field_offset) {
  unsigned char* sof = searchSOF(data, length);
  if (!sof) return -1;
  const long at = (sof - data) + field_offset;
  // Both bytes must fit: with the frame at 20, the height lies at 25 and length must be at least
  // 27.
  return at + 2 <= length ? at : -1;
}

long app0_density(unsigned char* data, long length, long offset) {
  if (!data || length < 2) return -1;
  for (long i = 0; i + 1 < length; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xE0) {
      if (i + offset + 2 > length) return -1;
      return read_be16(data + i + offset);
    }
  }
  return -1;
}

}  // namespace

unsigned char* searchSOF(unsigned char* data, long length) {
  if (!data || length < 2) return nullptr;
  for (long i = 0; i + 1 < length; ++i) {
    // Only baseline (0xC0) and progressive (0xC2) frames match; a stream with another frame type
    // gives null.
    if (data[i] == 0xFF && (data[i + 1] == 0xC0 || data[i + 1] == 0xC2)) return data + i;
  }
  return nullptr;
}

// In a JFIF segment, marker 2, length 2, identifier 5, version 2 and units 1 add up to 12; the
// vertical density follows at 14.
long get_xdpi_from_jpg(unsigned char* data, long length) { return app0_density(data, length, 12); }
long get_ydpi_from_jpg(unsigned char* data, long length) { return app0_density(data, length, 14); }

long jpeg_frame_height(unsigned char* data, long length) {
  const long at = frame_field(data, length, kHeightOffset);
  return at < 0 ? -1 : read_be16(data + at);
}

long jpeg_frame_width(unsigned char* data, long length) {
  const long at = frame_field(data, length, kWidthOffset);
  return at < 0 ? -1 : read_be16(data + at);
}

bool set_jpeg_frame_height(unsigned char* data, long length, long height) {
  const long at = frame_field(data, length, kHeightOffset);
  if (at < 0) return false;
  write_be16(data + at, height);
  return true;
}

bool set_jpeg_frame_width(unsigned char* data, long length, long width) {
  const long at = frame_field(data, length, kWidthOffset);
  if (at < 0) return false;
  write_be16(data + at, width);
  return true;
}
