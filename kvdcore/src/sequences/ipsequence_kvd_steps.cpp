/*
 * Turns one page side from the scanned form into the form the parameters ask for, changing the
 * caller's page pointer in place. Each step reads its settings through the view, so the window
 * selected there decides which side's values apply, and hands the work to the operations table.
 * Reduction comes first and enlargement last, so the costly steps between them see the smaller
 * page. Gray conversion and tone work must precede binarisation, and the 1-bit filters must follow
 * it. Result codes of the page steps are not passed on: a failed step leaves its page to the next
 * one.
 */
#include "kvdcore/src/sequences/ipsequence_kvd_steps.h"

#include <cstring>

#include "border/kvd_parameter_ids.h"
#include "border/kvd_resolutions.h"
#include "src/base/zellogwrite.h"

namespace {

constexpr long kEntries = 256;
constexpr std::size_t kPathSize = 1024;
constexpr unsigned kSmoothingSensitivity = 2;

void identity(unsigned char* table) {
  for (long i = 0; i < kEntries; ++i) table[i] = static_cast<unsigned char>(i);
}

long clamp_byte(long v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

// Maps contrast to a level in bands of 36: 36 gives 1, 37 gives 2, 128 gives the neutral 4 and 217
// to 255 give 7. Values from 256 up mean level 3 and are tested first, or they would end at 7.
long CIPImageSteps::contrast_level(long contrast) {
  if (contrast >= 256) return 3;
  if (contrast <= 36) return 1;
  if (contrast <= 72) return 2;
  if (contrast <= 108) return 3;
  if (contrast <= 144) return 4;
  if (contrast <= 180) return 5;
  if (contrast <= 216) return 6;
  return 7;
}

long CIPImageSteps::getlong(int id) {
  // Starts at 0, so a parameter the view does not fill in reads as off.
  long long value = 0;
  m_view.get(id, &value);
  return static_cast<long>(value);
}

void CIPImageSteps::image_process(IZelImage** image, long folio_resolution) {
  if (!image || !*image) return;
  resolution_convert(image, folio_resolution);
  bleed_through(image);
  color2gray(image);
  image_quality_adjustment(image);
  gray2binary(image);
  isolate_and_notch(image);
  page_filter(image);
  resolution_convert_upgrade(image);
}

void CIPImageSteps::resolution_convert(IZelImage** image, long folio_resolution) {
  long target = getlong(KVDP_ID_XRESOLUTION);
  if (getlong(KVDP_ID_AUTORESOLUTION) != 0) {
    if (getlong(KVDP_ID_FOLIO) != 0) {
      // With folio the resolution comes from the caller, and no detection runs on this page.
      target = folio_resolution;
    } else {
      long detected = target;
      // Detection writes to a copy, so a failure keeps the requested resolution.
      if (m_ops.detect_resolution(*image, &detected) == 0) target = detected;
    }
  }
  IZelImage* page = *image;
  const long xdpi = page->xdpi();
  const long ydpi = page->ydpi();
  // Both resolutions are divisors below, so a page without them is left at its size.
  if (xdpi <= 0 || ydpi <= 0 || target <= 0) return;
  if (getlong(KVDP_ID_MOIRE_REMOVAL) != 0 && (xdpi == 300 || xdpi == 600) && target <= 300) {
    const long moire = kvd_resolution_at_or_above(target);  // 300 at the most
    m_ops.moire_reduction(image, page->width() * moire / xdpi, page->height() * moire / ydpi, moire);
  }
  // Read again, because moire reduction may have replaced the page and changed its resolution.
  page = *image;
  // Only reduces; enlarging waits for the last step. Multiplying before dividing keeps the integer
  // ratio: 2480 pixels at 300 dpi become 2480 * 200 / 300 = 1653 at 200 dpi, whereas 200 / 300
  // alone would be 0.
  if (target < page->xdpi()) {
    m_ops.resolution_convert(image, page->width() * target / page->xdpi(), page->height() * target / page->ydpi(),
                             target);
  }
}

void CIPImageSteps::bleed_through(IZelImage** image) {
  const long level = getlong(KVDP_ID_BLEED_THROUGH_LEVEL);
  if (getlong(KVDP_ID_BLEED_THROUGH) != 0 && level > 0) m_ops.erase_background(image, level);
}

void CIPImageSteps::color2gray(IZelImage** image) {
  const long spp = getlong(KVDP_ID_SAMPLESPERPIXEL);
  if (spp >= 3) return;
  WriteLog("color2gray:%ld", spp);
  // Types 1 to 3 come from drop-out and 4 to 7 from emphasis. Emphasis is evaluated second and
  // wins: drop-out 2 with emphasis 1 gives type 4. The hue-based choices change the colour page
  // itself and leave the type alone, so they must run before the conversion at the end.
  long type = 0;
  const long drop_out = getlong(KVDP_ID_DROPCOLOR);
  switch (drop_out) {
    case 0: break;
    case 1:
    case 2:
    case 3: type = drop_out; break;
    case 4: m_ops.fullcolordrop(image, getlong(KVDP_ID_HUE_START), getlong(KVDP_ID_HUE_END)); break;
    case 5: m_ops.fullcolordrop(image, 0, 359); break;
    default: break;
  }
  if (drop_out != 0) WriteLog("dc  to_gray_type:%ld", type);
  const long emphasis = getlong(KVDP_ID_COLOREMPHASIS);
  switch (emphasis) {
    case 1:
    case 2:
    case 3: type = emphasis + 3; break;
    case 4: m_ops.fullcoloremphasis(image, getlong(KVDP_ID_HUE_START), getlong(KVDP_ID_HUE_END)); break;
    case 5: type = 7; break;
    default: break;
  }
  if (emphasis != 0) WriteLog("ec  to_gray_type:%ld", type);
  m_ops.color2gray(image, type);
}

void CIPImageSteps::gamma_table_parameter(int id, unsigned char* table) {
  // Identity first, so a table the view does not supply leaves the tones unchanged.
  identity(table);
  m_view.get(id, table);
}

void CIPImageSteps::image_quality_adjustment(IZelImage** image) {
  const bool user_gamma = getlong(KVDP_ID_GRC) != 0;
  const long option = getlong(KVDP_ID_INTERNAL_GRC_OPTION);
  long edge = getlong(KVDP_ID_EDGEEMPHASIS);
  const long bps_wanted = getlong(KVDP_ID_BITSPERSAMPLE);
  const long method = getlong(KVDP_ID_TEXTMODE_METHOD);
  const bool binary_by_method = bps_wanted == 1 && method != 0;
  // With a binarisation method chosen for 1-bit output, edge emphasis is dropped, and the gray
  // branch below skips its gamma as well unless dither is on.
  if (binary_by_method) edge = 0;
  const long brightness = getlong(KVDP_ID_BRIGHTNESS);
  const long level = contrast_level(getlong(KVDP_ID_CONTRAST));
  // A negative window selector means the back side and picks the back's user tables.
  const bool back = getlong(KVDP_ID_WINDOW_SELECTOR) < 0;

  const long unevenness = getlong(KVDP_ID_COLOR_UNEVENNESS_REDUCTION_LEVEL);
  if (getlong(KVDP_ID_COLOR_UNEVENNESS_REDUCTION) != 0 && unevenness > 0) {
    WriteLog("not implement function :noise reduction.");
    m_ops.bilateral_filter(image, unevenness);
  }

  unsigned char red[kEntries];
  unsigned char green[kEntries];
  unsigned char blue[kEntries];
  IZelImage* page = *image;
  // Asks the page and not the parameters, so a page still in colour after a failed gray conversion
  // takes the colour path.
  if (page->spp() == 3) {
    if (getlong(KVDP_ID_CUSTOM_3D_GAMMA) != 0) {
      char path[kPathSize];
      std::memset(path, 0, sizeof path);
      m_view.get(KVDP_ID_CUSTOM_3D_GAMMA_FILEPATH, path);
      path[kPathSize - 1] = '\0';
      const char* file = path;
      if (path[0] == '\0') {
        WriteLog("cannot load custom3d gamma file path.");
        file = nullptr;
      }
      // Brightness becomes a plain shift around 128: at 148, entry 0 becomes 20 and entry 250 is
      // held at 255. Contrast has no part in this path.
      for (long i = 0; i < kEntries; ++i) red[i] = static_cast<unsigned char>(clamp_byte(i + brightness - 128));
      m_ops.srgb_and_gamma(image, red, red, red, kEntries, file);
    } else {
      m_ops.srgb_and_gamma(image, nullptr, nullptr, nullptr, 0, nullptr);
      if (user_gamma) {
        gamma_table_parameter(back ? KVDP_ID_GAMMARED_BACK : KVDP_ID_GAMMARED_FRONT, red);
        gamma_table_parameter(back ? KVDP_ID_GAMMAGREEN_BACK : KVDP_ID_GAMMAGREEN_FRONT, green);
        gamma_table_parameter(back ? KVDP_ID_GAMMABLUE_BACK : KVDP_ID_GAMMABLUE_FRONT, blue);
        m_ops.gamma(image, red, green, blue, kEntries);
      } else {
        // This identity table is what gets applied when option is 2 or when the builder fails.
        identity(red);
        if (option == 1) {
          m_ops.build_table(CIPPageOperations::kColorPhoto, red, kEntries, brightness, level);
        } else if (option != 2) {
          m_ops.build_table(CIPPageOperations::kColorModel, red, kEntries, brightness, level);
        }
        m_ops.gamma(image, red, red, red, kEntries);
      }
    }
  } else if (page->bps() == 8) {
    if (user_gamma) {
      if (!binary_by_method) {
        gamma_table_parameter(back ? KVDP_ID_GAMMAGRAY_BACK : KVDP_ID_GAMMAGRAY_FRONT, red);
        m_ops.gamma(image, red, kEntries);
      }
    } else if (bps_wanted == 1) {
      if (getlong(KVDP_ID_DITHER) != 0) {
        m_ops.gamma(image, CIPPageOperations::kDither, brightness, level);
      } else if (method == 0) {
        m_ops.gamma(image, CIPPageOperations::kBinary, brightness, level);
      }
    } else if (bps_wanted == 8) {
      if (option == 1) {
        m_ops.gamma(image, CIPPageOperations::kGrayPhoto, brightness, level);
      } else if (option == 2) {
        identity(red);
        m_ops.gamma(image, red, kEntries);
      } else {
        m_ops.gamma(image, CIPPageOperations::kGrayModel, brightness, level);
      }
    }
  }
  if (edge > 0) m_ops.edge_emphasis(image, edge);
}

void CIPImageSteps::gray2binary(IZelImage** image) {
  const long bps = getlong(KVDP_ID_BITSPERSAMPLE);
  // The wanted depth decides, so 0 is binarised like 1.
  if (bps > 1) return;
  WriteLog("gray2binary:%ld", bps);
  const long brightness = getlong(KVDP_ID_BRIGHTNESS);
  const long contrast = getlong(KVDP_ID_CONTRAST);
  const long level = contrast_level(contrast);
  const long method = getlong(KVDP_ID_TEXTMODE_METHOD);
  // Dither outranks the method, and methods 4 and 6 outrank automatic resolution. Those two
  // methods take the raw contrast; the other calls take the level from 1 to 7.
  if (getlong(KVDP_ID_DITHER) != 0) {
    m_ops.gray2binary_error_diffusion(image, brightness, level);
  } else if (method == 4) {
    m_ops.gray2binary_osrim(image, brightness, contrast);
  } else if (method == 6) {
    m_ops.gray2binary_active_threshold(image, brightness, contrast);
  } else if (getlong(KVDP_ID_AUTORESOLUTION) != 0) {
    m_ops.gray2binary_two_times(image, brightness, level);
  } else {
    m_ops.gray2binary(image, brightness, level);
  }
}

void CIPImageSteps::isolate_and_notch(IZelImage** image) {
  if (getlong(KVDP_ID_BITSPERSAMPLE) > 1) return;
  const bool dots = getlong(KVDP_ID_ERASE_DOT) > 0;
  // Notch removal contributes 3 and dot removal 12, so both together give 15.
  long mask = 0;
  if (getlong(KVDP_ID_NOTCHERASE) > 0) {
    mask = dots ? 15 : 3;
  } else if (dots) {
    mask = 12;
  }
  if (mask != 0) m_ops.isolate_and_notch_filter(image, mask);
}

void CIPImageSteps::rotate(IZelImage** image) {
  // Rotation by text direction replaces the fixed angle; the two are not added.
  if (getlong(KVDP_ID_ROTATE_BYCHARDIRECTION) != 0) {
    m_ops.auto_rotate_ex(image);
    return;
  }
  const long degrees = getlong(KVDP_ID_PAPER_ORIENTATION);
  if (degrees != 0) m_ops.rotate(image, degrees);
}

void CIPImageSteps::page_filter(IZelImage** image) {
  const long bps = getlong(KVDP_ID_BITSPERSAMPLE);
  if (bps == 8) {
    // On 8-bit output smoothing comes before rotation, while the 1-bit filters below come after
    // it.
    if (getlong(KVDP_ID_BACKGROUND_SMOOTHING) != 0) m_ops.colorsaturate(image, kSmoothingSensitivity);
    rotate(image);
    return;
  }
  rotate(image);
  if (bps != 1) return;
  const long emphasis = getlong(KVDP_ID_CHARACTER_EMPHASIS);
  // Emphasis 1 does nothing, and the filter counts from 1: a setting of 3 calls it with 2.
  if (emphasis > 1) m_ops.kindle_filter(image, emphasis - 1);
  if (getlong(KVDP_ID_BLACK_AND_WHITE_REVERSAL) != 0) m_ops.invert_bw(image);
}

// Brings a page below the requested resolution up to it. A page that automatic resolution took
// down to 200 dpi returns to 300 when 300 was requested; one already there or above is left alone.
void CIPImageSteps::resolution_convert_upgrade(IZelImage** image) {
  const long target = getlong(KVDP_ID_XRESOLUTION);
  IZelImage* page = *image;
  if (page->xdpi() <= 0 || page->ydpi() <= 0) return;
  if (page->xdpi() < target) {
    m_ops.resolution_convert(image, page->width() * target / page->xdpi(), page->height() * target / page->ydpi(),
                             target);
  }
}
