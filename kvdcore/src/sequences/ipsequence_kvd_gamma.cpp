/*
 * Builds a 256-entry tone table from a section of the product ini: a straight toe up to z + X,
 * then a power curve of exponent 1 / k2. Both public functions go through the same builder and
 * differ only in section and log name. Brightness moves the zero point z along the input axis,
 * while the contrast level picks which numbered set of keys shapes the curve. The ini is read
 * again on each call, so nothing is cached between pages.
 */
#include "kvdcore/src/sequences/ipsequence_kvd_gamma.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "src/base/global_apis.h"
#include "border/private_profile.h"
#include "src/base/zellogwrite.h"
#include "src_ip/zelsdk_gamma.h"

namespace {

constexpr int kEntries = 256;

std::atomic<bool> g_missing_ini_reported{false};

bool product_ini_readable() {
  char path[ZELSDK_PATH_BUFFER_SIZE] = {};
  zelsdk_get_ini_path(path);
  if (zelsdk_profile::is_profile_present(path)) return true;
  // Reported once: every page would repeat it.
  if (!g_missing_ini_reported.exchange(true)) WriteLog("%s is not found: ini file is not found", path);
  return false;
}

// Truncated towards zero, then limited to a byte.
unsigned char to_entry(double v) {
  const double t = std::trunc(v);
  // The negated test also sends a NaN to 0, which a plain t <= 0 would let through to the cast.
  if (!(t > 0)) return 0;
  if (t > 255) return 255;
  return static_cast<unsigned char>(static_cast<int64_t>(t));
}

// Two straight segments meet at brightness 128. With the default keys, 1 gives -128, 64 gives
// about -64.5, 128 gives 0 and 255 gives 128.
double zero_point(const char* section, long b) {
  const double low = zelsdk_get_private_profile_int(section, "Z_low", -128);
  const double mid = zelsdk_get_private_profile_int(section, "Z_mid", 0);
  const double high = zelsdk_get_private_profile_int(section, "Z_high", 128);
  if (b < 128) return low + (mid - low) / 127 * static_cast<double>(b - 1);
  if (b == 128) return mid;
  return mid + (high - mid) / 127 * static_cast<double>(b - 128);
}

double level_key(const char* section, const char* format, long level, double fallback) {
  char key[32];
  std::snprintf(key, sizeof key, format, level);
  return zelsdk_get_private_profile_double(section, key, fallback);
}

long build(const char* name, const char* section, unsigned char* table, long count, long brightness, long level) {
  WriteLog("q41::get_gamma_table_%s(gamma, %ld, %ld, %ld) start", name, count, brightness, level);
  if (!table || !product_ini_readable()) return -1;
  // Normalise before the keys are read, because the level becomes part of their names, as in k1_4.
  level = zelsdk_normalize_gamma_level(level);
  brightness = zelsdk_normalize_gamma_brightness(brightness);
  const double K = zelsdk_get_private_profile_double(section, "K", 437);
  const double k2 = zelsdk_get_private_profile_double(section, "k2", 2.2);
  const double k1 = level_key(section, "k1_%ld", level, 1);
  const double D = level_key(section, "D_%ld", level, 1);
  const double X = level_key(section, "X_%ld", level, 1);
  const double Y = level_key(section, "Y_%ld", level, 1);
  const double a = level_key(section, "a_%ld", level, 1);
  const double z = zero_point(section, brightness);

  const double toe_end = std::trunc(z + X);
  // Limited while still a double, so an extreme ini value is not cast out of int range.
  const int toe = toe_end >= kEntries ? kEntries : toe_end <= 0 ? 0 : static_cast<int>(toe_end);
  for (int i = 0; i < kEntries; ++i) {
    if (i < toe) {
      // The line has slope a and reaches Y at i = z + X; 0.5 rounds before the truncation.
      table[i] = to_entry(Y - X * a + (i - z) * a + 0.5);
      continue;
    }
    const double r = i - z;
    // At or below the zero point the entry is 0, since pow of a negative base with a fractional
    // exponent is NaN.
    table[i] = r > 0 ? to_entry(std::pow(r / 255, 1 / k2) * (K * k1) + D + 0.5) : 0;
  }
  WriteLog("q41::get_gamma_table_%s() end", name);
  return 0;
}

}  // namespace

namespace q41 {

long get_gamma_table_color(unsigned char* table, long count, long brightness, long level) {
  return build("color", "MSS_Color", table, count, brightness, level);
}

long get_gamma_table_gray(unsigned char* table, long count, long brightness, long level) {
  return build("gray", "MSS_Gray", table, count, brightness, level);
}

}  // namespace q41
