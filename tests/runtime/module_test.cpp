// Loading the image library from the library directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "src/base/global_apis.h"
#include "tests/runtime/scratch_dir.h"

namespace {

using AnswerFunction = int (*)();

// Takes the string by value so that data() points to a writable copy that lives until the setter
// returns.
void set_library_path(std::string path) { zelsdk_set_library_path(path.data()); }

// RUNTIME_TEST_MODULE_DIR already ends with a slash, so the expected path is a plain
// concatenation. The symbol is looked up by its text name and called, and 42 shows that the
// pointer leads to the test library's own function.
TEST(ModuleLoading, opens_libzelip_of_the_library_directory_and_binds_by_name) {
    set_library_path(RUNTIME_TEST_MODULE_DIR);
    char buffer[ZELSDK_PATH_BUFFER_SIZE];
    void* module = zelsdk_load_module(buffer);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(std::string(buffer), std::string(RUNTIME_TEST_MODULE_DIR) + "libzelip.so");
    auto answer =
        reinterpret_cast<AnswerFunction>(zelsdk_get_proc_address(module, "runtime_test_module_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // An unknown name on a valid handle must give null, so a caller can test each lookup before it
    // calls the result.
    EXPECT_EQ(zelsdk_get_proc_address(module, "no_such_function"), nullptr);
    EXPECT_EQ(zelsdk_close_module(module), 0);
}

TEST(ModuleLoading, null_handle_and_null_name_give_nothing) {
    // Closing null reports 0, so cleanup code may close a handle whose load failed.
    EXPECT_EQ(zelsdk_close_module(nullptr), 0);
    // A null handle must not search the whole process.
    EXPECT_EQ(zelsdk_get_proc_address(nullptr, "malloc"), nullptr);
    set_library_path(RUNTIME_TEST_MODULE_DIR);
    char buffer[ZELSDK_PATH_BUFFER_SIZE];
    void* module = zelsdk_load_module(buffer);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(zelsdk_get_proc_address(module, nullptr), nullptr);
    zelsdk_close_module(module);
}

// The link gives the test library a second file name, tqd.so, in a scratch directory. The loader
// must take the name from its argument, and finding runtime_test_module_answer proves that the
// file behind the link was opened.
TEST(ModuleLoading, other_library_of_the_directory_loads_by_file_name) {
    ScratchDir dir;
    const std::string module = std::string(RUNTIME_TEST_MODULE_DIR) + "libzelip.so";
    ASSERT_EQ(symlink(module.c_str(), (dir.path() + "/tqd.so").c_str()), 0);
    // The scratch path has no final slash; the setter adds it, which is why the expected buffer is
    // the path plus "/tqd.so".
    set_library_path(dir.path());
    char buffer[ZELSDK_PATH_BUFFER_SIZE];
    void* library = zelsdk_load_library_module("tqd.so", buffer);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(std::string(buffer), dir.path() + "/tqd.so");
    EXPECT_NE(zelsdk_get_proc_address(library, "runtime_test_module_answer"), nullptr);
    zelsdk_close_module(library);
}

// Here a directory is set but holds no library, so the failure comes from the load itself. This
// differs from the case without a directory, whose message says that none is set.
TEST(ModuleLoading, missing_library_answers_null_and_the_reason_goes_to_stderr) {
    ScratchDir empty;
    set_library_path(empty.path());
    char buffer[ZELSDK_PATH_BUFFER_SIZE];
    // Stdout is captured as well to prove that it stays empty: messages must not mix with a
    // program's regular output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(zelsdk_load_module(buffer), nullptr);
    zelsdk_print_loadmodule_error();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // rfind with start position 0 can match only at the beginning, so this is a "starts with"
    // check. The message must also name the full path tried and end in a carriage return and line
    // feed.
    EXPECT_EQ(err.rfind("dlopen() error ", 0), 0u) << err;
    EXPECT_NE(err.find(empty.path() + "/libzelip.so"), std::string::npos) << err;
    EXPECT_EQ(err.substr(err.size() - 2), "\r\n");
}

// Needs a process in which no earlier test has stored a library directory: the setter ignores null
// and empty strings, so a stored directory can't be cleared through it again.
TEST(ModuleLoading, no_library_directory_loads_nothing) {
    char buffer[ZELSDK_PATH_BUFFER_SIZE];
    testing::internal::CaptureStderr();
    EXPECT_EQ(zelsdk_load_module(buffer), nullptr);
    // The print call must still have an error to report although the load was refused for want of
    // a directory, so both texts are looked for in one capture.
    zelsdk_print_loadmodule_error();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no library directory is set"), std::string::npos) << err;
    EXPECT_NE(err.find("dlopen() error "), std::string::npos) << err;
}

}  // namespace
