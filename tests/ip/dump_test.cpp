// Debug dumps in the sandbox's private /tmp: written only while the step's
// marker exists, numbered after the dumps already there, never through a
// symbolic link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "src_ip/zelsdk_bmp.h"
#include "tests/ip/ip_fixture.h"

namespace {

// The tests plant markers, old dumps and links in /tmp, call write_debug_bmp_file and check which
// numbered files appear. Nothing is removed afterwards, so each test has a dump name of its own
// (gmm_in, edge). This helper uses lstat, which reports a link itself, even a dangling one.
bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

void touch(const std::string& path) { std::ofstream(path).put('x'); }

class DebugDumps : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no file is written outside the sandbox.
    if (!std::getenv("VKT_SANDBOX")) GTEST_SKIP() << "needs the private /tmp of tests/harness/sandbox.sh";
  }
};

TEST_F(DebugDumps, a_step_dumps_only_while_its_marker_exists_and_takes_the_next_free_number) {
  ip_test::Page page = ip_test::make_page(8, 2, 1, 8, 300, 300, 0x40);
  // This call must come before the marker is created.
  write_debug_bmp_file("gmm_in", page.get());
  EXPECT_FALSE(exists("/tmp/gmm_in_001.bmp"));
  touch("/tmp/gmm_in");
  // One byte is no bitmap: the name alone makes 001 taken.
  touch("/tmp/gmm_in_001.bmp");
  EXPECT_TRUE(is_write_debug_bmp_file("gmm_in"));
  write_debug_bmp_file("gmm_in", page.get());
  ASSERT_TRUE(exists("/tmp/gmm_in_002.bmp"));
  CZelBitMapImg picture;
  ASSERT_EQ(0, read_bmp_info("/tmp/gmm_in_002.bmp", &picture));
  EXPECT_EQ(8, picture.width);
  EXPECT_EQ(8, picture.bpp);
}

TEST_F(DebugDumps, a_dump_name_taken_by_a_link_is_skipped_and_its_target_left_alone) {
  touch("/tmp/edge");
  touch("/tmp/precious");
  ASSERT_EQ(0, ::symlink("/tmp/precious", "/tmp/edge_001.bmp"));
  // A check that follows links would take 002 for free and create /tmp/nowhere.
  ASSERT_EQ(0, ::symlink("/tmp/nowhere", "/tmp/edge_002.bmp"));
  ip_test::Page page = ip_test::make_page(8, 2, 1, 8, 300, 300, 0x40);
  write_debug_bmp_file("edge", page.get());
  EXPECT_TRUE(exists("/tmp/edge_003.bmp"));
  EXPECT_FALSE(exists("/tmp/nowhere")) << "a dangling link is not followed either";
  std::ifstream precious("/tmp/precious");
  EXPECT_EQ('x', precious.get());
  EXPECT_EQ(EOF, precious.get());
}

}  // namespace
