/*
 * Picks one colon-separated field out of a text by its position and converts it to a long,
 * clamping values beyond that type's range.
 */
#include "usb/init_field.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zelusb {

namespace {
constexpr size_t kMaxInitText = 255;
}

long zelusb_get_init_field(const char* text, int n) {
  if (text == nullptr || n < 0) return 0;
  char copy[kMaxInitText + 1];
  size_t length = strnlen(text, kMaxInitText);
  memcpy(copy, text, length);
  copy[length] = '\0';

  char* field = copy;
  for (int skipped = 0; skipped < n; ++skipped) {
    field = strchr(field, ':');
    if (field == nullptr) return 0;
    ++field;
  }
  field[strcspn(field, ":")] = '\0';
  double value = strtod(field, nullptr);
  // Truncation of a value outside long's range would be undefined.
  if (!std::isfinite(value)) return 0;
  // A 64-bit LONG_MAX rounds up as a double, so equality already lies outside the range and must
  // be caught here.
  if (value >= static_cast<double>(LONG_MAX)) return LONG_MAX;
  if (value <= static_cast<double>(LONG_MIN)) return LONG_MIN;
  return static_cast<long>(value);
}

}  // namespace zelusb
