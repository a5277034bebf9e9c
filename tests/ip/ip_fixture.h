// What the image-processing tests share: pages made to measure (owned by a
// smart pointer that releases them), and a fixture that points the core's
// library directory at the recording image library and its test ini.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/sdk_image.h"

namespace ip_test {

struct ReleaseImage {
  void operator()(IZelImage* image) const {
    if (image) image->Release();
  }
};
using Page = std::unique_ptr<CVSKVDSDKImage, ReleaseImage>;

// A raw page: bytes per line width x spp (1-bit: (width + 7) / 8) unless
// sync is given, filled with fill.
Page make_page(long width, long height, long spp, long bps, long xdpi, long ydpi, unsigned char fill = 0,
               long sync = 0);
// The page's bytes.
std::vector<unsigned char> bytes_of(IZelImage* image);

class LibraryFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  // Points the library directory at dir (a fake_zelip directory).
  void use_library(const std::string& dir);
};

}  // namespace ip_test
