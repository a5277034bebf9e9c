// Plain page views of the edge engines (CImg::tagIMGSET) and the CImg family
// that wraps a view for per-depth pixel access, conversion and copies.
// Objects are used by one caller at a time.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

class CImg {
 public:
  struct tagIMGSET {
    unsigned char* img;
    int64_t width;
    int64_t height;
    int64_t sync;  // bytes per line; in line order it covers all three planes
    int64_t xdpi;
    int64_t ydpi;
    int64_t bpp;         // 1, 8 or 24
    int64_t pixelorder;  // 0 pixel order, 1 line order
  };
  typedef tagIMGSET IMGSET;

  CImg() = default;
  CImg(const CImg&) = delete;
  CImg& operator=(const CImg&) = delete;
  virtual ~CImg();

  // New object over an owned copy of the view's pixels (uninitialised
  // pixels when img is null); null for another depth or without memory.
  static CImg* Create(const tagIMGSET& view);
  // New object over the view's own pixels; null without pixels or sync.
  static CImg* Set(const tagIMGSET& view);

  virtual void put(int64_t x, int64_t y, uint32_t value) = 0;
  virtual uint32_t get(int64_t x, int64_t y) = 0;
  virtual CImg* binary(uint8_t threshold) = 0;
  virtual CImg* gray() = 0;
  virtual CImg* color() = 0;
  virtual bool black(int64_t x, int64_t y, uint8_t threshold) = 0;
  virtual int past(int64_t x, int64_t y, CImg* other);
  virtual CImg* rivise_resolution();
  virtual int rect(Zel::tagRECT& r, Zel::tagPOINT* points);
  virtual CImg* cutout(int64_t x, int64_t y, int64_t w, int64_t h);
  virtual void revers();
  virtual void add(CImg* other) = 0;

  void imgset(tagIMGSET& view) const;
  void change_pImg(unsigned char* pixels);
  CImg* clone() const;

  unsigned char* img() const { return m_img; }
  int64_t width() const { return m_width; }
  int64_t height() const { return m_height; }
  int64_t sync() const { return m_sync; }
  int64_t bpp() const { return m_bpp; }
  int64_t appended() const { return m_appended; }

 protected:
  bool inside(int64_t x, int64_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }
  unsigned char* line(int64_t y) const { return m_img + y * m_sync; }
  // The view of this image with no pixels and sync 0 (minimal line length).
  tagIMGSET empty_view() const;
  // Copies lines of `source` to the append cursor (the add operation).
  void append_lines(CImg* source);

  unsigned char* m_img = nullptr;
  int64_t m_width = 0;
  int64_t m_height = 0;
  int64_t m_sync = 0;
  int64_t m_xdpi = 0;
  int64_t m_ydpi = 0;
  int64_t m_bpp = 0;
  bool m_owner = false;
  unsigned char* m_cursor = nullptr;
  int64_t m_appended = 0;
  bool m_lineorder = false;

 private:
  static CImg* NewOfDepth(const tagIMGSET& view);
};

class CBinaryImg : public CImg {
 public:
  void put(int64_t x, int64_t y, uint32_t value) override;
  uint32_t get(int64_t x, int64_t y) override;
  CImg* binary(uint8_t threshold) override;
  CImg* gray() override;
  CImg* color() override;
  bool black(int64_t x, int64_t y, uint8_t threshold) override;
  void revers() override;
  void add(CImg* other) override;
};

class CGrayImg : public CImg {
 public:
  void put(int64_t x, int64_t y, uint32_t value) override;
  uint32_t get(int64_t x, int64_t y) override;
  CImg* binary(uint8_t threshold) override;
  CImg* gray() override;
  CImg* color() override;
  bool black(int64_t x, int64_t y, uint8_t threshold) override;
  CImg* cutout(int64_t x, int64_t y, int64_t w, int64_t h) override;
  void add(CImg* other) override;
};

class CColorImg : public CImg {
 public:
  void put(int64_t x, int64_t y, uint32_t value) override;
  uint32_t get(int64_t x, int64_t y) override;
  CImg* binary(uint8_t threshold) override;
  CImg* gray() override;
  CImg* color() override;
  bool black(int64_t x, int64_t y, uint8_t threshold) override;
  CImg* cutout(int64_t x, int64_t y, int64_t w, int64_t h) override;
  void add(CImg* other) override;
};

// Line order: three planes of sync / 3 bytes per line.
class CColorImg2 : public CColorImg {
 public:
  void put(int64_t x, int64_t y, uint32_t value) override;
  uint32_t get(int64_t x, int64_t y) override;
  CImg* color() override;
};

extern const uint8_t g_BitAccess[8];
extern const uint8_t g_BitAccessr[8];

// The view of an image record; a null record gives an all-zero view.
void Convert_ZELIMAGEINFOtoIMGSET(const tagZELIMAGEINFO* image, CImg::tagIMGSET& view);

// Whether the view's first line is one flat value (8 and 24 bits only).
bool is_artful_image(const CImg::tagIMGSET& view);
bool is_artful_image_gray(const CImg::tagIMGSET& view);
bool is_artful_image_color(const CImg::tagIMGSET& view);
