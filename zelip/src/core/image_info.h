// Descriptors that carry images between algorithms: CImageInfo borrows a
// caller's record and pixels or owns its own, CImageInfoPtr owns one
// CImageInfo, CZelRaster owns a byte buffer. A descriptor is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

using LONG = int64_t;
using DWORD = uint32_t;
using BYTE = uint8_t;

// (a + b / 2) / b.
inline uint64_t RoundDiv(uint64_t a, uint64_t b) { return (a + b / 2) / b; }

// Bytes of a line of `width` pixels of `bits` bits, padded to 4 bytes.
inline LONG AlignedSync(LONG width, LONG bits) { return ((width * bits + 31) >> 5) * 4; }

// The record sits behind a raw pointer, with flags for what this object owns. Assignment is
// deleted because a memberwise copy would drop the old pointer and leave two objects claiming the
// same record.
class CImageInfo {
 public:
  CImageInfo();
  explicit CImageInfo(tagZELIMAGEINFO* borrowed);
  CImageInfo(const CImageInfo& other);
  CImageInfo(LONG width, LONG sync, LONG height, LONG bps, LONG spp, unsigned order, BYTE* data,
             unsigned long size);
  CImageInfo(LONG width, LONG sync, LONG height, LONG bps, LONG spp, unsigned order, BYTE* data,
             unsigned long size, int owns_buffer, int alloc_type);
  // The second number is the height here but the sync in the overload below. All are plain
  // integers, so only the argument count picks between the two. A fitting sync for 100 pixels of
  // 24 bits is AlignedSync(100, 24): (2400 + 31) >> 5 is 75, times 4 gives 300 bytes.
  CImageInfo(LONG width, LONG height, LONG bps, LONG spp, unsigned order);
  CImageInfo(LONG width, LONG sync, LONG height, LONG bps, LONG spp, unsigned order);
  // Takes the record by value, so the constructor gets its own copy of the fields, yet lpImage in
  // that copy still points at the caller's pixels on entry. Passing the address of a record picks
  // the borrowing overload instead.
  explicit CImageInfo(tagZELIMAGEINFO deep_copy);
  CImageInfo& operator=(const CImageInfo&) = delete;
  virtual ~CImageInfo();

  virtual BYTE* AllocateBuffer(unsigned long size);
  virtual void ReleaseImageBuffer();
  virtual BYTE* DetachImageBuffer();
  virtual BYTE* SetPtr(BYTE* p);
  virtual void SetWidth(LONG w);
  virtual void SetHeight(LONG h);
  virtual void SetSync(LONG s);
  virtual LONG SetBps(LONG b);
  virtual void SetSize(unsigned long n);
  virtual void SetRGBOrder(unsigned o);
  virtual void SetResolution(LONG x, LONG y);

  tagZELIMAGEINFO* Info() const { return m_pInfo; }
  // Null means either no record or a record without pixels; test Info() to tell the two apart.
  BYTE* GetPtr() const { return m_pInfo ? m_pInfo->lpImage : nullptr; }

  void Reverse();
  int SetBlackIs(int flag);
  int SetWhiteIs(int flag);
  DWORD RectSum(const Zel::tagRECT& rect, DWORD* count) const;
  BYTE RectAve(const Zel::tagRECT& rect) const;
  int PGET2(LONG x, LONG y) const;
  void PSET2(LONG x, LONG y, bool on);
  BYTE PGET8(LONG x, LONG y) const;
  void PSET8(LONG x, LONG y, BYTE v);
  uint16_t PGET16(LONG x, LONG y) const;
  void PSET16(LONG x, LONG y, uint16_t v);
  void PSET24(LONG x, LONG y, uint32_t value);
  void VertLine(LONG x, LONG y, LONG count, uint32_t value);
  void HorzLine(LONG, LONG, LONG, uint32_t) {}
  void ShiftRight(LONG) {}
  int MirrorLeftRight() { return 0; }
  void ShiftLeft(LONG n);
  void Shift(LONG n);
  void CrearUnusedArea(BYTE fill);
  void SetPack1(LONG x) { SetPackN(1, x); }
  void SetPackN(LONG n, LONG x);
  bool PutImage(LONG x, LONG y, const CImageInfo& src);
  void GetHLineData(BYTE* dst, LONG y) const;
  void GetVLineData(BYTE* dst, LONG x) const;
  void GetRectData(BYTE* dst, LONG x, LONG y, LONG len, LONG n) const;
  void GetRectData(BYTE* dst, const Zel::tagRECT& rect) const;
  void CutOffH(LONG y, LONG n);
  void CutOffV(LONG x, LONG n);
  void Trim(const Zel::tagRECT& rect);
  int Trim(double ratio);
  CImageInfo* CreateSameSize() const;
  CImageInfo* CreateCopy() const;
  bool operator==(const CImageInfo& other) const;
  bool operator!=(const CImageInfo& other) const { return !(*this == other); }

  int m_bBlackIsOne = 0;

 protected:
  tagZELIMAGEINFO* CreateZelImageInfoStruct();
  void Describe(LONG width, LONG sync, LONG height, LONG bps, LONG spp, unsigned order);
  // Bytes from one stored line to the next row (all planes in line order).
  LONG RowStride() const;
  bool Inside(LONG x, LONG y) const;

  tagZELIMAGEINFO* m_pInfo = nullptr;
  // The ownership flags start at 0, so a constructor that takes ownership has to say so; the
  // default claims nothing.
  int m_bOwnInfo = 0;
  int m_bOwnBuffer = 0;
  int m_bAllocTypeVirtualYes = 0;
};

// Copying is deleted because the destructor releases the held image, and two holders of one image
// would both release it.
class CImageInfoPtr {
 public:
  CImageInfoPtr() = default;
  CImageInfoPtr(const CImageInfoPtr&) = delete;
  CImageInfoPtr& operator=(const CImageInfoPtr&) = delete;
  virtual ~CImageInfoPtr() { ReleaseImage(); }

  void ReleaseImage();
  void Attach(CImageInfo* image);
  CImageInfo* Detach();
  bool CreateImage(LONG width, LONG sync, LONG height, LONG bps, LONG spp, LONG xres, LONG yres);
  bool ReverseColor();

  // Each accessor reads the record afresh through Held(), so an empty holder aborts rather than
  // reporting a width of 0. Test m_pImg first where nothing may be held.
  LONG Width() const { return Held()->lWidth; }
  LONG Height() const { return Held()->lHeight; }
  LONG Sync() const { return Held()->lSync; }
  LONG Bps() const { return Held()->lBps; }
  LONG Spp() const { return Held()->lSpp; }
  unsigned RGBOrder() const { return Held()->dwRGBOrder; }
  LONG YResolution() const { return Held()->lYResolution; }
  // Unlike CImageInfo::GetPtr, this does not give null for a missing record; null comes back only
  // when the held record has no pixels.
  BYTE* GetPtr() const { return Held()->lpImage; }
  DWORD GetSize() const { return static_cast<DWORD>(Held()->tImageSize); }

  // The held image's record; aborts without one.
  tagZELIMAGEINFO* Held() const;

  CImageInfo* m_pImg = nullptr;
};

bool CopyCImageInfo(CImageInfoPtr& dst, CImageInfoPtr& src);
bool SameSizeCImageInfo(CImageInfoPtr& dst, CImageInfoPtr& src);
int CompareImages(CImageInfoPtr& a, CImageInfoPtr& b);

class CZelRaster {
 public:
  CZelRaster() = default;
  CZelRaster(const CZelRaster&) = delete;
  CZelRaster& operator=(const CZelRaster&) = delete;
  virtual ~CZelRaster() { Clear(); }

  bool SetSize(uint64_t n);
  void Clear();
  uint64_t GetSize() const { return m_size; }
  BYTE* GetPtr() const { return m_pBuffer; }

 private:
  // Null with a size of 0 is the state before SetSize. The destructor calls Clear in that state
  // too, so Clear has to accept it.
  BYTE* m_pBuffer = nullptr;
  uint64_t m_size = 0;
};
