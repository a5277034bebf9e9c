// Decodes one JPEG stream held in memory into rows `stride` bytes apart:
// the libjpeg-turbo floor the benchmarks compare against.
#pragma once

#include <jpeglib.h>

#include <cstddef>
#include <vector>

inline void decode_jpeg_rows(const std::vector<unsigned char>& bytes, unsigned char* pixels, size_t stride) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr errors{};
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels + static_cast<size_t>(d.output_scanline) * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}
