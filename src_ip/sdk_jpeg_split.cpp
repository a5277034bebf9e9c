// Duplex split: one JPEG stream whose restart intervals alternate between
// the front and the back becomes two independent streams.
#include <new>
#include <vector>

#include "kvdcore/src/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/sdk_jpeg.h"

namespace {

// Marker codes that open a segment with a two-byte length.
bool opens_segment(unsigned char code) {
  return (code >= 0xC0 && code <= 0xC7) || (code >= 0xC9 && code <= 0xCF) || (code >= 0xDA && code <= 0xDF) ||
         (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

// Length of the header up to and including the start-of-scan segment, or
// -1 when a segment runs past the data or no start of scan is found.
long header_length(const unsigned char* data, long size) {
  long i = 0;
  while (i + 1 < size) {
    if (data[i] != 0xFF || !opens_segment(data[i + 1])) {
      ++i;
      continue;
    }
    if (i + 4 > size) return -1;
    const long length = (static_cast<long>(data[i + 2]) << 8) | data[i + 3];
    if (length < 2 || i + 2 + length > size) return -1;
    if (data[i + 1] == 0xDA) return i + 2 + length;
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
    for (long i = 0; i < count; ++i) put(bytes[i]);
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

}  // namespace

long zelsdk_separate_jpeg(IZelImage* source, IZelImage** first, IZelImage** second) {
  if (!source || !first || !second || !source->img() || source->size() < 2) return -1;
  const unsigned char* data = source->img();
  const long size = source->size();
  const long header = header_length(data, size);
  if (header < 0) {
    WriteLog("zelsdk_separate_jpeg() no complete JPEG header");
    return -1;
  }
  // The side that is sent the other side's end marker may need two bytes
  // more than its share of the source.
  const long capacity = size + 2;
  CVSKVDSDKImage* sides[2] = {make_side(source, capacity), make_side(source, capacity)};
  if (!sides[0] || !sides[1]) {
    for (CVSKVDSDKImage* side : sides)
      if (side) side->Release();
    return -1;
  }
  SideWriter out[2] = {SideWriter(sides[0]->img(), capacity), SideWriter(sides[1]->img(), capacity)};
  out[0].put(data, header);
  out[1].put(data, header);
  int current = 0;
  long i = header;
  while (i < size) {
    const unsigned char byte = data[i];
    if (byte != 0xFF || i + 1 >= size) {
      out[current].put(byte);
      ++i;
      continue;
    }
    const unsigned char code = data[i + 1];
    if (code >= 0xD0 && code <= 0xD7) {
      out[current].put_restart();
      current ^= 1;
    } else if (code == 0xD9) {
      const unsigned char end_of_image[2] = {0xFF, 0xD9};
      out[current].put(end_of_image, 2);
      out[current ^ 1].put(end_of_image, 2);
      break;
    } else {
      out[current].put(byte);
      out[current].put(code);
    }
    i += 2;
  }
  finish_side(sides[0], out[0].length());
  finish_side(sides[1], out[1].length());
  *first = sides[0];
  *second = sides[1];
  return 0;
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
