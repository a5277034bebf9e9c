// The per-page image steps of the image-processing stage: a fixed chain
// that turns one page side, as the device side delivered it, into the page
// the application asked for. Every parameter is read through the stage's
// view (window and detected colour mode already chosen); a failed
// operation leaves the page as it was and the chain goes on.
//
// Thread use: one thread per object (the "IP" thread, or the stage's
// second thread for a duplex front, each with its own view).
#pragma once

#include "kvdcore/src/sequences/ipsequence_kvd_operations.h"
#include "src/tags/sdk_tag.h"

class CIPImageSteps {
 public:
  CIPImageSteps(IKvdTags& view, CIPPageOperations& operations) : m_view(view), m_ops(operations) {}

  // Resolution down, bleed-through, colour to gray, image quality,
  // binarisation, dot and notch removal, page filter (with rotation),
  // resolution up. folio_resolution is the target of automatic resolution
  // in folio mode.
  void image_process(IZelImage** image, long folio_resolution);
  // Rotation by text direction (300) or by a fixed angle (178).
  void rotate(IZelImage** image);

  // Contrast 0..255 as a level 1..7 (256 and above: 3).
  static long contrast_level(long contrast);

 private:
  long getlong(int id);
  void resolution_convert(IZelImage** image, long folio_resolution);
  void bleed_through(IZelImage** image);
  void color2gray(IZelImage** image);
  void image_quality_adjustment(IZelImage** image);
  void gray2binary(IZelImage** image);
  void isolate_and_notch(IZelImage** image);
  void page_filter(IZelImage** image);
  void resolution_convert_upgrade(IZelImage** image);
  void gamma_table_parameter(int id, unsigned char* table);

  IKvdTags& m_view;
  CIPPageOperations& m_ops;
};
