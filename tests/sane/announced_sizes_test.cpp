// What sane_get_parameters announces before the start is the page the start
// delivers, for page sizes and quarter turns: without auto size the page is
// the page size asked for, also where the sheet is narrower or shorter, and
// the area outside the sheet shows the backing. Over the real core, the real
// transport and the emulated scanner (sandbox with --emulator), through the
// backend's entry points as a frontend calls them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/sane/backend_loader.h"

namespace {

constexpr const char kDevice[] = "usb:001:002";
constexpr const char kScenario[] = "/tmp/announced.scenario";
constexpr const char kTrace[] = "/tmp/announced.trace";

// Page sizes in 1/1200 inch.
struct PageSize {
  const char* name;
  long width, length;
};
constexpr PageSize kA4{"A4", 9921, 14031};
constexpr PageSize kA5R{"A5R", 9921, 6992};
constexpr PageSize kB5{"B5", 8598, 12141};
// The emulated scanner's maximum window: 5184 pixels at 600 dpi across.
constexpr PageSize kMaximum{"Maximum", 10368, 16800};

struct Page {
  SANE_Parameters before{};
  SANE_Parameters after{};
  std::vector<unsigned char> bytes;
};

bool same(const SANE_Parameters& a, const SANE_Parameters& b) {
  return a.format == b.format && a.last_frame == b.last_frame && a.bytes_per_line == b.bytes_per_line &&
         a.pixels_per_line == b.pixels_per_line && a.lines == b.lines && a.depth == b.depth;
}

std::string describe(const SANE_Parameters& p) {
  return std::to_string(p.pixels_per_line) + "x" + std::to_string(p.lines) + " (" +
         std::to_string(p.bytes_per_line) + " bytes a line, depth " + std::to_string(p.depth) + ")";
}

// One feeder of A5 sheets for the whole process (the emulator reads its
// scenario once); every cancel may drop the sheets scanned ahead.
class AnnouncedSizes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ofstream(kScenario) << "sheets count=600 size=a5 content=gray\n";
    setenv("VKT_EMU_SCENARIO", kScenario, 1);
    setenv("VKT_EMU_TRACE", kTrace, 1);
  }
  void SetUp() override {
    ASSERT_NE(getenv("VKT_SANDBOX"), nullptr);
    ASSERT_EQ(backend().init(nullptr, nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().open(kDevice, &m_handle), SANE_STATUS_GOOD);
    ASSERT_EQ(set_text_option(m_handle, "mode", "Gray"), SANE_STATUS_GOOD);
  }
  void TearDown() override {
    if (m_handle) backend().close(m_handle);
    backend().exit();
    EXPECT_EQ(trace_violations(kTrace), std::vector<std::string>{});
  }

  // One page: the parameters before the start, after it, and the bytes read.
  Page scan() {
    Page page;
    EXPECT_EQ(backend().get_parameters(m_handle, &page.before), SANE_STATUS_GOOD);
    SANE_Status status = backend().start(m_handle);
    if (status == SANE_STATUS_CANCELLED) status = backend().start(m_handle);  // once, for the last batch
    EXPECT_EQ(status, SANE_STATUS_GOOD);
    if (status != SANE_STATUS_GOOD) return page;
    EXPECT_EQ(backend().get_parameters(m_handle, &page.after), SANE_STATUS_GOOD);
    std::vector<unsigned char> chunk(65536);
    for (;;) {
      SANE_Int length = 0;
      status = backend().read(m_handle, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
      if (status != SANE_STATUS_GOOD) break;
      page.bytes.insert(page.bytes.end(), chunk.begin(), chunk.begin() + length);
    }
    EXPECT_EQ(status, SANE_STATUS_EOF);
    backend().cancel(m_handle);
    return page;
  }

  // Scans one page and checks that it is what was announced and expected.
  void expect_page(long width, long lines, const std::string& what) {
    SCOPED_TRACE(what);
    const Page page = scan();
    EXPECT_TRUE(same(page.before, page.after))
        << "announced " << describe(page.before) << ", delivered " << describe(page.after);
    EXPECT_EQ(page.after.pixels_per_line, width) << describe(page.after);
    EXPECT_EQ(page.after.lines, lines) << describe(page.after);
    EXPECT_EQ(page.bytes.size(), static_cast<size_t>(page.after.bytes_per_line) * page.after.lines);
  }

  SANE_Handle m_handle = nullptr;
};

TEST_F(AnnouncedSizes, an_a5_sheet_on_the_a4_page_gives_the_a4_page_at_every_resolution) {
  ASSERT_EQ(set_text_option(m_handle, "page size", kA4.name), SANE_STATUS_GOOD);
  for (SANE_Word dpi : {100, 150, 200, 240, 300, 400, 600}) {
    ASSERT_EQ(set_word_option(m_handle, "resolution", dpi), SANE_STATUS_GOOD);
    expect_page(kA4.width * dpi / 1200, kA4.length * dpi / 1200, "A4 at " + std::to_string(dpi) + " dpi");
  }
}

TEST_F(AnnouncedSizes, pages_wider_or_shorter_than_the_sheet_are_the_page_size) {
  ASSERT_EQ(set_word_option(m_handle, "resolution", 200), SANE_STATUS_GOOD);
  for (const PageSize& size : {kB5, kA5R, kMaximum}) {
    ASSERT_EQ(set_text_option(m_handle, "page size", size.name), SANE_STATUS_GOOD);
    expect_page(size.width * 200 / 1200, size.length * 200 / 1200, size.name);
  }
}

TEST_F(AnnouncedSizes, quarter_turns_announce_the_turned_page) {
  ASSERT_EQ(set_text_option(m_handle, "page size", "A5"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word_option(m_handle, "resolution", 150), SANE_STATUS_GOOD);
  const long width = 6992 * 150 / 1200, length = 9921 * 150 / 1200;
  for (const char* source : {"Simplex", "Duplex"}) {
    ASSERT_EQ(set_text_option(m_handle, "source", source), SANE_STATUS_GOOD);
    for (const char* angle : {"0", "90", "180", "270"}) {
      ASSERT_EQ(set_text_option(m_handle, "rotation", angle), SANE_STATUS_GOOD);
      const bool quarter = angle[0] == '9' || angle[0] == '2';
      expect_page(quarter ? length : width, quarter ? width : length, std::string(source) + " " + angle);
    }
  }
}

TEST_F(AnnouncedSizes, outside_the_sheet_the_page_shows_the_backing_the_device_shows) {
  ASSERT_EQ(set_text_option(m_handle, "page size", kA4.name), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word_option(m_handle, "resolution", 200), SANE_STATUS_GOOD);
  const Page page = scan();
  const long width = page.after.pixels_per_line, lines = page.after.lines;
  ASSERT_EQ(width, kA4.width * 200 / 1200);
  ASSERT_EQ(page.bytes.size(), static_cast<size_t>(width * lines));
  // The A5 sheet (1165 pixels) lies centred: 244 pixels of backing on each
  // side; below its 1653 lines the backing again.
  auto at = [&](long x, long y) { return static_cast<int>(page.bytes[static_cast<size_t>(y * width + x)]); };
  const long middle = 1653 / 2;
  const int backing = at(10, middle);
  EXPECT_GT(at(width / 2, 20), backing + 8) << "the paper's top margin is lighter than the backing";
  EXPECT_EQ(at(236, middle), backing) << "just left of the sheet";
  EXPECT_EQ(at(width - 10, middle), backing) << "right of the sheet";
  EXPECT_EQ(at(width / 2, lines - 10), backing) << "below the sheet";
}

}  // namespace
