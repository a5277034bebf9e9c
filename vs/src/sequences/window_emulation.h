// Software window emulation: the device always scans a full-width 8-bit
// JPEG window at one resolution; these steps turn each decoded side into
// the page the core asked for. They find the paper corners, remove the
// leading-edge shadow, crop to the paper or deskew it, or cut the requested
// window (with its margin) out of the scan, then convert the resolution,
// convert to gray, apply the tone curve, emphasise edges and binarise, each
// only when the core's request calls for it.
//
// The steps read the core's request copies in the settings store: window
// [1], scan-parameter page 3 [1], page 6 of side 0 (gamma mode), the MODE
// SENSE page and the virtual-scanner values. Image-processing calls whose
// library export is missing leave the page as it was (their results are
// logged, never handed on as a half-made page).
//
// Threads: one object serves one sheet on the page-building thread; no lock.
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"
#include "src_ip/zelsdk_family_ops.h"

class CSettingsFramework;
class CWindow;

// A plain (not counted) view of a source page used as a paste source: its
// own pixel pointer, width and height, the source's line length, depth and
// resolutions. The source is borrowed.
class CImageWrapper : public IZelImage {
 public:
  explicit CImageWrapper(IZelImage* source);
  ~CImageWrapper() override = default;
  CImageWrapper(const CImageWrapper&) = delete;
  CImageWrapper& operator=(const CImageWrapper&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  unsigned char* img() override { return m_pixels; }
  long width() override { return m_width; }
  long height() override { return m_height; }
  long xdpi() override { return m_source->xdpi(); }
  long ydpi() override { return m_source->ydpi(); }
  long spp() override { return m_source->spp(); }
  long bps() override { return m_source->bps(); }
  long sync() override { return m_source->sync(); }
  long size() override { return m_source->sync() * m_height; }
  long comptype() override { return 0; }
  long compinfo() override { return 0; }

  // Moves the view's start by whole pixels and rows of the source; the
  // height shrinks by the rows skipped.
  void start_at(long column, long row);
  void width(long v) { m_width = v; }
  void height(long v) { m_height = v; }
  // Bytes of one source line from the view's start to the source's end.
  long bytes_to_line_end() const { return m_source->sync() - m_column_bytes; }

 private:
  IZelImage* m_source;
  unsigned char* m_pixels;
  long m_width;
  long m_height;
  long m_column_bytes = 0;
};

// Rows [first_row, first_row + rows) of a destination received `bytes`
// bytes each from a paste, from byte first_byte of the row on.
struct PastedArea {
  long first_row;
  long rows;
  long first_byte;
  long bytes;
};

// Copies min(destination height, wrapper height) rows; each row the smaller
// of the destination's line length and what the source line holds from the
// wrapper's start. Bottom paste puts the rows at the bottom of a taller
// destination. first_row, first_column: where the wrapper's first pixel
// lands in the destination.
PastedArea paste(IZelImage* destination, CImageWrapper& wrapper, long first_row = 0, long first_column = 0);
PastedArea bottom_paste(IZelImage* destination, CImageWrapper& wrapper);

class CWindowEmulation {
 public:
  explicit CWindowEmulation(CSettingsFramework* settings);

  // Simplex sheet: shadow removal, fixed size, per-page steps.
  void simplex_page(IZelImage** front);
  // Duplex sheet: page detection, shadow removal, crop/deskew/size, then the
  // per-page steps on each side. back may hold null.
  void duplex_page(IZelImage** front, IZelImage** back);

  void detect_4points(IZelImage* front, IZelImage* back);
  void remove_shadow(IZelImage* front, IZelImage* back);
  void cutout_autosize_deskew(IZelImage** front, IZelImage** back);
  void fixed_size(IZelImage** image, const unsigned char* colour);
  void fixed_size_deskewed(IZelImage** image, const unsigned char* colour, bool front);
  void image_process(IZelImage** image, long side);
  void resolution_convert(IZelImage** image);
  void color2gray(IZelImage** image);
  void gamma(IZelImage* image);
  void edge_emphasis(IZelImage* image);
  void gray2binary(IZelImage** image);
  // Forms no step calls: the request window cut from the scan with the
  // row-averaged background, and the conversion of both sides.
  void cutout(IZelImage** image);
  void resolution_convert(IZelImage** front, IZelImage** back);

  // The 3 x 3 block at row m, column m - 1 (m = 472 x xdpi / 2400),
  // averaged per channel into colour (gray pages: the first byte).
  static void background_colour(IZelImage* image, unsigned char* colour);

  const tagZELSDK_POINT* points() const { return m_points; }
  const unsigned char* colour(long side) const { return m_colour[side == 0 ? 0 : 1]; }

 private:
  bool asks_autosize() const;
  bool asks_deskew() const;
  CWindow& request() const;
  long mud() const;
  // Columns between the device window's left edge and the scan's first
  // column: the device crops its full-width scan to the centred paper.
  long scan_origin_x(IZelImage* scan) const;

  CSettingsFramework* m_settings;
  tagZELSDK_POINT m_points[8] = {};
  tagZELSDK_RECT m_rectangles[2] = {};
  unsigned char m_colour[2][3] = {{0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};
};
