// Image buffer, image file, raw buffer, processor-feature query and logger
// of the calibration module. These are the core's own forms: new pixel
// buffers are zero-filled, the feature queries answer no and the logger
// prints only after set_logger (to standard error).
// Objects are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "border/zelip/records/image_record.h"  // Zel::tagIMAGEINFO, shared with the image library

namespace Zel {


constexpr uint32_t ORDER_PIXEL = 0;
constexpr uint32_t ORDER_LINE = 1;
constexpr uint32_t ORDER_COMPRESSED = 3;

bool IsSSE2FeatureAvailable();

class ZelLogger {
 public:
  // Prints the message (at most 2047 characters) and "\r\n" to standard
  // error while Tessel::set_logger holds a non-null pointer.
  static void writeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static bool isLogOn() { return false; }
  static bool isEnabled(const char*) { return false; }
  static ZelLogger* createLogger(const char*, bool) { return nullptr; }
  static void releaseLogger(ZelLogger*) {}
  static void createGlobalLogger(const char*) {}
  static void releaseGlobalLogger() {}
};

namespace Tessel {

enum RTN { RTN_OK = 0, RTN_PAR = 2, RTN_MEM = 3, RTN_SEQ = 4 };
enum tagSIDE { SIDE_FRONT = 0, SIDE_BACK = 1 };

void set_logger(void* pointer);
bool logger_set();

class CImg {
 public:
  CImg();
  virtual ~CImg();
  CImg(const CImg& other);
  CImg& operator=(const CImg& other);

  void deleteImg();
  bool isNull() const { return m_info.lpImage == nullptr; }
  // Takes over other's description and pixels; other is left empty.
  void attachImg(CImg& other);
  operator tagIMAGEINFO*() { return &m_info; }
  tagIMAGEINFO& info() { return m_info; }
  const tagIMAGEINFO& info() const { return m_info; }

  static long calcMinSync(long width, long bps, long spp, unsigned long order);
  static long calcSize(long sync, long height, long spp, unsigned long order);

  bool createImg(tagIMAGEINFO& description);
  bool createImg(CImg& other);
  bool createImg(long x, long y, long width, long height, long sync, long bps, long spp, unsigned long order,
                 long xres, long yres);
  bool createImg(long width, long height, long bps, long spp, unsigned long order);
  bool createImg(long width, long height, long bps, long spp, unsigned long order, long xres, long yres);
  bool createJpg(long width, long bps, long spp, long xres, long yres, long size);

  unsigned char* getPtr() const { return m_info.lpImage; }
  long getWidth() const { return static_cast<long>(m_info.lWidth); }
  long getHeight() const { return static_cast<long>(m_info.lHeight); }
  long getSync() const { return static_cast<long>(m_info.lSync); }
  long getBps() const { return static_cast<long>(m_info.lBps); }
  long getSpp() const { return static_cast<long>(m_info.lSpp); }
  long getBpp() const { return getBps() * getSpp(); }
  unsigned long getOrder() const { return m_info.ulRGBOrder; }
  size_t getImageSize() const { return static_cast<size_t>(m_info.tImageSize); }
  long getXResolution() const { return static_cast<long>(m_info.lXResolution); }
  long getYResolution() const { return static_cast<long>(m_info.lYResolution); }

 protected:
  tagIMAGEINFO m_info;

 private:
  void copy_from(const CImg& other);
};

class CImgFile : public CImg {
 public:
  CImgFile() = default;
  using CImg::operator=;
  // A 52-byte header of thirteen little-endian 32-bit fields, then the
  // pixel data.
  bool saveZel(const char* path) const;
};

class CZelRaster {
 public:
  CZelRaster() = default;
  virtual ~CZelRaster();
  CZelRaster(const CZelRaster&) = delete;
  CZelRaster& operator=(const CZelRaster&) = delete;
  bool SetSize(size_t n);
  unsigned char* GetPtr() const { return m_ptr; }
  size_t GetSize() const { return m_size; }

 private:
  unsigned char* m_ptr = nullptr;
  size_t m_size = 0;
};

}  // namespace Tessel
}  // namespace Zel
