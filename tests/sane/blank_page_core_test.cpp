// Blank-page skipping at the default level over the real core, the real
// image library, the real transport and the emulator (sandbox with
// --emulator), on the labelled page set of blank_page_set.h at 200 dpi:
// every printed kind is kept, and the blank kinds the edge count can tell
// from the smallest printed one are dropped. Every picture follows a sheet
// of the emulator's printed text, so each gap between two of those holds
// the picture's page when it was kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>

#include "tests/sane/blank_page_scan.h"

namespace {

using blank_pages::Kind;

constexpr int kDpi = 200;
// The emulator's text sheets darken a few per cent of their samples, the
// set's pages far less.
constexpr double kSeparatorDarkShare = 0.01;

struct ModeCase {
  const char* mode;
  // Blank kinds the default level keeps: their edges outnumber those of a
  // page number (docs/blank-page-tables.md).
  std::vector<Kind> blank_but_kept;
};

const ModeCase kModes[] = {
    {"Lineart", {Kind::specks, Kind::dust, Kind::recycled}},
    {"Gray", {Kind::specks, Kind::dust, Kind::recycled, Kind::show_through_strong, Kind::streak}},
    {"Color", {Kind::specks, Kind::dust, Kind::recycled, Kind::show_through_strong, Kind::streak}},
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.mode; }

class BlankPageCore : public ::testing::TestWithParam<ModeCase> {
 protected:
  static void SetUpTestSuite() { blank_pages::prepare_feeder(kDpi, true); }
};

TEST_P(BlankPageCore, the_default_level_keeps_every_printed_kind_and_drops_the_blank_kinds_it_can_tell) {
  ASSERT_NE(getenv("VKT_SANDBOX"), nullptr);
  const ModeCase& c = GetParam();
  blank_pages::Session session;
  ASSERT_TRUE(session.ok());
  const std::vector<blank_pages::ScannedPage> pages = session.scan(c.mode, kDpi, true);
  // The kept pictures, by the gap between text sheets they fall in.
  std::map<size_t, int> kept;
  size_t separators = 0;
  for (const blank_pages::ScannedPage& page : pages) {
    if (blank_pages::dark_share(page) > kSeparatorDarkShare) {
      ++separators;
    } else if (separators > 0) {
      ++kept[separators - 1];
    }
  }
  const auto& kinds = blank_pages::kinds();
  ASSERT_EQ(separators, kinds.size() + 1) << "the text sheets are never dropped";
  for (size_t i = 0; i < kinds.size(); ++i) {
    const bool blank_but_kept =
        std::find(c.blank_but_kept.begin(), c.blank_but_kept.end(), kinds[i].kind) != c.blank_but_kept.end();
    const bool want = kinds[i].printed || blank_but_kept;
    EXPECT_EQ(kept.count(i) ? kept[i] : 0, want ? 1 : 0) << kinds[i].name << (want ? " must be kept" : " must be dropped");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, BlankPageCore, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.mode); });

}  // namespace
