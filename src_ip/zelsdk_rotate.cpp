/*
 * Finds which way a page's text stands by querying a recogniser loaded at run time, and turns
 * pages by quarter turns through the image library. A colour page is first made gray; a gray page
 * is measured, stretched to full contrast when faint, and binarised in up to two ways. Each 1-bit
 * result is queried in both polarities and, above 300 dpi, again at half the resolution until an
 * answer comes. Detection inverts and replaces its own working copies, which holders release on
 * return. CTqdDll must be loaded before the first query and must outlive the last one, because the
 * bound entry point lies inside the library it closes.
 */
#include "src_ip/zelsdk_rotate.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

#include "border/library_files.h"
#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelip_binding.h"
#include "src_ip/zelsdk_binary.h"
#include "src_ip/zelsdk_color.h"
#include "src_ip/zelsdk_resolution.h"

namespace {

using RotateClockwise90Func = long (*)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagROTATECLOCKWISE90INFO*);

constexpr const char* kDefaultEntry = "OcrRecognizeDirection_CN";
constexpr const char* kFallbackEntry = "OcrRecognizeDirection";
constexpr long kEntryNameSize = 256;
// Counted on the page's horizontal resolution: a 600 dpi page gets one more round at 300, while a
// page at exactly 300 gets none.
constexpr long kHalvingAboveDpi = 300;
// The entry points of the text-direction library taking (image, answer).
constexpr const char* kDirectionEntries[] = {
    "OcrRecognizeDirection",   "OcrRecognizeDirection_J",   "OcrRecognizeDirection_E",  "OcrRecognizeDirection_CN",
    "F_OcrRecognizeDirection", "F_OcrRecognizeDirection_J", "F_OcrRecognizeDirection_E"};

// The match is exact and case-sensitive. The name can come from the settings and the symbol is
// called with one fixed signature, so a function taking other arguments must not get through.
bool is_direction_entry(const char* name) {
  for (const char* entry : kDirectionEntries)
    if (std::strcmp(entry, name) == 0) return true;
  return false;
}

// The entry `name` of the opened library `handle`: only a direction entry
// point that the library itself defines (dlsym also finds the symbols of
// the libraries it depends on, libc's among them); else null, logged.
void* direction_entry(void* handle, const char* name) {
  if (!is_direction_entry(name)) {
    WriteLog("[TQD] FUNC=%s is not a direction entry point\r\n", name);
    return nullptr;
  }
  // Looked up only after the name has passed the list, so an arbitrary name from the settings
  // never reaches the symbol search.
  void* entry = dlsym(handle, name);
  if (!entry) {
    const char* reason = dlerror();
    WriteLog("dlsym(%p, %s) error %s\r\n", handle, name, reason ? reason : "");
    return nullptr;
  }
  link_map* library = nullptr;
  link_map* owner = nullptr;
  Dl_info info{};
  // The two calls report failure in opposite ways: dlinfo answers 0 on success, dladdr1 answers 0
  // on failure. The first gives the link map of the opened library, the second that of the object
  // holding the address, and only the same map proves that the library defines the symbol itself.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &library) != 0 ||
      dladdr1(entry, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != library) {
    WriteLog("%s is not defined by the text-direction library (%s)\r\n", name,
             info.dli_fname ? info.dli_fname : "?");
    return nullptr;
  }
  return entry;
}
// Levels of a gray page for the direction, measured on the sheet (the
// backing around a smaller sheet left out): the paper is its most frequent
// level; the ink is read from the pixels well below the paper (the strokes
// as the binariser meets them; edge emphasis leaves a thin darker fringe
// along them, which an extreme share of the page would take for the ink).
constexpr int kFaintContrastBelow = 160;  // paper - ink: a faint page
constexpr int kBlankContrastBelow = 32;   // paper - ink: noise on a blank page
constexpr int kInkBelowPaper = 32;        // a pixel this far below the paper is ink
// The paper's noise: the levels below the paper held by at least 1/16 as
// many pixels as the paper's own.
constexpr long kPaperNoiseDivisor = 16;
// The stretch's white point lies at least 1/10 of the contrast below the paper.
constexpr int kWhiteBelowPaperDivisor = 10;
constexpr long kInkShareDivisor = 1000;   // fewer ink pixels than this share of the sheet: no text
// A line at the page's edge is backing when all but 1/50 of its pixels lie
// within 8 levels of the level the four corners share.
constexpr int kBackingSpread = 8;
constexpr long kBackingOutlierDivisor = 50;

// Releases a page it holds on every way out.
class PageHolder {
 public:
  explicit PageHolder(IZelImage* page = nullptr) : m_page(page) {}
  ~PageHolder() {
    if (m_page) m_page->Release();
  }
  PageHolder(const PageHolder&) = delete;
  PageHolder& operator=(const PageHolder&) = delete;
  // Returned by reference so that helpers taking IZelImage** can fill the holder or swap its page;
  // whatever it holds at the end is what gets released.
  IZelImage*& get() { return m_page; }

 private:
  IZelImage* m_page;
};

// Flips all bits of each row, padding included, so a second call restores the page exactly. A page
// whose rows do not fit its buffer is left as it is.
void inverse_image(IZelImage* page) {
  unsigned char* p = page->img();
  const long n = page->sync() * page->height();
  if (!p || n <= 0 || n > page->size()) return;
  for (long i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(~p[i]);
}

// Re-lays a 1-bit page whose rows are not 4-byte multiples.
void align_rows(IZelImage** page) {
  IZelImage* old = *page;
  // Only divisibility counts: a row longer than the width needs is kept if it is a multiple of 4.
  if (old->sync() % 4 == 0) return;
  // Whole bytes first, then up to the next multiple of 4: a width of 2479 needs 310 bytes and gets
  // 312.
  const long row = ((old->width() + 7) / 8 + 3) / 4 * 4;
  CVSKVDSDKImage* aligned = create_vskvdsdk_image();
  aligned->width(old->width());
  aligned->xdpi(old->xdpi());
  aligned->ydpi(old->ydpi());
  aligned->spp(old->spp());
  aligned->bps(old->bps());
  aligned->sync(row);
  aligned->size(row * old->height());
  // Without a pixel buffer the old page stays in place, and the caller goes on with its unaligned
  // rows.
  if (!aligned->img()) {
    aligned->Release();
    return;
  }
  aligned->height(old->height());
  std::memset(aligned->img(), 0, static_cast<std::size_t>(row * old->height()));
  // The shorter of the two rows is copied, so neither buffer is overrun; bytes beyond it keep the
  // zeros set above.
  const long copy = old->sync() < row ? old->sync() : row;
  for (long y = 0; y < old->height(); ++y)
    std::memcpy(aligned->img() + y * row, old->img() + y * old->sync(), static_cast<std::size_t>(copy));
  old->Release();
  *page = aligned;
}

// Works on *page, which align_rows may have replaced, so a pointer taken before the call can be
// stale afterwards. *direction is written only when the entry point answers 0.
long query(IZelImage** page, long* direction, CTqdDll& dll) {
  align_rows(page);
  IZelImage* p = *page;
  OCR_ImageInfo info;
  info.im_buf = p->img();
  // This field gets the row length in bytes, while the next one gets a width in pixels.
  info.im_w = static_cast<int32_t>(p->sync());
  // Rounded down to whole bytes: a width of 2479 is passed as 2472, leaving the last 7 columns
  // out.
  info.rim_w = static_cast<int32_t>(p->width() / 8 * 8);
  info.im_h = static_cast<int32_t>(p->height());
  info.im_dpi = static_cast<int32_t>(p->xdpi());
  uint32_t found = 0;
  OcrRecognizeDirectionFunc entry = dll.entry();
  // The code read as a signed 32-bit value.
  const long result = entry ? static_cast<int32_t>(entry(&info, &found)) : -1;
  if (result == 0) {
    *direction = static_cast<long>(static_cast<int32_t>(found));
    return 0;
  }
  WriteLog("dll.OcrRecognizeDirection() error ret = %ld\r\n", result);
  WriteLog("image.im_w:%d image.rim_w:%d im_h:%d im_dpi:%d", info.im_w, info.rim_w, info.im_h, info.im_dpi);
  return result;
}

// Both polarities, then (above 300 dpi) the same at half the resolution.
long detect_bin(IZelImage** page, long* direction, CTqdDll& dll, const ZelsdkOrientationHelpers& helpers) {
  // A 600 dpi page is queried as it is, inverted, then at 300 dpi as it is and inverted. The loop
  // ends because each round halves the resolution the page reports.
  for (;;) {
    if (query(page, direction, dll) == 0) return 0;
    inverse_image(*page);
    const long second = query(page, direction, dll);
    if (second == 0) return 0;
    IZelImage* p = *page;
    // The code of the inverted query is the one reported when no smaller size is left to try.
    if (p->xdpi() <= kHalvingAboveDpi) return second;
    if (!helpers.resolution_convert) return -1;
    const long halved = helpers.resolution_convert(page, p->width() / 2, p->height() / 2, p->xdpi() / 2);
    if (halved != 0) return halved;
    // The halved page was made from the inverted one, so this brings back the original polarity
    // for the next round.
    inverse_image(*page);
  }
}

}  // namespace

// Takes off edge lines that match the corners: top and bottom first, then left and right over the
// remaining lines only. Clean margins of a full-size page share one level too and are trimmed the
// same way.
SheetFrame zelsdk_sheet_frame(const unsigned char* pixels, long width, long height, long row) {
  const SheetFrame whole{0, 0, width, height};
  if (!pixels || width <= 0 || height <= 0 || row < width) return whole;
  const int corners[4] = {pixels[0], pixels[width - 1], pixels[(height - 1) * row],
                          pixels[(height - 1) * row + width - 1]};
  int low = corners[0], high = corners[0];
  for (int c : corners) {
    low = c < low ? c : low;
    high = c > high ? c : high;
  }
  if (high - low > kBackingSpread) return whole;  // the corners share no backing level
  // Corners of 20, 24, 22 and 26 give a backing of 23, so levels from 15 to 31 count as backing.
  const int backing = (low + high) / 2;
  // A step of 1 walks along a row and a step of `row` walks down a column. For 2480 pixels 49
  // outliers are allowed and the 50th ends the scan; a line shorter than 50 pixels allows none.
  auto backing_line = [&](long start, long step, long count) {
    const long allowed = count / kBackingOutlierDivisor;
    long outliers = 0;
    for (long k = 0; k < count; ++k) {
      const int d = pixels[start + k * step] - backing;
      if ((d < 0 ? -d : d) > kBackingSpread && ++outliers > allowed) return false;
    }
    return true;
  };
  SheetFrame frame = whole;
  while (frame.top < height && backing_line(frame.top * row, 1, width)) ++frame.top;
  while (frame.bottom > frame.top && backing_line((frame.bottom - 1) * row, 1, width)) --frame.bottom;
  // Columns are judged over these lines alone, so the backing already removed above and below
  // cannot outvote the sheet's own pixels. With no lines left every column passes, and the part
  // left has no width.
  const long lines = frame.bottom - frame.top;
  while (frame.left < width && backing_line(frame.top * row + frame.left, row, lines)) ++frame.left;
  while (frame.right > frame.left && backing_line(frame.top * row + frame.right - 1, row, lines)) --frame.right;
  // Nothing but backing (a blank page of the backing's level): the whole page.
  if (frame.right - frame.left < width / 8 || frame.bottom - frame.top < height / 8) return whole;
  return frame;
}

// One histogram yields everything in turn: its peak is the paper, the walk down from the peak
// gives the noise edge, and the median of the darker pixels gives the ink. Each early return
// leaves `faint` false.
FaintLevels zelsdk_faint_levels(const unsigned char* pixels, long width, long height, long row) {
  FaintLevels levels{};
  const SheetFrame frame = zelsdk_sheet_frame(pixels, width, height, row);
  levels.sheet = frame;
  if (!pixels || frame.right <= frame.left || frame.bottom <= frame.top) return levels;
  // Every second pixel of every second line: the levels are shares, and
  // the sheet holds millions of pixels.
  long histogram[256] = {};
  long counted = 0;
  for (long y = frame.top; y < frame.bottom; y += 2) {
    const unsigned char* line = pixels + y * row;
    for (long x = frame.left; x < frame.right; x += 2) ++histogram[line[x]];
    // Rounded up to match the loop: 5 columns give 3 samples, at offsets 0, 2 and 4.
    counted += (frame.right - frame.left + 1) / 2;
  }
  // On a tie the darker level stays, as only a strictly larger count replaces it.
  int paper = 0;
  for (int level = 1; level < 256; ++level)
    if (histogram[level] > histogram[paper]) paper = level;
  levels.paper = paper;
  // With 16000 samples at the paper level, the walk goes down while the next level holds at least
  // 1000, and stops at the first gap.
  int low = paper;
  while (low > 0 && histogram[low - 1] * kPaperNoiseDivisor >= histogram[paper]) --low;
  levels.paper_low = low;
  long ink_pixels = 0;
  // For paper at 200 this sums levels 0 to 168. Paper darker than 32 has no such level, so the sum
  // stays 0 and the page counts as having no ink.
  for (int level = 0; level <= paper - kInkBelowPaper; ++level) ink_pixels += histogram[level];
  // This also guarantees at least one ink pixel, without which the median search below would have
  // nothing to find.
  if (ink_pixels <= counted / kInkShareDivisor) return levels;
  // The level below which half of the ink pixels lie.
  long below = 0;
  int level = 0;
  // With 30, 40 and 30 ink pixels at levels 90, 100 and 110, level 90 gives 2 * 30 < 100 and is
  // passed; level 100 gives 2 * 70 >= 100 and becomes the ink.
  for (; 2 * (below + histogram[level]) < ink_pixels; ++level) below += histogram[level];
  levels.ink = level;
  const int contrast = paper - levels.ink;
  // Paper 200 with ink 100 is faint; paper 240 with ink 40 is not, being 200 apart.
  levels.faint = contrast >= kBlankContrastBelow && contrast < kFaintContrastBelow;
  return levels;
}

IZelImage* zelsdk_stretched_faint_copy(IZelImage* gray, const FaintLevels& levels) {
  if (!gray || !gray->img() || gray->spp() != 1 || gray->bps() != 8) return nullptr;
  const long width = gray->width(), height = gray->height(), row = gray->sync();
  const SheetFrame& sheet = levels.sheet;
  // The frame comes in with the levels and might belong to another page, so it is checked against
  // this one before it steers any write.
  if (width <= 0 || height <= 0 || row < width || row * height > gray->size() || sheet.left < 0 ||
      sheet.left > sheet.right || sheet.right > width || sheet.top < 0 || sheet.top > sheet.bottom ||
      sheet.bottom > height)
    return nullptr;
  const int ink = levels.ink;
  const int below_paper = levels.paper - (levels.paper - ink) / kWhiteBelowPaperDivisor;
  // The lower candidate wins. Paper 200, noise edge 194 and ink 100 give 200 - 10 = 190, which
  // lies below 194, so white is 190 and the contrast 90.
  const int white = levels.paper_low < below_paper ? levels.paper_low : below_paper;
  const int contrast = white - ink;
  // Noise that reaches down to the ink leaves nothing to stretch, and this also keeps the division
  // below from meeting zero.
  if (contrast <= 0) return nullptr;
  unsigned char table[256];
  for (int level = 0; level < 256; ++level) {
    // With ink 100 and white 190, level 145 becomes 45 * 255 / 90 = 127. Levels darker than the
    // ink come out negative and those lighter than white above 255, hence the clamp.
    const int spread = (level - ink) * 255 / contrast;
    table[level] = static_cast<unsigned char>(spread < 0 ? 0 : spread > 255 ? 255 : spread);
  }
  CVSKVDSDKImage* copy = zelsdk_clone_vskvdsdk_image(gray);
  if (!copy || !copy->img()) {
    if (copy) copy->Release();
    return nullptr;
  }
  for (long y = 0; y < height; ++y) {
    unsigned char* line = copy->img() + y * row;
    // Lines above and below the sheet turn white across the width; padding bytes after the width
    // are not touched.
    if (y < sheet.top || y >= sheet.bottom) {
      std::memset(line, 255, static_cast<size_t>(width));
      continue;
    }
    std::memset(line, 255, static_cast<size_t>(sheet.left));
    for (long x = sheet.left; x < sheet.right; ++x) line[x] = table[line[x]];
    std::memset(line + sheet.right, 255, static_cast<size_t>(width - sheet.right));
  }
  return copy;
}

namespace {

// The active threshold, then the plain slice (brightness 128, level 4).
long detect_binarised(IZelImage* gray, long* direction, CTqdDll& dll, const ZelsdkOrientationHelpers& helpers) {
  {
    // The active threshold replaces the page it is given, and the plain slice still needs the gray
    // one, so it works on a clone. If cloning, thresholding or detection fails, the second method
    // gets its turn.
    PageHolder clone(zelsdk_clone_vskvdsdk_image(gray));
    if (clone.get() && helpers.gray2binary_active_threshold &&
        helpers.gray2binary_active_threshold(&clone.get(), 128, 128) == 0) {
      if (detect_bin(&clone.get(), direction, dll, helpers) == 0) return 0;
    }
  }
  if (!helpers.gray2binary) return -1;
  PageHolder binary;
  const long made = helpers.gray2binary(gray, &binary.get(), 128, 4);
  if (made != 0) return made;
  // A helper may answer 0 yet hand back no page.
  if (!binary.get()) return -1;
  return detect_bin(&binary.get(), direction, dll, helpers);
}

long detect_gray(IZelImage* page, long* direction, CTqdDll& dll, const ZelsdkOrientationHelpers& helpers) {
  const unsigned char* pixels = page->img();
  const long width = page->width(), height = page->height(), row = page->sync();
  // Pixels that cannot be measured within the buffer skip the faintness test, but binarising is
  // still tried.
  if (!pixels || width <= 0 || height <= 0 || row < width || row * height > page->size())
    return detect_binarised(page, direction, dll, helpers);
  const FaintLevels levels = zelsdk_faint_levels(pixels, width, height, row);
  if (!levels.faint) return detect_binarised(page, direction, dll, helpers);
  PageHolder stretched(zelsdk_stretched_faint_copy(page, levels));
  // When no stretched copy could be made, the unstretched page is used, so stretching never turns
  // into a failure of its own.
  return detect_binarised(stretched.get() ? stretched.get() : page, direction, dll, helpers);
}


}  // namespace

// Unloading makes the bound entry point invalid, so no copy of it may be used after this object is
// gone.
CTqdDll::~CTqdDll() {
  if (m_handle) zelsdk_close_module(m_handle);
}

// Meant to be called once per object, since a second call would overwrite the open handle. After a
// failure to bind, the handle stays open until the destructor closes it.
long CTqdDll::load() {
  char path[ZELSDK_PATH_BUFFER_SIZE] = {};
  m_handle = zelsdk_load_library_module(TQD_LIBRARY_FILE, path);
  if (!m_handle) {
    const char* reason = dlerror();
    std::fprintf(stderr, "dlopen(%s) error %s\r\n", path, reason ? reason : "");
    return -1;
  }
  char name[kEntryNameSize] = {};
  zelsdk_get_private_profile_string("TQD", "FUNC", name, sizeof name, kDefaultEntry);
  // The configured name is tried first, and a refused or missing one falls back to the second.
  // Both go through the same checks.
  for (const char* candidate : {static_cast<const char*>(name), kFallbackEntry}) {
    m_entry = reinterpret_cast<OcrRecognizeDirectionFunc>(direction_entry(m_handle, candidate));
    if (m_entry) return 0;
  }
  std::fprintf(stderr, "get_proc_address() error\r\n");
  return -1;
}

// A single query, with neither the inversion nor the halving that detect_bin adds.
long zelsdk_detect_orientation_core(IZelImage** page, long* direction, CTqdDll& dll) {
  return query(page, direction, dll);
}

const ZelsdkOrientationHelpers& zelsdk_orientation_helpers() {
  // Built on the first call and shared from then on; the language makes that first construction
  // thread-safe. The casts pick one overload each.
  static const ZelsdkOrientationHelpers helpers{
      static_cast<long (*)(IZelImage*, IZelImage**)>(zelsdk_color2gray),
      zelsdk_gray2binary_active_threshold,
      static_cast<long (*)(IZelImage*, IZelImage**, long, long)>(zelsdk_gray2binary),
      static_cast<long (*)(IZelImage**, long, long, long)>(zelsdk_resolution_convert)};
  return helpers;
}

long zelsdk_detect_orientation_ex(IZelImage* page, long* direction, const ZelsdkOrientationHelpers& helpers) {
  WriteLog("zelsdk_detect_orientation_ex() start");
  if (!page || !direction) return -1;
  CTqdDll dll;
  // Loading comes before any page work, so without a library no conversion is made.
  if (dll.load() != 0) return -1;
  if (page->spp() == 3) {
    PageHolder gray;
    const long made = helpers.color2gray ? helpers.color2gray(page, &gray.get()) : -1;
    if (made != 0) return made;
    if (!gray.get()) return -1;
    return detect_gray(gray.get(), direction, dll, helpers);
  }
  if (page->bps() == 8) return detect_gray(page, direction, dll, helpers);
  // detect_bin inverts and may replace its page, so a page that is neither colour nor 8-bit is
  // cloned to keep the caller's intact.
  PageHolder clone(zelsdk_clone_vskvdsdk_image(page));
  if (!clone.get()) return -1;
  return detect_bin(&clone.get(), direction, dll, helpers);
}

long zelsdk_detect_orientation_ex(IZelImage* page, long* direction) {
  return zelsdk_detect_orientation_ex(page, direction, zelsdk_orientation_helpers());
}

long zelsdk_auto_rotate_ex(IZelImage** inout, const ZelsdkOrientationHelpers& helpers) {
  if (!inout || !*inout) return -1;
  long direction = 0;
  const long detected = zelsdk_detect_orientation_ex(*inout, &direction, helpers);
  if (detected != 0) return detected;
  // The turn is 360 minus the direction: text standing at 90 needs 270 more degrees clockwise.
  switch (direction) {
    case 90: return zelsdk_rotate(inout, 270);
    case 180: return zelsdk_rotate(inout, 180);
    case 270: return zelsdk_rotate(inout, 90);
    default: return 0;  // upright, or an answer that names no quarter turn
  }
}

long zelsdk_auto_rotate_ex(IZelImage** inout) { return zelsdk_auto_rotate_ex(inout, zelsdk_orientation_helpers()); }

long zelsdk_rotate(IZelImage** inout, long degrees) {
  WriteLog("zelsdk_rotate(ppInOut, %ld) start", degrees);
  if (!inout || !*inout) return -1;
  if (degrees == 0) {
    WriteLog("zelsdk_rotate() end(do nothing)");
    return 0;
  }
  // Angles are not normalised, so 360 and -90 are refused as well.
  if (degrees != 90 && degrees != 180 && degrees != 270) return -1;
  IZelImage* old = *inout;
  const bool swap = degrees != 180;
  // A quarter turn swaps the sides: 2480 x 3508 becomes 3508 x 2480.
  const long width = swap ? old->height() : old->width();
  const long height = swap ? old->width() : old->height();
  long row = 0;
  // Rows are packed to whole bytes with no 4-byte padding: a 1-bit width of 3508 takes 439 bytes.
  // A direction query on such a page therefore has to re-lay it first.
  switch (old->spp() * old->bps()) {
    case 8: row = width; break;
    case 24: row = width * 3; break;
    case 1: row = (width + 7) / 8; break;
    default: return -1;
  }
  PageHolder turned(create_vskvdsdk_image());
  auto* page = static_cast<CVSKVDSDKImage*>(turned.get());
  page->width(width);
  page->xdpi(old->xdpi());
  page->ydpi(old->ydpi());
  page->spp(old->spp());
  page->bps(old->bps());
  page->sync(row);
  page->size(row * height);
  if (!page->img()) return -1;
  page->height(height);

  CZelIPDll<1> library({"RotateClockwise90"}, ZelipExportsMissing::kCheckedAtCall);
  if (library.load() != 0) return -1;
  tagZELIMAGEINFO source;
  tagZELIMAGEINFO destination;
  zelsdk_describe_image(old, &source);
  zelsdk_describe_image(page, &destination);
  // The library counts quarter turns, so 270 degrees is passed as 3.
  tagROTATECLOCKWISE90INFO info{sizeof(tagROTATECLOCKWISE90INFO), static_cast<uint32_t>(degrees / 90)};
  auto rotate = library.proc<RotateClockwise90Func>(0);
  // The destination goes first. A missing export shows up only here, as a null pointer, and gives
  // -1.
  const long result = rotate ? rotate(&destination, &source, &info) : -1;
  if (result != 0) {
    std::fprintf(stderr, "function error. error code = %ld\r\n", result);
    return result;
  }
  // The old page goes only after the turn has succeeded; on the earlier returns the holder drops
  // the new page and *inout still points to the old one.
  old->Release();
  *inout = turned.get();
  // Ownership has passed to the caller, so the holder is emptied or its destructor would release
  // the page just handed out.
  turned.get() = nullptr;
  WriteLog("zelsdk_rotate() end");
  return 0;
}
