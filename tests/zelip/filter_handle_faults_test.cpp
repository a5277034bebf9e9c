// What the filter exports leave in the caller's records and in the last
// result code when they cannot do their work: a failed whole-image edge
// filter says so, freed handles leave no pointer behind, a handle a caller
// passes is not lost, a record too short for its own pointer is refused and
// a refused destination is reported.
#include <gtest/gtest.h>

#include <vector>

#include "border/zelip/zelip_exports.h"
#include "support/image_fixture.h"

// The leak check of the sanitizer build, absent from the others.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

tagEDGEINFO CrossRecord(uint64_t type, uint32_t level, uint8_t use_parameters) {
  tagEDGEINFO info{};
  info.dwSize = ZELIP_EDGEINFO_SIZE;
  info.dwLevel = level;
  info.hEdge = type;
  info.bUseParam = use_parameters;
  info.lLevel1n = info.lLevel1d = info.lLevel2n = info.lLevel2d = 1;
  return info;
}

}  // namespace

TEST(EdgeFuncEx, a_page_left_unfiltered_is_answered_as_a_failure) {
  // No class fits gray level 11 without parameters: no handle at all.
  {
    TestImage src(6, 4, 8, 1), dst(6, 4, 8, 1, 0, 0, 0x5A);
    FillPattern(src.pixels, 1);
    tagEDGEINFO info = CrossRecord(1, 11, 0);
    EXPECT_EQ(-1, EdgeFuncEx(&dst.info, &src.info, &info));
    EXPECT_EQ(std::vector<uint8_t>(dst.pixels.size(), 0x5A), dst.pixels);
    EXPECT_EQ(0u, info.hEdge) << "no object was made";
  }
  // A handle whose start cannot run: colour lines shorter than the width
  // says (lSync 20 for 10 pixels of 3 bytes).
  {
    TestImage src(10, 4, 8, 3, 20), dst(10, 4, 8, 3, 20, 0, 0x5A);
    FillPattern(src.pixels, 2);
    tagEDGEINFO info = CrossRecord(5, 0, 1);
    ASSERT_NE(nullptr, CreateEdgeFuncHandle(&info));
    EXPECT_EQ(-1, EdgeFuncEx(&dst.info, &src.info, &info));
    EXPECT_EQ(std::vector<uint8_t>(dst.pixels.size(), 0x5A), dst.pixels);
    EXPECT_EQ(0u, info.hEdge) << "the handle that could not start is released";
    ReleaseEdgeFuncHandle(&info);  // still safe for the caller
  }
  // The same handle on lines of the right length filters and answers 0.
  TestImage src(10, 4, 8, 3), dst(10, 4, 8, 3, 0, 0, 0x5A);
  FillPattern(src.pixels, 2);
  tagEDGEINFO info = CrossRecord(5, 0, 1);
  ASSERT_NE(nullptr, CreateEdgeFuncHandle(&info));
  EXPECT_EQ(0, EdgeFuncEx(&dst.info, &src.info, &info));
  ReleaseEdgeFuncHandle(&info);
  EXPECT_NE(std::vector<uint8_t>(dst.pixels.size(), 0x5A), dst.pixels);
}

TEST(FullColorDrop, release_clears_the_handle_in_the_record) {
  tagFULLCOLORDROPINFO info{};
  info.dwSize = sizeof info;
  info.hHandle = CreateFullColorDropHandle();
  ASSERT_NE(nullptr, info.hHandle);
  EXPECT_EQ(1, ReleaseFullColorDropHandle(&info));
  EXPECT_EQ(nullptr, info.hHandle);
  // A second release finds nothing to free (the literal form freed it twice).
  EXPECT_EQ(0, ReleaseFullColorDropHandle(&info));
  TestImage src(2, 1, 8, 3), dst(2, 1, 8, 1);
  EXPECT_EQ(kInvalid, FullColorDropFilterImage(&dst.info, &src.info, &info)) << "no object to filter with";
}

TEST(BoxFilter, a_record_must_reach_its_weight_pointer) {
  std::vector<int64_t> centre(25, 0);
  centre[12] = 4096;
  int64_t* sets[1] = {centre.data()};
  for (uint32_t size : {32u, 39u, 40u}) {
    TestImage src(6, 4, 8, 1), dst(6, 4, 8, 1, 0, 0, 0x5A);
    FillPattern(src.pixels, 3);
    tagBOXFILTERINFO info{};
    info.dwSize = size;
    info.lType = 1;
    info.lSetCount = 1;
    info.lCoefCount = 25;
    info.ppCoef = sets;
    const int answer = BoxFilter(&dst.info, &src.info, &info);
    if (size < 40) {
      EXPECT_EQ(kInvalid, answer) << size;
      EXPECT_EQ(std::vector<uint8_t>(dst.pixels.size(), 0x5A), dst.pixels) << size;
    } else {
      EXPECT_EQ(0, answer);
      EXPECT_EQ(src.pixels, dst.pixels) << "identity weights copy the source";
    }
  }
}

TEST(EraseDot, a_band_handle_in_the_record_is_freed_not_dropped) {
  TestImage src(16, 8, 1, 1), dst(16, 8, 1, 1);
  src.set_bit(7, 4, true);  // one isolated speck
  tagERASEDOTINFO info{};
  info.dwSize = ZELIP_ERASEDOTINFO_SIZE;
  info.dwDot = 1;
  ASSERT_NE(nullptr, CreateEraseDotHandle(&info));
  // The band handle holds lines, so a lost handle loses them too.
  TestImage band(16, 3, 1, 1);
  ASSERT_EQ(0, EraseDotStart(nullptr, &band.info, &info));
  ASSERT_EQ(0, EraseDotStart(&band.info, &band.info, &info));
  EXPECT_EQ(1, EraseDot(&dst.info, &src.info, &info));
  EXPECT_EQ(nullptr, info.hHandle);
  EXPECT_FALSE(dst.bit(7, 4)) << "the speck is erased";
  if (__lsan_do_recoverable_leak_check != nullptr) {
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "the handle and its kept lines were dropped, not freed";
  }
}

TEST(ToGrayRect, a_refused_destination_is_reported_in_the_last_error) {
  TestImage src(8, 2, 8, 3, 0, 0, 200);
  TestImage narrow(4, 2, 8, 1, 0, 0, 7);
  tagTOGRAYFUNCINFO info{};
  info.dwSize = 16;
  IpSetLastError(0);
  EXPECT_EQ(0, ToGrayRect(&narrow.info, &src.info, &info)) << "the export always answers 0";
  EXPECT_EQ(kInvalid, IpGetLastError());
  EXPECT_EQ(std::vector<uint8_t>(narrow.pixels.size(), 7), narrow.pixels);
  IpSetLastError(0);
  EXPECT_EQ(0, ToGrayRect(nullptr, &src.info, &info));
  EXPECT_EQ(kInvalid, IpGetLastError());
  // A usable destination converts and leaves the code 0.
  TestImage gray(8, 2, 8, 1);
  IpSetLastError(kInvalid);
  EXPECT_EQ(0, ToGrayRect(&gray.info, &src.info, &info));
  EXPECT_EQ(0, IpGetLastError());
  EXPECT_EQ(std::vector<uint8_t>(gray.pixels.size(), 58 + 117 + 23), gray.pixels);
}
