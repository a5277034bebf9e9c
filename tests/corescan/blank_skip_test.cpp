// The blank-page drop rule, with a processing stage that marks the sides
// of odd width (101, 103, ...) blank.
#include <gtest/gtest.h>

#include <vector>

#include "border/kvdsdk.h"
#include "kvdcore/src/model/settings_kvd.h"
#include "src/pipeline/kvd_pipeline_seam.h"
#include "src/pipeline/kvd_scan_control.h"
#include "tests/corescan/fakes.h"

namespace {

TEST(BlankSkip, blank_pages_never_reach_the_application_and_their_units_come_back) {
  struct Case {
    long long skip;
    long long scan_ahead;
    std::vector<long> widths;
  };
  // Room for two images ahead: without the credit for each dropped page the
  // scanning side would wait for ever.
  const Case cases[] = {
      {1, 1, {100, 102, 104}},
      {1, 0, {100, 102, 104}},
      {0, 1, {100, 101, 102, 103, 104, 105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip * 10 + c.scan_ahead);
    CountedImage::live = 0;
    CSettingsKvd* settings = new CSettingsKvd(nullptr);
    FakeTags tags(Values{{301, c.skip}, {570, 2}, {17, c.scan_ahead}});
    FakeScanner scanner(std::vector<FakeSide>(6), VS3_NOPAPER);
    IScanCtrl* control = scan_control_kvd(core_stages(), &scanner, &tags, settings, nullptr);
    ASSERT_EQ(control->scan_start(), 0);
    std::vector<long> widths;
    long r = 0;
    for (int guard = 0; guard < 20; ++guard) {
      IZelImage* image = nullptr;
      r = control->get_image(&image);
      if (r != 0) break;
      widths.push_back(image->width());
      image->Release();
    }
    EXPECT_EQ(r, KVD3_NOPAGE);
    EXPECT_EQ(widths, c.widths);
    if (c.scan_ahead) {
      EXPECT_EQ(static_cast<CKvdScan*>(control)->limiter().balance(), 0);
    }
    control->scan_end();
    control->Release();
    settings->Release();
    EXPECT_EQ(CountedImage::live, 0);
  }
}

}  // namespace
