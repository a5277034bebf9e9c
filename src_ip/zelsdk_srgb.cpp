/*
 * Accepts or refuses a custom 3D gamma file from its first 16 bytes alone: the mark in bytes 0 to
 * 3 and the product number in bytes 8 to 11 must both match, the latter against [SRGB]
 * SRGBProductInfo.
 */
#include "src_ip/zelsdk_srgb.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "src/base/global_apis.h"

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
constexpr std::size_t kHeaderSize = 16;
constexpr int32_t kFileMark = 61;
}  // namespace

bool zelsdk_is_custom_3d_gamma_file_OK(const char* path) {
  if (!path) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rbe"));
  if (!file) return false;
  unsigned char header[kHeaderSize];
  if (std::fread(header, 1, kHeaderSize, file.get()) != kHeaderSize) return false;
  int32_t mark = 0;
  int32_t product = 0;
  std::memcpy(&mark, header, sizeof mark);
  std::memcpy(&product, header + 8, sizeof product);
  return mark == kFileMark && product == zelsdk_get_private_profile_int("SRGB", "SRGBProductInfo", 0);
}
