/*
 * A simpler route to the same two jobs: it detects text direction on one binarised copy and turns
 * pages pixel by pixel without the image library. Detection makes a single 1-bit page, queries it
 * once and, if that fails above 300 dpi, once more at half size; it tries no inverted polarity and
 * does not stretch faint pages. It shares CTqdDll, the helper table and the single query with the
 * newer detection, and zelsdk_auto_rotate turns through zelsdk_rotate. The pixel-wise turn is
 * reached only through rotate_internal and rotate_internal_90.
 */
#include "src_ip/zelsdk_rotate_legacy.h"

#include "src/base/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelsdk_accessor.h"
#include "src_ip/zelsdk_page.h"

namespace {

// Only one halving follows: a 1200 dpi page is tried again at 600 and no lower.
constexpr long kHalvingAboveDpi = 300;
constexpr long kBrightness = 128;
constexpr long kContrastLevel = 4;
constexpr long kAccessorThreshold = 128;
// Returned by rotate_internal_90 when the new page cannot be made or its pixels cannot be mapped.
constexpr long kNoImageObject = 12;

// Releases the page it holds on every way out.
class WorkPage {
 public:
  WorkPage() = default;
  ~WorkPage() {
    if (m_page) m_page->Release();
  }
  WorkPage(const WorkPage&) = delete;
  WorkPage& operator=(const WorkPage&) = delete;
  // A reference, so that a helper replacing the page also updates what the destructor releases.
  IZelImage*& get() { return m_page; }

 private:
  IZelImage* m_page = nullptr;
};

// The 1-bit page the earlier detection reads: colour through gray, gray
// binarised, 1-bit cloned.
long make_work_page(IZelImage* page, IZelImage** work, const ZelsdkOrientationHelpers& helpers) {
  if (page->spp() == 3) {
    // Needed only until the 1-bit page exists, and released on each return from this branch.
    WorkPage gray;
    const long made = helpers.color2gray ? helpers.color2gray(page, &gray.get()) : -1;
    if (made != 0) return made;
    if (!gray.get()) return -1;
    return helpers.gray2binary ? helpers.gray2binary(gray.get(), work, kBrightness, kContrastLevel) : -1;
  }
  if (page->bps() == 8) {
    return helpers.gray2binary ? helpers.gray2binary(page, work, kBrightness, kContrastLevel) : -1;
  }
  *work = zelsdk_clone_vskvdsdk_image(page);
  return *work ? 0 : -1;
}

// The clockwise quarter turns that bring text standing at `direction`
// upright (0 for an answer that names none).
long upright_turn(long direction) {
  switch (direction) {
    case 90: return 270;
    case 180: return 180;
    case 270: return 90;
    default: return 0;
  }
}

}  // namespace

long zelsdk_detect_orientation(IZelImage* page, long* direction, const ZelsdkOrientationHelpers& helpers) {
  WriteLog("zelsdk_detect_orientation() start");
  if (!page || !direction) return -1;
  CTqdDll dll;
  const long loaded = dll.load();
  if (loaded != 0) return loaded;
  WorkPage work;
  const long made = make_work_page(page, &work.get(), helpers);
  if (made != 0) return made;
  if (!work.get()) return -1;
  long found = 0;
  long result = zelsdk_detect_orientation_core(&work.get(), &found, dll);
  // Read after the query, which may have put a re-laid page in place of the first one.
  IZelImage* w = work.get();
  // The sizes are read from `w` before the conversion replaces the page, and `w` is not used
  // again. If the conversion fails, the first query's code stands.
  if (result != 0 && w->xdpi() > kHalvingAboveDpi && helpers.resolution_convert &&
      helpers.resolution_convert(&work.get(), w->width() / 2, w->height() / 2, w->xdpi() / 2) == 0) {
    result = zelsdk_detect_orientation_core(&work.get(), &found, dll);
  }
  if (result != 0) return result;
  *direction = found;
  WriteLog("zelsdk_detect_orientation() end 0: %ld", found);
  return 0;
}

long zelsdk_detect_orientation(IZelImage* page, long* direction) {
  return zelsdk_detect_orientation(page, direction, zelsdk_orientation_helpers());
}

long zelsdk_auto_rotate(IZelImage** inout, const ZelsdkOrientationHelpers& helpers) {
  if (!inout || !*inout) return -1;
  long direction = 0;
  const long detected = zelsdk_detect_orientation(*inout, &direction, helpers);
  if (detected != 0) return detected;
  // An upright page goes through as 0 degrees, which zelsdk_rotate answers with 0 and no change.
  return zelsdk_rotate(inout, upright_turn(direction));
}

long zelsdk_auto_rotate(IZelImage** inout) { return zelsdk_auto_rotate(inout, zelsdk_orientation_helpers()); }

long rotate_internal(IZelImage** inout, long degrees) {
  // Any other angle means no turns and success, where zelsdk_rotate would answer -1.
  const long turns = degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0;
  // Each turn replaces the page, so a failure on the second or third leaves it turned by the steps
  // already done.
  for (long i = 0; i < turns; ++i) {
    const long turned = rotate_internal_90(inout);
    if (turned != 0) return turned;
  }
  return 0;
}

long rotate_internal_90(IZelImage** inout) {
  if (!inout || !*inout) return -1;
  IZelImage* source = *inout;
  const long bits = source->spp() * source->bps();
  if (bits != 1 && bits != 8 && bits != 24) return -1;
  // The sides swap. For a source 3 wide and 2 high the new width is 2: pixel (0, 0) lands at (1,
  // 0) and pixel (2, 1) at (0, 2).
  const long width = source->height(), height = source->width();
  CVSKVDSDKImage* turned =
      zelsdk_new_page(width, height, source->spp(), source->bps(), source->xdpi(), source->ydpi());
  if (!turned) return kNoImageObject;
  // Source pixel (x, y) lands at (new width - 1 - y, x): clockwise.
  const auto clockwise = [width](long x, long y, long* to_x, long* to_y) {
    *to_x = width - 1 - y;
    *to_y = x;
  };
  if (!map_through_accessors(source, turned, kAccessorThreshold, 0, 0, source->width(), source->height(),
                             clockwise)) {
    turned->Release();
    return kNoImageObject;
  }
  // Reached only once the whole page is mapped, so a failed turn leaves *inout as it was.
  zelsdk_replace_page(inout, turned);
  return 0;
}
