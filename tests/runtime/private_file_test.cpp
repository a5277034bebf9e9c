// The core's files under /tmp (src/base/private_file.h over the safe open
// of log_file.h): a FIFO, a symbolic link or another user's file is never
// waited on, followed or written, and the core log says why once per path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "src/base/global_apis.h"
#include "border/log_file.h"
#include "src/base/private_file.h"
#include "src/base/zellogwrite.h"

namespace {

// The file name is made of the module name and the short scanner name that SetUp stores, so these
// must be changed together.
const std::string kLog = "/tmp/kvdcore_vka220.log";
const std::string kFile = "/tmp/private_file_test.fwl";

// A file that can't be opened gives an empty string, the same as an empty file. Opening a FIFO
// here could block, so callers must check the file type first.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

enum class Planted { fifo, link, foreign, second_link };

// Plants kFile; false when this sandbox cannot make it (giving a file away).
bool plant(Planted kind) {
  // mkfifo, symlink and link all fail when the name exists, so a leftover from an earlier case has
  // to go first.
  unlink(kFile.c_str());
  switch (kind) {
    case Planted::fifo:
      return mkfifo(kFile.c_str(), 0666) == 0;
    case Planted::link:
      write_file("/tmp/private_file_target", "target\n");
      return symlink("/tmp/private_file_target", kFile.c_str()) == 0;
    case Planted::foreign:
      write_file(kFile, "foreign\n");
      // Mode 0666 lets anyone open the file, so permissions alone would not stop a write and the
      // refusal must come from the owner check. Giving a file away needs privileges; without them
      // chown fails and plant answers false.
      return chmod(kFile.c_str(), 0666) == 0 && chown(kFile.c_str(), 4242, 4242) == 0;
    case Planted::second_link:
      write_file("/tmp/private_file_first", "first\n");
      // The file belongs to the caller and is a regular one, but it has two names, so writing to
      // it would also change private_file_first.
      return link("/tmp/private_file_first", kFile.c_str()) == 0;
  }
  return false;
}

class PrivateFile : public testing::TestWithParam<Planted> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so nothing is planted outside the sandbox.
    ASSERT_NE(std::getenv("VKT_SANDBOX"), nullptr) << "needs the private /tmp of tests/harness/sandbox.sh";
    char module[] = "kvdcore";
    char model[] = "VK-A220";
    zelsdk_set_module_name(module);
    zelsdk_set_scanner_name(model);
    // Empties the log before each case, so the count at the end covers this case alone.
    write_file(kLog, "");
    testing::internal::CaptureStderr();
    WriteLog_init();
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override { unlink(kFile.c_str()); }
};

TEST_P(PrivateFile, is_refused_without_waiting_or_writing_and_logged_once) {
  const bool planted = plant(GetParam());
  if (!planted && GetParam() == Planted::foreign) {
    // Without another user to give it to, a second link stands in.
    ASSERT_TRUE(plant(Planted::second_link));
  } else {
    ASSERT_TRUE(planted);
  }
  // Opening a FIFO with no process at the other end normally blocks. The three calls together must
  // return within two seconds.
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(zelsdk_private_file_present(kFile.c_str()));
  EXPECT_EQ(zelsdk_open_private_file(kFile.c_str(), "rb"), nullptr);
  EXPECT_EQ(zelsdk_open_private_file(kFile.c_str(), "wb"), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2));
  struct stat status;
  // lstat looks at the planted entry itself. A link or a FIFO is therefore not regular and skips
  // the read below, which could block on a FIFO.
  ASSERT_EQ(lstat(kFile.c_str(), &status), 0);
  if (S_ISREG(status.st_mode)) {
    // Both regular plants start with text, so an empty file would mean that "wb" truncated it
    // before the refusal.
    EXPECT_NE(read_file(kFile), "") << "emptied before the check";
  }
  if (GetParam() == Planted::link) {
    EXPECT_EQ(read_file("/tmp/private_file_target"), "target\n");
  }
  // Three calls were refused but one line is expected. The space after the path keeps a longer
  // file name with the same beginning from being counted.
  EXPECT_EQ(count_of(read_file(kLog), kFile + " "), 1u) << read_file(kLog);
}

// The enum value is the index into kNames, so the names must stay in the order of the Planted
// enumerators.
std::string planted_name(const testing::TestParamInfo<Planted>& info) {
  static const char* const kNames[] = {"fifo", "symbolic_link", "another_users_file", "second_link"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Planted, PrivateFile,
                         testing::Values(Planted::fifo, Planted::link, Planted::foreign, Planted::second_link),
                         planted_name);

// The counterpart to the refusals: the same calls must work on a missing file and on the caller's
// own. "one\n" is written first so that the second "wb" has something to empty.
TEST(PrivateFileOwn, a_missing_file_is_made_private_and_an_own_one_is_emptied_and_read) {
  unlink(kFile.c_str());
  EXPECT_FALSE(zelsdk_private_file_present(kFile.c_str()));
  FILE* made = zelsdk_open_private_file(kFile.c_str(), "wb");
  ASSERT_NE(made, nullptr);
  std::fputs("one\n", made);
  std::fclose(made);
  struct stat status;
  ASSERT_EQ(stat(kFile.c_str(), &status), 0);
  // Plain fopen would create the file with 0666 less the umask, for example 0644 under 022.
  // Exactly 0600 means that no other user gets access.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_TRUE(zelsdk_private_file_present(kFile.c_str()));
  FILE* again = zelsdk_open_private_file(kFile.c_str(), "wb");
  ASSERT_NE(again, nullptr);
  std::fclose(again);
  EXPECT_EQ(read_file(kFile), "");
  FILE* read = zelsdk_open_private_file(kFile.c_str(), "rb");
  ASSERT_NE(read, nullptr);
  std::fclose(read);
  unlink(kFile.c_str());
}

}  // namespace
