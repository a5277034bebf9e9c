#include "kvdcore/src/sequences/ipsequence_kvd_steps.h"

#include <cstring>

#include "src/base/zellogwrite.h"

namespace {

constexpr int kBrightness = 5;
constexpr int kXdpi = 6;
constexpr int kBps = 20;
constexpr int kContrast = 21;
constexpr int kDropOut = 50;
constexpr int kHueStart = 51;
constexpr int kHueEnd = 52;
constexpr int kEdgeEmphasis = 53;
constexpr int kNotch = 56;
constexpr int kUserGamma = 59;
constexpr int kSpp = 169;
constexpr int kHalftone = 171;
constexpr int kRotation = 178;
constexpr int kEmphasis = 234;
constexpr int kGammaFront = 238;       // gray; 239..241 colour
constexpr int kGammaBack = 242;        // gray; 243..245 colour
constexpr int kMethod = 291;
constexpr int kRotateByText = 300;
constexpr int kBleedThrough = 302;
constexpr int kBleedThroughLevel = 303;
constexpr int kFolio = 321;
constexpr int kAutoResolution = 325;
constexpr int kDotErase = 327;
constexpr int kSmoothing = 330;
constexpr int kMoire = 354;
constexpr int kCharacterEmphasis = 380;
constexpr int kReverse = 488;
constexpr int kUnevenness = 552;
constexpr int kUnevennessLevel = 553;
constexpr int kCustomGammaPath = 590;
constexpr int kCustomGamma = 598;
constexpr int kGammaOption = 647;

constexpr long kEntries = 256;
constexpr std::size_t kPathSize = 1024;
constexpr unsigned kSmoothingSensitivity = 2;

void identity(unsigned char* table) {
  for (long i = 0; i < kEntries; ++i) table[i] = static_cast<unsigned char>(i);
}

long clamp_byte(long v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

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
  long target = getlong(kXdpi);
  if (getlong(kAutoResolution) != 0) {
    if (getlong(kFolio) != 0) {
      target = folio_resolution;
    } else {
      long detected = target;
      if (m_ops.detect_resolution(*image, &detected) == 0) target = detected;
    }
  }
  IZelImage* page = *image;
  const long xdpi = page->xdpi();
  const long ydpi = page->ydpi();
  if (xdpi <= 0 || ydpi <= 0 || target <= 0) return;
  if (getlong(kMoire) != 0 && (xdpi == 300 || xdpi == 600) && target <= 300) {
    long moire = 300;
    for (long step : {100L, 150L, 200L, 240L, 300L}) {
      if (step >= target) {
        moire = step;
        break;
      }
    }
    m_ops.moire_reduction(image, page->width() * moire / xdpi, page->height() * moire / ydpi, moire);
  }
  page = *image;
  if (target < page->xdpi()) {
    m_ops.resolution_convert(image, page->width() * target / page->xdpi(), page->height() * target / page->ydpi(),
                             target);
  }
}

void CIPImageSteps::bleed_through(IZelImage** image) {
  const long level = getlong(kBleedThroughLevel);
  if (getlong(kBleedThrough) != 0 && level > 0) m_ops.erase_background(image, level);
}

void CIPImageSteps::color2gray(IZelImage** image) {
  const long spp = getlong(kSpp);
  if (spp >= 3) return;
  WriteLog("color2gray:%ld", spp);
  long type = 0;
  const long drop_out = getlong(kDropOut);
  switch (drop_out) {
    case 0: break;
    case 1:
    case 2:
    case 3: type = drop_out; break;
    case 4: m_ops.fullcolordrop(image, getlong(kHueStart), getlong(kHueEnd)); break;
    case 5: m_ops.fullcolordrop(image, 0, 359); break;
    default: break;
  }
  if (drop_out != 0) WriteLog("dc  to_gray_type:%ld", type);
  const long emphasis = getlong(kEmphasis);
  switch (emphasis) {
    case 1:
    case 2:
    case 3: type = emphasis + 3; break;
    case 4: m_ops.fullcoloremphasis(image, getlong(kHueStart), getlong(kHueEnd)); break;
    case 5: type = 7; break;
    default: break;
  }
  if (emphasis != 0) WriteLog("ec  to_gray_type:%ld", type);
  m_ops.color2gray(image, type);
}

void CIPImageSteps::gamma_table_parameter(int id, unsigned char* table) {
  identity(table);
  m_view.get(id, table);
}

void CIPImageSteps::image_quality_adjustment(IZelImage** image) {
  const bool user_gamma = getlong(kUserGamma) != 0;
  const long option = getlong(kGammaOption);
  long edge = getlong(kEdgeEmphasis);
  const long bps_wanted = getlong(kBps);
  const long method = getlong(kMethod);
  const bool binary_by_method = bps_wanted == 1 && method != 0;
  if (binary_by_method) edge = 0;
  const long brightness = getlong(kBrightness);
  const long level = contrast_level(getlong(kContrast));
  const bool back = getlong(183) < 0;

  const long unevenness = getlong(kUnevennessLevel);
  if (getlong(kUnevenness) != 0 && unevenness > 0) {
    WriteLog("not implement function :noise reduction.");
    m_ops.bilateral_filter(image, unevenness);
  }

  unsigned char red[kEntries];
  unsigned char green[kEntries];
  unsigned char blue[kEntries];
  IZelImage* page = *image;
  if (page->spp() == 3) {
    if (getlong(kCustomGamma) != 0) {
      char path[kPathSize];
      std::memset(path, 0, sizeof path);
      m_view.get(kCustomGammaPath, path);
      path[kPathSize - 1] = '\0';
      const char* file = path;
      if (path[0] == '\0') {
        WriteLog("cannot load custom3d gamma file path.");
        file = nullptr;
      }
      for (long i = 0; i < kEntries; ++i) red[i] = static_cast<unsigned char>(clamp_byte(i + brightness - 128));
      m_ops.srgb_and_gamma(image, red, red, red, kEntries, file);
    } else {
      m_ops.srgb_and_gamma(image, nullptr, nullptr, nullptr, 0, nullptr);
      if (user_gamma) {
        const int first = (back ? kGammaBack : kGammaFront) + 1;
        gamma_table_parameter(first, red);
        gamma_table_parameter(first + 1, green);
        gamma_table_parameter(first + 2, blue);
        m_ops.gamma(image, red, green, blue, kEntries);
      } else {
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
        gamma_table_parameter(back ? kGammaBack : kGammaFront, red);
        m_ops.gamma(image, red, kEntries);
      }
    } else if (bps_wanted == 1) {
      if (getlong(kHalftone) != 0) {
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
  const long bps = getlong(kBps);
  if (bps > 1) return;
  WriteLog("gray2binary:%ld", bps);
  const long brightness = getlong(kBrightness);
  const long contrast = getlong(kContrast);
  const long level = contrast_level(contrast);
  const long method = getlong(kMethod);
  if (getlong(kHalftone) != 0) {
    m_ops.gray2binary_error_diffusion(image, brightness, level);
  } else if (method == 4) {
    m_ops.gray2binary_osrim(image, brightness, contrast);
  } else if (method == 6) {
    m_ops.gray2binary_active_threshold(image, brightness, contrast);
  } else if (getlong(kAutoResolution) != 0) {
    m_ops.gray2binary_two_times(image, brightness, level);
  } else {
    m_ops.gray2binary(image, brightness, level);
  }
}

void CIPImageSteps::isolate_and_notch(IZelImage** image) {
  if (getlong(kBps) > 1) return;
  const bool dots = getlong(kDotErase) > 0;
  long mask = 0;
  if (getlong(kNotch) > 0) {
    mask = dots ? 15 : 3;
  } else if (dots) {
    mask = 12;
  }
  if (mask != 0) m_ops.isolate_and_notch_filter(image, mask);
}

void CIPImageSteps::rotate(IZelImage** image) {
  if (getlong(kRotateByText) != 0) {
    m_ops.auto_rotate_ex(image);
    return;
  }
  const long degrees = getlong(kRotation);
  if (degrees != 0) m_ops.rotate(image, degrees);
}

void CIPImageSteps::page_filter(IZelImage** image) {
  const long bps = getlong(kBps);
  if (bps == 8) {
    if (getlong(kSmoothing) != 0) m_ops.colorsaturate(image, kSmoothingSensitivity);
    rotate(image);
    return;
  }
  rotate(image);
  if (bps != 1) return;
  const long emphasis = getlong(kCharacterEmphasis);
  if (emphasis > 1) m_ops.kindle_filter(image, emphasis - 1);
  if (getlong(kReverse) != 0) m_ops.invert_bw(image);
}

void CIPImageSteps::resolution_convert_upgrade(IZelImage** image) {
  const long target = getlong(kXdpi);
  IZelImage* page = *image;
  if (page->xdpi() <= 0 || page->ydpi() <= 0) return;
  if (page->xdpi() < target) {
    m_ops.resolution_convert(image, page->width() * target / page->xdpi(), page->height() * target / page->ydpi(),
                             target);
  }
}
