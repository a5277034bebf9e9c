/*
 * Keeps the ids, names and library directory in one locked record and builds file paths from them.
 * Each accessor locks for its own access only, so two calls in a row are not one atomic step. The
 * ini path depends on both the directory and the model name, so set both before the first path
 * request: the single notice about an unreadable file is spent on whatever path that request
 * yields.
 */
#include "sane/sane_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <mutex>
#include <utility>

#include "build_config.h"
#include "border/private_profile.h"

namespace sanesdk {
namespace {

struct Identity {
  long vendor_id = VKT_USB_VENDOR_ID;
  long product_id = 0;
  std::string vendor_name;
  std::string product_name;
  std::string library_directory;
  bool ini_notice_given = false;
};

std::mutex g_identity_mutex;  // guards g_identity
Identity g_identity;

constexpr size_t kNameField = 15;
constexpr size_t kLibraryDirectoryField = 259;

template <typename T>
T read_field(T Identity::*field) {
  // The result is copied while the lock is held, so a caller owns its string and a later setter
  // cannot change it underneath.
  std::lock_guard<std::mutex> lock(g_identity_mutex);
  return g_identity.*field;
}

template <typename T>
void write_field(T Identity::*field, T value) {
  std::lock_guard<std::mutex> lock(g_identity_mutex);
  g_identity.*field = std::move(value);
}

}  // namespace

long vendor_id() { return read_field(&Identity::vendor_id); }
void vendor_id(long id) { write_field(&Identity::vendor_id, id); }
long product_id() { return read_field(&Identity::product_id); }
void product_id(long id) { write_field(&Identity::product_id, id); }
std::string vendor_name() { return read_field(&Identity::vendor_name); }
void vendor_name(const char* name) {
  write_field(&Identity::vendor_name, std::string(name ? name : "").substr(0, kNameField));
}

bool is_usable_model_name(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* c = name; *c; ++c) {
    // Character tests are undefined for negative values, which a plain char holding a byte above
    // 0x7F can have.
    unsigned char u = static_cast<unsigned char>(*c);
    if (!std::isalnum(u) && u != '-' && u != '_') return false;
  }
  return true;
}

std::string short_model_name(const char* name) {
  // The cut comes before the dashes go, so dashes use up room: "AB-CD-EF-GH-IJ-KL" is cut to
  // "AB-CD-EF-GH-IJ-" and stored as "abcdefghij", ten characters.
  std::string cut = std::string(name ? name : "").substr(0, kNameField);
  std::string out;
  for (char c : cut) {
    if (c == '-') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string product_name() { return read_field(&Identity::product_name); }
void product_name(const char* name) { write_field(&Identity::product_name, short_model_name(name)); }

void zelsdk_set_library_path(const char* path) {
  if (path == nullptr || *path == '\0') return;
  std::lock_guard<std::mutex> lock(g_identity_mutex);
  if (!g_identity.library_directory.empty()) return;
  std::string directory = std::string(path).substr(0, kLibraryDirectoryField);
  char last = directory.back();
  if (last != '/' && last != '\\') directory += '/';
  g_identity.library_directory = directory;
}

std::string zelsdk_get_library_path() {
  std::lock_guard<std::mutex> lock(g_identity_mutex);
  return g_identity.library_directory;
}

std::string zelsdk_get_ini_path() {
  std::string path;
  bool first;
  {
    std::lock_guard<std::mutex> lock(g_identity_mutex);
    // Leaving here keeps the notice unspent until a directory is known.
    if (g_identity.library_directory.empty()) return "";
    path = g_identity.library_directory +
           (g_identity.product_name.empty() ? std::string("profiles") : g_identity.product_name) + ".ini";
    // The flag is claimed under the lock, so one thread alone gives the notice; the file is then
    // probed after unlocking, and a slow open does not block the other accessors.
    first = !g_identity.ini_notice_given;
    g_identity.ini_notice_given = true;
  }
  if (first) {
    // O_NONBLOCK: a FIFO in its place must not hold the frontend.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    bool readable = fd >= 0 && zelsdk_profile::is_readable_profile(fd);
    if (fd >= 0) close(fd);
    if (!readable) fprintf(stderr, "%s is not found.\r\n", path.c_str());
  }
  return path;
}

std::string product_library_directory() {
  std::lock_guard<std::mutex> lock(g_identity_mutex);
  return "/opt/" + g_identity.vendor_name + "/" + g_identity.product_name + "/";
}

}  // namespace sanesdk
