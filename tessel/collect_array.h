// The stages that turn a raw 8-bit calibration scan (line order) into
// 16-bit lines: collection of the sensor's pixels for simplex and for
// duplex (each line carries the front pixels, then the back pixels), and
// the 12-to-16-bit extension.
#pragma once

#include <cstdint>

#include "tessel/normal_filter.h"

namespace Zel {
namespace Tessel {

struct tagDUMMYPIXELS {
  uint32_t count[3];
};

namespace VKB190 {

extern const tagDUMMYPIXELS DUMMY_PIXEL_600[2];
extern const tagDUMMYPIXELS DUMMY_PIXEL_300[2];
const tagDUMMYPIXELS& DummyPixels(long dpi, int32_t model);

struct tagCOLLECTARRAYINFO {
  uint64_t ulSize;  // 64
  int64_t dummy[3];
  int64_t lWidthWithoutDummy;
  int64_t lHeight;
  int64_t lUnused;
  int32_t lModel;
  int32_t lReserved;
};
static_assert(sizeof(tagCOLLECTARRAYINFO) == 64, "tagCOLLECTARRAYINFO is 64 bytes");

class CCollectArray : public CIPBase {
 public:
  virtual void getBackImage(CImg&) {}
  virtual void setBackImage(CImg&) {}
  RTN setInfo(CImg& image, const void* record) override;
  RTN setInfoFirst(CImg& image, const void* record) override { return setInfo(image, record); }
  RTN setInfoMiddle(CImg& image, const void* record) override { return setInfo(image, record); }
  RTN setInfoLast(CImg& image, const void* record) override { return setInfo(image, record); }
  RTN IPFirst(CImg& image) override { return IP(image); }
  RTN IPMiddle(CImg& image) override { return IP(image); }
  RTN IPLast(CImg& image) override { return IP(image); }

 protected:
  tagCOLLECTARRAYINFO m_info{};
};

class CCollectArrayForSimplex : public CCollectArray {
 public:
  const char* getName() const override { return "CollectArrayForSimplex"; }
  RTN setInfo(CImg& image, const void* record) override;
  RTN IP(CImg& image) override { return CollectArray(image); }
  RTN CollectArray(CImg& image);
};

class CCollectArrayForDuplex : public CCollectArray {
 public:
  const char* getName() const override { return "CollectArrayForDuplex"; }
  RTN IP(CImg& image) override { return CollectArray(image); }
  // The image keeps the front half of every line, the stage's back image
  // receives the back half.
  RTN CollectArray(CImg& image);
  void getBackImage(CImg& out) override { out.attachImg(m_back); }
  void setBackImage(CImg&) override {}

 private:
  CImg m_back;
};

class CExtendBitData12To16 : public CCollectArray {
 public:
  const char* getName() const override { return "ExtendBitData12To16"; }
  RTN IP(CImg& image) override { return Extend12To16(image); }
  RTN Extend12To16(CImg& image);
};

// Widens every plane line of an 8-bit image to 16-bit samples.
void WidenLine(uint16_t* destination, const unsigned char* source, size_t count);

// Pixel-order reordering of sensors whose segments are read interleaved
// (no stage of this model uses them).
void ArrayCollection(unsigned char* destination, const unsigned char* source, long samples, long dpi, int32_t model);
bool ArrayCollection(unsigned char* destination, const unsigned char* source, long samples,
                     const tagDUMMYPIXELS& dummy);
void ArrayCollectPara(unsigned char* destination_end, const unsigned char* source, long step, long count);
void Extend12To16BitCore(uint16_t* destination, const unsigned char* source, long samples);
RTN extend12To16WithInvert(CImg& image);

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
