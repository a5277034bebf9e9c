// Rotation by the direction of the text over the real core, the real image
// and text-direction libraries, the real transport and the emulator's
// stand-in libusb (sandbox with --emulator): a landscape text page fed
// turned a quarter turn comes out upright with rotation "Auto" and as fed
// with rotation "0".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/sane/backend_loader.h"
#include "support/text_page_composer.h"

namespace {

constexpr const char kDevice[] = "usb:001:002";
constexpr const char kScenario[] = "/tmp/auto_rotate.scenario";
constexpr const char kPicture[] = "/tmp/turned_text.pgm";
// A5 landscape at 300 dpi: fed turned, it is an A5 sheet.
constexpr int kUprightWidth = 2480, kUprightHeight = 1748;

struct Page {
  SANE_Parameters params{};
  std::vector<SANE_Byte> bytes;
  // Lineart: a set bit is black, the leftmost pixel in the top bit; gray:
  // a dark sample.
  bool ink(int x, int y) const {
    const SANE_Byte* row = bytes.data() + static_cast<size_t>(y) * params.bytes_per_line;
    if (params.format == SANE_FRAME_RGB) return row[3 * x + 1] < 128;
    if (params.depth == 8) return row[x] < 128;
    return row[x / 8] & (0x80 >> (x % 8));
  }
};

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// The box of a page's ink; Image has ink(x, y).
template <typename Image>
Box ink_box(const Image& page, int width, int height) {
  Box b;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (page.ink(x, y)) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// Share of rows (or columns) that hold ink in one page exactly when they do
// in the other, give or take two: text lines and their gaps must fall in
// the same places.
double profile_agreement(const Page& scanned, const TestPage& expected, bool rows) {
  const int n = rows ? expected.height : expected.width, m = rows ? expected.width : expected.height;
  std::vector<bool> a(n), b(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      const int x = rows ? j : i, y = rows ? i : j;
      if (x < scanned.params.pixels_per_line && y < scanned.params.lines && scanned.ink(x, y)) a[i] = true;
      if (expected.ink(x, y)) b[i] = true;
    }
  auto near = [n](const std::vector<bool>& v, int i, bool state) {
    for (int k = std::max(0, i - 2); k <= std::min(n - 1, i + 2); ++k)
      if (v[k] == state) return true;
    return false;
  };
  int agree = 0;
  for (int i = 0; i < n; ++i) agree += near(a, i, b[i]) && near(b, i, a[i]) ? 1 : 0;
  return static_cast<double>(agree) / n;
}

void write_pgm(const TestPage& page, const char* path) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << page.width << " " << page.height << "\n255\n";
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) out.put(static_cast<char>(page.ink(x, y) ? 20 : 245));
}

class AutoRotateCore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("VKT_SANDBOX"), nullptr);
    upright = text_page::compose(text_page::Script::japanese, kUprightWidth, kUprightHeight);
    fed = upright.turned_clockwise(1);
    write_pgm(fed, kPicture);
    // A deep feeder: an interrupting cancel drops the sheets scanned ahead.
    std::ofstream(kScenario) << "sheets count=20 front=" << kPicture << " front_dpi=300\n";
    setenv("VKT_EMU_SCENARIO", kScenario, 1);
    ASSERT_EQ(backend().init(nullptr, nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().open(kDevice, &m_handle), SANE_STATUS_GOOD);
  }
  void TearDown() override {
    if (m_handle) {
      backend().cancel(m_handle);
      backend().close(m_handle);
    }
    backend().exit();
  }

  void set_text(const char* name, const char* text) {
    ASSERT_EQ(set_text_option(m_handle, name, text), SANE_STATUS_GOOD) << name;
  }
  void set_word(const char* name, SANE_Word word) {
    ASSERT_EQ(set_word_option(m_handle, name, word), SANE_STATUS_GOOD) << name;
  }

  void scan_with(const char* rotation, Page& page, const char* mode = "Lineart") {
    set_text("mode", mode);
    set_text("source", "Simplex");
    set_text("page size", "A5");
    set_word("resolution", 300);
    set_text("rotation", rotation);
    if (HasFatalFailure()) return;
    ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
    size_t done = 0;
    std::vector<SANE_Byte> chunk(65536);
    for (;;) {
      SANE_Int length = 0;
      const SANE_Status status = backend().read(m_handle, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
      if (status == SANE_STATUS_EOF) break;
      ASSERT_EQ(status, SANE_STATUS_GOOD) << backend().strstatus(status);
      page.bytes.insert(page.bytes.end(), chunk.begin(), chunk.begin() + length);
      done += static_cast<size_t>(length);
    }
    // The parameters after the page hold its final size.
    ASSERT_EQ(backend().get_parameters(m_handle, &page.params), SANE_STATUS_GOOD);
    ASSERT_EQ(page.params.format, std::strcmp(mode, "Color") == 0 ? SANE_FRAME_RGB : SANE_FRAME_GRAY);
    ASSERT_EQ(page.params.depth, std::strcmp(mode, "Lineart") == 0 ? 1 : 8);
    ASSERT_EQ(done, static_cast<size_t>(page.params.bytes_per_line) * page.params.lines);
  }

  void expect_layout_of(const Page& page, const TestPage& expected) {
    EXPECT_EQ(page.params.pixels_per_line, expected.width);
    EXPECT_EQ(page.params.lines, expected.height);
    const Box got = ink_box(page, page.params.pixels_per_line, page.params.lines),
              want = ink_box(expected, expected.width, expected.height);
    EXPECT_NEAR(got.left, want.left, 6);
    EXPECT_NEAR(got.top, want.top, 6);
    EXPECT_NEAR(got.right, want.right, 6);
    EXPECT_NEAR(got.bottom, want.bottom, 6);
    EXPECT_GT(profile_agreement(page, expected, true), 0.97);
    EXPECT_GT(profile_agreement(page, expected, false), 0.97);
  }

  SANE_Handle m_handle = nullptr;
  TestPage upright{1, 1}, fed{1, 1};
};

TEST_F(AutoRotateCore, auto_rotation_turns_a_quarter_turned_text_page_upright) {
  Page page;
  scan_with("Auto", page);
  if (HasFatalFailure()) return;
  expect_layout_of(page, upright);
}

TEST_F(AutoRotateCore, gray_pages_are_binarised_for_the_direction_and_turned_upright) {
  Page page;
  scan_with("Auto", page, "Gray");
  if (HasFatalFailure()) return;
  expect_layout_of(page, upright);
}

TEST_F(AutoRotateCore, colour_pages_are_turned_upright_through_their_gray_form) {
  Page page;
  scan_with("Auto", page, "Color");
  if (HasFatalFailure()) return;
  expect_layout_of(page, upright);
}

TEST_F(AutoRotateCore, rotation_0_leaves_the_page_as_fed) {
  Page page;
  scan_with("0", page);
  if (HasFatalFailure()) return;
  expect_layout_of(page, fed);
}

}  // namespace
