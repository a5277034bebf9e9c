/*
 * Writes pages and plain pictures as BMP files and reads them back, converting between rows top
 * first in R, G, B order and the bottom-first B, G, R layout on disk. A page is first described as
 * a picture that borrows its pixels, so pages, pictures and debug dumps share one writer working
 * on an already open file. The reader fills a new array, and the page overload attaches that array
 * to a new page. No state is kept between calls, and open files close themselves when the call
 * returns.
 */
#include "src_ip/zelsdk_bmp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "src/base/global_apis.h"
#include "src/base/private_file.h"
#include "src/pipeline/sdk_image.h"

namespace {

// Both headers are built and parsed as byte arrays, so struct padding and host byte order play no
// part.
constexpr long kFileHeaderSize = 14;
constexpr long kInfoHeaderSize = 40;
constexpr int kPathSize = 1024;
constexpr int kMaxDumpNumber = 99;
constexpr long kBmpMaxBytes = 1L << 30;

// Least significant byte first: 0x1234 in two bytes becomes 34 12. bytes must not exceed 4, as a
// shift by 32 or more is undefined for a 32-bit value.
void put_le(unsigned char* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Starts at the highest byte, so a field shorter than 4 bytes is zero-extended. Callers cast to
// int32_t where the field is signed.
uint32_t get_le(const unsigned char* at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

bool is_bmp_depth(long bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24; }

long palette_entries(long bpp) { return bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0; }

// Row bytes before padding: 10 pixels take 2 bytes at 1 bit, 5 at 4 bits and 30 at 24 bits. Other
// depths fall into the 24-bit case, so is_bmp_depth must be asked first.
long packed_row_bytes(long width, long bpp) {
  switch (bpp) {
    case 1:
      return (width + 7) / 8;
    case 4:
      return (width + 1) / 2;
    case 8:
      return width;
    default:
      return 3 * width;
  }
}

// Rounds up to a multiple of 4: 30 becomes 32 and 32 stays 32.
long padded(long bytes) { return (bytes + 3) / 4 * 4; }

struct FileCloser {
  void operator()(FILE* file) const {
    if (file) std::fclose(file);
  }
};
// bmputil::CFile of the reader and writer: the open file of one call.
using CFile = std::unique_ptr<FILE, FileCloser>;

// The file header goes out before the picture is checked, which is why result 22 still leaves
// bytes in the file. A null picture counts as depth 0 so that the header can be built at all.
long write_to(FILE* file, const CZelBitMapImg* picture) {
  if (!file) return -1;
  unsigned char header[kFileHeaderSize] = {'B', 'M'};
  const long bpp = picture ? picture->bpp : 0;
  const long palette = palette_entries(bpp);
  // Offset of the first row, behind both headers and the colour table: 62 for 1 bit, 118 for 4,
  // 1078 for 8 and 54 for 24.
  put_le(header + 10, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize + 4 * palette), 4);
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header) return -1;
  if (!picture || !is_bmp_depth(bpp)) return kBmpInvalidArgument;

  unsigned char info[kInfoHeaderSize] = {};
  put_le(info, kInfoHeaderSize, 4);
  put_le(info + 4, static_cast<uint32_t>(picture->width), 4);
  put_le(info + 8, static_cast<uint32_t>(picture->height), 4);
  put_le(info + 12, 1, 2);
  put_le(info + 14, static_cast<uint32_t>(bpp), 2);
  // Pixels per metre, rounded up: 300 dpi gives (3000000 + 253) / 254 = 11812.
  put_le(info + 24, static_cast<uint32_t>((picture->xdpi * 10000 + 253) / 254), 4);
  put_le(info + 28, static_cast<uint32_t>((picture->ydpi * 10000 + 253) / 254), 4);
  if (std::fwrite(info, 1, sizeof info, file) != sizeof info) return -1;

  // For 1 bit, entry 0 is white and entry 1 black, matching pixels in which 1 is black. For 4 bits
  // the factor 17 spreads 0 to 15 over 0 to 255; for 8 bits the index is the level.
  for (long i = 0; i < palette; ++i) {
    unsigned char entry[4] = {};
    unsigned char level = 0;
    if (bpp == 1) level = i == 0 ? 0xFF : 0x00;
    else if (bpp == 4) level = static_cast<unsigned char>(17 * i);
    else level = static_cast<unsigned char>(i);
    entry[0] = entry[1] = entry[2] = level;
    if (std::fwrite(entry, 1, 4, file) != 4) return -1;
  }

  const long row_bytes = packed_row_bytes(picture->width, bpp);
  // A source stride shorter than the packed row limits the copy, so that the last row is not read
  // past its end; the rest of the line stays 0.
  const long copied = picture->sync > 0 && picture->sync < row_bytes ? picture->sync : row_bytes;
  std::vector<unsigned char> line(static_cast<std::size_t>(padded(row_bytes)));
  // A positive BMP height means the bottom row comes first. Clearing the line on each pass keeps
  // the padding at 0, and a null buffer gives rows of zeros.
  for (long y = picture->height - 1; y >= 0; --y) {
    std::fill(line.begin(), line.end(), 0);
    if (picture->buffer) std::memcpy(line.data(), picture->buffer + y * picture->sync, static_cast<std::size_t>(copied));
    // The swap to B, G, R happens in the line copy, so the caller's pixels are not changed.
    if (bpp == 24)
      for (long x = 0; x + 2 < row_bytes; x += 3) std::swap(line[x], line[x + 2]);
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) return -1;
  }
  return 0;
}

// The picture points at the page's own pixels, so it must not be freed or used after the page is
// gone.
CZelBitMapImg picture_of(IZelImage* page) {
  CZelBitMapImg picture;
  picture.width = page->width();
  picture.height = page->height();
  picture.sync = page->sync();
  picture.xdpi = page->xdpi();
  picture.ydpi = page->ydpi();
  picture.bpp = page->spp() * page->bps();
  picture.buffer = reinterpret_cast<char*>(page->img());
  return picture;
}

// Reads both headers; the file is then at the colour table.
long read_headers(FILE* file, CZelBitMapImg* picture) {
  unsigned char header[kFileHeaderSize];
  unsigned char info[kInfoHeaderSize];
  if (std::fread(header, 1, sizeof header, file) != sizeof header || header[0] != 'B' || header[1] != 'M') return -1;
  if (std::fread(info, 1, sizeof info, file) != sizeof info) return -1;
  // The signed cast makes the negative height that marks a top-down BMP show as negative, and the
  // range test below refuses it.
  picture->width = static_cast<int32_t>(get_le(info + 4, 4));
  picture->height = static_cast<int32_t>(get_le(info + 8, 4));
  picture->bpp = static_cast<long>(get_le(info + 14, 2));
  const long x_per_metre = static_cast<int32_t>(get_le(info + 24, 4));
  const long y_per_metre = static_cast<int32_t>(get_le(info + 28, 4));
  // Back to dots per inch, rounded up: 11811 gives (2999994 + 9999) / 10000 = 300. Zero or a
  // negative value gives 0, for which page_resolution substitutes 300.
  picture->xdpi = x_per_metre > 0 ? (x_per_metre * 254 + 9999) / 10000 : 0;
  picture->ydpi = y_per_metre > 0 ? (y_per_metre * 254 + 9999) / 10000 : 0;
  // The fields are already stored when a check fails, so read_bmp_info can return -1 with *picture
  // changed. read_bmp_file reads into a local picture first.
  if (!is_bmp_depth(picture->bpp)) return -1;
  if (picture->width < 1 || picture->width > kBmpMaxDimension || picture->height < 1 ||
      picture->height > kBmpMaxDimension)
    return -1;
  return 0;
}

// Rounds down to whole hundreds. Since both conversions round up, 300 dpi is written as 11812 and
// read as 301, which becomes 300 again here. Values from 1 to 100 are kept.
long page_resolution(long dpi) {
  if (dpi <= 0) return 300;
  if (dpi > 100) return dpi / 100 * 100;
  return dpi;
}

}  // namespace

void get_temp_directory(char* buffer, unsigned) { zelsdk_get_temp_folderpath(buffer); }

bool is_write_debug_bmp_file(const char* name) {
  char directory[ZELSDK_PATH_BUFFER_SIZE] = {};
  get_temp_directory(directory, sizeof directory);
  char path[kPathSize];
  // The marker has the bare step name, while dumps add a number and an extension, so a dump is not
  // taken for its own step's marker.
  std::snprintf(path, sizeof path, "%s%s", directory, name);
  return zelsdk_private_file_present(path);
}

void write_debug_bmp_file(const char* name, IZelImage* page) {
  if (!name || !page || !is_write_debug_bmp_file(name)) return;
  char directory[ZELSDK_PATH_BUFFER_SIZE] = {};
  get_temp_directory(directory, sizeof directory);
  for (int n = 1; n <= kMaxDumpNumber; ++n) {
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s%s_%03d.bmp", directory, name, n);
    // Exclusive creation, never through a link, readable by the user only:
    // a name taken by anything (file or link) moves on to the next number.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Any failure to open moves on, so a directory that cannot be written to costs 99 attempts and
    // ends silently.
    if (fd < 0) continue;
    // Once fdopen succeeds, closing the stream also closes the descriptor; it must be closed by
    // hand in the failure branch alone.
    CFile file(::fdopen(fd, "wb"));
    if (!file) {
      ::close(fd);
      return;
    }
    const CZelBitMapImg picture = picture_of(page);
    write_to(file.get(), &picture);
    return;
  }
}

long write_bmp_file(const char* path, IZelImage* page) {
  if (!path || !page) return kBmpInvalidArgument;
  const CZelBitMapImg picture = picture_of(page);
  return write_bmp_file(path, &picture);
}

// The file is truncated before the picture is examined, so a null picture still costs the old
// content. The page overload refuses a null page before opening anything.
long write_bmp_file(const char* path, const CZelBitMapImg* picture) {
  if (!path) return kBmpInvalidArgument;
  CFile file(std::fopen(path, "wb"));
  if (!file) return -1;
  return write_to(file.get(), picture);
}

long read_bmp_info(const char* path, CZelBitMapImg* picture) {
  if (!path || !picture) return kBmpInvalidArgument;
  CFile file(std::fopen(path, "rb"));
  if (!file) return -1;
  return read_headers(file.get(), picture);
}

// The result is built in locals and copied to *picture at the end, so a failure leaves it
// unchanged and frees the array.
long read_bmp_file(const char* path, CZelBitMapImg* picture) {
  if (!path || !picture) return kBmpInvalidArgument;
  CFile file(std::fopen(path, "rb"));
  if (!file) return -1;
  CZelBitMapImg read;
  if (read_headers(file.get(), &read) != 0) return -1;
  // Room for the largest table, 256 entries of 4 bytes.
  unsigned char palette[1024] = {};
  const long palette_bytes = 4 * palette_entries(read.bpp);
  if (palette_bytes && std::fread(palette, 1, static_cast<std::size_t>(palette_bytes), file.get()) !=
                           static_cast<std::size_t>(palette_bytes))
    return -1;
  // The rows keep the padding of the file: 10 pixels at 24 bits give a sync of 32, not 30.
  read.sync = padded(packed_row_bytes(read.width, read.bpp));
  // At the largest dimensions 196500 * 65500 is about 12.9 billion bytes, which the size check
  // refuses before the allocation.
  if (read.sync * read.height > kBmpMaxBytes) return -1;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(read.sync * read.height)]);
  if (!buffer) return -1;
  for (long y = read.height - 1; y >= 0; --y) {
    char* row = buffer.get() + y * read.sync;
    if (std::fread(row, 1, static_cast<std::size_t>(read.sync), file.get()) != static_cast<std::size_t>(read.sync))
      return -1;
    if (read.bpp == 24)
      for (long x = 0; x < read.width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
  }
  // Index 0 must be white for 1 bit and black for gray; otherwise the
  // levels are reversed.
  const bool reverse = read.bpp == 1 ? palette[0] != 0xFF : (read.bpp != 24 && palette[0] != 0);
  // Inverting whole bytes suits the three palette depths alike: eight 1-bit pixels, two 4-bit
  // values (v becomes 15 - v) or one gray value (255 - v).
  if (reverse)
    for (long i = 0; i < read.sync * read.height; ++i) buffer[i] = static_cast<char>(~buffer[i]);
  read.buffer = buffer.release();
  *picture = read;
  return 0;
}

long read_bmp_file(const char* path, IZelImage** out) {
  if (!out) return kBmpInvalidArgument;
  CZelBitMapImg picture;
  const long read = read_bmp_file(path, &picture);
  if (read != 0) return read;
  // The page is created after the read has succeeded, so there is nothing to release on the error
  // path above.
  CVSKVDSDKImage* page = create_vskvdsdk_image();
  page->width(picture.width);
  page->height(picture.height);
  page->xdpi(page_resolution(picture.xdpi));
  page->ydpi(page_resolution(picture.ydpi));
  page->spp(picture.bpp == 24 ? 3 : 1);
  page->bps(picture.bpp == 1 ? 1 : 8);
  page->sync(picture.sync);
  page->comptype(0);
  page->attach(picture.buffer, picture.sync * picture.height, false);
  *out = page;
  return 0;
}

long zelsdk_read_bmp_file(const char* path, IZelImage** out) { return read_bmp_file(path, out); }
long zelsdk_write_bmp_file(const char* path, IZelImage* page) { return write_bmp_file(path, page); }
