// The reduction of a raw calibration scan to one averaged 16-bit line per
// side, and the staged filter's entry points.
#include <gtest/gtest.h>

#include <cstring>

#include "tessel/normal_filter.h"
#include "tessel/line_reduction_filter.h"
#include "tessel/tessel.h"
#include "tests/tessel/lines.h"

using namespace calib_test;
using namespace Zel::Tessel;
using namespace Zel::Tessel::VKB190;

namespace {

// An 8-bit line-order scan whose sample at (line y, plane p, x) is f(y, p, x).
template <class F>
CImg raw_scan(long width, long lines, long planes, F f) {
  CImg scan;
  scan.createImg(width, lines, 8, planes, Zel::ORDER_LINE, 300, 300);
  // Each scan line holds one row per plane, so plane p of line y starts at row y * planes + p.
  // Values are cut to a byte, so f should stay within 0 to 255.
  for (long y = 0; y < lines; ++y)
    for (long p = 0; p < planes; ++p)
      for (long x = 0; x < width; ++x)
        scan.getPtr()[(y * planes + p) * scan.getSync() + x] = static_cast<unsigned char>(f(y, p, x));
  return scan;
}

tagADJUSTINFO duplex_record(bool duplex) {
  tagADJUSTINFO r{};
  r.ulSize = sizeof r;
  r.bDuplex = duplex;
  r.lXResolution = 300;
  return r;
}

}  // namespace

TEST(LineReduction, duplex_scan_gives_front_and_back_lines_of_truncated_means) {
  auto f = [](long y, long p, long x) { return (x * 7 + p * 50 + y * 3) % 256; };
  CImg scan = raw_scan(2000, 32, 3, f);
  CImg front, back;
  tagADJUSTINFO r = duplex_record(true);
  ASSERT_EQ(AdjustLightLast(front, back, scan, &r), RTN_OK);
  EXPECT_TRUE(scan.isNull()) << "front took the scan over";
  for (CImg* side : {&front, &back}) {
    EXPECT_EQ(side->getWidth(), 1000);
    EXPECT_EQ(side->getHeight(), 1);
    EXPECT_EQ(side->getBps(), 16);
    EXPECT_EQ(side->getSpp(), 3);
  }
  const auto fs = samples16(front), bs = samples16(back);
  ASSERT_EQ(fs.size(), 3u * 1000u);
  for (long p = 0; p < 3; ++p)
    for (long x : {0L, 1L, 517L, 999L}) {
      long sum_front = 0, sum_back = 0;
      // The expected sums come from f because the scan has been taken over by now. The back half
      // starts at sample 1000.
      for (long y = 0; y < 32; ++y) sum_front += f(y, p, x), sum_back += f(y, p, x + 1000);
      // Example: plane 0, sample 0 runs 0, 3, 6 and so on to 93, sum 1488, and 1488 / 32 = 46.5
      // becomes 46.
      EXPECT_EQ(fs[static_cast<size_t>(p * 1000 + x)], sum_front / 32) << p << " " << x;
      EXPECT_EQ(bs[static_cast<size_t>(p * 1000 + x)], sum_back / 32) << p << " " << x;
    }
}

TEST(LineReduction, an_odd_duplex_line_drops_its_last_sample) {
  // Half of 2001 is 1000, so the back covers samples 1000 to 1999. Only sample 2000 holds 255, and
  // it would show in the back line if it were kept.
  CImg scan = raw_scan(2001, 4, 1, [](long, long, long x) { return x == 2000 ? 255 : 10; });
  CImg front, back;
  tagADJUSTINFO r = duplex_record(true);
  ASSERT_EQ(AdjustLightLast(front, back, scan, &r), RTN_OK);
  EXPECT_EQ(front.getWidth(), 1000);
  EXPECT_EQ(back.getWidth(), 1000);
  for (uint16_t v : samples16(back)) EXPECT_EQ(v, 10);
}

TEST(LineReduction, simplex_scan_is_averaged_into_one_line) {
  CImg scan = raw_scan(16, 3, 1, [](long y, long, long) { return y == 2 ? 101 : 100; });
  CImg front, back;
  tagADJUSTINFO r = duplex_record(false);
  ASSERT_EQ(AdjustLightLast(front, back, scan, &r), RTN_OK);
  EXPECT_TRUE(back.isNull());
  EXPECT_EQ(samples16(front), std::vector<uint16_t>(16, 100)) << "301 / 3, truncated";
}

TEST(LineReduction, scans_the_collection_refuses_leave_both_lines_empty) {
  struct Case {
    const char* name;
    CImg scan;
    bool duplex;
  };
  CImg one_bit;
  one_bit.createImg(64, 4, 1, 1, Zel::ORDER_LINE);
  CImg pixel_order;
  pixel_order.createImg(64, 4, 8, 3, Zel::ORDER_PIXEL);
  // Each Case gets its own deep copy. The array is not const because the reduction takes the scan
  // by reference and can take its pixels over.
  Case cases[] = {{"empty simplex", CImg(), false}, {"empty duplex", CImg(), true},
                  {"1-bit", one_bit, false},        {"pixel order", pixel_order, false}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CImg front, back;
    tagADJUSTINFO r = duplex_record(c.duplex);
    EXPECT_EQ(AdjustLightLast(front, back, c.scan, &r), RTN_PAR);
    EXPECT_TRUE(front.isNull());
    EXPECT_TRUE(back.isNull());
  }
}

TEST(StagedFilter, filter_records_are_checked_by_size_and_images_pass_unchanged) {
  void* filter = createTessel();
  ASSERT_NE(filter, nullptr);
  CImg in = gray8(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}), out;
  std::vector<unsigned char> record(704, 0);
  // The record's first eight bytes carry its size. 455 is refused, while 456 and 704 are accepted;
  // the buffer has the largest of these sizes, so each claim fits in it.
  uint64_t size = 455;
  std::memcpy(record.data(), &size, sizeof size);
  // A non-null pointer turns the messages on and nullptr turns them off again, so later tests
  // start silent.
  set_logger(&size);
  testing::internal::CaptureStderr();
  EXPECT_EQ(FilterSimplex(filter, out, in, record.data()), RTN_PAR);
  const std::string said = testing::internal::GetCapturedStderr();
  set_logger(nullptr);
  EXPECT_NE(said.find("CSpecialFilter::setInfo return RTN_PAR. (455 is not match info sizes.)\r\n"),
            std::string::npos);
  EXPECT_TRUE(out.isNull());
  size = 456;
  std::memcpy(record.data(), &size, sizeof size);
  EXPECT_EQ(FilterSimplex(filter, out, in, record.data()), RTN_OK);
  EXPECT_TRUE(in.isNull());
  ASSERT_EQ(out.getImageSize(), 8u);
  EXPECT_EQ(out.getPtr()[7], 8);
  size = 704;
  std::memcpy(record.data(), &size, sizeof size);
  CImg back_out;
  // The images swap roles: the pixels moved to out above and now go back into in, with 1 first.
  EXPECT_EQ(FilterDuplex(filter, in, back_out, out, record.data()), RTN_OK);
  EXPECT_EQ(in.getPtr()[0], 1);
  EXPECT_EQ(FilterSimplex(filter, out, in, nullptr), RTN_PAR);
  deleteTessel(filter);
  deleteTessel(nullptr);
}

TEST(StagedFilter, image_states_outside_whole_first_middle_last_are_a_sequence_error) {
  CIPController<CIPDummy> controller;
  CImg image = gray8(2, 1, {1, 2});
  // The refused state comes first, so the same controller must still accept 0 to 3 afterwards.
  EXPECT_EQ(CNormalFilter::execIP(controller, image, nullptr, 5), RTN_SEQ);
  for (long state = 0; state <= 3; ++state) EXPECT_EQ(CNormalFilter::execIP(controller, image, nullptr, state), RTN_OK);
}

TEST(StagedFilter, collected_pieces_are_joined_at_the_last_piece) {
  CIPController<CIPDummy> controller;
  // In mode 4 the controller collects pieces: a and b wait in m_list, and the last call joins them
  // with c into c itself, three lines high, and empties the list.
  controller.m_mode = 4;
  CImg a = gray8(2, 1, {1, 2}), b = gray8(2, 1, {3, 4}), c = gray8(2, 1, {5, 6});
  EXPECT_EQ(CNormalFilter::execIP(controller, a, nullptr, CNormalFilter::STATE_FIRST), RTN_OK);
  EXPECT_EQ(CNormalFilter::execIP(controller, b, nullptr, CNormalFilter::STATE_MIDDLE), RTN_OK);
  EXPECT_EQ(CNormalFilter::execIP(controller, c, nullptr, CNormalFilter::STATE_LAST), RTN_OK);
  ASSERT_EQ(c.getHeight(), 3);
  EXPECT_EQ(std::vector<unsigned char>(c.getPtr(), c.getPtr() + 6), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(controller.m_list.size(), 0u);
}

TEST(StagedFilter, front_back_offset_in_lines) {
  EXPECT_EQ(getOffset(300), 100);
  EXPECT_EQ(getOffset(600), 200);
  // The results fit offset * dpi / 25400, so this offset gives as many lines as the dpi. setOffset
  // keeps its value beyond the test, hence the reset at the end.
  setOffset(25400);
  EXPECT_EQ(getOffset(300), 300);
  setOffset(CSpecialFilter::kInitialOffset);
}
