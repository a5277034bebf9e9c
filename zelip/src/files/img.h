// Image buffer of the low-level image module (an embedded Zel::tagIMAGEINFO
// and the pixel buffer it owns) and its file input and output: BMP, the raw
// ".zel" file and the image-information file.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

namespace Zel {
namespace Tessel {

class CImg {
 public:
  CImg();
  CImg(const CImg& other);
  CImg& operator=(const CImg& other);
  virtual ~CImg();

  int deleteImg();
  bool isNull() const { return m_info.lpImage == nullptr; }
  int attachImg(CImg& src);
  // Frees any buffer, then allocates tImageSize bytes filled with 0xFF.
  bool allocImgData();

  static long calcMinSync(long width, long bps, long spp, unsigned long order);
  static long calcSize(long sync, long height, long spp, unsigned long order);
  static bool checkInfo(const tagIMAGEINFO& info);

  bool createImg(const tagIMAGEINFO& info);
  bool createImg(long xpos, long ypos, long width, long height, long sync, long bps, long spp,
                 unsigned long order, long xres, long yres);
  bool createImg(long width, long height, long sync, long bps, long spp, unsigned long order,
                 long xres, long yres);
  bool createImg(long width, long height, long sync, long bps, long spp, unsigned long order);
  bool createImg(long width, long height, long bps, long spp, unsigned long order);
  bool createImg(long width, long height, long bps, long spp, unsigned long order, long xres,
                 long yres);
  bool createImg(const CImg& other);
  bool createJpg(long width, long bps, long spp, long xres, long yres, unsigned long size);
  bool convertToJpg(int quality);
  bool appendImg(const CImg& other);

  operator tagIMAGEINFO*() { return &m_info; }
  const tagIMAGEINFO& info() const { return m_info; }

 protected:
  tagIMAGEINFO m_info;
};

struct BMPINFO {
  int unused;
};

class CImgFile : public CImg {
 public:
  bool saveBmp(const char* path) const;
  bool loadBmp(const char* path);
  static long calcSync(long width, long bitcount);
  bool saveZel(const char* path) const;
  bool loadZel(const char* path);
  int compZel(const char* path) const;
  static bool saveImgInf(const char* path, const tagIMAGEINFO* info);
  static bool loadImgInf(const char* path, tagIMAGEINFO* info);
  bool saveJpg(const char* path, int quality) const;
  bool savePdf(const char* path) const;
};

}  // namespace Tessel
}  // namespace Zel

int read_BMP_file(const char* path, unsigned char* buffer, long* width, long* height);
int read_BMP_header(const char* path, Zel::Tessel::BMPINFO* info);

// Largest width and height a loaded BMP or .zel image may have.
constexpr int64_t kMaxLoadedDimension = 65535;
