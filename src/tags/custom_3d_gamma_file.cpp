/*
 * Accepts a colour-table file when its header matches the product number from the ini.
 */
#include "src/tags/custom_3d_gamma_file.h"

#include "border/gamma_3d_table.h"
#include "src/base/global_apis.h"

bool zelsdk_is_custom_3d_gamma_file_OK(const char* path) {
  // Without an ini entry the header is compared with 0.
  return gamma_3d_table::file_header_matches(path, zelsdk_get_private_profile_int("SRGB", "SRGBProductInfo", 0));
}
