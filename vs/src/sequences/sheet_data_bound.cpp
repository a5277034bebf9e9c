/*
 * Computes upper limits in bytes for the image data of one side and of one sheet, from the stored
 * window, the longest paper length and the duplex setting.
 */
#include "vs/src/sequences/sheet_data_bound.h"

#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/sequences/scansequence_framework.h"
#include "vs/src/settings/settings_framework.h"

namespace {

constexpr long long kJpegHeaderMargin = 64 * 1024;
constexpr long kMicrometresPerInch = 25400;
constexpr long kMostSamplesPerPixel = 3;

}  // namespace

long long side_pixel_bound(CSettingsFramework& settings) {
  CWindow& window = settings.window(0);
  // Both pixel counts divide by mud, so a zero or negative value gives way to the default.
  long mud = settings.mode().mud();
  if (mud <= 0) mud = CMode::kDefaultMud;
  const long long paper_micrometres =
      CFrameworkScanSequence::maximum_paper_length_bucket(settings.scanParam_both().maximum_paper_length());
  // With mud 1200, 355600 micrometres become 16800 window units. The 64-bit operand keeps the
  // product from overflowing a 32-bit long.
  long long length = paper_micrometres * mud / kMicrometresPerInch;
  if (window.length() > length) length = window.length();
  length += CSettingsFramework::get_scanner_specific_offset(mud) + 2 * CSettingsFramework::margin_1200dpi();
  const long long width_pixels = static_cast<long long>(window.width()) * window.xdpi() / mud;
  const long long lines = length * window.ydpi() / mud;
  return width_pixels * lines * kMostSamplesPerPixel;
}

long long sheet_data_bound(CSettingsFramework& settings) {
  const long long sides = settings.scancmd(0).duplex() ? 2 : 1;
  return side_pixel_bound(settings) * sides + kJpegHeaderMargin;
}
