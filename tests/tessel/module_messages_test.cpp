// The module's messages: silent until set_logger, then on standard error
// (never standard output), and the record dump's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tessel/moro_logger.h"
#include "tessel/shading.h"
#include "tests/tessel/lines.h"

using namespace calib_test;
using namespace Zel::Tessel;
using namespace Zel::Tessel::VKB190;

TEST(ModuleMessages, silent_until_set_logger_then_on_standard_error_with_crlf) {
  // One call before set_logger, one while it is on and one after: the captured text holds the
  // message exactly once.
  CShading stage;
  CImg page = gray8(1, 1, {0});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  stage.IP(page);
  int token = 0;
  set_logger(&token);
  stage.IP(page);
  set_logger(nullptr);
  stage.IP(page);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "") << "standard output carries the frontend's image";
  EXPECT_EQ(err, "CShading::Shading() does not need to work. The scanner has already done shading process.\r\n");
}

TEST(ModuleMessages, adjustment_record_dump_prints_every_field_right_aligned) {
  tagADJUSTINFO r{};
  // 0xF3F3 is printed in decimal, 243 * 256 + 243 = 62451.
  r.ScanInfo = 0xF3F3;
  r.lXResolution = 300;
  r.BackAdjustInfo.GreenLED = 4321;
  int token = 0;
  set_logger(&token);
  testing::internal::CaptureStderr();
  VKMoroLogger::writeADJUSTINFO(r);
  const std::string err = testing::internal::GetCapturedStderr();
  set_logger(nullptr);
  // rfind with position 0 only matches at the start of the text.
  EXPECT_EQ(err.rfind("<ADJUSTINFO>\r\n", 0), 0u);
  // The values differ in length and end in the same column.
  EXPECT_NE(err.find("    .lXResolution                      300\r\n"), std::string::npos);
  EXPECT_NE(err.find("    .BackAdjustInfo.GreenLED          4321\r\n"), std::string::npos);
  EXPECT_NE(err.find("    .ScanInfo\t                      62451\r\n</ADJUSTINFO>\r\n"), std::string::npos);
  // 28 line ends: the opening and closing tags and 26 lines between them.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 28);
}

TEST(ModuleMessages, numbered_image_files_take_the_first_free_name) {
  const std::string prefix = std::string(VKT_BINARY_DIR) + "/tessel_names_test_cal";
  // Files left by an earlier run would move the first free number, so 000 to 002 go first; 000 and
  // 001 are then created empty, which leaves 002.
  for (int i = 0; i < 3; ++i) std::remove((prefix + "00" + std::to_string(i) + ".zel").c_str());
  for (int i = 0; i < 2; ++i) std::fclose(std::fopen((prefix + "00" + std::to_string(i) + ".zel").c_str(), "w"));
  EXPECT_EQ(VKMoroLogger::firstFreeZelName(prefix.c_str()), prefix + "002.zel");
  CImg image = gray8(1, 1, {1});
  // Were dumps on, this call would take 002, the name the open below looks for.
  VKMoroLogger::writeZel(image, prefix.c_str());
  FILE* written = std::fopen((prefix + "002.zel").c_str(), "r");
  EXPECT_EQ(written, nullptr) << "dumps stay off in the core";
  if (written) std::fclose(written);
  for (int i = 0; i < 2; ++i) std::remove((prefix + "00" + std::to_string(i) + ".zel").c_str());
}
