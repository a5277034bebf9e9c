// No image library is loaded from the fallback directory under /tmp. Runs
// inside the sandbox (private /tmp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kvdcore/src/global_apis.h"

namespace {

TEST(ModuleFallback, library_planted_in_tmp_is_never_loaded) {
    if (std::getenv("VKT_SANDBOX") == nullptr)
        GTEST_SKIP() << "needs the private /tmp of tests/harness/sandbox.sh";
    const std::string module = std::string(RUNTIME_TEST_MODULE_DIR) + "libzelip.so";
    std::filesystem::create_directories("/tmp/vka220");
    std::filesystem::copy_file(module, "/tmp/vka220/libzelip.so");
    std::filesystem::copy_file(module, "/tmp/libzelip.so");
    char model[] = "VK-A220";
    zelsdk_set_scanner_name(model);

    char buffer[ZELSDK_PATH_BUFFER_SIZE];
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(zelsdk_load_module(buffer), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(err.find("no library directory is set"), std::string::npos) << err;
    // The path text still answers the fallback.
    EXPECT_STREQ(buffer, "/tmp/vka220/libzelip.so");

    std::filesystem::copy_file(module, "/tmp/vka220/tqd.so");
    testing::internal::CaptureStderr();
    EXPECT_EQ(zelsdk_load_library_module("tqd.so", buffer), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tqd.so is not loaded"), std::string::npos);
}

}  // namespace
