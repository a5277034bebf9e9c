// Every byte of a page the geometry steps deliver is written by the step
// that made it, over the built image library and the product ini (white
// backing). Each step runs twice on the same input with its new pages taken
// from a pool that poisons every buffer, once with 0x11 and once with 0xEE
// (and, where the C library's allocator is glibc's, with its other blocks
// poisoned too): a byte the step did not write differs between the runs.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "src/pipeline/page_buffer_pool.h"
#include "src_ip/zelsdk_deskew.h"
#include "src_ip/zelsdk_family_ops.h"
#include "tests/ip/ip_fixture.h"
#include "vs/src/sequences/window_emulation.h"
#include "vs/src/settings/settings_framework.h"

namespace {

using ip_test::make_page;
using ip_test::Page;

// Hands out buffers filled with one byte and remembers them.
class PoisonedPool : public IPageBufferPool {
 public:
  explicit PoisonedPool(unsigned char poison) : m_poison(poison) {}
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    const long count = --m_ref;
    if (count == 0) delete this;
    return count;
  }
  unsigned char* take(long bytes) override {
    auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (buffer) std::memset(buffer, m_poison, static_cast<std::size_t>(bytes));
    const std::lock_guard<std::mutex> hold(m_lock);
    m_live.insert(buffer);
    ++m_takes;
    return buffer;
  }
  void give_back(unsigned char* buffer, long) override {
    {
      const std::lock_guard<std::mutex> hold(m_lock);
      m_live.erase(buffer);
    }
    std::free(buffer);
  }
  bool holds(const unsigned char* buffer) {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_live.count(const_cast<unsigned char*>(buffer)) != 0;
  }
  long takes() {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_takes;
  }

 private:
  ~PoisonedPool() override = default;
  const unsigned char m_poison;
  std::atomic<long> m_ref{1};
  std::mutex m_lock;
  std::set<unsigned char*> m_live;
  long m_takes = 0;
};

struct Box {
  long left, top, right, bottom;
};

// A page of the backing with noise in the box (bytes of the lines; 0xC0 to
// 0xEF for samples, lighter than the white backing's threshold); every
// byte set.
Page scan_page(long width, long height, long spp, long bps, unsigned char backing, unsigned seed, Box noise) {
  Page page = make_page(width, height, spp, bps, 300, 300, backing);
  std::mt19937 random(seed);
  const long row = page->sync();
  for (long y = noise.top; y < noise.bottom; ++y)
    for (long x = noise.left * row / width; x < noise.right * row / width; ++x)
      page->img()[y * row + x] = static_cast<unsigned char>(bps == 1 ? random() : 0xC0 + random() % 0x30);
  return page;
}

// The pages a step leaves, whether each holds a buffer of the pool, and
// how many buffers the step took from it.
struct Outcome {
  std::vector<std::vector<unsigned char>> pages;
  std::vector<bool> pooled;
  long takes = 0;
};

using Step = std::function<void(std::vector<IZelImage*>&)>;

Outcome run_poisoned(const std::vector<const Page*>& inputs, unsigned char poison, const Step& step) {
  std::vector<IZelImage*> pages;
  for (const Page* input : inputs) pages.push_back(clone_vskvdsdk_image(input->get()));
  PoisonedPool* pool = new PoisonedPool(poison);
  {
    const CWorkingPoolScope bound(pool);
    mallopt(M_PERTURB, static_cast<unsigned char>(~poison));  // fills with poison; ignored by sanitizers
    step(pages);
    mallopt(M_PERTURB, 0);
  }
  Outcome out;
  out.takes = pool->takes();
  for (IZelImage* page : pages) {
    out.pages.push_back(ip_test::bytes_of(page));
    out.pooled.push_back(pool->holds(page->img()));
    page->Release();
  }
  pool->Release();
  return out;
}

// Runs the step under both poisons: the pages must agree byte for byte.
// new_pages: the step makes each page anew (its buffer from the pool);
// otherwise it works in place through at least one page of the pool.
void expect_every_byte_written(const std::vector<const Page*>& inputs, const Step& step, bool new_pages = true) {
  const Outcome zero = run_poisoned(inputs, 0x11, step);
  const Outcome ones = run_poisoned(inputs, 0xEE, step);
  if (!new_pages) {
    EXPECT_GT(zero.takes, 0) << "the step's working page is not one of the working pool";
  }
  ASSERT_EQ(zero.pages.size(), ones.pages.size());
  for (size_t n = 0; n < zero.pages.size(); ++n) {
    SCOPED_TRACE("page " + std::to_string(n));
    if (new_pages) {
      EXPECT_TRUE(zero.pooled[n]) << "the page is not a new one of the working pool";
    }
    ASSERT_EQ(zero.pages[n].size(), ones.pages[n].size());
    size_t unwritten = 0, first = 0;
    for (size_t i = zero.pages[n].size(); i-- > 0;) {
      if (zero.pages[n][i] != ones.pages[n][i]) ++unwritten, first = i;
    }
    EXPECT_EQ(unwritten, 0u) << "bytes never written, the first at " << first << " of " << zero.pages[n].size();
  }
}

class PageBytes : public ip_test::LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    use_library(std::string(REAL_ZELIP_DIR) + "/");
  }
};

struct Depth {
  long spp, bps;
};
const Depth kAllDepths[] = {{1, 1}, {1, 8}, {3, 8}};
const Depth kSampleDepths[] = {{1, 8}, {3, 8}};

std::string name_of(const Depth& d) { return std::to_string(d.spp * d.bps) + " bits"; }

// The corners of a w x h page from (x, y), turned by a small angle.
void corners(tagZELSDK_POINT* p, long x, long y, long w, long h, long lean) {
  p[0] = {x + lean, y};
  p[1] = {x + w + lean, y + lean};
  p[2] = {x, y + h};
  p[3] = {x + w, y + h + lean};
}

TEST_F(PageBytes, a_deskew_whose_corners_leave_the_scan_writes_every_byte_on_a_dark_backing) {
  // A dark backing with the white-backing ini: no background is measured
  // and nothing is painted; the page is moved down by the top margin, so
  // its last 118 rows lie below the scan.
  for (const Depth& d : kSampleDepths) {
    SCOPED_TRACE(name_of(d));
    const Page scan = scan_page(300, 500, d.spp, d.bps, 0x20, 1, {20, 150, 280, 480});
    for (long lean : {0L, 9L}) {
      SCOPED_TRACE(lean);
      tagZELSDK_POINT points[4];
      corners(points, 0, 118, 300, 500, lean);
      expect_every_byte_written({&scan}, [&](std::vector<IZelImage*>& pages) {
        tagZELSDK_POINT moved[4];
        std::memcpy(moved, points, sizeof moved);
        EXPECT_EQ(0, zelsdk_deskew(pages[0], moved, false, 0));
      }, false);
      Page page(clone_vskvdsdk_image(scan.get()));
      ASSERT_EQ(0, zelsdk_deskew(page.get(), points, false, 0));
      // The last 100 rows lie wholly below the scan.
      const std::vector<unsigned char> bytes = ip_test::bytes_of(page.get());
      const std::vector<unsigned char> below(bytes.end() - 100 * page->sync(), bytes.end());
      EXPECT_EQ(below, std::vector<unsigned char>(below.size(), 0xFF)) << "what lies below the scan is white";
    }
  }
}

TEST_F(PageBytes, an_automatic_size_with_deskew_writes_every_byte_of_both_new_pages) {
  for (const Depth& d : kSampleDepths) {
    SCOPED_TRACE(name_of(d));
    for (unsigned char backing : {0x20, 0xF0}) {
      SCOPED_TRACE(static_cast<int>(backing));
      // Noise inside each quadrilateral: a dark backing shows no background.
      const Page front = scan_page(300, 400, d.spp, d.bps, backing, 2, {10, 270, 250, 400});
      const Page back = scan_page(300, 400, d.spp, d.bps, backing, 3, {40, 60, 220, 330});
      expect_every_byte_written({&front, &back}, [&](std::vector<IZelImage*>& pages) {
        tagZELSDK_POINT points[8];
        corners(points, -20, 250, 280, 260, 7);  // past the left and the bottom of the scan
        corners(points + 4, 30, 40, 200, 300, -5);
        EXPECT_EQ(0, zelsdk_autosize_deskew(&pages[0], &pages[1], points, false));
      });
    }
  }
}

TEST_F(PageBytes, a_cut_out_and_an_automatic_size_write_every_byte_at_every_depth) {
  for (const Depth& d : kAllDepths) {
    SCOPED_TRACE(name_of(d));
    const Page front = scan_page(301, 200, d.spp, d.bps, 0x40, 4, {30, 30, 270, 170});
    const Page back = scan_page(301, 200, d.spp, d.bps, 0x40, 5, {30, 30, 270, 170});
    // A left and top extension of the fill, a width off the byte grid.
    expect_every_byte_written({&front},
                              [](std::vector<IZelImage*>& pages) { EXPECT_EQ(0, zelsdk_cutout(&pages[0], -13, -5, 203, 150)); });
    expect_every_byte_written({&front, &back}, [](std::vector<IZelImage*>& pages) {
      tagZELSDK_RECT rects[2] = {{3, 7, 290, 190}, {0, 0, 157, 61}};
      EXPECT_EQ(0, zelsdk_autosize(&pages[0], &pages[1], rects));
    });
  }
}

// The window emulation of a duplex sheet on a dark backing, as the end
// sequence runs it: detection, then cut-out, deskew or fixed size.
class WindowPageBytes : public PageBytes {
 protected:
  void SetUp() override {
    PageBytes::SetUp();
    m_settings = new CSettingsFramework(nullptr);
    m_settings->mode().mud(1200);
    m_settings->scanParam_sep_rescan(0).gamma_mode(1);
    m_settings->window(0).width(1200);
  }
  void TearDown() override { m_settings->Release(); }

  void request(long spp, long width, long length, bool autosize, bool deskew) {
    CWindow& window = m_settings->window(1);
    window.dpi(300);
    window.spp(spp);
    window.bps(8);
    window.xoffset(0);
    window.yoffset(0);
    window.width(width);
    window.length(length);
    m_settings->scanParam_bothr(1).autosize(autosize);
    m_settings->scanParam_bothr(1).deskew(deskew);
  }

  CSettingsFramework* m_settings = nullptr;
};

TEST_F(WindowPageBytes, every_geometry_of_a_duplex_sheet_writes_every_byte_of_its_pages) {
  struct Case {
    const char* name;
    bool autosize, deskew;
    long width, length;  // request, 1/1200 inch
    long position;       // deskew position of both sides
  };
  const Case cases[] = {
      {"fixed size longer than the scan", false, false, 1200, 2400, 0},
      {"deskew", false, true, 1000, 1600, 0},
      {"deskew at the right bottom", false, true, 1000, 2400, 3},
      {"automatic size", true, false, 1200, 1600, 0},
      {"automatic size with deskew", true, true, 1200, 1600, 0},
  };
  for (const Depth& d : kSampleDepths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name_of(d) + ", " + c.name);
      request(d.spp, c.width, c.length, c.autosize, c.deskew);
      m_settings->set_vsvalue(VSVALUE_DESKEW_POSITION_FRONT, reinterpret_cast<void*>(c.position));
      m_settings->set_vsvalue(VSVALUE_DESKEW_POSITION_BACK, reinterpret_cast<void*>(c.position));
      const Page front = scan_page(300, 500, d.spp, 8, 0x20, 6, {40, 150, 260, 450});
      const Page back = scan_page(300, 500, d.spp, 8, 0x20, 7, {40, 150, 260, 450});
      expect_every_byte_written({&front, &back}, [&](std::vector<IZelImage*>& pages) {
        CWindowEmulation emulation(m_settings);
        emulation.duplex_page(&pages[0], &pages[1]);
      }, false);
    }
  }
}

}  // namespace
