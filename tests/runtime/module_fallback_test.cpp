// No image library is loaded from the fallback directory under /tmp. Runs
// inside the sandbox (private /tmp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/base/global_apis.h"

namespace {

TEST(ModuleFallback, library_planted_in_tmp_is_never_loaded) {
    // The test plants fixed names in /tmp, and copy_file throws when its target already exists, so
    // it needs a fresh /tmp for each run.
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

    // A second library under another file name checks that the refusal also covers
    // zelsdk_load_library_module, not just the fixed libzelip.so.
    std::filesystem::copy_file(module, "/tmp/vka220/tqd.so");
    testing::internal::CaptureStderr();
    EXPECT_EQ(zelsdk_load_library_module("tqd.so", buffer), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tqd.so is not loaded"), std::string::npos);
}

// Every planted value differs from the default passed in, so the results tell which source was
// used: count is 99 in the file against 10 and 2.5, and FUNC is "planted" (7 characters) against
// "fixed" (5).
TEST(ModuleFallback, product_ini_planted_in_tmp_is_never_read) {
    if (std::getenv("VKT_SANDBOX") == nullptr)
        GTEST_SKIP() << "needs the private /tmp of tests/harness/sandbox.sh";
    std::filesystem::create_directories("/tmp/vka220");
    {
        std::ofstream ini("/tmp/vka220/vka220.ini");
        ini << "[KVDP_MAX_AHEAD_PAGES]\ncount=99\n[TQD]\nFUNC=planted\n";
    }
    char model[] = "VK-A220";
    zelsdk_set_scanner_name(model);
    char path[ZELSDK_PATH_BUFFER_SIZE];
    EXPECT_STREQ(zelsdk_get_ini_path(path), "/tmp/vka220/vka220.ini");  // the path text stays
    EXPECT_EQ(zelsdk_get_private_profile_int("KVDP_MAX_AHEAD_PAGES", "count", 10), 10);
    EXPECT_DOUBLE_EQ(zelsdk_get_private_profile_double("KVDP_MAX_AHEAD_PAGES", "count", 2.5), 2.5);
    char text[64];
    EXPECT_EQ(zelsdk_get_private_profile_string("TQD", "FUNC", text, sizeof text, "fixed"), 5);
    EXPECT_STREQ(text, "fixed");
}

}  // namespace
