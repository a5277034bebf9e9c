// The image-processing stage end to end: scanimage against the emulated
// scanner (inside the test sandbox), the pages checked by the sheet marker
// the emulator draws on every printed side. IPSEQ_GROUP picks the tests of
// one registration: 0 what stands today, 1 the quarter turns, 2 blank-page
// skipping (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/device/sheet_image.h"

namespace {

constexpr int kDpi = 100;
constexpr double kA4WidthInch = 9921 / 1200.0;

// A P5 or P6 file as scanimage writes it (with its comment line).
bool load_page(const std::string& path, emu::Raster& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  if (!(in >> magic) || (magic != "P5" && magic != "P6")) return false;
  long values[3] = {0, 0, 0};
  for (long& v : values) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    if (!(in >> v) || v <= 0) return false;
  }
  in.get();
  out.width = static_cast<size_t>(values[0]);
  out.height = static_cast<size_t>(values[1]);
  out.channels = magic == "P6" ? 3 : 1;
  out.pixels.assign(out.width * out.height * out.channels, 0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.pixels.data()), out.pixels.size()));
}

std::string fresh_dir() {
  char pattern[] = "/tmp/ipseq.XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// scanimage's batch into dir; the pages in order.
std::vector<emu::Raster> scan(const std::string& scenario, const std::string& options, const std::string& dir) {
  const std::string command = std::string(IPSEQ_FRONTEND_ENV) + " VKT_EMU_SCENARIO=" + scenario +
                              " scanimage -d vkt600:usb:001:002 --batch=" + dir + "/page%d.pnm --mode Gray" +
                              " --resolution " + std::to_string(kDpi) + " --source Simplex " + options + " >" + dir +
                              "/stdout 2>" + dir + "/stderr";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status)) << command;
  // A batch whose feeder ran empty ends with 0 or 7 (no docs).
  const int code = WEXITSTATUS(status);
  EXPECT_TRUE(code == 0 || code == 7) << command << "\n" << read_text(dir + "/stderr");
  EXPECT_EQ(read_text(dir + "/stdout"), "") << "scanimage wrote to its standard output";
  const std::string errors = read_text(dir + "/stderr");
  for (const char* word : {"AddressSanitizer", "runtime error"}) EXPECT_EQ(errors.find(word), std::string::npos) << errors;
  std::vector<emu::Raster> pages;
  for (int i = 1;; ++i) {
    emu::Raster page;
    if (!load_page(dir + "/page" + std::to_string(i) + ".pnm", page)) break;
    pages.push_back(std::move(page));
  }
  return pages;
}

#if IPSEQ_GROUP == 1
// The page turned clockwise by degrees (0, 90, 180, 270).
emu::Raster turned(const emu::Raster& in, int degrees) {
  emu::Raster out;
  const bool swap = degrees == 90 || degrees == 270;
  out.width = swap ? in.height : in.width;
  out.height = swap ? in.width : in.height;
  out.channels = in.channels;
  out.pixels.resize(in.pixels.size());
  for (size_t y = 0; y < in.height; ++y) {
    for (size_t x = 0; x < in.width; ++x) {
      size_t nx = x, ny = y;
      if (degrees == 90) nx = in.height - 1 - y, ny = x;
      if (degrees == 180) nx = in.width - 1 - x, ny = in.height - 1 - y;
      if (degrees == 270) nx = y, ny = in.width - 1 - x;
      for (size_t c = 0; c < in.channels; ++c)
        out.pixels[(ny * out.width + nx) * in.channels + c] = in.pixels[(y * in.width + x) * in.channels + c];
    }
  }
  return out;
}
#endif

// The marker of an upright page, looked for below the top margin. Pages
// keep the device's resolution, which their width (the paper's) tells.
std::string marker(const emu::Raster& page) {
  const int dpi = static_cast<int>(page.width / kA4WidthInch + 0.5);
  for (int top = 0; top < dpi * 2; ++top) {
    const std::string found = emu::read_marker(page, 0, top, dpi, dpi, kA4WidthInch);
    if (!found.empty() && found.find('?') == std::string::npos) return found;
  }
  return "";
}

#if IPSEQ_GROUP == 1
class Rotation : public ::testing::TestWithParam<int> {};

TEST_P(Rotation, each_page_is_turned_with_its_sides_swapped_as_announced) {
  const int degrees = GetParam();
  const std::string scenario = IPSEQ_SOURCE_DIR "/two_sheets.scn";
  const std::string upright_dir = fresh_dir();
  const std::string turned_dir = fresh_dir();
  const std::vector<emu::Raster> upright = scan(scenario, "--rotation 0", upright_dir);
  const std::vector<emu::Raster> pages = scan(scenario, "--rotation " + std::to_string(degrees), turned_dir);
  ASSERT_EQ(upright.size(), 2u);
  ASSERT_EQ(pages.size(), 2u);
  const char* markers[] = {"1F", "2F"};
  for (size_t i = 0; i < pages.size(); ++i) {
    ASSERT_EQ(marker(upright[i]), markers[i]);
    // The PNM header holds the size sane_get_parameters announced.
    const bool swap = degrees != 180;
    EXPECT_EQ(pages[i].width, swap ? upright[i].height : upright[i].width) << i;
    EXPECT_EQ(pages[i].height, swap ? upright[i].width : upright[i].height) << i;
    const emu::Raster back = turned(pages[i], 360 - degrees);
    EXPECT_EQ(marker(back), markers[i]) << i;
    EXPECT_TRUE(back.pixels == upright[i].pixels) << "page " << i << " is not the upright page turned";
  }
}

INSTANTIATE_TEST_SUITE_P(QuarterTurns, Rotation, ::testing::Values(90, 180, 270));
#endif

#if IPSEQ_GROUP == 0
TEST(BlankPages, skipping_never_drops_a_printed_side) {
  const std::vector<emu::Raster> pages =
      scan(IPSEQ_SOURCE_DIR "/blank_between.scn", "\"--blank page=yes\" \"--blank page threshold=20\"", fresh_dir());
  std::vector<std::string> found;
  for (const emu::Raster& page : pages) found.push_back(marker(page));
  EXPECT_NE(std::find(found.begin(), found.end(), "1F"), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), "3F"), found.end());
}

#endif

#if IPSEQ_GROUP == 2
TEST(BlankPages, skipping_delivers_only_the_printed_sides) {
  const std::vector<emu::Raster> pages =
      scan(IPSEQ_SOURCE_DIR "/blank_between.scn", "\"--blank page=yes\" \"--blank page threshold=20\"", fresh_dir());
  std::vector<std::string> found;
  for (const emu::Raster& page : pages) found.push_back(marker(page));
  EXPECT_EQ(found, (std::vector<std::string>{"1F", "3F"}));
}
#endif

}  // namespace
