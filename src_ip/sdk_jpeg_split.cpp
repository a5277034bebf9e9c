// Duplex split: one JPEG stream whose restart intervals alternate between
// the front and the back becomes two independent streams.
#include <cstring>
#include <new>

#include "src/base/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/sdk_jpeg.h"

namespace {

// Marker codes that open a segment with a two-byte length.
bool opens_segment(unsigned char code) {
  return (code >= 0xC0 && code <= 0xC7) || (code >= 0xC9 && code <= 0xCF) || (code >= 0xDA && code <= 0xDF) ||
         (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

// The stream as the pieces it came in, read at logical offsets; pieces may
// be empty. Reads move forward mostly, so the piece last used is kept.
class SpanReader {
 public:
  SpanReader(const JpegSpan* spans, long count) : m_spans(spans) {
    for (long i = 0; i < count; ++i) m_size += spans[i].length > 0 ? spans[i].length : 0;
  }
  long size() const { return m_size; }
  unsigned char at(long offset) {
    seek(offset);
    return m_spans[m_piece].data[offset - m_piece_start];
  }
  // Piece holding offset (offset < size): its index and start.
  void seek(long offset) {
    if (offset < m_piece_start) {
      m_piece = 0;
      m_piece_start = 0;
    }
    while (offset >= m_piece_start + length(m_piece)) m_piece_start += length(m_piece++);
  }
  long piece() const { return m_piece; }
  long piece_start() const { return m_piece_start; }
  long length(long piece) const { return m_spans[piece].length > 0 ? m_spans[piece].length : 0; }
  const unsigned char* data(long piece) const { return m_spans[piece].data; }

 private:
  const JpegSpan* m_spans;
  long m_size = 0;
  long m_piece = 0;
  long m_piece_start = 0;
};

// Length of the header up to and including the start-of-scan segment, or
// -1 when a segment runs past the data or no start of scan is found.
long header_length(SpanReader& data) {
  const long size = data.size();
  long i = 0;
  while (i + 1 < size) {
    if (data.at(i) != 0xFF || !opens_segment(data.at(i + 1))) {
      ++i;
      continue;
    }
    if (i + 4 > size) return -1;
    const long length = (static_cast<long>(data.at(i + 2)) << 8) | data.at(i + 3);
    if (length < 2 || i + 2 + length > size) return -1;
    if (data.at(i + 1) == 0xDA) return i + 2 + length;
    i += 2 + length;
  }
  return -1;
}

// One output stream, written only inside its buffer.
class SideWriter {
 public:
  SideWriter(unsigned char* buffer, long capacity) : m_buffer(buffer), m_capacity(capacity) {}
  void put(unsigned char byte) {
    if (m_length < m_capacity) m_buffer[m_length++] = byte;
  }
  void put(const unsigned char* bytes, long count) {
    const long room = m_capacity - m_length;
    if (count > room) count = room;
    if (count <= 0) return;
    std::memcpy(m_buffer + m_length, bytes, static_cast<std::size_t>(count));
    m_length += count;
  }
  void put_restart() {
    put(0xFF);
    put(static_cast<unsigned char>(0xD0 + m_restart));
    m_restart = (m_restart + 1) & 7;
  }
  long length() const { return m_length; }

 private:
  unsigned char* m_buffer;
  long m_capacity;
  long m_length = 0;
  int m_restart = 0;
};

// Copies [from, from + count) of the stream to out, piece by piece.
void copy_range(SpanReader& data, long from, long count, SideWriter& out) {
  while (count > 0) {
    data.seek(from);
    const long piece = data.piece();
    const long offset = from - data.piece_start();
    long run = data.length(piece) - offset;
    if (run > count) run = count;
    out.put(data.data(piece) + offset, run);
    from += run;
    count -= run;
  }
}

CVSKVDSDKImage* make_side(IZelImage* source, long capacity) {
  CVSKVDSDKImage* side = create_vskvdsdk_image();
  if (!side) return nullptr;
  side->width(source->width());
  side->spp(source->spp());
  side->bps(source->bps());
  side->sync(source->width() * source->spp());
  side->xdpi(source->xdpi());
  side->ydpi(source->ydpi());
  side->comptype(source->comptype());
  side->compinfo(source->compinfo());
  side->height(source->height() / 2);
  side->size(capacity);
  if (!side->img()) {
    side->Release();
    return nullptr;
  }
  return side;
}

void finish_side(CVSKVDSDKImage* side, long written) {
  side->size(-written);
  if (!set_jpeg_frame_height(side->img(), side->size(), side->height())) WriteLog("searchSOF() return NULL");
}

// The entropy-coded part from offset i on: restart markers alternate the
// side, the end of image goes to both; everything else is copied in runs
// up to the next 0xFF.
void split_body(SpanReader& data, long i, SideWriter out[2]) {
  const long size = data.size();
  int current = 0;
  while (i < size) {
    data.seek(i);
    const long piece = data.piece();
    const long offset = i - data.piece_start();
    const long left = data.length(piece) - offset;
    const unsigned char* from = data.data(piece) + offset;
    const void* marker = std::memchr(from, 0xFF, static_cast<std::size_t>(left));
    const long run = marker ? static_cast<const unsigned char*>(marker) - from : left;
    out[current].put(from, run);
    i += run;
    if (!marker) continue;
    if (i + 1 >= size) {
      out[current].put(0xFF);
      ++i;
      continue;
    }
    const unsigned char code = data.at(i + 1);
    if (code >= 0xD0 && code <= 0xD7) {
      out[current].put_restart();
      current ^= 1;
    } else if (code == 0xD9) {
      const unsigned char end_of_image[2] = {0xFF, 0xD9};
      out[current].put(end_of_image, 2);
      out[current ^ 1].put(end_of_image, 2);
      break;
    } else {
      out[current].put(0xFF);
      out[current].put(code);
    }
    i += 2;
  }
}

}  // namespace

long zelsdk_separate_jpeg(const JpegSpan* spans, long count, IZelImage* geometry, IZelImage** first,
                          IZelImage** second, long* header_bytes) {
  if (!spans || count < 1 || !geometry || !first || !second) return -1;
  SpanReader data(spans, count);
  const long size = data.size();
  if (size < 2) return -1;
  const long header = header_length(data);
  if (header < 0) {
    WriteLog("zelsdk_separate_jpeg() no complete JPEG header");
    return -1;
  }
  // The side that is sent the other side's end marker may need two bytes
  // more than its share of the source.
  const long capacity = size + 2;
  CVSKVDSDKImage* sides[2] = {make_side(geometry, capacity), make_side(geometry, capacity)};
  if (!sides[0] || !sides[1]) {
    for (CVSKVDSDKImage* side : sides)
      if (side) side->Release();
    return -1;
  }
  SideWriter out[2] = {SideWriter(sides[0]->img(), capacity), SideWriter(sides[1]->img(), capacity)};
  copy_range(data, 0, header, out[0]);
  copy_range(data, 0, header, out[1]);
  split_body(data, header, out);
  finish_side(sides[0], out[0].length());
  finish_side(sides[1], out[1].length());
  *first = sides[0];
  *second = sides[1];
  if (header_bytes) *header_bytes = header;
  return 0;
}

long jpeg_header_length(const unsigned char* data, long length) {
  if (!data || length < 2) return -1;
  const JpegSpan whole{data, length};
  SpanReader reader(&whole, 1);
  return header_length(reader);
}

long zelsdk_separate_jpeg(IZelImage* source, IZelImage** first, IZelImage** second) {
  if (!source || !first || !second || !source->img() || source->size() < 2) return -1;
  const JpegSpan whole{source->img(), source->size()};
  return zelsdk_separate_jpeg(&whole, 1, source, first, second, nullptr);
}

long zelsdk_separate_jpeg(IZelImage** image, IZelImage** second) {
  if (!image || !second) return -1;
  *second = nullptr;
  IZelImage* front = nullptr;
  IZelImage* back = nullptr;
  if (zelsdk_separate_jpeg(*image, &front, &back) != 0) return -1;
  (*image)->Release();
  *image = front;
  *second = back;
  return 0;
}
