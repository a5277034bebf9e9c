// Diagnostics of the image library that write to the library log in /tmp:
// here the sandbox's private one. The log is on only while the global
// logger exists, which needs its marker file.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "zelip/src/core/logger.h"
#include "zelip/src/detect/one_radiate_ex.h"

namespace {

// Message parts of the log's lines ("<time> [<thread>]<message>\r\n").
std::vector<std::string> LoggedMessages() {
  // The name holds the process id and the id of the calling thread, so this has to run on the
  // thread whose id the logger put in its file name.
  const std::string path = "/tmp/Tessel" + std::to_string(getpid()) + "_" +
                           std::to_string(static_cast<unsigned long>(syscall(SYS_gettid))) + ".log";
  // If the file does not exist the loop never runs and the result is empty, which the test without
  // a marker relies on.
  std::ifstream in(path);
  std::vector<std::string> messages;
  for (std::string line; std::getline(in, line);) {
    const size_t end_of_thread = line.find(']');
    EXPECT_NE(std::string::npos, end_of_thread) << line;
    EXPECT_EQ('\r', line.back()) << line;
    // The 2 takes off the bracket and the trailing carriage return. For "T [7]abc\r" the size is 9
    // and the bracket is at 4, so 9 - 4 - 2 = 3 characters are kept from position 5.
    messages.push_back(line.substr(end_of_thread + 1, line.size() - end_of_thread - 2));
  }
  return messages;
}

class LibraryLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs and then releases with
    // no global logger created.
    if (!std::getenv("VKT_SANDBOX")) GTEST_SKIP() << "needs the private /tmp of tests/harness/sandbox.sh";
  }
  void TearDown() override { Zel::ZelLogger::releaseGlobalLogger(); }

  static void SwitchOn() {
    // The temporary stream closes at the end of this statement, so the marker is on disk before
    // the logger looks for it.
    std::ofstream("/tmp/zelip_test.log").put('x');
    Zel::ZelLogger::createGlobalLogger("zelip_test.log");
    ASSERT_TRUE(Zel::ZelLogger::isLogOn());
  }
};

// Every coordinate gets a different number, so a swapped or repeated field shows up in the dump,
// and the negative one checks the sign. The record only points to the back record, which must
// outlive it.
tagDETECTSLANTSIZEEX_ONERADIATE_EX ResultRecord(tagONERADIATE_EX_BACKINFO* back) {
  tagDETECTSLANTSIZEEX_ONERADIATE_EX record{};
  record.basic.cbSize = sizeof record;
  record.basic.leftTop = {11, 12};
  record.basic.leftBottom = {13, 14};
  record.basic.rightTop = {15, 16};
  record.basic.rightBottom = {17, 18};
  record.basic.rectXY = {19, 20};
  record.basic.rectSize = {21, 22};
  record.basic.slantVector = {-23, 24};
  record.pBackInfo = back;
  return record;
}

const std::vector<std::string> kFrontLines = {
    "[Result]",         "leftTop.x=11",     "leftTop.y=12",    "leftBottom.x=13",   "leftBottom.y=14",
    "rightTop.x=15",    "rightTop.y=16",    "rightBottom.x=17", "rightBottom.y=18", "rectXY.cx=19",
    "rectXY.cy=20",     "rectSize.cx=21",   "rectSize.cy=22",  "slantVector.x=-23", "slantVector.y=24"};

}  // namespace

TEST_F(LibraryLog, detection_result_dump_writes_one_field_a_line) {
  SwitchOn();
  // A zeroed record has bDuplex at 0, so this shows that a back record alone, without the flag,
  // adds no lines.
  tagONERADIATE_EX_BACKINFO simplex{};
  simplex.cbSize = sizeof simplex;
  tagDETECTSLANTSIZEEX_ONERADIATE_EX record = ResultRecord(&simplex);
  CDetectSlantAndSize_OneRadiateEx::DumpResult(&record);
  EXPECT_EQ(kFrontLines, LoggedMessages()) << "no back lines without duplex";
}

TEST_F(LibraryLog, duplex_result_dump_adds_the_back_fields) {
  SwitchOn();
  tagONERADIATE_EX_BACKINFO back{};
  back.cbSize = sizeof back;
  back.bDuplex = 1;
  back.leftTop = {31, 32};
  back.leftBottom = {33, 34};
  back.rightTop = {35, 36};
  back.rightBottom = {37, 38};
  back.rectXY = {39, 40};
  back.rectSize = {41, 42};
  back.slantVector = {43, 44};
  tagDETECTSLANTSIZEEX_ONERADIATE_EX record = ResultRecord(&back);
  CDetectSlantAndSize_OneRadiateEx::DumpResult(&record);
  // The back fields follow the front ones without a second heading, so 15 lines grow to 29.
  // Comparing whole vectors checks order and count too.
  std::vector<std::string> expected = kFrontLines;
  for (const char* line :
       {"leftTop(Back).x=31", "leftTop(Back).y=32", "leftBottom(Back).x=33", "leftBottom(Back).y=34",
        "rightTop(Back).x=35", "rightTop(Back).y=36", "rightBottom(Back).x=37", "rightBottom(Back).y=38",
        "rectXY(Back).cx=39", "rectXY(Back).cy=40", "rectSize(Back).cx=41", "rectSize(Back).cy=42",
        "slantVector(Back).x=43", "slantVector(Back).y=44"}) {
    expected.push_back(line);
  }
  EXPECT_EQ(expected, LoggedMessages());
}

// Needs a /tmp in which the marker has not been created.
TEST_F(LibraryLog, without_its_marker_the_log_stays_off_and_the_dump_writes_nothing) {
  Zel::ZelLogger::createGlobalLogger("zelip_test.log");
  EXPECT_FALSE(Zel::ZelLogger::isLogOn());
  tagDETECTSLANTSIZEEX_ONERADIATE_EX record = ResultRecord(nullptr);
  CDetectSlantAndSize_OneRadiateEx::DumpResult(&record);
  EXPECT_TRUE(LoggedMessages().empty());
}
