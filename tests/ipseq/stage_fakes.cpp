/*
 * Answers the stage's calls in memory so that a test can see what the stage asked for and what it
 * sent on. Parameters are looked up by id and selected window. A page operation first records its
 * name and arguments as text, then hands back a preset answer or swaps in a new page of the
 * resulting geometry; no pixels are computed. The queue keeps the references it is given, and an
 * emitted message is turned into text for comparison. Tests match these texts exactly, so a
 * changed format here needs changed expected strings there.
 */
#include "tests/ipseq/stage_fakes.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace ipseq_test {
namespace {

// Only the horizontal resolution is shown, so a page that differs just in ydpi, spp or bps gives
// the same text.
std::string geometry(IZelImage* image) {
  return std::to_string(image->width()) + "x" + std::to_string(image->height()) + "@" +
         std::to_string(image->xdpi());
}

// Joins the values with commas and no blanks: {2000, 1333, 200} becomes "2000,1333,200".
std::string args(std::initializer_list<long> values) {
  std::string text;
  for (long v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

}  // namespace

// Looks in a fixed order: the selector itself, then texts, then the selected window's own value,
// then the value for every window. An id that has a text therefore hides numbers put under the
// same id.
int WindowTags::get(int id, void* value) {
  if (id == 183) {
    *static_cast<long long*>(value) = m_selector;
    return 0;
  }
  auto text = m_texts.find(id);
  if (text != m_texts.end()) {
    // The caller's buffer must have room for the text and its terminating zero, as no length is
    // passed in.
    std::strcpy(static_cast<char*>(value), text->second.c_str());
    return 0;
  }
  // Selector 0 and selector 1 read the same window; negative selectors are keys of their own, so
  // window -1 shares nothing with window 1.
  const long window = m_selector == 0 ? 1 : static_cast<long>(m_selector);
  auto own = m_windows.find({id, window});
  if (own != m_windows.end()) {
    *static_cast<long long*>(value) = own->second;
    return 0;
  }
  auto all = m_all.find(id);
  if (all == m_all.end()) return -1;
  *static_cast<long long*>(value) = all->second;
  return 0;
}

// Setting a parameter ignores the selector and writes the value for every window. A value put for
// one window still wins when that window is read.
int WindowTags::set(int id, long long value) {
  if (id == 183) {
    m_selector = value;
  } else {
    m_all[id] = value;
  }
  return 0;
}

CVSKVDSDKImage* make_page(long width, long height, long spp, long bps, long xdpi, long ydpi) {
  CVSKVDSDKImage* page = create_vskvdsdk_image();
  // Bytes per row: one-bit rows are rounded up to whole bytes, so 100 pixels take 13 bytes;
  // otherwise a sample counts as one byte, so 100 pixels of 3 samples take 300.
  const long sync = bps == 1 ? (width + 7) / 8 : width * spp;
  page->width(width);
  page->spp(spp);
  page->bps(bps);
  page->sync(sync);
  page->xdpi(xdpi);
  page->ydpi(ydpi);
  // A page of no rows or no width still asks for one byte, so the size is never zero.
  page->size(sync * height > 0 ? sync * height : 1);
  page->height(height);
  return page;
}

// Swaps the caller's page for a new one and drops the reference to the old. Callers pass the old
// page's geometry by value, so it is read before the release; their own pointer to the old page
// must not be used afterwards.
void RecordingOperations::replace(IZelImage** image, long width, long height, long spp, long bps, long xdpi,
                                  long ydpi) {
  IZelImage* old = *image;
  *image = make_page(width, height, spp, bps, xdpi, ydpi);
  old->Release();
}

long RecordingOperations::colorgapcorrect(IZelImage* image) {
  record("colorgapcorrect(" + geometry(image) + ")");
  return 0;
}

long RecordingOperations::detect_color_gray(IZelImage*, long level, long proportion, long* spp, long* bps) {
  record("detect_color_gray(" + args({level, proportion}) + ")");
  // The outputs are written on success alone, here and in the two detections below, so after a
  // failure the caller keeps whatever it had in them.
  if (detection_result == 0) *spp = detected_spp, *bps = detected_bps;
  return detection_result;
}

long RecordingOperations::detect_color_bw(IZelImage*, long level, long proportion, long* spp, long* bps) {
  record("detect_color_bw(" + args({level, proportion}) + ")");
  if (detection_result == 0) *spp = detected_spp, *bps = detected_bps;
  return detection_result;
}

long RecordingOperations::detect_color_gray_bw(IZelImage*, long level, long proportion, long gray_level,
                                               long gray_proportion, long* spp, long* bps) {
  record("detect_color_gray_bw(" + args({level, proportion, gray_level, gray_proportion}) + ")");
  if (detection_result == 0) *spp = detected_spp, *bps = detected_bps;
  return detection_result;
}

// The blank answer is written even when blank_result reports a failure. This lets a test check
// that the stage heeds the return value and not just the flag.
long RecordingOperations::detect_blankpage(IZelImage* image, long skip_level, long* is_blank) {
  record("detect_blankpage(" + geometry(image) + "," + std::to_string(skip_level) + ")");
  *is_blank = blank(image) ? 1 : 0;
  return blank_result;
}

long RecordingOperations::detect_resolution(IZelImage* image, long* dpi) {
  record("detect_resolution(" + geometry(image) + ")");
  *dpi = detected_dpi;
  return 0;
}

// Joins two pages into one, stacked for type 1 and side by side otherwise. Pages of 80x40 and
// 100x50 give 100x90 stacked, and 180x50 side by side. The first page lends its depth and
// resolution, both inputs are released, and the second pointer becomes null so that one page is
// left to own.
long RecordingOperations::folio(IZelImage** front, IZelImage** back, long type) {
  record("folio(" + geometry(*front) + "," + geometry(*back) + "," + std::to_string(type) + ")");
  IZelImage* a = *front;
  IZelImage* b = *back;
  const long width = type == 1 ? std::max(a->width(), b->width()) : a->width() + b->width();
  const long height = type == 1 ? a->height() + b->height() : std::max(a->height(), b->height());
  IZelImage* joined = make_page(width, height, a->spp(), a->bps(), a->xdpi(), a->ydpi());
  a->Release();
  b->Release();
  *front = joined;
  *back = nullptr;
  return 0;
}

// The new page takes the size and resolution as asked; nothing checks that they fit the old page,
// so a wrong calculation in the stage shows up in the recorded arguments.
long RecordingOperations::moire_reduction(IZelImage** image, long width, long height, long dpi) {
  record("moire_reduction(" + args({width, height, dpi}) + ")");
  IZelImage* p = *image;
  replace(image, width, height, p->spp(), p->bps(), dpi, dpi);
  return 0;
}

long RecordingOperations::resolution_convert(IZelImage** image, long width, long height, long dpi) {
  record("resolution_convert(" + args({width, height, dpi}) + ")");
  IZelImage* p = *image;
  replace(image, width, height, p->spp(), p->bps(), dpi, dpi);
  return 0;
}

long RecordingOperations::erase_background(IZelImage**, long level) {
  record("erase_background(" + std::to_string(level) + ")");
  return 0;
}

long RecordingOperations::fullcolordrop(IZelImage**, long start_hue, long end_hue) {
  record("fullcolordrop(" + args({start_hue, end_hue}) + ")");
  return 0;
}

long RecordingOperations::fullcoloremphasis(IZelImage**, long start_hue, long end_hue) {
  record("fullcoloremphasis(" + args({start_hue, end_hue}) + ")");
  return 0;
}

long RecordingOperations::color2gray(IZelImage** image, long type) {
  record("color2gray(" + std::to_string(type) + ")");
  IZelImage* p = *image;
  // A page that is already gray or one-bit stays the same object; the call is recorded either way.
  if (p->spp() == 3) replace(image, p->width(), p->height(), 1, 8, p->xdpi(), p->ydpi());
  return 0;
}

long RecordingOperations::bilateral_filter(IZelImage**, long level) {
  record("bilateral_filter(" + std::to_string(level) + ")");
  // Reports failure after recording, and leaves the page as it was.
  return -1;
}

long RecordingOperations::srgb_and_gamma(IZelImage**, unsigned char* red, unsigned char*, unsigned char*, long count,
                                         const char* path) {
  std::string text = "srgb_and_gamma(";
  // The red table stands for the three, shown by its first and last entry; a null table is written
  // as "none" and a null path as "no path".
  text += red ? "T[0]=" + std::to_string(red[0]) + ",T[255]=" + std::to_string(red[255]) : std::string("none");
  text += "," + std::to_string(count) + "," + (path ? path : "no path") + ")";
  record(text);
  return 0;
}

// Reads entries 0 and 255, so the table must be present and hold 256 entries.
long RecordingOperations::gamma(IZelImage**, unsigned char* table, long count) {
  record("gamma(T[0]=" + std::to_string(table[0]) + ",T[255]=" + std::to_string(table[255]) + "," +
         std::to_string(count) + ")");
  return 0;
}

long RecordingOperations::gamma(IZelImage**, unsigned char* red, unsigned char* green, unsigned char* blue,
                                long count) {
  // One entry of each channel is enough to show which table arrived: with the 7 that build_table()
  // writes, the text reads "gamma_rgb(7,7,7,256)".
  record("gamma_rgb(" + args({red[0], green[0], blue[0], count}) + ")");
  return 0;
}

long RecordingOperations::gamma(IZelImage**, Builder builder, long brightness, long level) {
  record("gamma_built(" + args({builder, brightness, level}) + ")");
  return 0;
}

long RecordingOperations::build_table(Builder builder, unsigned char* table, long, long brightness, long level) {
  record("build_table(" + args({builder, brightness, level}) + ")");
  // Marks the table so that a later gamma call can be seen to use it. The other entries are left
  // as the caller had them.
  table[0] = 7;
  return 0;
}

long RecordingOperations::edge_emphasis(IZelImage**, long level) {
  record("edge_emphasis(" + std::to_string(level) + ")");
  return 0;
}

long RecordingOperations::gray2binary_error_diffusion(IZelImage** image, long brightness, long level) {
  record("gray2binary_error_diffusion(" + args({brightness, level}) + ")");
  IZelImage* p = *image;
  // Binarising keeps size and resolution and leaves one sample of one bit, so later steps see a
  // one-bit page. The other binarising operations do the same.
  replace(image, p->width(), p->height(), 1, 1, p->xdpi(), p->ydpi());
  return 0;
}

long RecordingOperations::gray2binary_osrim(IZelImage** image, long brightness, long contrast) {
  record("gray2binary_osrim(" + args({brightness, contrast}) + ")");
  IZelImage* p = *image;
  replace(image, p->width(), p->height(), 1, 1, p->xdpi(), p->ydpi());
  return 0;
}

long RecordingOperations::gray2binary_active_threshold(IZelImage** image, long brightness, long contrast) {
  record("gray2binary_active_threshold(" + args({brightness, contrast}) + ")");
  IZelImage* p = *image;
  replace(image, p->width(), p->height(), 1, 1, p->xdpi(), p->ydpi());
  return 0;
}

long RecordingOperations::gray2binary_two_times(IZelImage** image, long brightness, long level) {
  record("gray2binary_two_times(" + args({brightness, level}) + ")");
  IZelImage* p = *image;
  replace(image, p->width(), p->height(), 1, 1, p->xdpi(), p->ydpi());
  return 0;
}

long RecordingOperations::gray2binary(IZelImage** image, long brightness, long level) {
  record("gray2binary(" + args({brightness, level}) + ")");
  IZelImage* p = *image;
  replace(image, p->width(), p->height(), 1, 1, p->xdpi(), p->ydpi());
  return 0;
}

long RecordingOperations::isolate_and_notch_filter(IZelImage**, long mask) {
  record("isolate_and_notch_filter(" + std::to_string(mask) + ")");
  return 0;
}

long RecordingOperations::colorsaturate(IZelImage**, unsigned sensitivity) {
  record("colorsaturate(" + std::to_string(sensitivity) + ")");
  return 0;
}

long RecordingOperations::kindle_filter(IZelImage**, long level) {
  record("kindle_filter(" + std::to_string(level) + ")");
  return 0;
}

long RecordingOperations::invert_bw(IZelImage**) {
  record("invert_bw()");
  return 0;
}

long RecordingOperations::auto_rotate_ex(IZelImage**) {
  record("auto_rotate_ex()");
  return 0;
}

long RecordingOperations::rotate(IZelImage** image, long degrees) {
  record("rotate(" + std::to_string(degrees) + ")");
  IZelImage* p = *image;
  // A quarter turn swaps width and height, so 100x50 becomes 50x100; a half turn keeps the
  // geometry and is merely recorded.
  if (degrees == 90 || degrees == 270) replace(image, p->height(), p->width(), p->spp(), p->bps(), p->xdpi(), p->ydpi());
  return 0;
}

VectorQueue::~VectorQueue() {
  // Messages still queued are owned here, one reference each. Code that empties items() by hand
  // must release them first.
  for (IZelMessage* message : m_items) message->Release();
}

long VectorQueue::pop(IZelMessage** out) {
  if (m_items.empty()) {
    *out = nullptr;
    return -1;
  }
  *out = m_items.front();
  m_items.pop_front();
  return 0;
}

std::string describe(IZelMessage* message) {
  const long type = message->type();
  const char* name = message_type_name(type);
  std::string text = name ? name + 4 : "?";  // without "MID_"
  void* payload = nullptr;
  message->get(&payload, false);
  switch (type) {
    case IZelMessage::MID_INFO: {
      // Payloads are put into messages as IUnknown pointers, so the untyped pointer must go back
      // through IUnknown before it is cast down; a direct cast could give a wrong address.
      auto* info = static_cast<IZelImageInformation*>(static_cast<IUnknown*>(payload));
      text += "{";
      for (int id : {353, 508, 311, 578}) {
        // The value -99 marks a fact that was not written and prints as "-", which keeps an absent
        // fact apart from one that is 0.
        long long v = -99;
        info->information(id, &v);
        text += (id == 353 ? "" : " ") + std::to_string(id) + "=" + (v == -99 ? std::string("-") : std::to_string(v));
      }
      // Starts zeroed, so an information object without the text leaves it empty and 653 is left
      // out.
      char error[512] = {};
      info->information(653, error);
      if (error[0]) text += std::string(" 653=") + error;
      text += "}";
      break;
    }
    case IZelMessage::MID_IMAGE: {
      auto* image = static_cast<IZelImage*>(static_cast<IUnknown*>(payload));
      text += "(" + geometry(image) + ")";
      break;
    }
    case IZelMessage::MID_BATCH_START:
    case IZelMessage::MID_BATCH_END: break;
    // The remaining types carry a number in the pointer itself, such as the side or an error code,
    // so nothing is dereferenced: -1 prints as "(-1)".
    default: text += "(" + std::to_string(static_cast<long>(reinterpret_cast<intptr_t>(payload))) + ")"; break;
  }
  return text;
}

}  // namespace ipseq_test

// The window selector's lock, which the core's scan container provides in
// the product.
std::recursive_mutex& window_selector_lock() {
  // Created on the first call and shared by the whole program. Being recursive, it lets a thread
  // that already holds it take it again.
  static std::recursive_mutex lock;
  return lock;
}
