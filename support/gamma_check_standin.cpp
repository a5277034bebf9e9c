// The custom 3D gamma file check (src/tags/custom_3d_gamma_file.h)
// answering from the paths the test names.
#include <algorithm>
#include <mutex>

#include "src/tags/custom_3d_gamma_file.h"
#include "support/runtime_standin.h"

namespace vkt_test {
namespace {
std::mutex g_lock;
std::vector<std::string> g_accepted;
bool g_accept_every = false;
}  // namespace

void accept_3d_gamma_files(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_accepted = paths;
}

void accept_every_3d_gamma_file(bool every) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_accept_every = every;
}

}  // namespace vkt_test

bool zelsdk_is_custom_3d_gamma_file_OK(const char* path) {
  std::lock_guard<std::mutex> guard(vkt_test::g_lock);
  if (vkt_test::g_accept_every) return true;
  return path && std::find(vkt_test::g_accepted.begin(), vkt_test::g_accepted.end(), std::string(path)) !=
                     vkt_test::g_accepted.end();
}
