// The page operations the image-processing stage calls, behind one table
// so the stage's order of work can be checked without an image library.
// The product table (ip_page_operations()) calls the image-processing
// layer; each operation answers 0 or a failure code, and a failure leaves
// the page as it came. Operations that may replace the page take it by
// address and release the old one when they do.
//
// Thread use: called from the pipeline's "IP" thread, and for a duplex
// sheet's front also from its second thread when the table says two sides
// may run at once (sides_at_once). The product table holds no page state;
// it lets one side at a time into the text-direction step, whose library
// is not re-entrant.
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"

class CIPPageOperations {
 public:
  // Tone-table builders a gamma step can name.
  enum Builder {
    kGrayModel,       // the model's gray curve
    kColorModel,      // the model's colour curve
    kGrayPhoto,       // photo curve, gray
    kColorPhoto,      // photo curve, colour
    kBinary,          // binarised output
    kDither,          // error-diffusion output
  };

  virtual ~CIPPageOperations() = default;

  // Whether two sides may pass the operations at once on two threads.
  virtual bool sides_at_once() const { return false; }

  // Colour work and detection.
  virtual long colorgapcorrect(IZelImage* image) = 0;
  virtual long detect_color_gray(IZelImage* image, long level, long proportion, long* spp, long* bps) = 0;
  virtual long detect_color_bw(IZelImage* image, long level, long proportion, long* spp, long* bps) = 0;
  virtual long detect_color_gray_bw(IZelImage* image, long level, long proportion, long gray_level,
                                    long gray_proportion, long* spp, long* bps) = 0;
  virtual long detect_blankpage(IZelImage* image, long skip_level, long* is_blank) = 0;
  virtual long detect_resolution(IZelImage* image, long* dpi) = 0;
  virtual long folio(IZelImage** front, IZelImage** back, long type) = 0;

  // Resolution.
  virtual long moire_reduction(IZelImage** image, long width, long height, long dpi) = 0;
  virtual long resolution_convert(IZelImage** image, long width, long height, long dpi) = 0;

  // Bleed-through and colour to gray.
  virtual long erase_background(IZelImage** image, long level) = 0;
  virtual long fullcolordrop(IZelImage** image, long start_hue, long end_hue) = 0;
  virtual long fullcoloremphasis(IZelImage** image, long start_hue, long end_hue) = 0;
  virtual long color2gray(IZelImage** image, long type) = 0;

  // Tone.
  virtual long bilateral_filter(IZelImage** image, long level) = 0;
  // Null tables with count 0 and a null path: the conversion alone.
  virtual long srgb_and_gamma(IZelImage** image, unsigned char* red, unsigned char* green, unsigned char* blue,
                              long count, const char* path) = 0;
  virtual long gamma(IZelImage** image, unsigned char* table, long count) = 0;
  virtual long gamma(IZelImage** image, unsigned char* red, unsigned char* green, unsigned char* blue,
                     long count) = 0;
  // Fills an identity table through the builder and applies it.
  virtual long gamma(IZelImage** image, Builder builder, long brightness, long level) = 0;
  // Fills a table (the caller's start value stays when the builder fails).
  virtual long build_table(Builder builder, unsigned char* table, long count, long brightness, long level) = 0;
  virtual long edge_emphasis(IZelImage** image, long level) = 0;

  // Binarisation and 1-bit work.
  virtual long gray2binary_error_diffusion(IZelImage** image, long brightness, long level) = 0;
  virtual long gray2binary_osrim(IZelImage** image, long brightness, long contrast) = 0;
  virtual long gray2binary_active_threshold(IZelImage** image, long brightness, long contrast) = 0;
  virtual long gray2binary_two_times(IZelImage** image, long brightness, long level) = 0;
  virtual long gray2binary(IZelImage** image, long brightness, long level) = 0;
  virtual long isolate_and_notch_filter(IZelImage** image, long mask) = 0;
  virtual long colorsaturate(IZelImage** image, unsigned sensitivity) = 0;
  virtual long kindle_filter(IZelImage** image, long level) = 0;
  virtual long invert_bw(IZelImage** image) = 0;

  // Rotation.
  virtual long auto_rotate_ex(IZelImage** image) = 0;
  virtual long rotate(IZelImage** image, long degrees) = 0;
};

// The product table over the image-processing layer.
CIPPageOperations& ip_page_operations();
