/*
 * Builds 256-entry tone tables from keys of the product ini and maps page bytes through them in
 * place. A table builder normalises its settings, picks a curve by the section's "gmm_type" and
 * fills the caller's table; the zelsdk_gamma overloads take a finished table, a builder to run
 * first, or one table per colour sample. The magician functions chain these: a shading pass, then
 * the curve chosen by tag, and in the inverse variants first a pass that undoes the document
 * curve. Nothing is kept between calls, so ini changes can take effect on the next one.
 */
#include "src_ip/zelsdk_gamma.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "src/base/global_apis.h"
#include "border/private_profile.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/interface/sdk_image_interface.h"
#include "src_ip/zelsdk_bmp.h"
#include "src_ip/zelsdk_tone_pass.h"

namespace {

constexpr char kColor[] = "MSS_Color";
constexpr char kGray[] = "MSS_Gray";
constexpr char kColorFb[] = "MSS_Color_FB";
constexpr char kGrayFb[] = "MSS_Gray_FB";
constexpr char kBin[] = "MSS_Bin";
constexpr char kDither[] = "MSS_Dither";
// Photo mode reads its "gmm_type" and the gains of type 0 from this section for colour and gray
// alike; only the curve keys of type 1 come from the two separate sections below.
constexpr char kPicture[] = "MSS_Picture";
constexpr char kPictureColor[] = "MSS_Picture_Color";
constexpr char kPictureGray[] = "MSS_Picture_Gray";

// Shared by the mix curve and the photo curve. A gain change v adds v * (255 * p - 219.3), p being
// the power term, so the curves of all levels cross where 255 * p is 219.3: at an input of about
// 183, with an output of about 219. A higher level darkens below that point and brightens above
// it.
constexpr double kPhotoGain = 1.182604243210404;
constexpr double kPhotoOffset = -40.02865620820852;
constexpr double kPhotoOffsetPerGain = 219.30328604563192;

// Real value to a table entry: truncated towards zero, limited to 0..255.
unsigned char to_entry(double value) {
  // NaN and out-of-range values must be caught before the cast, which is undefined for them;
  // infinity ends as 255. Callers that want rounding add 0.5 themselves: 127.6 + 0.5 gives 128.
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= 255.0) return 255;
  return static_cast<unsigned char>(static_cast<int64_t>(value));
}

// The photo curves' limiting: 255 above, 0 below, else truncated.
unsigned char to_entry_limited(double value) { return to_entry(value); }

double real_key(const char* section, const char* key, double fallback) {
  return zelsdk_get_private_profile_double(section, key, fallback);
}

// A key of the form "name_%ld" with the level in place of %ld.
double level_key(const char* section, const char* name, long level, double fallback) {
  // Level 3 of "k1" reads the key "k1_3".
  char key[64];
  std::snprintf(key, sizeof key, "%s_%ld", name, level);
  return real_key(section, key, fallback);
}

int int_key(const char* section, const char* key, int fallback) {
  return zelsdk_get_private_profile_int(section, key, fallback);
}

bool ini_is_readable() {
  // The builders that call this answer -1 without an ini and leave the table untouched, instead of
  // building a curve from the fallback values.
  char path[ZELSDK_PATH_BUFFER_SIZE] = {};
  zelsdk_get_ini_path(path);
  if (zelsdk_profile::is_profile_present(path)) return true;
  std::fprintf(stderr, "%s is not found\r\n", path);
  WriteLog("ini file is not found\r\n");
  return false;
}

// Zero point of the curves for brightness b (1..255).
double zero_point(const char* section, long b) {
  // Two straight lines that meet at brightness 128, each 127 steps long so that both ends are hit
  // exactly. With the fallback keys 1 gives -128, 64 gives about -64.5, 128 gives 0 and 255 gives
  // 128.
  const double low = int_key(section, "Z_low", -128);
  const double mid = int_key(section, "Z_mid", 0);
  const double high = int_key(section, "Z_high", 128);
  if (b < 128) return low + (mid - low) / 127.0 * static_cast<double>(b - 1);
  if (b == 128) return mid;
  return mid + (high - mid) / 127.0 * static_cast<double>(b - 128);
}

// Keeps the loops inside a 256-entry table; a negative count writes nothing.
long table_count(long count) { return count < 0 ? 0 : (count > kGammaTableSize ? kGammaTableSize : count); }

long power_curve(const char* section, unsigned char* table, long b, long l) {
  const double K = real_key(section, "K", 437);
  const double k2 = real_key(section, "k2", 2.2);
  const double k1 = level_key(section, "k1", l, 1);
  const double D = level_key(section, "D", l, 1);
  const double z = zero_point(section, b);
  // Brightness shifts the output here, not the input. With the fallback keys and brightness 128,
  // entry 64 is 0.5335 * 437 + 1 + 0 + 0.5 = 234.6, stored as 234, and entry 255 is limited to
  // 255.
  for (int i = 0; i < kGammaTableSize; ++i) table[i] = to_entry(std::pow(i / 255.0, 1 / k2) * (K * k1) + D + z + 0.5);
  return 0;
}

long flex_curve(const char* section, unsigned char* table, long b, long l) {
  const double k2 = real_key(section, "k2", 2.2);
  const double k1 = level_key(section, "k1", l, 1);
  const double A = level_key(section, "A", l, 1);
  const double fx = real_key(section, "flex_x", 1.16);
  const double ft = real_key(section, "flex_t", 379);
  const double c = int_key(section, "const_add", 110);
  const double z = zero_point(section, b);
  // The curve's input at entry 25, where the straight start has to meet it. The test for a
  // positive input keeps pow away from a negative base, which would give NaN.
  const double knee_input = z + fx * 25 + A;
  const double knee = knee_input > 0 ? std::pow(knee_input / 255, 1 / k2) : 0;
  // The line's own term is 0 at i = 25, so it runs into the value that the second loop computes
  // for that entry.
  for (int i = 0; i < 25; ++i) table[i] = to_entry(std::pow(fx, 2.2) * (i - 25) * k1 + knee * ft * k1 + c + 0.5);
  for (int i = 25; i < kGammaTableSize; ++i) {
    const double t = i * fx + z + A;
    table[i] = to_entry((t > 0 ? std::pow(t / 255, 1 / k2) : 0) * ft * k1 + c + 0.5);
  }
  return 0;
}

// The builders of one tone section: ini check, normalisation, curve family.
long section_table(const char* section, unsigned char* table, long brightness, long level) {
  // A missing ini or an unknown type answers -1 with the table unwritten. Normalising comes before
  // the switch because the curves expect brightness 1 to 255 for the zero point and level 1 to 7
  // for the key names.
  if (!ini_is_readable()) return -1;
  const long b = zelsdk_normalize_gamma_brightness(brightness);
  const long l = zelsdk_normalize_gamma_level(level);
  switch (int_key(section, "gmm_type", 0)) {
    case 0:
      return zelsdk_get_gamma_table_VKChipType(section, table, b, l);
    case 1:
      return power_curve(section, table, b, l);
    case 2:
      return flex_curve(section, table, b, l);
    case 3:
      return zelsdk_get_gamma_table_VantrelType(section, table, b, l);
    default:
      return -1;
  }
}

// A table that maps every value to itself (the neutral shading, a neutral
// curve) leaves the page as it is: no pass over its pixels.
bool is_identity_table(const unsigned char* table) {
  for (int i = 0; i < kGammaTableSize; ++i)
    if (table[i] != i) return false;
  return true;
}

// A 1-bit page packs eight pixels into a byte, so a table indexed by byte value has no meaning for
// it.
bool is_uncompressed_multibit(IZelImage* image) { return image->comptype() == 0 && image->bps() != 1; }

// Mix curve of the tone presets.
long mix_table(unsigned char* table, long count, long brightness, long level) {
  // Levels 1 to 7 index the shifts, and level 4 adds none. Brightness is used as passed, not
  // normalised: 1 gives e = -128, 128 gives 0 and 255 gives 128.
  static const double kShift[7] = {-0.375, -0.25, -0.125, 0, 0.25, 0.5, 0.75};
  const double v = kShift[zelsdk_normalize_gamma_level(level) - 1];
  const double e = (brightness - 128) * 128.0 / 127.0;
  for (long j = 0; j < table_count(count); ++j) {
    // The curve is read three steps ahead, so entry 0 uses 3 / 255 and entry 252 already uses 1.0;
    // what goes beyond 255 is limited.
    const double i = static_cast<double>(j + 3);
    table[j] = to_entry_limited((kPhotoGain + v) * 255 * std::pow(i / 255, 1 / 2.2) +
                                (kPhotoOffset - v * kPhotoOffsetPerGain) + e + 0.5);
  }
  return 0;
}

// Picture curve of the tone presets.
long picture_table(unsigned char* table, long count, long brightness, long level) {
  static const double kC[7] = {0.62, 0.74, 0.86, 0.98, 1.2, 1.42, 1.63};
  static const double kD[7] = {65, 33, 1, -31, -69, -146, -203};
  static const double kS[7] = {1.98, 2.15, 2.31, 2.5, 2.31, 2.29, 2.4};
  const long l = zelsdk_normalize_gamma_level(level) - 1;
  const double A = 300 * kC[l];
  const double e = (brightness - 128) * 128.0 / 127.0;
  for (long i = 0; i < table_count(count); ++i) {
    // The factor 0.51272 is (48 / 255) to the power 0.4, so the straight start meets the curve at
    // entry 48 and falls by the level's slope for each entry below. At level 4 and brightness 128,
    // A is 294 and entry 48 is 150.7 - 31 = 119.7, stored as 119.
    const double v = i < 49 ? A * 0.5127201938522657 + kD[l] + e - (48 - i) * kS[l]
                            : std::pow(i / 255.0, 0.4) * A + kD[l] + e;
    table[i] = to_entry_limited(v);
  }
  return 0;
}

long apply_shading(IZelImage* image, const char* section) {
  // A target of 256 gives the table that maps each value to itself, which zelsdk_gamma then skips.
  // With 230, value 255 becomes 255 * 230 / 256 = 229.
  const long target = int_key(section, "target_shading", 256);
  unsigned char table[kGammaTableSize];
  for (long i = 0; i < kGammaTableSize; ++i) {
    const long v = i * target / 256;
    table[i] = static_cast<unsigned char>(v > 255 ? 255 : (v < 0 ? 0 : v));
  }
  return zelsdk_gamma(image, table, kGammaTableSize);
}

long magician(IZelImage* image, long tag, long brightness, long contrast, bool color) {
  const char* section = color ? kColor : kGray;
  const char* name = color ? "zelsdk_color_magician" : "zelsdk_gray_magician";
  const ZelsdkGammaBuilder document = color ? zelsdk_get_gamma_table_color : zelsdk_get_gamma_table_gray;
  WriteLog("%s() start. tag = %d, nBr = %d, nCn = %d", name, static_cast<int>(tag), static_cast<int>(brightness),
           static_cast<int>(contrast));
  // With curve type 1 a document page goes straight to its curve; the other tags, and the other
  // types, are shaded first.
  if (int_key(section, "gmm_type", 0) == 1) {
    if (tag == 2) return zelsdk_gamma(image, document, brightness, contrast);
  }
  const long shaded = apply_shading(image, section);
  if (shaded != 0) return shaded;
  // The shading is already in the pixels at this point: tag 1 keeps just that, and an unknown tag
  // answers -1 with the page shaded.
  switch (tag) {
    case 1:
      WriteLog("%s() is canceled. because tag == 1(NONE)", name);
      return 0;
    case 2:
      return zelsdk_gamma(image, document, brightness, contrast);
    case 3:
      return zelsdk_gamma(image, mix_table, brightness, contrast);
    case 4:
      return zelsdk_gamma(image, picture_table, brightness, contrast);
    default:
      return -1;
  }
}

long magician_with_inverse(IZelImage* image, long tag, long brightness, long contrast, bool color) {
  if (!is_uncompressed_multibit(image) || image->spp() != (color ? 3 : 1)) return -1;
  const char* name = color ? "zelsdk_color_magician_wz_invgmm" : "zelsdk_gray_magician_wz_invgmm";
  // The steps below undo the document table and then apply the tag's curve. For tag 2 that curve
  // would be the document table again, so the page is left alone.
  if (tag == 2) {
    WriteLog("%s() is canceled. because tag == 2(Document)", name);
    return 0;
  }
  unsigned char table[kGammaTableSize];
  // Starts as the identity: if the builder fails before writing, the inverse is the identity too
  // and the first pass changes nothing.
  for (int i = 0; i < kGammaTableSize; ++i) table[i] = static_cast<unsigned char>(i);
  if (color)
    zelsdk_get_gamma_table_color(table, kGammaTableSize, brightness, contrast);
  else
    zelsdk_get_gamma_table_gray(table, kGammaTableSize, brightness, contrast);
  unsigned char inverse[kGammaTableSize];
  zelsdk_invert_gamma_table(table, inverse);
  const long applied = zelsdk_gamma(image, inverse, kGammaTableSize);
  if (applied != 0) return applied;
  return magician(image, tag, brightness, contrast, color);
}

}  // namespace

long zelsdk_contrast_to_level(long contrast) {
  // Steps of 36, so 128 falls in 109 to 144 and gives level 4. Values of 0 or less give 1, values
  // above 255 give 3.
  if (contrast <= 36) return 1;
  if (contrast <= 72) return 2;
  if (contrast <= 108) return 3;
  if (contrast <= 144) return 4;
  if (contrast <= 180) return 5;
  if (contrast <= 216) return 6;
  if (contrast <= 255) return 7;
  return 3;
}

long zelsdk_normalize_gamma_level(long level) {
  if (level < 1) return 4;
  // Anything above 7 is read as a contrast on a 0 to 255 scale: 8 gives 56 / 255 + 1 = 1, 128
  // gives 3 + 1 = 4, and 255 gives 8, limited to 7.
  if (level > 7) {
    const unsigned long scaled = static_cast<unsigned long>(level) * 7 / 255 + 1;
    return scaled > 7 ? 7 : static_cast<long>(scaled);
  }
  return level;
}

long zelsdk_normalize_gamma_brightness(long brightness) {
  // Zero and negative values select the middle brightness, not the darkest.
  if (brightness < 1) return 128;
  if (brightness > 255) return 255;
  return brightness;
}

long zelsdk_get_gamma_table_VKChipType(const char* section, unsigned char* table, long brightness, long level) {
  // Brightness shifts the input here: the power curve starts at the zero point z and is 0 up to
  // it. Brightness and level must already be normalised, as they go unchecked into the zero point
  // and the key names.
  const double K = real_key(section, "K", 437);
  const double z = zero_point(section, brightness);
  const double k2 = real_key(section, "k2", 2.2);
  const double k1 = level_key(section, "k1", level, 1);
  const double D = level_key(section, "D", level, 1);
  const double X = level_key(section, "X", level, 1);
  const double Y = level_key(section, "Y", level, 1);
  const double a = level_key(section, "a", level, 1);
  unsigned char toe[kGammaTableSize];
  unsigned char curve[kGammaTableSize];
  for (int i = 0; i < kGammaTableSize; ++i) {
    // A straight line of slope a that passes through the output Y at the input z + X.
    toe[i] = to_entry(Y - X * a + (i - z) * a + 0.5);
    const double r = i - z;
    curve[i] = r > 0 ? to_entry(std::pow(r / 255, 1 / k2) * (K * k1) + D + 0.5) : 0;
  }
  // The line replaces the curve from entry 0 up to the first entry where the curve is higher, and
  // the loop stops there, so later crossings do not matter. If the curve is higher at entry 0, the
  // line is not used at all.
  for (int i = 0; i < kGammaTableSize && curve[i] <= toe[i]; ++i) curve[i] = toe[i];
  std::memcpy(table, curve, kGammaTableSize);
  return 0;
}

long zelsdk_get_gamma_table_VantrelType(const char* section, unsigned char* table, long brightness, long level) {
  const double K = real_key(section, "k", 407);
  const double k1 = level_key(section, "k1", level, 1);
  const double k2 = real_key(section, "k2", 2.2);
  const double z1 = real_key(section, "z1", 117);
  const double D = level_key(section, "D", level, 1);
  const double z = zero_point(section, brightness);
  // The curve's value at entry 25. The entries below follow a line of slope 1 that ends there,
  // entry 24 being one less. A negative input would make pow return NaN, so the knee is then 0 and
  // those entries become 0.
  const double knee = z + 25 + D >= 0 ? std::pow((z + 25 + D) / 255, 1 / k2) * (K * k1) + z1 : 0;
  for (int i = 0; i < 25; ++i) table[i] = to_entry(i + knee - 25);
  for (int i = 25; i < kGammaTableSize; ++i) {
    const double t = i + z + D;
    table[i] = to_entry((t >= 0 ? std::pow(t / 255, 1 / k2) : 0) * (K * k1) + z1);
  }
  return 0;
}

// The count only goes to the log: the section builders write all 256 entries, so the table must
// have room for them whatever count says. The gray and _for_fb variants work the same way on their
// own sections.
long zelsdk_get_gamma_table_color(unsigned char* table, long count, long brightness, long level) {
  WriteLog("zelsdk_get_gamma_table_color(gamma, %d, %d, %d) start", static_cast<int>(count), static_cast<int>(brightness),
           static_cast<int>(level));
  const long answer = section_table(kColor, table, brightness, level);
  WriteLog("zelsdk_get_gamma_table_color() end");
  return answer;
}

long zelsdk_get_gamma_table_gray(unsigned char* table, long count, long brightness, long level) {
  WriteLog("zelsdk_get_gamma_table_gray(gamma, %d, %d, %d) start", static_cast<int>(count), static_cast<int>(brightness),
           static_cast<int>(level));
  const long answer = section_table(kGray, table, brightness, level);
  WriteLog("zelsdk_get_gamma_table_gray() end");
  return answer;
}

long zelsdk_get_gamma_table_color_for_fb(unsigned char* table, long count, long brightness, long level) {
  WriteLog("zelsdk_get_gamma_table_gray_for_fb(gamma, %d, %d, %d) start", static_cast<int>(count),
           static_cast<int>(brightness), static_cast<int>(level));
  const long answer = section_table(kColorFb, table, brightness, level);
  WriteLog("zelsdk_get_gamma_table_gray_for_fb() end");
  return answer;
}

long zelsdk_get_gamma_table_gray_for_fb(unsigned char* table, long count, long brightness, long level) {
  WriteLog("zelsdk_get_gamma_table_gray_for_fb(gamma, %d, %d, %d) start", static_cast<int>(count),
           static_cast<int>(brightness), static_cast<int>(level));
  const long answer = section_table(kGrayFb, table, brightness, level);
  WriteLog("zelsdk_get_gamma_table_gray_for_fb() end");
  return answer;
}

long zelsdk_get_gamma_table_bw(unsigned char* table, long count, long brightness, long level) {
  WriteLog("zelsdk_get_gamma_table_bw(gamma, %d, %d, %d) start", static_cast<int>(count),
           static_cast<int>(brightness), static_cast<int>(level));
  if (!ini_is_readable()) return -1;
  // Only the level shapes this curve; brightness is just logged. With the fallback keys entry 128
  // is 128 / 255 * 282 + 0.5 = 142.05, stored as 142, and entries from 231 on are 255.
  const long l = zelsdk_normalize_gamma_level(level);
  const double S = real_key(kBin, "S", 282);
  const double k = level_key(kBin, "k", l, 1);
  const double Z = level_key(kBin, "Z", l, 0);
  for (long i = 0; i < table_count(count); ++i) table[i] = to_entry(std::pow(i / 255.0, 1 / k) * S + Z + 0.5);
  WriteLog("zelsdk_get_gamma_table_bw() end");
  return 0;
}

long zelsdk_get_gamma_table_dither(unsigned char* table, long count, long brightness, long level) {
  WriteLog("zelsdk_get_gamma_table_dither(gamma, %d, %d, %d) start", static_cast<int>(count),
           static_cast<int>(brightness), static_cast<int>(level));
  if (!ini_is_readable()) return -1;
  const long l = zelsdk_normalize_gamma_level(level);
  const long b = zelsdk_normalize_gamma_brightness(brightness);
  // The type numbers are this section's own: 2 selects the Vantrel curve here, while the colour
  // and gray sections use 3 for it.
  switch (int_key(kDither, "gmm_type", 0)) {
    case 0:
      return zelsdk_get_gamma_table_dither_normal_type(table, b, l);
    case 1:
      return zelsdk_get_gamma_table_dither_pelmo_type(table, b, l);
    case 2:
      return zelsdk_get_gamma_table_VantrelType(kDither, table, b, l);
    default:
      return -1;
  }
}

long zelsdk_get_gamma_table_dither_normal_type(unsigned char* table, long brightness, long level) {
  WriteLog("zelsdk_get_gamma_table_dither_normal_type start");
  const double k1 = level_key(kDither, "k1", level, 1);
  const double K = real_key(kDither, "k", 388);
  const double k2 = real_key(kDither, "k2", 2.2);
  const double D = level_key(kDither, "D", level, 82);
  const double z1 = real_key(kDither, "z1", -70);
  // A brighter setting lowers the zero point: the mirrored brightness.
  const double z = zero_point(kDither, 256 - brightness);
  // Mirroring keeps the brightness within 1 to 255, 192 becoming 64. With the fallback keys and
  // brightness 128, entry 0 is 82 + 0 - 70 + 0.5 = 12.5, stored as 12.
  for (int i = 0; i < kGammaTableSize; ++i)
    table[i] = to_entry(std::pow(i / 255.0, 1 / k2) * (k1 * K) + D + z + z1 + 0.5);
  WriteLog("zelsdk_get_gamma_table_dither_normal_type() end");
  return 0;
}

long zelsdk_get_gamma_table_dither_pelmo_type(unsigned char* table, long brightness, long level) {
  WriteLog("zelsdk_get_gamma_table_dither_pelmo_type start");
  const double k1 = level_key(kDither, "k1", level, 1);
  const double K = real_key(kDither, "k", 330);
  const double k2 = real_key(kDither, "k2", 2.2);
  const double A = level_key(kDither, "A", level, 0);
  const double z1 = real_key(kDither, "z1", -60);
  const double f = real_key(kDither, "flex", 1);
  const double z = zero_point(kDither, brightness);
  // The zero point shifts the input and is not mirrored, unlike in the normal type; z1 shifts the
  // output. Inputs of 0 or less give 0 without calling pow. With the fallback keys and brightness
  // 128, entry 128 is 0.731 * 330 - 60 + 0.5 = 181.7, stored as 181.
  for (int i = 0; i < kGammaTableSize; ++i) {
    const double t = i * f + z + A;
    table[i] = t > 0 ? to_entry(std::pow(t / 255, 1 / k2) * k1 * K + z1 + 0.5) : 0;
  }
  WriteLog("zelsdk_get_gamma_table_dither_pelmo_type() end");
  return 0;
}

long zelsdk_get_table_picture_core(unsigned char* table, long count, long brightness, long level) {
  if (!ini_is_readable()) return -1;
  const long l = zelsdk_normalize_gamma_level(level);
  // The same curve as mix_table, with the level's gain change taken from the ini instead of the
  // fixed shifts; the fallback 0 leaves the basic curve.
  const double g = level_key(kPicture, "gain", l, 0);
  for (long j = 0; j < table_count(count); ++j) {
    const double i = static_cast<double>(j + 3);
    table[j] = to_entry_limited(std::pow(i / 255, 1 / 2.2) * (kPhotoGain + g) * 255 +
                                (kPhotoOffset - g * kPhotoOffsetPerGain) + (brightness - 128) * 128.0 / 127.0 + 0.5);
  }
  return 0;
}

long zelsdk_get_table_picture_vantrel(const char* section, unsigned char* table, long count, long brightness,
                                      long level) {
  if (!ini_is_readable()) return -1;
  const long l = zelsdk_normalize_gamma_level(level);
  const double z = zero_point(section, brightness);
  const double k0 = int_key(section, "k0", 300);
  const double k1 = level_key(section, "k1", l, 1);
  const double k2 = level_key(section, "k2", l, 1);
  const double k3 = level_key(section, "k3", l, 1);
  const double k4 = int_key(section, "k4", 23);
  const double D1 = level_key(section, "D1", l, 1);
  const double D2 = level_key(section, "D2", l, 1);
  const double G = int_key(section, "G", 0);
  // The first 100 entries always exist in the 256-entry table.
  for (int i = 0; i < 100; ++i) table[i] = to_entry_limited(std::pow(i / 255.0, 1 / G) * k1 * k0 + D1 + z);
  // From entry 100 on the curve is logarithmic: the quotient is (k3 + i) / (255 + k3 - i), so the
  // logarithm changes sign between entries 127 and 128. With the fallback keys entry 255 is
  // ln(256) * 23 = 127.5 before D2 and the zero point are added.
  for (long i = 100; i < table_count(count); ++i)
    table[i] = to_entry_limited(std::log((k3 + i) / (255 - (i - k3))) * k4 * k2 + D2 + z);
  return 0;
}

long zelsdk_get_gamma_table_color_with_photo_mode(unsigned char* table, long count, long brightness, long level) {
  switch (int_key(kPicture, "gmm_type", 0)) {
    case 0:
      return zelsdk_get_table_picture_core(table, count, brightness, level);
    case 1:
      return zelsdk_get_table_picture_vantrel(kPictureColor, table, count, brightness, level);
    default:
      return -1;
  }
}

long zelsdk_get_gamma_table_gray_with_photo_mode(unsigned char* table, long count, long brightness, long level) {
  switch (int_key(kPicture, "gmm_type", 0)) {
    case 0:
      return zelsdk_get_table_picture_core(table, count, brightness, level);
    case 1:
      return zelsdk_get_table_picture_vantrel(kPictureGray, table, count, brightness, level);
    default:
      return -1;
  }
}

// The unnamed count is ignored, and the table must have 256 entries. The pass covers size() bytes
// in one run, so line padding is mapped too and colour samples share the table. A page without
// pixels still answers 0.
long zelsdk_gamma(IZelImage* image, const unsigned char* table, long) {
  WriteLog("zelsdk_gamma() start");
  write_debug_bmp_file("gmm_in", image);
  if (image->comptype() != 0) {
    WriteLog("invalid comp type\r\n");
    return -1;
  }
  if (image->bps() == 1) {
    WriteLog("invalid bps\r\n");
    return -1;
  }
  unsigned char* pixels = image->img();
  const long size = image->size();
  if (pixels && size > 0 && !is_identity_table(table)) zelsdk_tone_pass(pixels, static_cast<std::size_t>(size), table);
  write_debug_bmp_file("gmm_out", image);
  WriteLog("zelsdk_gamma() end");
  return 0;
}

long zelsdk_gamma(IZelImage* image, ZelsdkGammaBuilder builder, long brightness, long level) {
  WriteLog("zelsdk_gamma(pin, lpfn, %d, %d) start", static_cast<int>(brightness), static_cast<int>(level));
  if (!is_uncompressed_multibit(image)) return -1;
  unsigned char table[kGammaTableSize];
  // The builder's answer is not looked at. Starting from the identity means that a builder that
  // fails before writing leaves the page unchanged, and the result is that of the pass alone.
  for (int i = 0; i < kGammaTableSize; ++i) table[i] = static_cast<unsigned char>(i);
  builder(table, kGammaTableSize, brightness, level);
  const long answer = zelsdk_gamma(image, table, kGammaTableSize);
  WriteLog("zelsdk_gamma() end");
  return answer;
}

long zelsdk_gamma(IZelImage* image, const unsigned char* red, const unsigned char* green, const unsigned char* blue,
                  long count) {
  if (!is_uncompressed_multibit(image) || image->spp() != 3 || !red || !green || !blue || count != kGammaTableSize)
    return -1;
  unsigned char* pixels = image->img();
  if (!pixels) return -1;
  const long sync = image->sync();
  const long width = image->width();
  // One table for all three samples: each line's pixels as one run of bytes.
  const bool one_table = (red == green || std::memcmp(red, green, kGammaTableSize) == 0) &&
                         (red == blue || std::memcmp(red, blue, kGammaTableSize) == 0);
  // The fast path needs lines that hold all their pixels, so that a run of 3 * width bytes stays
  // within its line. Other layouts use the loop at the end.
  if (one_table && width > 0 && sync >= 3 * width) {
    if (is_identity_table(red)) return 0;
    const long height = image->height();
    // Without padding the page is one run: width 100 with a line length of 300. With a length of
    // 304 each line is mapped separately and its 4 padding bytes stay as they are.
    if (sync == 3 * width && height > 0) {
      zelsdk_tone_pass(pixels, static_cast<std::size_t>(sync * height), red);
    } else {
      for (long y = 0; y < height; ++y) zelsdk_tone_pass(pixels + y * sync, static_cast<std::size_t>(3 * width), red);
    }
    return 0;
  }
  // The samples are taken in the order red, green, blue within each pixel, and padding is not
  // touched.
  for (long y = 0; y < image->height(); ++y) {
    unsigned char* p = pixels + y * sync;
    for (long x = 0; x < width; ++x, p += 3) {
      p[0] = red[p[0]];
      p[1] = green[p[1]];
      p[2] = blue[p[2]];
    }
  }
  return 0;
}

long zelsdk_color_magician(IZelImage* image, long tag, long brightness, long contrast) {
  return magician(image, tag, brightness, contrast, true);
}

long zelsdk_gray_magician(IZelImage* image, long tag, long brightness, long contrast) {
  return magician(image, tag, brightness, contrast, false);
}

long zelsdk_color_magician_wz_invgmm(IZelImage* image, long tag, long brightness, long contrast) {
  return magician_with_inverse(image, tag, brightness, contrast, true);
}

long zelsdk_gray_magician_wz_invgmm(IZelImage* image, long tag, long brightness, long contrast) {
  return magician_with_inverse(image, tag, brightness, contrast, false);
}

void zelsdk_invert_gamma_table(const unsigned char* table, unsigned char* inverse) {
  // Working from a copy allows inverse and table to be the same array.
  unsigned char copy[kGammaTableSize];
  std::memcpy(copy, table, kGammaTableSize);
  std::memset(inverse, 0, kGammaTableSize);
  // The lowest output value not filled yet. Each output gets the first input whose entry reaches
  // it: for a table starting 0, 0, 3, input 0 fills output 0, input 1 adds nothing, and input 2
  // fills outputs 1 to 3. Entries that fall below an earlier one are passed over.
  int a = 0;
  for (int i = 0; i < kGammaTableSize; ++i) {
    const int b = copy[i];
    if (b >= a) {
      for (int k = a; k <= b; ++k) inverse[k] = static_cast<unsigned char>(i);
      a = b + 1;
    }
  }
  // Outputs above the table's highest entry cannot be reached by an input and map to 255.
  for (int k = a; k < kGammaTableSize; ++k) inverse[k] = 255;
}
