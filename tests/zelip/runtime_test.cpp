/*
 * Checks the support code that the image functions rest on, from error reporting and fault mapping
 * to processor queries, sample order conversion, image record validation and logging. The
 * last-result code is a single value shared by the whole process, so the tests that read it first
 * store a code of their own. The other tests build their input on the spot. The logger test also
 * leaves a file in the scratch directory, which it reads back only after the logger has been
 * released.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdarg>
#include <fstream>
#include <string>
#include <thread>

#include "support/image_fixture.h"
#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/logger.h"
#include "zelip/src/core/order_convert.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/settings.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

// Storing 0x1234 first shows that the final 0 was set by the successful create call and was not
// there all along. The code after the refused null call is not checked.
TEST(Runtime, last_result_code_is_cleared_by_the_next_successful_call) {
  IpSetLastError(0x1234);
  EXPECT_EQ(0x1234, IpGetLastError());
  tagBINFUNCINFO info{32, 0, 128, 128, 0, 0, nullptr};
  EXPECT_EQ(nullptr, CreateBinalizeHandle(nullptr));
  EXPECT_NE(nullptr, CreateBinalizeHandle(&info));
  EXPECT_EQ(0, IpGetLastError());
  ReleaseBinalizeHandle(&info);
}

TEST(Runtime, last_result_code_is_one_code_for_every_thread_and_never_torn) {
  // One writer counts up; a reader on another thread only ever sees codes
  // the writer stored, never going back; afterwards every thread reads the
  // last one. (TSan also checks the accesses.)
  constexpr int kCodes = 10000;
  // Starts level with the reader's own start value, so a read before the writer's first store is
  // not counted. A leftover 500, say, would be followed by 0 and look like a step back.
  IpSetLastError(-1);
  int out_of_order = 0;
  std::thread writer([] {
    for (int i = 0; i < kCodes; ++i) IpSetLastError(i);
  });
  std::thread reader([&out_of_order] {
    int last = -1;
    for (int i = 0; i < kCodes; ++i) {
      const int seen = IpGetLastError();
      // Repeated codes are fine because the two threads run at their own pace. The plain counter
      // needs no lock, as the main thread reads it only after the join.
      if (seen < last || seen >= kCodes) ++out_of_order;
      last = seen;
    }
  });
  writer.join();
  reader.join();
  EXPECT_EQ(0, out_of_order);
  EXPECT_EQ(kCodes - 1, IpGetLastError());
  int on_another_thread = 0;
  std::thread([&on_another_thread] { on_another_thread = IpGetLastError(); }).join();
  EXPECT_EQ(kCodes - 1, on_another_thread);
}

TEST(Runtime, guard_maps_faults_and_allocation_failures) {
  auto code = [](int64_t c) { return static_cast<long>(c); };
  // The literal is an unsigned int, so where long has 64 bits the guard must return 2148270095 and
  // not the negative 32-bit value.
  EXPECT_EQ(0x800C000F, GuardExport([]() -> long { ThrowZelipFault(0x800C000F); }, code));
  EXPECT_EQ(0x800C000E, GuardExport([]() -> long { throw std::bad_alloc(); }, code));
  EXPECT_EQ(7, GuardExport([]() -> long { return 7; }, code));
}

TEST(Runtime, settings_are_inert_and_yield_defaults) {
  CReg reg;
  EXPECT_EQ(0x800C0001, reg.Open(nullptr, "Software\\Norvex\\Zelip\\binfunc"));
  uint32_t value = 5;
  EXPECT_EQ(0x800C0001, reg.QueryValue(&value, "TestAlgorithm"));
  // The failed query must leave the caller's 5 in place, while GetDW answers with the fallback it
  // is passed.
  EXPECT_EQ(5u, value);
  EXPECT_EQ(7u, reg.GetDW("TestAlgorithm", 7));
  EXPECT_EQ(0, reg.Close());
  int key = 0;
  reg.Attach(&key);
  EXPECT_EQ(&key, reg.Detach());
}

TEST(Runtime, processor_queries_agree_with_each_other) {
  EXPECT_EQ(IsSSE2SupportedProc(), IsInstructionSupportedCPU(3, 26));
  EXPECT_EQ(IsSSE2SupportedProc(), IsSSE2FeatureAvailable());
  EXPECT_EQ(IsMMXSupportedProc(), IsMMXFeatureAvailable());
  EXPECT_EQ(0, IsInstructionSupportedCPU(4, 0));
  uint32_t regs[4] = {1, 2, 3, 4};
  read_cpu_data(regs, 0x7FFFFFFF);  // beyond the basic range: left alone
  EXPECT_EQ(1u, regs[0]);
}

TEST(Runtime, order_converters_split_and_join_any_pixel_count) {
  // The counts lie on both sides of 16, and 33 is 2 * 16 + 1, so code that works in blocks of 16
  // meets full blocks as well as leftovers.
  for (int64_t count : {1, 15, 16, 17, 33, 100}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(3 * count));
    FillPattern(pixels, static_cast<uint32_t>(count));
    std::vector<uint8_t> p0(static_cast<size_t>(count)), p1(p0), p2(p0);
    ConvertPixelOrder2LineOrder(p0.data(), p1.data(), p2.data(), pixels.data(), count);
    for (int64_t i = 0; i < count; ++i) {
      ASSERT_EQ(pixels[3 * i], p0[i]);
      ASSERT_EQ(pixels[3 * i + 1], p1[i]);
      ASSERT_EQ(pixels[3 * i + 2], p2[i]);
    }
    std::vector<uint8_t> back(pixels.size());
    ConvertLineOrder2PixelOrder(back.data(), p0.data(), p1.data(), p2.data(), count);
    EXPECT_EQ(pixels, back) << count;
  }
}

TEST(Runtime, validator_accepts_well_formed_records_and_refuses_the_rest) {
  struct Case {
    const char* what;
    void (*change)(tagZELIMAGEINFO&);
    bool usable;
  } cases[] = {
      {"as made", [](tagZELIMAGEINFO&) {}, true},
      {"null pixels", [](tagZELIMAGEINFO& i) { i.lpImage = nullptr; }, false},
      {"zero width", [](tagZELIMAGEINFO& i) { i.lWidth = 0; }, false},
      {"negative height", [](tagZELIMAGEINFO& i) { i.lHeight = -1; }, false},
      {"rows shorter than the width", [](tagZELIMAGEINFO& i) { i.lSync = 29; }, false},
      {"size below the rows", [](tagZELIMAGEINFO& i) { i.tImageSize = 299; }, false},
      {"four samples", [](tagZELIMAGEINFO& i) { i.lSpp = 4; }, false},
      {"huge height", [](tagZELIMAGEINFO& i) { i.lHeight = INT64_MAX / 2; }, false},
      {"huge width", [](tagZELIMAGEINFO& i) { i.lWidth = INT64_MAX / 4; }, false},
      {"unknown order", [](tagZELIMAGEINFO& i) { i.dwRGBOrder = 2; }, false},
  };
  for (const Case& c : cases) {
    // Each case changes a fresh image, so changes never add up. Ten pixels of three bytes need 30
    // bytes a row and 300 in all, which makes 29 and 299 one short. The huge sizes would overflow
    // 64 bits once multiplied out to the image's size in bits.
    TestImage img(10, 10, 8, 3);
    c.change(img.info);
    EXPECT_EQ(c.usable, IsUsableImage(&img.info)) << c.what;
  }
  EXPECT_FALSE(IsUsableImage(nullptr));
  TestImage planes(10, 4, 8, 3, 0, 1);
  EXPECT_TRUE(IsUsableImage(&planes.info));
  planes.info.tImageSize -= 1;
  EXPECT_FALSE(IsUsableImage(&planes.info));
}

namespace {
void LogLine(Zel::ZelLogger* logger, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logger->log(fmt, args);
  va_end(args);
}
}  // namespace

TEST(Runtime, forced_logger_writes_lines_and_global_log_stays_off) {
  mkdir(ZELIP_TEST_SCRATCH_DIR, 0755);
  const std::string dir = std::string(ZELIP_TEST_SCRATCH_DIR) + "/";
  Zel::ZelLogger* logger = Zel::ZelLogger::createLogger(dir.c_str(), "runtime.log", true);
  ASSERT_NE(nullptr, logger);
  ASSERT_TRUE(logger->isOpen());
  LogLine(logger, "page %d", 3);
  Zel::ZelLogger::releaseLogger(logger);
  std::ifstream in(dir + "runtime.log");
  std::string line;
  std::getline(in, line);
  // getline drops only the newline, so equality also rules out a carriage return or a time and
  // thread prefix.
  EXPECT_EQ("page 3", line);
  EXPECT_FALSE(Zel::ZelLogger::isLogOn());
  Zel::ZelLogger::writeLog("dropped %d", 1);  // no global logger: nothing written
}
