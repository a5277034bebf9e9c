/*
 * Binds the page operations of the image-processing stage to the image library through one table
 * object without state. Operations that have a library function forward their arguments to it; the
 * others answer -1 and touch neither the page nor the output arguments. Gamma tables come from a
 * builder function chosen by an enum value, which is either handed to the library together with a
 * page or run on the caller's own buffer.
 */
#include "kvdcore/src/ipsequence_kvd_operations.h"

#include "kvdcore/src/ipsequence_kvd_gamma.h"
#include "src_ip/zelsdk_blankpage.h"
#include "src_ip/zelsdk_colorgap.h"
#include "src_ip/zelsdk_colormode.h"
#include "src_ip/zelsdk_gamma.h"
#include "src_ip/zelsdk_rotate.h"
#include "src_ip/zelsdk_srgb.h"

namespace {

// Answer of the operations whose page work is not part of the layer yet:
// the page stays as it came.
constexpr long kNotAvailable = -1;

// The builders share one signature (table, count, brightness, level), so one pointer type serves
// them. kGrayModel leaves the switch and meets the return at the end, which also catches a value
// outside the enum; the result is therefore never null.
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
  long colorgapcorrect(IZelImage* image) override { return zelsdk_colorgapcorrect(image); }
  // The three colour detections fix the library's last argument to false; the interface gives the
  // caller no way to choose it.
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
  // The output stays unwritten, so a caller must look at the answer before it reads the
  // resolution.
  long detect_resolution(IZelImage*, long*) override { return kNotAvailable; }
  long folio(IZelImage**, IZelImage**, long) override { return kNotAvailable; }

  long moire_reduction(IZelImage**, long, long, long) override { return kNotAvailable; }
  long resolution_convert(IZelImage**, long, long, long) override { return kNotAvailable; }

  // The library gets the image itself, not the address of the caller's pointer, so the caller
  // still holds the same object afterwards.
  long erase_background(IZelImage** image, long level) override {
    return zelsdk_erase_background(*image, static_cast<int>(level));
  }
  long fullcolordrop(IZelImage**, long, long) override { return kNotAvailable; }
  long fullcoloremphasis(IZelImage**, long, long) override { return kNotAvailable; }
  long color2gray(IZelImage**, long) override { return kNotAvailable; }

  long bilateral_filter(IZelImage**, long) override { return kNotAvailable; }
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
  // The builder is handed over uncalled, with brightness and level, so the caller needs no table
  // buffer.
  long gamma(IZelImage** image, Builder builder, long brightness, long level) override {
    return zelsdk_gamma(*image, builder_of(builder), brightness, level);
  }
  // Runs the chosen builder on the caller's buffer and involves no page; count must describe that
  // buffer.
  long build_table(Builder builder, unsigned char* table, long count, long brightness, long level) override {
    return builder_of(builder)(table, count, brightness, level);
  }
  long edge_emphasis(IZelImage**, long) override { return kNotAvailable; }

  // These five conversions leave the page at its old depth, so later steps cannot take a binary
  // page for granted.
  long gray2binary_error_diffusion(IZelImage**, long, long) override { return kNotAvailable; }
  long gray2binary_osrim(IZelImage**, long, long) override { return kNotAvailable; }
  long gray2binary_active_threshold(IZelImage**, long, long) override { return kNotAvailable; }
  long gray2binary_two_times(IZelImage**, long, long) override { return kNotAvailable; }
  long gray2binary(IZelImage**, long, long) override { return kNotAvailable; }
  long isolate_and_notch_filter(IZelImage**, long) override { return kNotAvailable; }
  long colorsaturate(IZelImage** image, unsigned sensitivity) override {
    return zelsdk_colorsaturate(*image, sensitivity);
  }
  long kindle_filter(IZelImage**, long) override { return kNotAvailable; }
  long invert_bw(IZelImage**) override { return kNotAvailable; }

  // Both rotations get the address of the caller's pointer and can put another image there; read
  // *image again after the call.
  long auto_rotate_ex(IZelImage** image) override { return zelsdk_auto_rotate_ex(image); }
  long rotate(IZelImage** image, long degrees) override { return zelsdk_rotate(image, degrees); }
};

}  // namespace

// Built once, at the first call, even when threads arrive together. Callers borrow the object and
// must not delete it.
CIPPageOperations& ip_page_operations() {
  static CProductPageOperations operations;
  return operations;
}
