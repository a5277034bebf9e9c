// The built KvdCore.so loads with every symbol resolved and exports the C
// API under the names the backend binds.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

namespace {

// A build without the library skips the test instead of failing it, while a library that is there
// but does not load fails it.
TEST(KvdCoreLibrary, loads_resolved_and_exports_every_entry_point) {
  const std::string path = std::string(VKT_LIB_OUTPUT_DIR) + "/KvdCore.so";
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) GTEST_SKIP() << path << " is not built";
  // RTLD_NOW binds every symbol here, so an undefined function makes dlopen fail at once and not
  // at its first call.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  const char* names[] = {"KvdInit", "KvdUninit", "KvdProbeEx", "KvdTerminate", "KvdParGetA", "KvdParSetA",
                         "KvdParGetChoiceFlags", "KvdParGetChoiceCount", "KvdParGetChoiceA",
                         "KvdChangeDefaultA", "KvdParSaveFileA", "KvdParRestoreFileA", "KvdStartScanA",
                         "KvdStartPrescanA", "KvdReadPage", "KvdReleaseImage", "KvdFlashScannedImage",
                         "KvdStopScan", "KvdAbortScan", "KvdScanAheadMode", "IpGetLastError", "IpSetLastError",
                         "CreateVirtualScanner"};
  // EXPECT keeps going after a failure, so one run names every missing export.
  for (const char* name : names) EXPECT_NE(::dlsym(library, name), nullptr) << name;
  ::dlclose(library);
}

}  // namespace
