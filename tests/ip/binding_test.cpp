// The image-library binding: one open and one close per binding, exports
// bound by name, the library closed on every way out, and the page record
// as the library reads it.
#include <gtest/gtest.h>

#include "src/pipeline/sdk_image.h"
#include "src_ip/zelip_binding.h"
#include "support/log_capture.h"
#include "tests/ip/ip_fixture.h"
#include "tests/ip/zelip_recorder.h"

namespace {

using Events = std::vector<std::string>;

class ZelipBinding : public ip_test::LibraryFixture {};

// The inner scope ends the binding before the last check, so the unload event can only come from
// its destructor. The second load() must succeed without adding another load event.
TEST_F(ZelipBinding, a_binding_opens_once_and_closes_when_it_ends) {
  {
    CZelIPDll<2> binding({"BinFilter", "EraseDot"});
    EXPECT_EQ(binding.load(), 0);
    EXPECT_EQ(binding.load(), 0);
    EXPECT_NE(binding.proc<ZelipImageFunc>(0), nullptr);
    EXPECT_NE(binding.proc<ZelipImageFunc>(1), nullptr);
    EXPECT_EQ(fake_zelip::events(), (Events{"load"}));
  }
  EXPECT_EQ(fake_zelip::events(), (Events{"load", "unload"}));
}

// The directory is switched between the two bindings, so the first has simply never been loaded
// while the second fails to find its library. After that failure proc() must answer null rather
// than a stale address.
TEST_F(ZelipBinding, unload_without_load_answers_zero_and_a_missing_library_minus_one) {
  CZelIPDllSingle never({"ToGrayFunc"});
  EXPECT_EQ(never.unload(), 0);
  use_library(fake_zelip::missing_dir());
  CZelIPDllSingle absent({"ToGrayFunc"});
  EXPECT_EQ(absent.load(), -1);
  EXPECT_FALSE(absent.loaded());
  EXPECT_EQ(absent.proc<ZelipImageFunc>(0), nullptr);
}

TEST_F(ZelipBinding, one_missing_export_of_two_fails_the_load_and_closes_the_library) {
  use_library(fake_zelip::partial_dir());
  CZelIPDll<2> required({"EdgeFuncEx2", "BoxFilter"});
  EXPECT_EQ(required.load(), -1);
  EXPECT_FALSE(required.loaded());
  EXPECT_EQ(required.proc<ZelipImageFunc>(0), nullptr);
  // The load event shows that the library was opened before the lookup failed; the unload shows
  // that the failed load closed it again without waiting for the destructor.
  EXPECT_EQ(fake_zelip::events(), (Events{"load", "unload"}));

  // In this mode the load succeeds with what is there, and the caller has to test each pointer for
  // null before using it.
  CZelIPDll<2> checked({"EdgeFuncEx2", "BoxFilter"}, ZelipExportsMissing::kCheckedAtCall);
  EXPECT_EQ(checked.load(), 0);
  EXPECT_NE(checked.proc<ZelipImageFunc>(0), nullptr);
  EXPECT_EQ(checked.proc<ZelipImageFunc>(1), nullptr);
}

// ctest runs each test in a process of its own, so this one is the first
// to look for these exports.
TEST_F(ZelipBinding, a_missing_export_is_reported_once_and_one_the_system_lacks_only_in_the_core_log) {
  // Earlier log lines would spoil the count at the end, so the capture starts empty.
  vkt_test::clear_captured_logs();
  testing::internal::CaptureStderr();
  // New bindings in each round make the lookups repeat, so a report kept per binding would appear
  // three times.
  for (int page = 0; page < 3; ++page) {
    CZelIPDll<2> checked({"EdgeFuncEx2", "NoSuchExportOfTheLibrary"}, ZelipExportsMissing::kCheckedAtCall);
    EXPECT_EQ(checked.load(), 0);
    EXPECT_EQ(checked.proc<ZelipImageFunc>(1), nullptr);
    CZelIPDllSingle bilateral({"BilateralFilter"});
    EXPECT_EQ(bilateral.load(), -1);
  }
  const std::string terminal = testing::internal::GetCapturedStderr();
  // Equal first and last positions mean at most one report. They would also be equal with none at
  // all, which is why the next check looks for the export's name.
  EXPECT_EQ(terminal.find("dlsym() error"), terminal.rfind("dlsym() error")) << terminal;
  EXPECT_NE(terminal.find("NoSuchExportOfTheLibrary"), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("BilateralFilter"), std::string::npos) << terminal;
  int bilateral_lines = 0;
  for (const std::string& line : vkt_test::captured_log(vkt_test::LogSource::core))
    if (line.find("BilateralFilter") != std::string::npos) ++bilateral_lines;
  // Three failed loads leave one line, so the core log is held to one report as well.
  EXPECT_EQ(bilateral_lines, 1);
}

TEST_F(ZelipBinding, the_page_record_carries_the_geometry_with_origin_and_pixel_order_zero) {
  ip_test::Page page = ip_test::make_page(10, 4, 3, 8, 300, 200);
  // A nonzero order on the page proves that the record's 0 is written on purpose and not copied
  // from the page.
  page->rgb_order(1);
  tagZELIMAGEINFO info;
  // The filler makes a field that the call leaves unset show up as 0x5A5A5A5A instead of an
  // accidental 0.
  std::memset(&info, 0x5A, sizeof info);
  zelsdk_describe_image(page.get(), &info);
  EXPECT_EQ(info.cbSize, 104u);
  EXPECT_EQ(info.lpImage, page->img());
  EXPECT_EQ(info.lXpos, 0);
  EXPECT_EQ(info.lYpos, 0);
  EXPECT_EQ(info.lWidth, 10);
  EXPECT_EQ(info.lHeight, 4);
  // Ten pixels of three bytes make a 30-byte line, and four such lines make the 120 bytes checked
  // next.
  EXPECT_EQ(info.lSync, 30);
  EXPECT_EQ(info.tImageSize, 120u);
  EXPECT_EQ(info.lBps, 8);
  EXPECT_EQ(info.lSpp, 3);
  EXPECT_EQ(info.dwRGBOrder, 0u);
  EXPECT_EQ(info.dwReserved, 0u);
  EXPECT_EQ(info.lXResolution, 300);
  EXPECT_EQ(info.lYResolution, 200);
}

}  // namespace
