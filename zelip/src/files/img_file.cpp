// BMP, ".zel" and image-information files; save_bmp; debug bitmaps.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "zelip/src/core/validate.h"
#include "zelip/src/files/debug_bitmap.h"
#include "zelip/src/files/img.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Closes the file on every return path. The result of fclose is lost, which is why the save
// functions flush and test that themselves.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Writes the lowest byte first whatever the host's byte order: 19778 in 2 bytes becomes 0x42 0x4D,
// the letters "BM". A negative number cast to uint64_t keeps its two's complement bytes, so Field
// can restore it.
void PutLE(unsigned char* p, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetLE32(const unsigned char* p) {
  // Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more shifted by
  // 24 would not fit a signed int.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t GetLE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool WriteAll(FILE* f, const void* data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, f) == size;
}

bool ReadAll(FILE* f, void* data, size_t size) {
  // A size of 0 succeeds without touching data. The loaders rely on this: loadZel passes a null
  // buffer for a record without pixels, and loadBmp an empty skip buffer when rows have no
  // surplus. A short read counts as failure.
  return size == 0 || std::fread(data, 1, size, f) == size;
}

// File header (14 bytes) and info header (40 bytes) of a bottom-up BMP.
void BmpHeaders(unsigned char out[54], int64_t width, int64_t height, int bits, int64_t image_size,
                int64_t offset, int64_t xdpi, int64_t ydpi, int colours) {
  // Fields not set below stay 0, among them the compression field at byte 30, where 0 means
  // uncompressed rows.
  std::memset(out, 0, 54);
  PutLE(out, 19778, 2);
  PutLE(out + 2, static_cast<uint64_t>(image_size + offset), 4);
  PutLE(out + 10, static_cast<uint64_t>(offset), 4);
  PutLE(out + 14, 40, 4);
  PutLE(out + 18, static_cast<uint64_t>(width), 4);
  PutLE(out + 22, static_cast<uint64_t>(height), 4);
  PutLE(out + 26, 1, 2);
  PutLE(out + 28, static_cast<uint64_t>(bits), 2);
  PutLE(out + 34, static_cast<uint64_t>(image_size), 4);
  // Converts dots per inch to pixels per metre in whole numbers: 96 gives 960000 / 254 = 3779.
  PutLE(out + 38, static_cast<uint64_t>(xdpi * 10000 / 254), 4);
  PutLE(out + 42, static_cast<uint64_t>(ydpi * 10000 / 254), 4);
  PutLE(out + 46, static_cast<uint64_t>(colours), 4);
  PutLE(out + 50, static_cast<uint64_t>(colours), 4);
}

// The 13 fields of a record as 32-bit values; the first is given.
void ZelHeader(unsigned char out[52], uint32_t first, const Zel::tagIMAGEINFO& info) {
  // The second slot is written as 0 and neither loader reads it. PutLE stores the low 32 bits of
  // each field, so larger values do not survive the file.
  const int64_t fields[13] = {first,
                              0,
                              info.lXpos,
                              info.lYpos,
                              info.lWidth,
                              info.lHeight,
                              info.lSync,
                              static_cast<int64_t>(info.tImageSize),
                              info.lBps,
                              info.lSpp,
                              static_cast<int64_t>(info.ulRGBOrder),
                              info.lXResolution,
                              info.lYResolution};
  for (int i = 0; i < 13; ++i) PutLE(out + 4 * i, static_cast<uint64_t>(fields[i]), 4);
}

int64_t Field(const unsigned char* header, int i) {
  // The cast through int32_t restores the sign: four bytes of 0xFF read as -1, not 4294967295,
  // which lets loadZel refuse negative fields.
  return static_cast<int32_t>(GetLE32(header + 4 * i));
}

}  // namespace

namespace Zel {
namespace Tessel {

// BMP rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, rounded up to 8
// words or 32 bytes.
long CImgFile::calcSync(long width, long bitcount) { return ((width * bitcount + 31) / 32) * 4; }

bool CImgFile::saveBmp(const char* path) const {
  if (isNull() || path == nullptr) return false;
  File f(std::fopen(path, "wb"));
  if (!f) return false;
  // Bits per pixel, so 8 bits with 3 samples is the 24-bit case. A single 16-bit sample is refused
  // below.
  const int64_t bits = m_info.lBps * m_info.lSpp;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
  const int colours = bits == 24 ? 0 : 1 << bits;
  // Pixels start after the headers and 4 bytes per palette entry: 1078 for 8 bits, 62 for 1 bit,
  // 54 for 24 bits.
  const int64_t offset = 54 + 4 * int64_t{colours};
  const int64_t width = m_info.lWidth, height = m_info.lHeight;
  if (height <= 0 || width <= 0) return false;
  // Rounds the row up to 32 bits before multiplying: 10 pixels of 1 bit over 5 rows give 32 * 5 /
  // 8 = 20 bytes. The later division by height is therefore exact and yields the padded row.
  const int64_t image_size = ((width * bits + 31) & ~int64_t{31}) * height / 8;
  unsigned char header[54];
  BmpHeaders(header, width, height, static_cast<int>(bits), image_size, offset,
             m_info.lXResolution, m_info.lYResolution, colours);
  if (!WriteAll(f.get(), header, sizeof header)) return false;
  for (int i = 0; i < colours; ++i) {
    // An even grey ramp from black to white. The last entry computes to 256 and would wrap to
    // black without the cap; with 16 colours entry 1 is 17 and entry 15 is 255. With 256 colours
    // each entry equals its index.
    const int gray = std::min(i * 256 / (colours - 1), 255);
    const unsigned char entry[4] = {static_cast<unsigned char>(gray), static_cast<unsigned char>(gray),
                                    static_cast<unsigned char>(gray), 0};
    if (!WriteAll(f.get(), entry, 4)) return false;
  }
  const size_t row = static_cast<size_t>(image_size / height);
  std::vector<unsigned char> buffer(row);
  const bool line_order = m_info.ulRGBOrder == 1;
  // The positive height in the header means the bottom row comes first in the file, so the rows
  // are walked backwards.
  for (int64_t y = height - 1; y >= 0; --y) {
    std::fill(buffer.begin(), buffer.end(), 0);
    if (bits == 24) {
      // In order 1 one image line spans three sample rows of lSync bytes each, so the step to the
      // next line is three times as long.
      const int64_t stride = line_order ? m_info.lSync * 3 : m_info.lSync;
      const unsigned char* line = m_info.lpImage + y * stride;
      for (int64_t x = 0; x < width; ++x) {
        for (int s = 0; s < 3; ++s) {
          // BMP stores the samples of a pixel in reverse order, so output byte 0 takes sample 2.
          // In order 1 that sample is two rows further on; in order 0 it is two bytes further on.
          buffer[static_cast<size_t>(3 * x + s)] =
              line_order ? line[(2 - s) * m_info.lSync + x] : line[3 * x + 2 - s];
        }
      }
    } else {
      // The image row may be shorter or longer than the file row. With 10 pixels of 1 bit and an
      // lSync of 2, two bytes are copied and the other two stay 0 from the fill.
      const size_t take = std::min(row, static_cast<size_t>(m_info.lSync));
      std::memcpy(buffer.data(), m_info.lpImage + y * m_info.lSync, take);
    }
    if (!WriteAll(f.get(), buffer.data(), row)) return false;
  }
  // Buffered data may fail to reach the disk only now, so success is not reported before the
  // flush.
  return std::fflush(f.get()) == 0;
}

bool CImgFile::loadBmp(const char* path) {
  // The old image goes first, so a failed load always leaves this object empty.
  deleteImg();
  if (path == nullptr) return false;
  File f(std::fopen(path, "rb"));
  if (!f) return false;
  unsigned char file_header[14], info[40];
  if (!ReadAll(f.get(), file_header, 14) || file_header[0] != 'B' || file_header[1] != 'M') {
    return false;
  }
  // Only the 40-byte info header is accepted; the fixed field offsets below depend on it.
  if (!ReadAll(f.get(), info, 40) || GetLE32(info) != 40) return false;
  const int64_t width = static_cast<int32_t>(GetLE32(info + 4));
  const int64_t height = static_cast<int32_t>(GetLE32(info + 8));
  const int bits = GetLE16(info + 14);
  if (width <= 0 || height == 0 || GetLE32(info + 16) != 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // Bottom-up files only, of a size this library can hold.
  if (height < 0 || width > kMaxLoadedDimension || height > kMaxLoadedDimension) return false;
  // The count only serves to find the pixels when the file gives no offset. Palette entries are
  // not read, so pixel values are kept as stored indices.
  int64_t colours = GetLE32(info + 32);
  if (colours == 0) {
    if (bits > 24) return false;
    if (bits <= 8) colours = int64_t{1} << bits;
  }
  if (bits == 16 || bits == 32) return false;
  int64_t offset = GetLE32(file_header + 10);
  // For 8 bits with no stated count this gives 54 + 4 * 256 = 1078.
  if (offset == 0) offset = 54 + 4 * colours;
  const int64_t sync = calcSync(static_cast<long>(width), bits);
  // An image size of 0 is allowed for uncompressed files: rows are then as
  // long as width and bit count need.
  const int64_t header_size = GetLE32(info + 20);
  // The file's rows may be longer or shorter than the rows in memory. An image size of 400 over 10
  // rows means 40 bytes per file row, even where sync is 32.
  const int64_t row = header_size != 0 ? header_size / height : sync;
  tagIMAGEINFO record = {};
  record.cbSize = sizeof(tagIMAGEINFO);
  record.lWidth = width;
  record.lHeight = height;
  record.lSync = sync;
  record.tImageSize = static_cast<uint64_t>(sync * height);
  record.lBps = bits == 24 ? 8 : bits;
  record.lSpp = bits == 24 ? 3 : 1;
  record.ulRGBOrder = 0;
  // Pixels per metre back to dots per inch, truncated: 3779 / 39.37 is 95.98 and becomes 95.
  record.lXResolution = static_cast<int64_t>(static_cast<int32_t>(GetLE32(info + 24)) / 39.37);
  record.lYResolution = static_cast<int64_t>(static_cast<int32_t>(GetLE32(info + 28)) / 39.37);
  if (!createImg(record)) return false;
  if (std::fseek(f.get(), static_cast<long>(offset), SEEK_SET) != 0) {
    deleteImg();
    return false;
  }
  const int64_t take = std::min(sync, row);
  // Surplus bytes of a file row are read into this buffer and dropped, which keeps the next read
  // at the start of a row. With 40-byte file rows and a sync of 32 it holds 8 bytes.
  std::vector<unsigned char> skip(static_cast<size_t>(row > take ? row - take : 0));
  // The first row in the file is the bottom one, so filling from the last row upwards puts the top
  // line at the start of the buffer. If file rows are shorter than sync, the tail keeps the 0xFF
  // fill.
  for (int64_t y = height - 1; y >= 0; --y) {
    if (!ReadAll(f.get(), m_info.lpImage + y * sync, static_cast<size_t>(take)) ||
        !ReadAll(f.get(), skip.data(), skip.size())) {
      deleteImg();
      return false;
    }
  }
  return true;
}

bool CImgFile::saveZel(const char* path) const {
  if (m_info.cbSize == 0 || isNull() || path == nullptr) return false;
  File f(std::fopen(path, "wb"));
  if (!f) return false;
  unsigned char header[52];
  ZelHeader(header, 52, m_info);
  // The pixel buffer follows the header as it lies in memory, row padding included.
  return WriteAll(f.get(), header, sizeof header) &&
         WriteAll(f.get(), m_info.lpImage, m_info.tImageSize) && std::fflush(f.get()) == 0;
}

bool CImgFile::loadZel(const char* path) {
  deleteImg();
  if (path == nullptr) return false;
  File f(std::fopen(path, "rb"));
  if (!f) return false;
  unsigned char header[52];
  if (!ReadAll(f.get(), header, sizeof header)) return false;
  tagIMAGEINFO record = {};
  record.cbSize = 52;
  record.lXpos = Field(header, 2);
  record.lYpos = Field(header, 3);
  record.lWidth = Field(header, 4);
  record.lHeight = Field(header, 5);
  record.lSync = Field(header, 6);
  // Read as signed, so a stored size of 2 GiB or more turns negative and is refused below.
  const int64_t size = Field(header, 7);
  record.lBps = Field(header, 8);
  record.lSpp = Field(header, 9);
  record.ulRGBOrder = static_cast<uint64_t>(Field(header, 10));
  record.lXResolution = Field(header, 11);
  record.lYResolution = Field(header, 12);
  // Refuse what no page of this system has: negative sizes or dimensions
  // beyond 65535 x 65535.
  if (size < 0 || record.lWidth < 0 || record.lHeight < 0 || record.lSync < 0 ||
      record.lWidth > kMaxLoadedDimension || record.lHeight > kMaxLoadedDimension) {
    return false;
  }
  record.tImageSize = static_cast<uint64_t>(size);
  // A size of 0 loads successfully but leaves lpImage null, so callers that need pixels must still
  // test isNull.
  if (size > 0) {
    record.lpImage = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (record.lpImage == nullptr) return false;
  }
  // The record takes ownership before the read, so deleteImg can free the buffer if the file is
  // too short.
  m_info = record;
  if (!ReadAll(f.get(), m_info.lpImage, m_info.tImageSize)) {
    deleteImg();
    return false;
  }
  return true;
}

// Returns 1 for a match and 0 for a difference; a file that cannot be loaded also counts as a
// difference.
int CImgFile::compZel(const char* path) const {
  CImgFile other;
  if (!other.loadZel(path)) return 0;
  const tagIMAGEINFO& a = m_info;
  const tagIMAGEINFO& b = other.m_info;
  if (a.lXpos != b.lXpos || a.lYpos != b.lYpos || a.lWidth != b.lWidth || a.lSync != b.lSync ||
      a.lBps != b.lBps || a.lSpp != b.lSpp || a.ulRGBOrder != b.ulRGBOrder ||
      a.lXResolution != b.lXResolution || a.lYResolution != b.lYResolution) {
    return 0;
  }
  const size_t n = static_cast<size_t>(std::min(a.tImageSize, b.tImageSize));
  // A record copied from an image without pixels can have a size but no buffer. The null test must
  // come before memcmp and treats that as a difference.
  if (n > 0 && (a.lpImage == nullptr || std::memcmp(a.lpImage, b.lpImage, n) != 0)) return 0;
  return 1;
}

bool CImgFile::saveImgInf(const char* path, const tagIMAGEINFO* info) {
  if (info == nullptr || info->cbSize == 0 || path == nullptr) return false;
  File f(std::fopen(path, "wb"));
  if (!f) return false;
  unsigned char header[52];
  // Unlike saveZel, which always writes 52, this stores the record's own cbSize in the first slot.
  ZelHeader(header, static_cast<uint32_t>(info->cbSize), *info);
  return WriteAll(f.get(), header, sizeof header) && std::fflush(f.get()) == 0;
}

bool CImgFile::loadImgInf(const char* path, tagIMAGEINFO* info) {
  if (info == nullptr || path == nullptr) return false;
  File f(std::fopen(path, "rb"));
  if (!f) return false;
  unsigned char header[52];
  // All 52 bytes must arrive before info is touched, so a failed load leaves the caller's record
  // as it was.
  if (!ReadAll(f.get(), header, sizeof header)) return false;
  info->cbSize = GetLE32(header);
  // The file holds no pixels. A buffer the record pointed to before is not freed here, so its
  // owner must keep another pointer to it.
  info->lpImage = nullptr;
  int64_t* fields[] = {&info->lXpos, &info->lYpos, &info->lWidth, &info->lHeight, &info->lSync};
  for (int i = 0; i < 5; ++i) *fields[i] = GetLE32(header + 8 + 4 * i);
  info->tImageSize = GetLE32(header + 28);
  info->lBps = GetLE32(header + 32);
  info->lSpp = GetLE32(header + 36);
  info->ulRGBOrder = GetLE32(header + 40);
  info->lXResolution = GetLE32(header + 44);
  info->lYResolution = GetLE32(header + 48);
  return true;
}

bool CImgFile::saveJpg(const char*, int quality) const {
  CImg copy(*this);
  return copy.convertToJpg(quality);
}

bool CImgFile::savePdf(const char*) const { return false; }

}  // namespace Tessel
}  // namespace Zel

int read_BMP_file(const char*, unsigned char*, long*, long*) { return -1; }

int read_BMP_header(const char*, Zel::Tessel::BMPINFO*) { return -1; }

ZELIP_EXPORT int save_bmp(const char* path, const unsigned char* pixels, long width, long height,
                          long xdpi, long ydpi, int bits, long stride) {
  // Allocating the row buffer can throw, and no exception may leave this exported function; it
  // becomes -1 like the other failures.
  try {
    if (path == nullptr || pixels == nullptr || width <= 0 || height <= 0) return -1;
    if (bits != 1 && bits != 8 && bits != 24) return -1;
    // Every line must hold the pixels the row is made from.
    if (stride < (static_cast<int64_t>(width) * bits + 7) / 8) return -1;
    File f(std::fopen(path, "wb"));
    if (!f) return -1;
    const int colours = bits == 24 ? 0 : (bits == 8 ? 256 : 2);
    const int64_t offset = 54 + 4 * int64_t{colours};
    // The same padding to 32 bits, counted in words: 10 pixels of 24 bits give (240 + 31) >> 5 = 8
    // words, or 32 bytes per row.
    const int64_t image_size = ((int64_t{width} * bits + 31) >> 5) * height * 4;
    unsigned char header[54];
    BmpHeaders(header, width, height, bits, image_size, offset, xdpi, ydpi, colours);
    if (!WriteAll(f.get(), header, sizeof header)) return -1;
    for (int i = 0; i < colours; ++i) {
      // 1 bit: white for 0, black for 1.
      const int gray = bits == 8 ? i : (i == 0 ? 255 : 0);
      const unsigned char entry[4] = {static_cast<unsigned char>(gray),
                                      static_cast<unsigned char>(gray),
                                      static_cast<unsigned char>(gray), 0};
      if (!WriteAll(f.get(), entry, 4)) return -1;
    }
    const size_t row = static_cast<size_t>(image_size / height);
    std::vector<unsigned char> buffer(row);
    for (int64_t y = height - 1; y >= 0; --y) {
      std::fill(buffer.begin(), buffer.end(), 0);
      const unsigned char* line = pixels + y * stride;
      if (bits == 24) {
        for (int64_t x = 0; x < width; ++x) {
          // The caller's samples are reversed within each pixel for the file; bytes after the last
          // pixel stay 0 as padding.
          buffer[static_cast<size_t>(3 * x)] = line[3 * x + 2];
          buffer[static_cast<size_t>(3 * x + 1)] = line[3 * x + 1];
          buffer[static_cast<size_t>(3 * x + 2)] = line[3 * x];
        }
      } else {
        // The stride can be wider than the file row, so the copy is cut at the row's end; if it is
        // narrower, the rest stays 0.
        std::memcpy(buffer.data(), line, std::min(row, static_cast<size_t>(stride)));
      }
      if (!WriteAll(f.get(), buffer.data(), row)) return -1;
    }
    return std::fflush(f.get()) == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int WriteDebugBitmap(const tagZELIMAGEINFO* image, const char* prefix, unsigned counter) {
  // Tested before the pointers, so a call with dumps switched off succeeds even with a null image.
  if (counter == 0) return 1;
  try {
    if (image == nullptr || image->lpImage == nullptr || prefix == nullptr) return 0;
    Zel::Tessel::CImgFile copy;
    if (!copy.createImg(image->lWidth, image->lHeight, image->lSync, image->lBps, image->lSpp,
                        image->dwRGBOrder, image->lXResolution, image->lYResolution)) {
      return 0;
    }
    const Zel::tagIMAGEINFO& info = copy.info();
    // The copy's size is computed from the geometry. If the source states fewer bytes than that,
    // memcpy would read past its end, so no dump is made.
    if (info.tImageSize > image->tImageSize) return 0;
    std::memcpy(info.lpImage, image->lpImage, info.tImageSize);
    char name[128];
    // The counter is padded to three digits: prefix "edge" and counter 7 give /tmp/edge_007.bmp. A
    // long prefix is cut to fit the buffer.
    std::snprintf(name, sizeof name, "/tmp/%s_%03u.bmp", prefix, counter);
    copy.saveBmp(name);
    return 1;
  } catch (...) {
    return 0;
  }
}
