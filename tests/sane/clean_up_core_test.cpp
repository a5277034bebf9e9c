// The clean-up steps of the core's page processing over the real core, the
// real transport, the real image library and the emulator's stand-in libusb
// (sandbox with --emulator): removing the sheet's shadow at its leading
// edge and erasing show-through from colour pages. The switches have no
// backend option; they are set through the core's own KvdParSetA.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "border/kvd_parameter_ids.h"
#include "border/kvdsdk.h"
#include "tests/sane/backend_loader.h"

namespace {

constexpr const char kDevice[] = "usb:001:002";
constexpr const char kScenario[] = "/tmp/clean_up.scenario";
constexpr SANE_Word kDpi = 300;

struct Page {
  SANE_Parameters params{};
  std::vector<SANE_Byte> bytes;
  int samples() const { return params.format == SANE_FRAME_RGB ? 3 : 1; }
  const SANE_Byte* row(int y) const { return bytes.data() + static_cast<size_t>(y) * params.bytes_per_line; }
};

class CleanUpCore : public ::testing::Test {
 protected:
  void open_with(const std::string& scenario) {
    {
      std::ofstream out(kScenario);
      out << scenario;
    }
    setenv("VKT_EMU_SCENARIO", kScenario, 1);
    ASSERT_EQ(backend().init(nullptr, nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().open(kDevice, &m_handle), SANE_STATUS_GOOD);
    m_core = dlopen((std::string(kLibraryDir) + "KvdCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(m_core, nullptr);
    m_set = reinterpret_cast<PFN_KvdParSetA>(dlsym(m_core, "KvdParSetA"));
    ASSERT_NE(m_set, nullptr);
  }
  void TearDown() override {
    if (m_core) dlclose(m_core);
    if (m_handle) {
      backend().cancel(m_handle);
      backend().close(m_handle);
    }
    backend().exit();
  }

  void set_text(const char* name, const char* text) {
    ASSERT_EQ(set_text_option(m_handle, name, text), SANE_STATUS_GOOD);
  }
  void set_word(const char* name, SANE_Word word) {
    ASSERT_EQ(set_word_option(m_handle, name, word), SANE_STATUS_GOOD);
  }
  void set_core(unsigned int id, long value) { ASSERT_EQ(m_set(id, value), 0) << id; }

  void scan(Page& page) {
    ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().get_parameters(m_handle, &page.params), SANE_STATUS_GOOD);
    page.bytes.assign(static_cast<size_t>(page.params.bytes_per_line) * page.params.lines, 0);
    size_t done = 0;
    for (;;) {
      SANE_Int length = 0;
      const SANE_Int room = static_cast<SANE_Int>(std::min<size_t>(65536, page.bytes.size() - done));
      const SANE_Status status = backend().read(m_handle, page.bytes.data() + done, room, &length);
      if (status == SANE_STATUS_EOF) break;
      ASSERT_EQ(status, SANE_STATUS_GOOD) << backend().strstatus(status);
      done += static_cast<size_t>(length);
    }
    EXPECT_EQ(done, page.bytes.size());
    if (const char* dir = getenv("VKT_CLEAN_UP_DUMP")) {
      static int n = 0;
      std::ofstream out(std::string(dir) + "/page" + std::to_string(++n) + (page.samples() == 3 ? ".ppm" : ".pgm"));
      out << (page.samples() == 3 ? "P6\n" : "P5\n") << page.params.pixels_per_line << " " << page.params.lines
          << "\n255\n";
      out.write(reinterpret_cast<const char*>(page.bytes.data()), static_cast<std::streamsize>(page.bytes.size()));
    }
  }

  SANE_Handle m_handle = nullptr;
  void* m_core = nullptr;
  PFN_KvdParSetA m_set = nullptr;
};

// Pixels of the first `rows` rows whose every sample is below `level`.
long DarkPixels(const Page& page, int rows, int level) {
  long dark = 0;
  for (int y = 0; y < rows && y < page.params.lines; ++y) {
    const SANE_Byte* p = page.row(y);
    for (int x = 0; x < page.params.pixels_per_line; ++x) {
      bool all = true;
      for (int c = 0; c < page.samples(); ++c) all = all && p[x * page.samples() + c] < level;
      dark += all ? 1 : 0;
    }
  }
  return dark;
}

TEST_F(CleanUpCore, shadow_removal_repaints_the_shadow_at_the_leading_edge_with_the_backing) {
  // A slanted sheet: beside its raised corner the page shows backing and
  // the shadow line along the leading edge.
  open_with("sheets count=20 size=a5 content=gray skew=2\n");
  if (HasFatalFailure()) return;
  set_text("mode", "Gray");
  set_text("source", "Simplex");
  set_word("resolution", kDpi);
  Page plain, removed;
  set_core(KVDP_ID_REMOVE_SHADOW, 0);
  scan(plain);
  if (HasFatalFailure()) return;
  backend().cancel(m_handle);
  // The switches are read at the start of a batch: a write that changes an
  // option ends the batch the cancel kept.
  set_word("resolution", kDpi / 2);
  set_word("resolution", kDpi);
  set_core(KVDP_ID_REMOVE_SHADOW, 1);
  scan(removed);
  if (HasFatalFailure()) return;
  ASSERT_EQ(plain.bytes.size(), removed.bytes.size());
  const int top = kDpi * 8 / 25;  // 8 mm, above the sheet's marker
  EXPECT_GT(DarkPixels(plain, top, 128), plain.params.pixels_per_line / 4) << "the shadow is on the page";
  EXPECT_EQ(DarkPixels(removed, top, 128), 0) << "the shadow is gone";
}

// Pixels whose every sample lies in lo..hi.
long PixelsWithin(const Page& page, int lo, int hi) {
  long count = 0;
  for (int y = 0; y < page.params.lines; ++y) {
    const SANE_Byte* p = page.row(y);
    for (int x = 0; x < page.params.pixels_per_line; ++x) {
      bool inside = true;
      for (int c = 0; c < page.samples(); ++c) {
        const int v = p[x * page.samples() + c];
        inside = inside && v >= lo && v <= hi;
      }
      count += inside ? 1 : 0;
    }
  }
  return count;
}

TEST_F(CleanUpCore, show_through_removal_lightens_the_reverse_side_seen_through_the_paper) {
  open_with("sheets count=20 size=a5 content=color show_through=12\n");
  if (HasFatalFailure()) return;
  set_text("mode", "Color");
  set_text("source", "Simplex");
  set_word("resolution", 150);
  Page plain, erased;
  set_core(KVDP_ID_BLEED_THROUGH, 0);
  scan(plain);
  if (HasFatalFailure()) return;
  backend().cancel(m_handle);
  set_word("resolution", 150);
  set_core(KVDP_ID_BLEED_THROUGH, 1);
  set_core(KVDP_ID_BLEED_THROUGH_LEVEL, 4);
  scan(erased);
  if (HasFatalFailure()) return;
  ASSERT_EQ(plain.bytes.size(), erased.bytes.size());
  // The reverse side's ink shows at about 255 - 239 x 12 % = 226 on the
  // paper; erased, it turns white with the paper.
  const long faint_before = PixelsWithin(plain, 205, 235), faint_after = PixelsWithin(erased, 205, 235);
  EXPECT_GT(faint_before, 20000) << "the reverse side shows through";
  EXPECT_LT(faint_after, faint_before / 20) << "show-through lightened";
  EXPECT_GT(PixelsWithin(erased, 250, 255), PixelsWithin(plain, 250, 255)) << "the paper turns whiter";
  // The side's own ink stays.
  const long ink_before = PixelsWithin(plain, 0, 64), ink_after = PixelsWithin(erased, 0, 64);
  EXPECT_GT(ink_before, 10000);
  EXPECT_GE(ink_after, ink_before * 95 / 100);
}

}  // namespace
