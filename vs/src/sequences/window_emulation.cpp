#include "vs/src/sequences/window_emulation.h"

#include <algorithm>
#include <cstring>

#include "vs/src/commands/command_catalogue.h"
#include "src/pipeline/sdk_image.h"
#include "src/vs/interface/vs_log.h"
#include "src_ip/zelsdk_binary.h"
#include "src_ip/zelsdk_color.h"
#include "src_ip/zelsdk_filter.h"
#include "src_ip/zelsdk_gamma.h"
#include "src_ip/zelsdk_page.h"
#include "src_ip/zelsdk_resolution.h"
#include "vs/src/settings/settings_framework.h"

namespace {

constexpr long kTopMargin = CSettingsFramework::kTopMargin1200dpi;  // 472 units above the page
constexpr long kDpiOfValues = 1200;

// The background colour in bytes [from, to) of rows [first, first + rows).
void fill_rows(IZelImage* page, const unsigned char* colour, long first, long rows, long from, long to) {
  if (rows <= 0 || from >= to) return;
  const long sync = page->sync();
  unsigned char* start = page->img() + first * sync + from;
  const std::size_t length = static_cast<std::size_t>(to - from);
  if (page->spp() == 3) {
    // One row byte by byte, the others copied from it; from is a pixel edge.
    for (std::size_t i = 0; i < length; ++i) start[i] = colour[(from + static_cast<long>(i)) % 3];
    for (long r = 1; r < rows; ++r) std::memcpy(start + r * sync, start, length);
  } else {
    for (long r = 0; r < rows; ++r) std::memset(start + r * sync, colour[0], length);
  }
}

// What a paste left uncovered takes the background colour.
void fill_around(IZelImage* page, const PastedArea& pasted, const unsigned char* colour) {
  const long sync = page->sync();
  fill_rows(page, colour, 0, pasted.first_row, 0, sync);
  fill_rows(page, colour, pasted.first_row, pasted.rows, 0, pasted.first_byte);
  fill_rows(page, colour, pasted.first_row, pasted.rows, pasted.first_byte + pasted.bytes, sync);
  const long after = pasted.first_row + pasted.rows;
  fill_rows(page, colour, after, page->height() - after, 0, sync);
}

// The fixed-size cut inside the scan's own buffer when the page fits in it
// and starts inside the scan, answering false, changing nothing, when the cut
// needs a new buffer. Where page and scan lines are equally long the page is
// a view of the buffer from the scan byte its first pixel shows (also a few
// columns left or right of the scan's edge): each page byte is its own buffer
// byte, so the background written where the page leaves the scan lands on
// scan bytes no page pixel shows. Otherwise rows move towards the buffer's
// start (never over a row still to be read, as the new lines are no longer
// and start no later), and the new page takes over the buffer.
bool crop_in_place(IZelImage** image, long width, long height, long x, long y, const unsigned char* colour) {
  IZelImage* source = *image;
  const long sync = zelsdk_packed_sync(width, source->spp(), source->bps());
  if (source->bps() != 8 || y < 0 || width <= 0 || height <= 0 || sync > source->sync() ||
      height * sync > source->size())
    return false;
  const long x_bytes = x * source->spp();
  const long view_start = y * source->sync() + x_bytes;
  const bool shown_in_place = sync == source->sync() && x_bytes > -sync && x_bytes < sync && view_start >= 0 &&
                              view_start + height * sync <= source->size();
  if (!shown_in_place && x < 0) return false;
  CVSKVDSDKImage* page = create_vskvdsdk_image();
  if (!page) return false;
  const long rows = std::max(0L, std::min(height, source->height() - y - 1));
  // The page bytes that show the scan in each of those rows.
  const long first_byte = std::max(0L, -x_bytes);
  const long bytes = std::max(0L, std::min(sync, source->sync() - x_bytes) - first_byte);
  unsigned char* pixels = source->img();
  if (!shown_in_place)
    for (long r = 0; r < rows && bytes > 0; ++r)
      std::memmove(pixels + r * sync, pixels + (y + r) * source->sync() + x_bytes, static_cast<std::size_t>(bytes));
  page->width(width);
  page->spp(source->spp());
  page->bps(source->bps());
  page->sync(sync);
  page->xdpi(source->xdpi());
  page->ydpi(source->ydpi());
  page->attach(source, shown_in_place ? view_start : 0, sync * height);  // takes over the caller's reference
  page->height(height);
  fill_around(page, PastedArea{0, bytes > 0 ? rows : 0, first_byte, bytes}, colour);
  *image = page;
  return true;
}

// A new page of the source's depth and resolutions; the paste and
// fill_around write every byte of it. Its buffer comes uncleared from the
// calling thread's working pool when one is bound (the sheet's building
// binds the batch's: no fresh mapping a side), else zeroed as a new page.
CVSKVDSDKImage* new_page_like(IZelImage* source, long width, long height) {
  const long sync = zelsdk_packed_sync(width, source->spp(), source->bps());
  if (thread_working_pool())
    return new_working_page(width, height, source->spp(), source->bps(), source->xdpi(), source->ydpi(), sync);
  return zelsdk_new_page(width, height, source->spp(), source->bps(), source->xdpi(), source->ydpi(), sync);
}

bool is_raw(IZelImage* image) { return image && image->comptype() == 0 && image->img(); }

// A step that did not run says so; the page stays as it was.
void report(const char* step, long answer) {
  if (answer != 0) vs_log("%s failed (%ld): the page is left as it was", step, answer);
}

}  // namespace

// ---- CImageWrapper and pasting ----

CImageWrapper::CImageWrapper(IZelImage* source)
    : m_source(source), m_pixels(source->img()), m_width(source->width()), m_height(source->height()) {}

void CImageWrapper::start_at(long column, long row) {
  const long bytes = column * m_source->spp() * m_source->bps() / 8;
  m_pixels += row * m_source->sync() + bytes;
  m_column_bytes += bytes;
  m_height -= row;
}

PastedArea paste(IZelImage* destination, CImageWrapper& wrapper, long first_row, long first_column) {
  if (first_row < 0) first_row = 0;
  if (first_column < 0) first_column = 0;
  const long first_byte = first_column * destination->spp() * destination->bps() / 8;
  const long rows = std::min(destination->height() - first_row, wrapper.height());
  // Never past the end of the source line: the rest keeps the fill.
  const long bytes =
      std::min({wrapper.sync(), destination->sync() - first_byte, wrapper.bytes_to_line_end()});
  if (rows <= 0 || bytes <= 0) return {0, 0, 0, 0};
  for (long r = 0; r < rows; ++r)
    std::memcpy(destination->img() + (first_row + r) * destination->sync() + first_byte,
                wrapper.img() + r * wrapper.sync(), static_cast<std::size_t>(bytes));
  return {first_row, rows, first_byte, bytes};
}

PastedArea bottom_paste(IZelImage* destination, CImageWrapper& wrapper) {
  const long first = destination->height() > wrapper.height() ? destination->height() - wrapper.height() : 0;
  return paste(destination, wrapper, first);
}

// ---- CWindowEmulation ----

CWindowEmulation::CWindowEmulation(CSettingsFramework* settings) : m_settings(settings) {}

CWindow& CWindowEmulation::request() const { return m_settings->window(1); }

long CWindowEmulation::mud() const {
  const long value = m_settings->mode().mud();
  return value > 0 ? value : CMode::kDefaultMud;
}

long CWindowEmulation::scan_origin_x(IZelImage* scan) const {
  const long full = static_cast<long>(m_settings->window(0).width()) * scan->xdpi() / mud();
  return std::max(0L, full - scan->width()) / 2;
}

bool CWindowEmulation::asks_autosize() const { return m_settings->scanParam_bothr(1).autosize() != 0; }
bool CWindowEmulation::asks_deskew() const { return m_settings->scanParam_bothr(1).deskew() != 0; }

void CWindowEmulation::simplex_page(IZelImage** front) {
  if (!is_raw(*front)) return;
  remove_shadow(*front, nullptr);
  background_colour(*front, m_colour[0]);
  fixed_size(front, m_colour[0]);
  image_process(front, 0);
}

void CWindowEmulation::duplex_page(IZelImage** front, IZelImage** back) {
  if (!is_raw(*front)) return;
  if (!is_raw(*back)) back = nullptr;
  detect_4points(*front, back ? *back : nullptr);
  remove_shadow(*front, back ? *back : nullptr);
  IZelImage* none = nullptr;
  cutout_autosize_deskew(front, back ? back : &none);
  image_process(front, 0);
  if (back) image_process(back, 1);
}

void CWindowEmulation::detect_4points(IZelImage* front, IZelImage* back) {
  if (!asks_autosize() && !asks_deskew()) return;
  std::memset(m_points, 0, sizeof m_points);
  std::memset(m_rectangles, 0, sizeof m_rectangles);
  const long found = zelsdk_detect_4points(front, back, m_points, m_rectangles, m_settings->a4_carrier_sheet() != 0);
  vs_log("zelsdk_detect_4points = %ld", found);
  const long margin = m_settings->margin_length1200dpi_from_client();
  if (margin == 0) return;
  const long m = margin * front->xdpi() / kDpiOfValues;
  zelsdk_expand_4points(m_points, m, m, m, m);
  zelsdk_expand_4points(m_points + 4, m, m, m, m);
}

void CWindowEmulation::remove_shadow(IZelImage* front, IZelImage* back) {
  if (m_settings->remove_shadow() == 0) return;
  vs_log("zelsdk_remove_shadow front = %ld",
         zelsdk_remove_shadow(front, 1, kTopMargin * front->ydpi() / kDpiOfValues));
  if (back)
    vs_log("zelsdk_remove_shadow back = %ld", zelsdk_remove_shadow(back, 0, kTopMargin * back->ydpi() / kDpiOfValues));
}

void CWindowEmulation::cutout_autosize_deskew(IZelImage** front, IZelImage** back) {
  const bool autosize = asks_autosize();
  const bool deskew = asks_deskew();
  const bool text_slant = m_settings->deskew_method() != 0;
  if (autosize && deskew) {
    vs_log("CFrameworkEndSequence::cutout_autosize_deskew = %ld",
           zelsdk_autosize_deskew(front, back, m_points, text_slant));
  } else if (autosize) {
    report("zelsdk_autosize", zelsdk_autosize(front, back, m_rectangles));
  } else if (deskew) {
    background_colour(*front, m_colour[0]);
    if (*back) background_colour(*back, m_colour[1]);
    report("zelsdk_deskew", zelsdk_deskew(*front, m_points, text_slant, m_settings->deskew_position(0)));
    if (*back) report("zelsdk_deskew", zelsdk_deskew(*back, m_points + 4, text_slant, m_settings->deskew_position(1)));
    fixed_size_deskewed(front, m_colour[0], true);
    if (*back) fixed_size_deskewed(back, m_colour[1], false);
  } else {
    background_colour(*front, m_colour[0]);
    if (*back) background_colour(*back, m_colour[1]);
    fixed_size(front, m_colour[0]);
    if (*back) fixed_size(back, m_colour[1]);
  }
}

void CWindowEmulation::background_colour(IZelImage* image, unsigned char* colour) {
  if (!is_raw(image) || image->bps() != 8) return;
  const long m = kTopMargin * image->xdpi() / 2400;
  const long spp = image->spp();
  // The block must lie inside the page.
  if (m < 1 || m + 3 > image->height() || m - 1 + 3 > image->width()) return;
  for (long c = 0; c < spp && c < 3; ++c) {
    unsigned sum = 0;
    for (long dy = 0; dy < 3; ++dy)
      for (long dx = 0; dx < 3; ++dx) sum += image->img()[(m + dy) * image->sync() + (m - 1 + dx) * spp + c];
    colour[c] = static_cast<unsigned char>(sum / 9);
  }
}

void CWindowEmulation::fixed_size(IZelImage** image, const unsigned char* colour) {
  vs_log("fixed_size");
  if (asks_autosize() || !is_raw(*image)) return;
  IZelImage* source = *image;
  CWindow& window = request();
  const long margin = m_settings->margin_length1200dpi_from_client();
  const long units = mud();
  vs_log("  client : w = %ld, h = %ld, margin = %ld", static_cast<long>(window.width()),
         static_cast<long>(window.length()), margin);
  vs_log("  pimg : w = %ld, h = %ld, yoff = %ld", source->width(), source->height(), kTopMargin);
  // The page is the page asked for, also where the sheet is narrower or
  // shorter than it: what the scan does not cover shows the backing.
  const long width = (window.width() + 2 * margin) * source->xdpi() / units;
  const long height = (window.length() + 2 * margin) * source->ydpi() / units;
  vs_log("  pnew : w = %ld, h = %ld", width, height);
  // x: the page's left edge in scan columns; negative where the page starts
  // left of the scan (a sheet narrower than the page, centred by the feeder).
  const long x =
      std::max(0L, static_cast<long>(window.xoffset()) - margin) * source->xdpi() / units - scan_origin_x(source);
  const long y = (window.yoffset() + kTopMargin - margin) * source->ydpi() / units;
  if (crop_in_place(image, width, height, x, y, colour)) {
    vs_log("  xoffset = %ld, yoffset = %ld", x, y);
    return;
  }
  CVSKVDSDKImage* page = new_page_like(source, width, height);
  if (!page) return;
  CImageWrapper wrapper(source);
  // A start above or left of the scan keeps those rows and columns as background.
  wrapper.start_at(std::max(0L, x), std::max(0L, y));
  wrapper.width(width);
  wrapper.height(source->height() - std::max(0L, y) - 1);
  fill_around(page, paste(page, wrapper, y < 0 ? -y : 0, x < 0 ? -x : 0), colour);
  vs_log("  xoffset = %ld, yoffset = %ld", x, y);
  vs_log("  pout w = %ld  h = %ld", wrapper.width(), wrapper.height());
  zelsdk_replace_page(image, page);
}

void CWindowEmulation::fixed_size_deskewed(IZelImage** image, const unsigned char* colour, bool front) {
  vs_log("fixed_size_deskewed");
  if (asks_autosize() || !is_raw(*image)) return;
  IZelImage* source = *image;
  CWindow& window = request();
  const long units = mud();
  const long width = window.width() * source->xdpi() / units;
  const long height = window.length() * source->ydpi() / units;
  CVSKVDSDKImage* page = new_page_like(source, width, height);
  if (!page) return;
  CImageWrapper wrapper(source);
  wrapper.width(width);
  PastedArea pasted{0, 0, 0, 0};
  if (asks_deskew()) {
    const long dx = std::max(0L, source->width() - width);
    const long dy = std::max(0L, source->height() - height);
    switch (m_settings->deskew_position(front ? 0 : 1)) {
      case 1:
        vs_log("  RIGHT_TOP");
        wrapper.start_at(dx, 0);
        pasted = paste(page, wrapper);
        break;
      case 2:
        vs_log("  LEFT_BOTTOM");
        wrapper.start_at(0, dy);
        pasted = bottom_paste(page, wrapper);
        break;
      case 3:
        vs_log("  RIGHT_BOTTOM");
        wrapper.start_at(dx, dy);
        pasted = bottom_paste(page, wrapper);
        break;
      default:
        vs_log("  LEFT_TOP");
        pasted = paste(page, wrapper);
        break;
    }
  } else {
    const long margin = m_settings->margin_length1200dpi_from_client();
    const long mx = 2 * margin < window.width() ? margin : 0;
    const long my = 2 * margin < window.length() ? margin : 0;
    const long x = std::max(0L, std::max(0L, static_cast<long>(window.xoffset()) - mx) * source->xdpi() / units -
                                       scan_origin_x(source));
    const long y = (window.yoffset() + kTopMargin - my) * source->ydpi() / units;
    wrapper.start_at(x, std::max(0L, y));
    wrapper.height(source->height() - std::max(0L, y) - 1);
    pasted = paste(page, wrapper, y < 0 ? -y : 0);
  }
  fill_around(page, pasted, colour);
  zelsdk_replace_page(image, page);
}

void CWindowEmulation::image_process(IZelImage** image, long) {
  if (!is_raw(*image)) return;
  resolution_convert(image);
  color2gray(image);
  gamma(*image);
  edge_emphasis(*image);
  gray2binary(image);
}

void CWindowEmulation::resolution_convert(IZelImage** image) {
  IZelImage* page = *image;
  CWindow& window = request();
  const long xdpi = window.xdpi();
  const long ydpi = window.ydpi();
  if (page->xdpi() <= 0 || page->ydpi() <= 0 || xdpi <= 0 || ydpi <= 0) {
    vs_log("resolution_convert skipped: resolution %ld x %ld to %ld x %ld", page->xdpi(), page->ydpi(), xdpi, ydpi);
    return;
  }
  const long width = page->width() * xdpi / page->xdpi();
  const long height = page->height() * ydpi / page->ydpi();
  // The same size at the same resolution would be a plain copy.
  if (width == page->width() && height == page->height() && xdpi == page->xdpi() && xdpi == page->ydpi()) return;
  report("zelsdk_resolution_convert", zelsdk_resolution_convert(image, width, height, xdpi));
}

void CWindowEmulation::color2gray(IZelImage** image) {
  if (request().spp() == 1 && (*image)->spp() == 3) report("zelsdk_color2gray", zelsdk_color2gray(image));
}

void CWindowEmulation::gamma(IZelImage* image) {
  if (m_settings->scanParam_sep_rescan(0).gamma_mode() != 0) return;
  CWindow& window = request();
  const long level = zelsdk_contrast_to_level(window.contrast());
  const long brightness = window.brightness();
  if (window.spp() == 3 && image->spp() == 3)
    report("zelsdk_gamma", zelsdk_gamma(image, zelsdk_get_gamma_table_color, brightness, level));
  else if (window.bps() == 8 && image->bps() == 8)
    report("zelsdk_gamma", zelsdk_gamma(image, zelsdk_get_gamma_table_gray, brightness, level));
  else if (window.bps() == 1 && image->bps() == 8)
    report("zelsdk_gamma",
           zelsdk_gamma(image, window.error_diffusion() ? zelsdk_get_gamma_table_dither : zelsdk_get_gamma_table_bw,
                        brightness, level));
}

void CWindowEmulation::edge_emphasis(IZelImage* image) {
  CScanParam& processing = m_settings->scanParam_bothr(1);
  if (processing.edgeemphasis())
    report("zelsdk_edge_emphasis", zelsdk_edge_emphasis(image, processing.intensity_of_edgeemphasis()));
}

void CWindowEmulation::gray2binary(IZelImage** image) {
  CWindow& window = request();
  if (window.bps() != 1) return;
  const long brightness = window.brightness();
  const long contrast = window.contrast();
  if (window.error_diffusion())
    report("zelsdk_gray2binary_error_diffusion", zelsdk_gray2binary_error_diffusion(image, brightness, contrast));
  else if (window.osrim())
    report("zelsdk_gray2binary_osrim", zelsdk_gray2binary_osrim(image, brightness, contrast));
  else
    report("zelsdk_gray2binary", zelsdk_gray2binary(image, brightness, contrast));
}

void CWindowEmulation::cutout(IZelImage** image) {
  if (asks_autosize() || asks_deskew() || !is_raw(*image)) return;
  IZelImage* source = *image;
  CWindow& window = request();
  const long units = mud();
  unsigned char colour[3] = {0xFF, 0xFF, 0xFF};
  const long row = kTopMargin * source->ydpi() / 2400;
  if (source->bps() == 8 && row >= 0 && row < source->height() && source->width() > 0) {
    const long spp = source->spp();
    for (long c = 0; c < spp && c < 3; ++c) {
      unsigned long sum = 0;
      for (long x = 0; x < source->width(); ++x) sum += source->img()[row * source->sync() + x * spp + c];
      colour[c] = static_cast<unsigned char>(sum / static_cast<unsigned long>(source->width()));
    }
  }
  const long width = std::min(window.width() * source->xdpi() / units, source->width());
  const long height = window.length() * source->ydpi() / units;
  // The source's depth: the request's would mix samples of two depths.
  CVSKVDSDKImage* page = new_page_like(source, width, height);
  if (!page) return;
  const long x = std::max(0L, static_cast<long>(window.xoffset())) * source->xdpi() / units;
  const long y = (window.yoffset() + kTopMargin) * source->ydpi() / units;
  CImageWrapper wrapper(source);
  wrapper.start_at(x, std::max(0L, y));
  wrapper.width(width);
  fill_around(page, paste(page, wrapper, y < 0 ? -y : 0), colour);
  zelsdk_replace_page(image, page);
}

void CWindowEmulation::resolution_convert(IZelImage** front, IZelImage** back) {
  if (is_raw(*front)) resolution_convert(front);
  if (back && is_raw(*back)) resolution_convert(back);
}
