/*
 * Binds the stage's abstract page operations to the image-processing library, mostly one call for
 * one call. The adapter settles three things on the way: whether the library gets the page or the
 * address of the caller's pointer, which curve function a Builder value means, and which step has
 * to run one page at a time. The stage reaches it through a single shared object, and that
 * object's mutex is what keeps two sides apart in the text-direction step.
 */
#include "kvdcore/src/sequences/ipsequence_kvd_operations.h"

#include <mutex>

#include "kvdcore/src/sequences/ipsequence_kvd_gamma.h"
#include "src_ip/zelsdk_binary.h"
#include "src_ip/zelsdk_blankpage.h"
#include "src_ip/zelsdk_color.h"
#include "src_ip/zelsdk_colorgap.h"
#include "src_ip/zelsdk_colormode.h"
#include "src_ip/zelsdk_filter.h"
#include "src_ip/zelsdk_folio.h"
#include "src_ip/zelsdk_gamma.h"
#include "src_ip/zelsdk_resolution.h"
#include "src_ip/zelsdk_rotate.h"
#include "src_ip/zelsdk_srgb.h"

namespace {

// Both gamma with a Builder and build_table resolve their curve here, so one Builder value means
// the same curve in either path. The model's gray curve stands after the switch, so a value
// outside the enum also gets it and the result is never a null function.
ZelsdkGammaBuilder builder_of(CIPPageOperations::Builder builder) {
  switch (builder) {
    case CIPPageOperations::kColorModel: return q41::get_gamma_table_color;
    case CIPPageOperations::kGrayPhoto: return zelsdk_get_gamma_table_gray_with_photo_mode;
    case CIPPageOperations::kColorPhoto: return zelsdk_get_gamma_table_color_with_photo_mode;
    case CIPPageOperations::kBinary: return zelsdk_get_gamma_table_bw;
    case CIPPageOperations::kDither: return zelsdk_get_gamma_table_dither;
    case CIPPageOperations::kGrayModel: break;
  }
  return q41::get_gamma_table_gray;
}

class CProductPageOperations : public CIPPageOperations {
 public:
  // True lets a front and a back call in from two threads at the same moment. Any member added
  // here that holds data about a page would need its own lock, or this answer would have to
  // change.
  bool sides_at_once() const override { return true; }
  long colorgapcorrect(IZelImage* image) override { return zelsdk_colorgapcorrect(image); }
  // The three colour detections pass a fixed false as the library's last argument, so a caller
  // cannot vary it. Their results come back through spp and bps.
  long detect_color_gray(IZelImage* image, long level, long proportion, long* spp, long* bps) override {
    return zelsdk_detect_color_gray(image, level, proportion, spp, bps, false);
  }
  long detect_color_bw(IZelImage* image, long level, long proportion, long* spp, long* bps) override {
    return zelsdk_detect_color_bw(image, level, proportion, spp, bps, false);
  }
  long detect_color_gray_bw(IZelImage* image, long level, long proportion, long gray_level, long gray_proportion,
                            long* spp, long* bps) override {
    return zelsdk_detect_color_gray_bw(image, level, proportion, gray_level, gray_proportion, spp, bps, false);
  }
  long detect_blankpage(IZelImage* image, long skip_level, long* is_blank) override {
    return zelsdk_detect_blankpage(image, skip_level, is_blank);
  }
  long detect_resolution(IZelImage* image, long* dpi) override { return zelsdk_detect_resolution(image, dpi); }
  long folio(IZelImage** front, IZelImage** back, long type) override { return zelsdk_folio(front, back, type); }

  // The two resizing calls pass the address on, so the caller's pointer may name another page
  // afterwards. A caller must read *image again before it uses the size or resolution.
  long moire_reduction(IZelImage** image, long width, long height, long dpi) override {
    return zelsdk_moire_reduction(image, width, height, dpi);
  }
  long resolution_convert(IZelImage** image, long width, long height, long dpi) override {
    return zelsdk_resolution_convert(image, width, height, dpi);
  }

  // Here the library gets the page itself and not the address, so the caller's pointer is the same
  // before and after the call. The same holds for the other operations below that pass *image;
  // those that pass image may exchange the page.
  long erase_background(IZelImage** image, long level) override {
    return zelsdk_erase_background(*image, static_cast<int>(level));
  }
  long fullcolordrop(IZelImage** image, long start_hue, long end_hue) override {
    return zelsdk_fullcolordrop(*image, start_hue, end_hue);
  }
  long fullcoloremphasis(IZelImage** image, long start_hue, long end_hue) override {
    return zelsdk_fullcoloremphasis(*image, start_hue, end_hue);
  }
  long color2gray(IZelImage** image, long type) override { return zelsdk_color2gray(image, type); }

  long bilateral_filter(IZelImage** image, long level) override {
    return zelsdk_bilateral_filter(*image, static_cast<int>(level));
  }
  long srgb_and_gamma(IZelImage** image, unsigned char* red, unsigned char* green, unsigned char* blue, long count,
                      const char* path) override {
    return zelsdk_srgb_and_gamma(*image, red, green, blue, count, path);
  }
  long gamma(IZelImage** image, unsigned char* table, long count) override {
    return zelsdk_gamma(*image, table, count);
  }
  long gamma(IZelImage** image, unsigned char* red, unsigned char* green, unsigned char* blue,
             long count) override {
    return zelsdk_gamma(*image, red, green, blue, count);
  }
  // The library receives the curve function and builds the table itself, so no table passes
  // through the caller. Use build_table instead when the same table has to serve several channels.
  long gamma(IZelImage** image, Builder builder, long brightness, long level) override {
    return zelsdk_gamma(*image, builder_of(builder), brightness, level);
  }
  // Only fills the caller's table and touches no page; the builder's own result code is handed
  // back.
  long build_table(Builder builder, unsigned char* table, long count, long brightness, long level) override {
    return builder_of(builder)(table, count, brightness, level);
  }
  long edge_emphasis(IZelImage** image, long level) override { return zelsdk_edge_emphasis(*image, level); }

  long gray2binary_error_diffusion(IZelImage** image, long brightness, long level) override {
    return zelsdk_gray2binary_error_diffusion(image, brightness, level);
  }
  long gray2binary_osrim(IZelImage** image, long brightness, long contrast) override {
    return zelsdk_gray2binary_osrim(image, brightness, contrast);
  }
  long gray2binary_active_threshold(IZelImage** image, long brightness, long contrast) override {
    return zelsdk_gray2binary_active_threshold(image, brightness, contrast);
  }
  long gray2binary_two_times(IZelImage** image, long brightness, long level) override {
    return zelsdk_gray2binary_two_times(image, brightness, level);
  }
  long gray2binary(IZelImage** image, long brightness, long level) override {
    return zelsdk_gray2binary(image, brightness, level);
  }
  long isolate_and_notch_filter(IZelImage** image, long mask) override {
    return zelsdk_isolate_and_notch_filter(*image, mask);
  }
  long colorsaturate(IZelImage** image, unsigned sensitivity) override {
    return zelsdk_colorsaturate(*image, sensitivity);
  }
  long kindle_filter(IZelImage** image, long level) override { return zelsdk_kindle_filter(*image, level); }
  long invert_bw(IZelImage** image) override { return zelsdk_invert_bw(*image); }

  long auto_rotate_ex(IZelImage** image) override {
    // The text-direction library keeps module state: one page at a time.
    std::lock_guard<std::mutex> one_page(m_direction);
    return zelsdk_auto_rotate_ex(image);
  }

 private:
  // Works only because both threads share one table object; a second instance would bring its own
  // mutex and no longer keep the sides apart.
  std::mutex m_direction;
  // Rotation by a given angle does not use the text-direction step and takes no lock, so two sides
  // may rotate at once.
  long rotate(IZelImage** image, long degrees) override { return zelsdk_rotate(image, degrees); }
};

}  // namespace

CIPPageOperations& ip_page_operations() {
  // A function-local static is built once, on first use, even when two threads arrive together.
  // The caller gets a reference and must not delete it.
  static CProductPageOperations operations;
  return operations;
}
