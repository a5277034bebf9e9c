// The black-backing engine hands back the option record it keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/detect/side_edge.h"
#include "border/zelip/zelip_exports.h"

using SideOption = CDetectSlantAndSize_SideEdge::tagOPTION;

TEST(SideEdge, information_returns_the_kept_options_up_to_the_callers_size) {
  // The engine keeps 128 bytes of a longer record; the bytes it does not
  // read are kept as well.
  std::vector<uint8_t> given(136, 0);
  // The bytes run from 1 to 136, so no two are alike and none equals the 0xEE filler used below.
  for (size_t i = 0; i < given.size(); ++i) given[i] = static_cast<uint8_t>(i + 1);
  SideOption option{};
  std::memcpy(&option, given.data(), sizeof option);
  // Set after the copy, which would otherwise leave pattern bytes in the fields the engine reads.
  option.size = 136;
  option.threshold = 50;
  option.worm_size = 2000;
  option.side_margin = 0;
  TestImage page(16, 4, 8, 1, 0, 0, 200);
  CDetectSlantAndSize_SideEdge engine;
  ASSERT_EQ(0, engine.Initialize(&page.info, &option));

  struct Case {
    // The copy stops at the smaller of the caller's size and 128: a size of 200 still gets 128
    // bytes, and a size of 4 gets nothing beyond the size field itself.
    uint32_t size;      // the caller's record size
    size_t copied;      // bytes that come back
  } cases[] = {{128, 128}, {200, 128}, {40, 40}, {4, 4}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out(sizeof(SideOption), 0xEE);
    auto* record = reinterpret_cast<SideOption*>(out.data());
    // The size is input as well: it tells GetInformation how much room the caller has, so it must
    // be set before the call.
    record->size = c.size;
    ASSERT_EQ(0, engine.GetInformation(record)) << c.size;
    EXPECT_EQ(c.size, record->size) << "the caller's size stays";
    SideOption kept = engine.option();
    const auto* expected = reinterpret_cast<const uint8_t*>(&kept);
    // Starts at 4 because the first four bytes hold the caller's own size, checked above.
    for (size_t i = 4; i < out.size(); ++i) {
      if (i < c.copied) {
        ASSERT_EQ(expected[i], out[i]) << "size " << c.size << " byte " << i;
      } else {
        ASSERT_EQ(0xEE, out[i]) << "size " << c.size << " byte " << i << " lies beyond the caller's record";
      }
    }
  }
  SideOption back{};
  back.size = sizeof back;
  ASSERT_EQ(0, engine.GetInformation(&back));
  EXPECT_EQ(50, back.threshold);
  EXPECT_EQ(2000, back.worm_size);
  EXPECT_EQ(0, std::memcmp(back.unused4, given.data() + 4, sizeof back.unused4)) << "unread bytes come back too";
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), engine.GetInformation(nullptr));
}
