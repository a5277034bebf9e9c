/*
 * Encodes and decodes rasters in memory through libjpeg, and edits finished streams at marker
 * level without decoding them. For a duplex stream, split_jpeg cuts each encoded side at its
 * restart markers, then interleave_duplex joins the pieces alternately and renumbers the markers.
 * Both sides need the same size and encoder settings, because their headers must match byte for
 * byte. Fatal libjpeg errors arrive by longjmp, which encode_into and decode_into turn into a
 * false return.
 */
#include "emulator/device/jpeg_stream.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace emu {
namespace {

// The jpeg_error_mgr must stay the first member: libjpeg hands back only a pointer to it, and the
// callbacks cast that pointer to the whole struct.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf escape;
  bool warned = false;
};

void on_fatal(j_common_ptr info) {
  ErrorManager* e = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(e->escape, 1);
}

// Replaces libjpeg's printing to stderr. decode_into checks the flag before each row, so it stops
// at the first damage.
void on_message(j_common_ptr info) {
  reinterpret_cast<ErrorManager*>(info->err)->warned = true;
}

struct MemoryBuffer {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~MemoryBuffer() { std::free(data); }
};

// Encoding in a function of its own: nothing with a destructor lives
// across the setjmp.
bool encode_into(const Raster& raster, int quality, bool restart_rows, MemoryBuffer& mem) {
  jpeg_compress_struct c;
  ErrorManager err;
  c.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_fatal;
  err.base.output_message = on_message;
  if (setjmp(err.escape)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem.data, &mem.size);
  c.image_width = static_cast<JDIMENSION>(raster.width);
  c.image_height = static_cast<JDIMENSION>(raster.height);
  c.input_components = static_cast<int>(raster.channels);
  c.in_color_space = raster.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // jpeg_set_defaults sets these marker flags from the colour space, so they can be cleared only
  // after it.
  c.write_JFIF_header = FALSE;
  c.write_Adobe_marker = FALSE;
  // Fixed Huffman tables keep the header independent of the picture. Tables fitted to each side
  // could make the headers differ, and interleave_duplex would then refuse the pair.
  c.optimize_coding = FALSE;
  c.restart_in_rows = restart_rows ? 1 : 0;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(raster.row(c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

bool is_restart(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

}  // namespace

std::vector<uint8_t> encode_jpeg(const Raster& raster, int quality, bool restart_every_mcu_row) {
  if (raster.width == 0 || raster.height == 0 || raster.width > 65500 || raster.height > 65500) return {};
  MemoryBuffer mem;
  if (!encode_into(raster, quality, restart_every_mcu_row, mem) || mem.data == nullptr) return {};
  return std::vector<uint8_t>(mem.data, mem.data + mem.size);
}

// The parts are filled along the way, so a false return can leave a header and some intervals
// behind. Bytes after the end marker are ignored.
bool split_jpeg(const std::vector<uint8_t>& jpeg, JpegParts& parts) {
  parts = JpegParts();
  size_t i = 2;
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  // header segments up to and including the start of scan
  for (;;) {
    if (i + 4 > jpeg.size() || jpeg[i] != 0xFF) return false;
    const uint8_t code = jpeg[i + 1];
    // The big-endian length counts its own two bytes but not the marker: FF C0 00 11 means 17, so
    // the walk moves on by 19.
    const size_t len = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (len < 2 || i + 2 + len > jpeg.size()) return false;
    i += 2 + len;
    if (code == 0xDA) break;
  }
  parts.header.assign(jpeg.begin(), jpeg.begin() + static_cast<long>(i));
  std::vector<uint8_t> interval;
  while (i < jpeg.size()) {
    // copy the run up to the next 0xFF at once
    const uint8_t* at = jpeg.data() + i;
    const void* mark = std::memchr(at, 0xFF, jpeg.size() - i);
    const size_t run = mark == nullptr ? jpeg.size() - i : static_cast<size_t>(static_cast<const uint8_t*>(mark) - at);
    interval.insert(interval.end(), at, at + run);
    i += run;
    if (i >= jpeg.size()) break;
    if (i + 1 < jpeg.size()) {
      const uint8_t next = jpeg[i + 1];
      if (is_restart(next)) {
        parts.intervals.push_back(std::move(interval));
        interval.clear();
        i += 2;
        continue;
      }
      if (next == 0xD9) {
        parts.intervals.push_back(std::move(interval));
        return true;
      }
    }
    // Another byte after 0xFF, such as the stuffed zero, belongs to the data. Only the 0xFF is
    // copied here; the next run picks up what follows it.
    interval.push_back(0xFF);
    ++i;
  }
  return false;  // no end of image
}

long find_frame_header(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return static_cast<long>(i);
  return -1;
}

bool set_frame_size(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height) {
  const long sof = find_frame_header(jpeg);
  if (sof < 0 || static_cast<size_t>(sof) + 9 > jpeg.size()) return false;
  const size_t p = static_cast<size_t>(sof);
  // Marker (2 bytes), length (2) and precision (1) come before the height, so it starts at offset
  // 5. A height of 3300 is 0x0CE4 and is written as 0C, E4.
  jpeg[p + 5] = static_cast<uint8_t>(height >> 8);
  jpeg[p + 6] = static_cast<uint8_t>(height);
  jpeg[p + 7] = static_cast<uint8_t>(width >> 8);
  jpeg[p + 8] = static_cast<uint8_t>(width);
  return true;
}

std::vector<uint8_t> interleave_duplex(const std::vector<uint8_t>& front, const std::vector<uint8_t>& back,
                                       uint16_t frame_height) {
  JpegParts f, b;
  if (!split_jpeg(front, f) || !split_jpeg(back, b)) return {};
  return interleave_duplex(f, b, frame_height);
}

// Intervals can move between streams because a decoder resets its predictors at each restart
// marker and the data before one is padded to a whole byte.
std::vector<uint8_t> interleave_duplex(const JpegParts& f, const JpegParts& b, uint16_t frame_height) {
  if (f.intervals.size() != b.intervals.size() || f.header != b.header) return {};
  size_t total = f.header.size() + 2 * 2 * f.intervals.size() + 2;
  for (size_t k = 0; k < f.intervals.size(); ++k) total += f.intervals[k].size() + b.intervals[k].size();
  std::vector<uint8_t> out;
  out.reserve(total);
  out = f.header;
  unsigned restart = 0;
  for (size_t k = 0; k < f.intervals.size(); ++k) {
    out.insert(out.end(), f.intervals[k].begin(), f.intervals[k].end());
    out.push_back(0xFF);
    // Restart markers count 0 to 7 and wrap. Front interval k is followed by number 2k modulo 8,
    // the back one by 2k+1, so with five intervals a side the ninth marker is D0 again.
    out.push_back(static_cast<uint8_t>(0xD0 + restart++ % 8));
    out.insert(out.end(), b.intervals[k].begin(), b.intervals[k].end());
    if (k + 1 < f.intervals.size()) {
      out.push_back(0xFF);
      out.push_back(static_cast<uint8_t>(0xD0 + restart++ % 8));
    }
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  const long sof = find_frame_header(out);
  if (sof < 0) return {};
  out[static_cast<size_t>(sof) + 5] = static_cast<uint8_t>(frame_height >> 8);
  out[static_cast<size_t>(sof) + 6] = static_cast<uint8_t>(frame_height);
  return out;
}

namespace {

bool decode_into(const std::vector<uint8_t>& jpeg, Raster& out, DecodeResult& result) {
  jpeg_decompress_struct d;
  ErrorManager err;
  d.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_fatal;
  err.base.output_message = on_message;
  if (setjmp(err.escape)) {
    jpeg_destroy_decompress(&d);
    result.warned = true;
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_start_decompress(&d);
  result.frame_width = d.output_width;
  result.frame_height = d.output_height;
  out.width = d.output_width;
  out.channels = static_cast<size_t>(d.output_components);
  out.height = 0;
  out.pixels.assign(static_cast<size_t>(d.output_width) * d.output_height * out.channels, 0);
  // The row during which a warning came up is still counted; a warning raised before the loop
  // leaves a height of 0.
  while (d.output_scanline < d.output_height && !err.warned) {
    JSAMPROW row = out.pixels.data() + static_cast<size_t>(d.output_scanline) * out.width * out.channels;
    if (jpeg_read_scanlines(&d, &row, 1) != 1) break;
    out.height = d.output_scanline;
  }
  // jpeg_finish_decompress treats unread rows as a fatal error, so a decode that stopped early has
  // to be aborted instead.
  if (d.output_scanline < d.output_height) {
    jpeg_abort_decompress(&d);
  } else {
    jpeg_finish_decompress(&d);
  }
  jpeg_destroy_decompress(&d);
  out.pixels.resize(out.width * out.height * out.channels);
  result.warned = result.warned || err.warned;
  return true;
}

}  // namespace

DecodeResult decode_jpeg(const std::vector<uint8_t>& jpeg, Raster& out) {
  DecodeResult result;
  out = Raster();
  if (jpeg.empty()) return result;
  result.ok = decode_into(jpeg, out, result);
  return result;
}

}  // namespace emu
