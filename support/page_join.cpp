/*
 * Rebuilds host-side JPEG pages from a device stream. join_stream puts a fixed JFIF header in
 * front and fills in resolution and size from the geometry; split_duplex takes such a joined
 * stream and deals its restart intervals out to two complete images. Both patch just the first FF
 * C0 or FF C2 frame header they find.
 */
#include "support/page_join.h"

#include <algorithm>

namespace emu_test {
namespace {

// Selects markers followed by a length field, which split_duplex uses to jump over the whole
// segment; D0 to D9 have none.
bool opens_segment(uint8_t code) {
  return (code >= 0xC0 && code <= 0xC7) || (code >= 0xC9 && code <= 0xCF) || (code >= 0xDA && code <= 0xDF) ||
         (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

void patch_height(Bytes& jpeg, uint16_t height) {
  // The height lies at i + 5 and the width ends at i + 8, so this bound keeps the whole size field
  // inside the buffer.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      put(jpeg, i + 5, 2, height);
      return;
    }
}

}  // namespace

Bytes join_stream(const Bytes& device_stream, const PageGeometry& g) {
  static const uint8_t kHeader[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                                      0x00, 0x01, 0x01, 0x01, 0,    0,    0,    0,   0,   0};
  // The 20 header bytes replace the stream's first two: 1000 bytes become 20 + 998 = 1018.
  Bytes out(20 + (device_stream.size() > 2 ? device_stream.size() - 2 : 0), 0);
  std::copy(kHeader, kHeader + 20, out.begin());
  put(out, 14, 2, static_cast<uint32_t>(g.xres));
  put(out, 16, 2, static_cast<uint32_t>(g.yres));
  if (device_stream.size() > 2) std::copy(device_stream.begin() + 2, device_stream.end(), out.begin() + 20);
  for (size_t i = 0; i + 8 < out.size(); ++i)
    if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {
      put(out, i + 5, 2, g.height());
      put(out, i + 7, 2, g.width());
      break;
    }
  return out;
}

void split_duplex(const Bytes& src, uint16_t side_height, Bytes& front, Bytes& back) {
  front.clear();
  back.clear();
  size_t i = 0;
  while (i < src.size()) {
    if (src[i] == 0xFF && i + 3 < src.size() && opens_segment(src[i + 1])) {
      const uint8_t code = src[i + 1];
      // The length counts itself but not the marker, so a length of 17 moves i on by 19.
      i += 2 + be(src, i + 2, 2);
      if (code == 0xDA) break;
      continue;
    }
    ++i;
  }
  // A length running past the end would otherwise put the copy below out of range.
  if (i > src.size()) i = src.size();
  front.assign(src.begin(), src.begin() + static_cast<long>(i));
  back = front;
  Bytes* out[2] = {&front, &back};
  int current = 0;
  uint8_t restart[2] = {0, 0};
  while (i < src.size()) {
    if (src[i] == 0xFF && i + 1 < src.size()) {
      const uint8_t m = src[i + 1];
      if (m >= 0xD0 && m <= 0xD7) {
        out[current]->push_back(0xFF);
        // Each side needs its own unbroken 0 to 7 sequence: joined markers D0, D1, D2, D3 become
        // front D0, back D0, front D1, back D1.
        out[current]->push_back(static_cast<uint8_t>(0xD0 + restart[current]));
        restart[current] = static_cast<uint8_t>((restart[current] + 1) % 8);
        current ^= 1;
        i += 2;
        continue;
      }
      if (m == 0xD9) {
        // The joined stream has one end marker, but both images need one.
        out[current]->insert(out[current]->end(), {0xFF, 0xD9});
        out[current ^ 1]->insert(out[current ^ 1]->end(), {0xFF, 0xD9});
        break;
      }
      // Copying the pair together keeps a stuffed FF 00 whole on one side.
      out[current]->push_back(0xFF);
      out[current]->push_back(m);
      i += 2;
      continue;
    }
    out[current]->push_back(src[i]);
    ++i;
  }
  patch_height(front, side_height);
  patch_height(back, side_height);
}

}  // namespace emu_test
