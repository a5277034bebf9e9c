/*
 * Reads settings from two ini files through one shared reader. The forms without a path ask the
 * identity module for the product ini on each call, so they follow the directory and model name
 * set there, and the first such call may print its missing-file notice. The product id, name and
 * type come from the backend's own ini at a fixed place and do not depend on that state.
 */
#include "sane/sane_profile.h"

#include <cstdlib>

#include "build_config.h"
#include "border/private_profile.h"
#include "sane/sane_identity.h"

namespace sanesdk {
namespace {
constexpr char kBackendName[] = "vkt600";
}

long get_private_profile_string(const char* section, const char* key, char* out, long size,
                                const char* default_value, const char* path) {
  return zelsdk_profile::read_string(section, key, out, size, default_value, path);
}

long get_private_profile_string(const char* section, const char* key, char* out, long size,
                                const char* default_value) {
  // The local string keeps the path's characters alive until the reader returns.
  std::string path = zelsdk_get_ini_path();
  // An unknown product ini path reads as a missing file: the default.
  return zelsdk_profile::read_string(section, key, out, size, default_value, path.c_str());
}

int get_private_profile_int(const char* section, const char* key, int default_value) {
  std::string path = zelsdk_get_ini_path();
  return zelsdk_profile::read_int(section, key, default_value, path.c_str());
}

double get_private_profile_double(const char* section, const char* key, double default_value) {
  std::string path = zelsdk_get_ini_path();
  return zelsdk_profile::read_double(section, key, default_value, path.c_str());
}

int write_private_profile_string(const char*, const char*, const char*, const char*) { return -1; }

std::string backend_ini_path() {
  return std::string("/opt/Norva/") + kBackendName + "/" + kBackendName + ".sane.ini";
}

// The default is passed as text, so a configured and a built-in id go through the same conversion.
// Base 10 is fixed: "010" gives 10, "0x10" stops at the x and gives 0, and text without leading
// digits also gives 0.
long get_product_id() {
  char text[8] = {};
  std::string path = backend_ini_path();
  get_private_profile_string("SANE", "pid", text, sizeof text, VKT_USB_PRODUCT_ID_DECIMAL_TEXT, path.c_str());
  return strtol(text, nullptr, 10);
}

std::string get_product_name() {
  // Zeroed first, so the array is a valid empty string before the reader touches it.
  char text[32] = {};
  std::string path = backend_ini_path();
  get_private_profile_string("SANE", "name", text, sizeof text, "VK-A220", path.c_str());
  return text;
}

std::string get_device_type() {
  char text[32] = {};
  std::string path = backend_ini_path();
  get_private_profile_string("SANE", "type", text, sizeof text, "sheetfed scanner", path.c_str());
  return text;
}

}  // namespace sanesdk
