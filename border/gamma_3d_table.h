// The 3D-gamma table file (a colour table for CustomColorGamma): a 16-byte
// header (the mark 61 at offset 0, the entry count at 4, the product
// number at 8) and that many entries, each a 32-byte header (its id at 0,
// width at 4, length at 8, little-endian) followed by width x length bytes.
// Entries 0x40100/0x40101, 0x40200/0x40201 and 0x40300/0x40301 hold the
// red, green and blue output planes. Header-only: the driver core and the
// image library both read the format with it.
//
// Thread use: no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace gamma_3d_table {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kEntryHeaderSize = 32;
constexpr int32_t kFileMark = 61;

inline int32_t read_i32(const unsigned char* p) {
  int32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t read_u32(const unsigned char* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The plane an entry id names: 0 red, 1 green, 2 blue, -1 none.
inline int plane_of(uint32_t id) {
  switch (id) {
    case 0x40100:
    case 0x40101: return 0;
    case 0x40200:
    case 0x40201: return 1;
    case 0x40300:
    case 0x40301: return 2;
    default: return -1;
  }
}

// Whether a file header (at least kHeaderSize bytes) carries the mark and
// the given product number.
inline bool header_matches(const unsigned char* header, int32_t product) {
  return read_i32(header) == kFileMark && read_i32(header + 8) == product;
}

// Whether the file at `path` starts with a header that matches; a null
// path, a missing file or one shorter than the header does not.
inline bool file_header_matches(const char* path, int32_t product) {
  if (!path) return false;
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path, "rbe"));
  if (!file) return false;
  unsigned char header[kHeaderSize];
  if (std::fread(header, 1, kHeaderSize, file.get()) != kHeaderSize) return false;
  return header_matches(header, product);
}

// The three planes of a file, pointing into its data.
struct Planes {
  const unsigned char* plane[3] = {nullptr, nullptr, nullptr};  // red, green, blue
  uint32_t width = 0;
  uint32_t length = 0;
};

// Which entries a reader takes as planes, and how strictly it reads.
struct Reading {
  // 0: a plane is an entry of as many bytes as width x length of the first
  // entries (the first non-zero width and the first non-zero length seen so
  // far); else only entries of width 1 and this length.
  uint32_t plane_length = 0;
  // The 16-bit number at offset 8 is a format version, 0 or 1.
  bool version_checked = false;
  // Width and length are signed: a negative one makes the file malformed.
  bool signed_sizes = false;
};

// Reads a whole file within its size; the first entry of each colour that
// fits the reading wins. False, leaving *planes as it was, for a wrong mark
// or version, an entry count the data cannot hold, an entry reaching past
// the end or a colour without a plane.
inline bool find_planes(const unsigned char* data, std::size_t size, const Reading& reading, Planes* planes) {
  if (!data || !planes || size < kHeaderSize || read_i32(data) != kFileMark) return false;
  if (reading.version_checked) {
    uint16_t version = 0;
    std::memcpy(&version, data + 8, sizeof version);
    if (version > 1) return false;
  }
  const int32_t entries = read_i32(data + 4);
  Planes found;
  if (reading.plane_length != 0) {
    found.width = 1;
    found.length = reading.plane_length;
  }
  std::size_t offset = kHeaderSize;
  for (int32_t n = 0; n < entries; ++n) {
    if (size - offset < kEntryHeaderSize) return false;
    const unsigned char* entry = data + offset;
    const uint32_t width = read_u32(entry + 4);
    const uint32_t length = read_u32(entry + 8);
    if (reading.signed_sizes && (static_cast<int32_t>(width) < 0 || static_cast<int32_t>(length) < 0)) return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * length;
    if (bytes > size - offset - kEntryHeaderSize) return false;
    bool fits = width == 1 && length == reading.plane_length;
    if (reading.plane_length == 0) {
      if (found.width == 0) found.width = width;
      if (found.length == 0) found.length = length;
      fits = bytes == static_cast<uint64_t>(found.width) * found.length;
    }
    const int colour = plane_of(read_u32(entry));
    if (colour >= 0 && fits && !found.plane[colour]) found.plane[colour] = entry + kEntryHeaderSize;
    offset += kEntryHeaderSize + static_cast<std::size_t>(bytes);
  }
  if (!found.plane[0] || !found.plane[1] || !found.plane[2]) return false;
  *planes = found;
  return true;
}

}  // namespace gamma_3d_table
