// Weak stand-ins for the operations of other image-processing families
// (zelsdk_family_ops.h), for test groups that link only part of the layer:
// they answer "not available" and leave the pages unchanged.
#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src_ip/zelsdk_family_ops.h"

namespace {

long not_available(const char* name) {
  WriteLog("%s() is not available", name);
  return -1;
}

}  // namespace

// Being weak, this definition gives way to a strong one linked into the same program, with no
// duplicate symbol error. That needs exactly the same parameter types, since they are part of the
// C++ symbol name.
__attribute__((weak)) long zelsdk_detect_4points(IZelImage*, IZelImage*, tagZELSDK_POINT*, tagZELSDK_RECT*, bool) {
  return not_available("zelsdk_detect_4points");
}

__attribute__((weak)) void zelsdk_expand_4points(tagZELSDK_POINT*, long, long, long, long) {
  // There is no result to return, so the log line is the only sign of the refusal, and the points
  // keep their old values.
  not_available("zelsdk_expand_4points");
}

__attribute__((weak)) long zelsdk_autosize(IZelImage**, IZelImage**, tagZELSDK_RECT*) {
  return not_available("zelsdk_autosize");
}

__attribute__((weak)) long zelsdk_autosize_deskew(IZelImage**, IZelImage**, tagZELSDK_POINT*, bool) {
  return not_available("zelsdk_autosize_deskew");
}

__attribute__((weak)) long zelsdk_deskew(IZelImage*, tagZELSDK_POINT*, bool, long) {
  return not_available("zelsdk_deskew");
}

__attribute__((weak)) long zelsdk_rotate(IZelImage**, long) { return not_available("zelsdk_rotate"); }

// Unlike the operations above, this one gives a real answer from the product ini. A missing key
// reads as 1 and so means white; a value of 0 means not white.
__attribute__((weak)) bool zelsdk_is_scanner_background_white() {
  return zelsdk_get_private_profile_int("SCANNER", "BackGroundIsWhite", 1) != 0;
}

__attribute__((weak)) bool zelsdk_is_scanner_frontpage_shadow_top() {
  return zelsdk_get_private_profile_int("SCANNER", "FrontShadowIsTop", 1) != 0;
}

__attribute__((weak)) long zelsdk_srgb_newtype_table(IZelImage*, unsigned char*, unsigned char*, unsigned char*,
                                                     unsigned) {
  return not_available("zelsdk_srgb_newtype_table");
}
