// The device-log download around a batch: the ring of numbered files under
// the sandbox's /tmp, the index file, what the files hold, and the names a
// device's serial number may give them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/batch_fixture.h"
#include "support/runtime_standin.h"
#include "vs/src/device_log/firm_log.h"

using namespace vkt_test;

namespace {

// A file that is missing or can't be opened gives an empty string, so a size check on the result
// fails instead of crashing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat() looks at the name itself: a symbolic link counts as existing even when its target does
  // not.
  return ::lstat(path.c_str(), &st) == 0;
}

// The index is a raw 64-bit integer in the machine's byte order. Any other file size, a missing
// file included, gives -1, which none of the tests expects as an index.
int64_t stored_index(const std::string& path) {
  const std::string bytes = read_file(path);
  int64_t v = -1;
  if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

void write_index(const std::string& path, int64_t v) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&v), sizeof v);
}

const std::string kIndex = "/tmp/VK-A220_A220E0001234.fwl.ini";
std::string log_file(int index) {
  char name[64];
  // The number is padded to four digits, so index 1 gives /tmp/0001_VK-A220_A220E0001234.fwl.
  std::snprintf(name, sizeof name, "/tmp/%04d_VK-A220_A220E0001234.fwl", index);
  return name;
}

void clean() {
  // The default ring has three files. The fourth is removed as well, since one test checks that it
  // is never created. unlink() fails harmlessly on missing names and removes a link, not its
  // target.
  for (int i = 1; i <= 4; ++i) ::unlink(log_file(i).c_str());
  ::unlink(kIndex.c_str());
}

size_t log_reads(Batch& batch) {
  size_t n = 0;
  // Counts READ commands with data type f0, the device log; image reads carry 00 there.
  for (const auto& line : batch.batch_trace()) n += line.find("cdb=2800f0") != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace

TEST(DeviceLog, successive_batches_fill_the_ring_of_files_and_the_index_wraps_at_max_index) {
  clean();
  // Every round builds a new Batch, so the index can only be carried over through the file in
  // /tmp.
  const int expected[] = {1, 2, 3, 1, 2};
  for (int index : expected) {
    Batch batch("sheets count=1 size=a6\n");
    batch.run();
    EXPECT_EQ(stored_index(kIndex), index);
    EXPECT_TRUE(exists(log_file(index))) << log_file(index);
  }
  EXPECT_FALSE(exists(log_file(4)));
}

TEST(DeviceLog, the_index_file_decides_the_next_file) {
  struct Case {
    int64_t stored;
    const char* max_index;  // null: the default 3
    int64_t next;
  };
  // A stored index at the maximum wraps to 1, and zero or a negative one also starts at 1. A
  // maximum of 5 lets 4 go on to 5, while a maximum of 0 or below still yields file 1.
  const Case cases[] = {{3, nullptr, 1}, {0, nullptr, 1}, {-5, nullptr, 1}, {1, nullptr, 2}, {4, "5", 5}, {1, "0", 1},
                        {1, "-2", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    clean();
    // Drops the max_index of the case before, so that a null entry really tests the default.
    clear_ini();
    if (c.max_index) set_ini("LOG", "max_index", c.max_index);
    write_index(kIndex, c.stored);
    // No device is passed and the log size is 0; the pair must still move the index on and create
    // the numbered file.
    firm_log::batch_start("A220E0001234", "1.00", 0, nullptr);
    firm_log::batch_end(nullptr);
    EXPECT_EQ(stored_index(kIndex), c.next);
    EXPECT_TRUE(exists(log_file(static_cast<int>(c.next))));
  }
}

TEST(DeviceLog, a_file_holds_the_firmware_version_the_last_reply_header_and_every_new_body) {
  clean();
  Batch batch("sheets count=2 size=a6\n");
  batch.run();
  EXPECT_EQ(log_reads(batch), 1u + 2u + 1u) << "batch start, every sheet, batch end";
  const std::string file = read_file(log_file(1));
  // The file begins with 16 bytes of version and 8 bytes taken from a reply header, 24 in all; the
  // log text follows from there. The download at batch end brings nothing new, so the stored
  // header stays that of the third one.
  ASSERT_GE(file.size(), 24u);
  EXPECT_EQ(file.substr(0, 4), "1.00") << "the firmware version, NUL-padded to 16 bytes";
  EXPECT_EQ(file[4], '\0');
  // Bytes 4..11 of the last non-empty reply: download 3 (the second sheet's).
  EXPECT_EQ(static_cast<unsigned char>(file[16 + 3]), 3);
  const std::string body = file.substr(24);
  EXPECT_EQ(body.rfind("power on\n", 0), 0u);
  EXPECT_NE(body.find("load sheet 1\n"), std::string::npos);
  EXPECT_NE(body.find("load sheet 2\n"), std::string::npos);
  // The search starts at 1 to skip the entry at the very beginning; a second hit would mean that
  // old text had been appended again.
  EXPECT_EQ(body.find("power on\n", 1), std::string::npos) << "each reply brings only what is new";
}

TEST(DeviceLog, log_sizes_outside_13_to_0xffffff_download_nothing) {
  struct Case {
    const char* name;
    const char* scenario;
  };
  // A reply starts with 12 header bytes, so a log size of 12 leaves no room for text and 13 is the
  // smallest useful one.
  const Case cases[] = {{"12 bytes", "identity log_size=12\n"}, {"huge", "fault kind=huge_log_size\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clean();
    Batch batch(std::string(c.scenario) + "sheets count=1 size=a6\n");
    batch.run();
    EXPECT_EQ(log_reads(batch), 0u);
    EXPECT_EQ(read_file(log_file(1)).size(), 24u) << "the header only";
  }
}

TEST(DeviceLog, a_reply_length_past_the_buffer_is_cut_to_the_buffer) {
  clean();
  Batch batch("identity log_size=64\nfault kind=log_length\nsheets count=1 size=a6\n");
  batch.run();
  // That is 24 + 3 * 52 = 180 bytes; the length claimed by the reply must not decide how much is
  // written.
  EXPECT_EQ(read_file(log_file(1)).size(), 24u + 3 * (64u - 12u)) << "three downloads, each at most 52 body bytes";
}

TEST(DeviceLog, serial_numbers_become_plain_file_name_parts) {
  struct Case {
    const char* serial;
    const char* part;
  };
  // Slashes and blanks are dropped and dots are kept, but a name that is only "." or ".." is
  // replaced, as are empty and null ones. Twenty characters are cut to 16, which with the NUL
  // fills the 17-byte buffer.
  const Case cases[] = {{"A220E0001234", "A220E0001234"}, {"../../etc/x", "....etcx"}, {"..", "NoSerialNumber"},
                        {".", "NoSerialNumber"},          {"", "NoSerialNumber"},       {nullptr, "NoSerialNumber"},
                        {"AB CD/EF", "ABCDEF"},           {"12345678901234567890", "1234567890123456"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    char out[17];
    firm_log::safe_serial_number(c.serial, out, sizeof out);
    EXPECT_STREQ(out, c.part);
  }
  clean();
  Batch batch("identity serial=../x\nsheets count=1 size=a6\n");
  batch.run();
  EXPECT_TRUE(exists("/tmp/0001_VK-A220_..x.fwl"));
  EXPECT_TRUE(exists("/tmp/VK-A220_..x.fwl.ini"));
}

TEST(DeviceLog, a_symbolic_link_at_a_log_or_index_name_is_not_followed) {
  for (const std::string& planted : {log_file(1), kIndex}) {
    SCOPED_TRACE(planted);
    clean();
    // The target does not exist beforehand, so the link dangles and any write through it would
    // create the file that the check below looks for.
    const std::string target = "/tmp/planted_target";
    ::unlink(target.c_str());
    ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    Batch batch("sheets count=1 size=a6\n");
    batch.run();
    EXPECT_FALSE(exists(target)) << "nothing was written through the link";
    struct stat st;
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    // The planted link must also still be there: it is neither replaced by a regular file nor
    // removed.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const auto stream = batch.stream();
    EXPECT_EQ(std::count(stream.begin(), stream.end(), "PAGE_END(0)"), 1) << "the scan goes on";
    ::unlink(planted.c_str());
  }
}
