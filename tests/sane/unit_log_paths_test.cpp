// The backend's log switch and line format, its identity store and the
// library directory rules. Runs in the sandbox: /tmp is private.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sane/sane_identity.h"
#include "sane/sane_log.h"

namespace {

// Exercises the log, the vendor and model names and the library directory through their real
// functions, with log files checked on disk. All of them keep state for the whole process: an init
// picks the log's name, its first line settles whether it is on, and the first directory set
// stays. The path tests therefore need to start with no directory set, as in a process of their
// own. A file that cannot be opened reads as empty text here.
std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BackendLog, writes_only_to_an_existing_marker_and_cuts_long_lines) {
  { std::ofstream(std::string("/tmp/libsane-unit.log")); }
  SaneWriteLog_init("unit");
  EXPECT_TRUE(IsSaneWriteLog());
  SaneWriteLog("hello %d", 7);
  SaneWriteLog("%s", std::string(2000, 'x').c_str());
  std::string text = read_file("/tmp/libsane-unit.log");
  std::istringstream lines(text);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  ASSERT_GE(first.size(), 10u);
  EXPECT_EQ(first.substr(first.size() - 9), " hello 7\r");
  // The search from position 20 passes over spaces in the line's prefix to the one before the
  // message.
  EXPECT_EQ(second.size() - second.find(' ', 20) - 1, 1023u + 1u);  // 1023 characters and '\r'
}

// The first line finds no marker and that answer is kept, so the later file stays empty.
TEST(BackendLog, a_marker_made_after_the_first_line_does_not_switch_it_on) {
  SaneWriteLog_init("late");
  SaneWriteLog("before");
  { std::ofstream(std::string("/tmp/libsane-late.log")); }
  SaneWriteLog("after");
  EXPECT_FALSE(IsSaneWriteLog());
  EXPECT_EQ(read_file("/tmp/libsane-late.log"), "");
}

TEST(BackendLog, is_never_created_and_never_follows_a_symlink) {
  SaneWriteLog_init("link");
  { std::ofstream(std::string("/tmp/target.txt")); }
  ASSERT_EQ(symlink("/tmp/target.txt", "/tmp/libsane-link.log"), 0);
  SaneWriteLog("through the link");
  EXPECT_FALSE(IsSaneWriteLog());
  EXPECT_EQ(read_file("/tmp/target.txt"), "");

  SaneWriteLog_init("none");
  struct stat st;
  EXPECT_NE(stat("/tmp/libsane-none.log", &st), 0);
}

TEST(Identity, model_name_is_lower_cased_without_dashes_and_cut) {
  sanesdk::product_name("VK-A220");
  EXPECT_EQ(sanesdk::product_name(), "vka220");
  sanesdk::product_name("A-Very-Long-Model-Name-X");
  // The cut comes before the dashes go: "A-Very-Long-Mod" is 15 characters, which leaves 12.
  EXPECT_EQ(sanesdk::product_name(), "averylongmod");  // 15 characters, then '-' removed
}

TEST(LibraryPath, first_directory_wins_and_ends_in_a_slash) {
  EXPECT_EQ(sanesdk::zelsdk_get_library_path(), "");
  EXPECT_EQ(sanesdk::zelsdk_get_ini_path(), "");
  sanesdk::zelsdk_set_library_path("");
  // Empty and null are ignored and do not count as the first directory, so "/opt/x" can still win.
  sanesdk::zelsdk_set_library_path(nullptr);
  EXPECT_EQ(sanesdk::zelsdk_get_library_path(), "");
  sanesdk::product_name("VK-A220");
  sanesdk::zelsdk_set_library_path("/opt/x");
  sanesdk::zelsdk_set_library_path("/opt/other/");
  EXPECT_EQ(sanesdk::zelsdk_get_library_path(), "/opt/x/");
  // The file name is the shortened model name, so the model must be set before this is asked for.
  EXPECT_EQ(sanesdk::zelsdk_get_ini_path(), "/opt/x/vka220.ini");
}

TEST(LibraryPath, a_trailing_slash_or_backslash_is_kept) {
  sanesdk::zelsdk_set_library_path("C:\\lib\\");
  EXPECT_EQ(sanesdk::zelsdk_get_library_path(), "C:\\lib\\");
}

TEST(LibraryPath, the_product_directory_comes_from_vendor_and_model) {
  sanesdk::vendor_name("Norva");
  sanesdk::product_name("VK-A220");
  // The vendor keeps its capitals while the model appears in its lower-cased form.
  EXPECT_EQ(sanesdk::product_library_directory(), "/opt/Norva/vka220/");
}

}  // namespace
