/*
 * Builds raw pages in memory and, before each test, names the scanner model, selects the complete
 * recording library and clears the captured logs. Switching the library directory also resets the
 * recorder.
 */
#include "tests/ip/ip_fixture.h"

#include <cstring>

#include "src/base/global_apis.h"
#include "support/log_capture.h"
#include "tests/ip/zelip_recorder.h"

namespace ip_test {

Page make_page(long width, long height, long spp, long bps, long xdpi, long ydpi, unsigned char fill, long sync) {
  Page page(create_vskvdsdk_image());
  if (sync == 0) sync = bps == 1 ? (width + 7) / 8 : width * spp;
  page->width(width);
  page->height(height);
  page->spp(spp);
  page->bps(bps);
  page->sync(sync);
  page->xdpi(xdpi);
  page->ydpi(ydpi);
  page->size(sync * height);
  if (page->img()) std::memset(page->img(), fill, static_cast<std::size_t>(sync * height));
  return page;
}

std::vector<unsigned char> bytes_of(IZelImage* image) {
  return std::vector<unsigned char>(image->img(), image->img() + image->size());
}

void LibraryFixture::SetUp() {
  char model[] = "VK-A220";
  zelsdk_set_scanner_name(model);
  use_library(fake_zelip::whole_dir());
  vkt_test::clear_captured_logs();
}

void LibraryFixture::use_library(const std::string& dir) {
  std::string path = dir;
  zelsdk_set_library_path(&path[0]);
  fake_zelip::reset();
}

}  // namespace ip_test
