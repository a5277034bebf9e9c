// Whole-image conversions and fills of the calibration module, and the
// piece list a staged filter joins pieces of one image in.
#pragma once

#include <vector>

#include "tessel/zel_img.h"
#include "border/zelip/records/image_record.h"

namespace Zel {

struct tagRGBQUAD {
  unsigned char rgbBlue;
  unsigned char rgbGreen;
  unsigned char rgbRed;
  unsigned char rgbReserved;  // the gray value of a fill
};

namespace Tessel {

// Each conversion replaces the image by a new pixel-order one and answers
// true, or answers false and leaves the image as it was.
class CImgEdit {
 public:
  // Every pixel outside the rectangle (right and bottom exclusive, clamped
  // in place to the image) takes the colour; false for line order.
  static bool FillColor(CImg& image, tagRGBQUAD colour, tagRECT& rectangle);
  static bool ColorToGray(CImg& image);   // 24 bits per pixel only
  static bool GrayToColor(CImg& image);   // 8 bits per pixel only
  static bool GrayToBinary(CImg& image);  // 8 bits per pixel only
  static bool BinaryToGray(CImg& image);  // 1 bit per pixel only
  static bool ToGray(CImg& image);
  static bool ToColor(CImg& image);
  static bool ToBinary(CImg& image);
  static void MemOr(unsigned char* destination, const unsigned char* source, size_t count);
  static void MemAnd(unsigned char* destination, const unsigned char* source, size_t count);
};

// Pieces of one image in arrival order, each owning its pixels.
class CImgList {
 public:
  CImgList();
  ~CImgList();
  CImgList(const CImgList&) = delete;
  CImgList& operator=(const CImgList&) = delete;

  // Takes over the piece's pixels (the piece is left empty); false for a
  // piece whose geometry differs from the first one's.
  bool PushBack(CImg& piece);
  // Joins every piece into out and empties the list; throws std::bad_alloc
  // when the joined image cannot be created.
  void SpliceAndPopAll(CImg& out);
  void PopAll();
  size_t size() const { return m_listImg.size(); }
  const tagIMAGEINFO& running() const { return m_info; }

 private:
  void reset_running();
  std::vector<CImg*> m_listImg;
  tagIMAGEINFO m_info;
};

bool IsNEONFeatureAvailable();

}  // namespace Tessel
}  // namespace Zel
