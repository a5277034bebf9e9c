// Each deliverable loads on its own: no unresolved symbols, no link to another.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

class DeliverableLoads : public ::testing::TestWithParam<const char*> {};

TEST_P(DeliverableLoads, opens_with_every_symbol_resolved) {
  std::string path = std::string(VKT_LIB_OUTPUT_DIR) + "/" + GetParam();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  dlclose(handle);
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, DeliverableLoads,
                         ::testing::Values("libsane-vkt600.so.1", "KvdCore.so", "ZelUSBLinux.so",
                                           "libzelip.so", "tqd.so"));

}  // namespace
