/*
 * Changes a page's colours in place, by a matrix or through a lookup table, with the image library
 * doing the pixel work. zelsdk_srgb_and_gamma is the entry that reads SRGBType and picks the path;
 * zelsdk_srgb and the shorter overload only fill in its missing arguments. The table path loads a
 * file into memory, finds the three planes in it, folds the tone tables into them and hands them
 * to the library. Each path loads the library for its own call, and no state is kept between
 * calls.
 */
#include "src_ip/zelsdk_srgb.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/tags/custom_3d_gamma_file.h"
#include "src_ip/zelip_binding.h"
#include "src_ip/zelsdk_bmp.h"

namespace {

using ColorGamma3DFunc = long (*)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagCOLORGAMMA3DINFO*);
using CustomColorGammaFunc = long (*)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagCUSTOMCOLORGAMMAINFO*);

constexpr long kNotAvailable = static_cast<long>(ZELIP_E_NOT_AVAILABLE);
// Fixed-point 1.0 of the matrix: a coefficient of 512 therefore weighs a channel by one half.
constexpr int kUnitCoefficient = 1024;

bool read_file(const char* path, std::vector<unsigned char>& data) {
  // A null or empty path, a file that cannot be opened and a file without bytes all answer false
  // and add nothing to data, which lets the caller test data.empty() before trying another file.
  if (!path || !*path) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !data.empty();
}

// The file name follows the directory text directly, with no separator added here. A scanner name
// "abc" gives "abc_srgb.dat"; a null or empty name gives "srgb.dat".
std::string product_table_path() {
  char directory[ZELSDK_PATH_BUFFER_SIZE] = {};
  zelsdk_get_library_path(directory);
  const char* name = zelsdk_get_scanner_name();
  return std::string(directory) + (name && *name ? std::string(name) + "_srgb.dat" : std::string("srgb.dat"));
}

// (1024 x v + 512) / 1024 is v for every byte v.
bool is_unit_matrix(const tagCOLORGAMMA3DINFO& info) {
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      if (info.lMatrix[k][j] != (k == j ? kUnitCoefficient : 0)) return false;
  return true;
}

}  // namespace

bool zelsdk_parse_srgb_table(const unsigned char* data, std::size_t size, ZelsdkSrgbPlanes* planes) {
  return gamma_3d_table::find_planes(data, size, gamma_3d_table::Reading{}, planes);
}

long zelsdk_srgb_oldtype(IZelImage* image) {
  if (!image) return -1;
  CZelIPDll<2> library({"ColorGamma3D", "CustomColorGamma"});
  const long loaded = library.load();
  if (loaded != 0) return loaded;
  tagCOLORGAMMA3DINFO info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // Starting from the unit matrix means that coefficients absent from the ini text keep their
  // neutral value: "900,100" gives the rows 900 100 0, 0 1024 0 and 0 0 1024.
  for (int k = 0; k < 3; ++k) info.lMatrix[k][k] = kUnitCoefficient;
  char text[256] = {};
  zelsdk_get_private_profile_string("SRGB", "SRGBTable", text, sizeof text, "");
  const char* p = text;
  // Coefficients are read row by row, so i = 5 lands in row 1, column 2. strtol stops at the comma
  // by itself; an empty field between two commas reads as 0, and a trailing comma ends the list.
  for (int i = 0; i < 9 && *p; ++i) {
    info.lMatrix[i / 3][i % 3] = static_cast<int32_t>(std::strtol(p, nullptr, 10));
    const char* comma = std::strchr(p, ',');
    if (!comma || comma[1] == '\0') break;
    p = comma + 1;
  }
  // The unit matrix maps every pixel to itself: the pass is left out.
  if (!is_unit_matrix(info)) {
    tagZELIMAGEINFO page;
    zelsdk_describe_image(image, &page);
    // The same descriptor is source and destination, so the page is rewritten in place.
    const long result = library.proc<ColorGamma3DFunc>(0)(&page, &page, &info);
    if (result != 0) return result;
  }
  WriteLog("zelsdk_srgb_oldtype() end");
  return 0;
}

long zelsdk_srgb_newtype(IZelImage* image, unsigned char* red, unsigned char* green, unsigned char* blue,
                         long count, bool to_ycc, const char* file) {
  if (!image) return -1;
  CZelIPDll<2> library({"ColorGamma3D", "CustomColorGamma"});
  const long loaded = library.load();
  if (loaded != 0) return loaded;

  std::vector<unsigned char> data;
  if (file && !read_file(file, data))
    WriteLog("zelsdk_srgb_newtype() cannot read input srgb file. path = %s", file);
  // Reached with data still empty when no custom file was named or it could not be read; the
  // product's table then steps in. A custom file that was read but fails to parse below is not
  // replaced this way.
  if (data.empty() && !read_file(product_table_path().c_str(), data)) {
    WriteLog("zelsdk_srgb_newtype() cannot read srgb file.");
    return kNotAvailable;
  }
  ZelsdkSrgbPlanes planes;
  if (!zelsdk_parse_srgb_table(data.data(), data.size(), &planes)) {
    WriteLog("zelsdk_srgb_newtype() invalid srgb file data.");
    return kNotAvailable;
  }
  // The planes point into data, which is ours to change.
  unsigned char* plane[3];
  // The parser sees data as const; adding each plane's offset to data.data() gives a writable
  // pointer to the same byte.
  for (int c = 0; c < 3; ++c) plane[c] = data.data() + (planes.plane[c] - data.data());
  // Tone is applied to the table's output values, so it acts after the colour mapping and costs
  // nothing per pixel. Values at or above count have no tone entry and stay: with count 128, an
  // entry of 100 becomes tables[c][100] while 200 remains 200.
  if (red && green && blue && count > 0 && planes.width == 1) {
    unsigned char* tables[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
      for (uint32_t i = 0; i < planes.length; ++i)
        if (plane[c][i] < count) plane[c][i] = tables[c][plane[c][i]];
    }
  }
  if (to_ycc) {
    // The page's conversion to YCbCr is not part of the layer yet.
    return kNotAvailable;
  }
  tagCUSTOMCOLORGAMMAINFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.lWidth = planes.width;
  info.lLength = planes.length;
  info.pRed = plane[0];
  info.pGreen = plane[1];
  info.pBlue = plane[2];
  tagZELIMAGEINFO page;
  zelsdk_describe_image(image, &page);
  const long result = library.proc<CustomColorGammaFunc>(1)(&page, &page, &info);
  WriteLog("zelsdk_srgb_newtype() end. return = %ld", result);
  return result;
}

long zelsdk_srgb_newtype_table(IZelImage* image, unsigned char* red, unsigned char* green, unsigned char* blue,
                               unsigned count) {
  if (!image) return -1;
  CZelIPDll<2> library({"ColorGamma3D", "CustomColorGamma"}, ZelipExportsMissing::kCheckedAtCall);
  if (library.load() != 0) return -1;
  // The pointer can be null with this way of loading, so it is tested before the call; a missing
  // export answers -1.
  auto map = library.proc<CustomColorGammaFunc>(1);
  tagCUSTOMCOLORGAMMAINFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.lWidth = 1;
  info.lLength = count;
  info.pRed = red;
  info.pGreen = green;
  info.pBlue = blue;
  tagZELIMAGEINFO page;
  zelsdk_describe_image(image, &page);
  const long result = map ? map(&page, &page, &info) : -1;
  WriteLog("zelsdk_srgb_newtype() end. return = %ld", result);
  return result;
}

long zelsdk_srgb_and_gamma(IZelImage* image, unsigned char* red, unsigned char* green, unsigned char* blue,
                           long count, const char* file) {
  WriteLog("zelsdk_srgb() start");
  write_debug_bmp_file("srgb_and_gamma", image);
  long result = kNotAvailable;
  switch (zelsdk_get_private_profile_int("SRGB", "SRGBType", 0)) {
    case 0:
      // The order matters: the file is checked before it is loaded, and a failure of the table
      // path falls back to the matrix, which takes no tone tables.
      if (file && zelsdk_is_custom_3d_gamma_file_OK(file) &&
          zelsdk_srgb_newtype(image, red, green, blue, count, false, file) == 0) {
        result = 0;
      } else {
        result = zelsdk_srgb_oldtype(image);
      }
      break;
    case 1: result = zelsdk_srgb_newtype(image, red, green, blue, count, false, file); break;
    case 2: result = zelsdk_srgb_newtype(image, red, green, blue, count, true, file); break;
    // Any other SRGBType leaves the page as it is and answers kNotAvailable.
    default: break;
  }
  write_debug_bmp_file("srgb_and_gamma_out", image);
  return result;
}

long zelsdk_srgb_and_gamma(IZelImage* image, unsigned char* red, unsigned char* green, unsigned char* blue,
                           long count) {
  return zelsdk_srgb_and_gamma(image, red, green, blue, count, nullptr);
}

// Without a custom file, SRGBType 0 goes straight to the matrix here.
long zelsdk_srgb(IZelImage* image) { return zelsdk_srgb_and_gamma(image, nullptr, nullptr, nullptr, 0, nullptr); }
