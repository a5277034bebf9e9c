// The pre-rendered mode of the device model: streams kept once built and
// served again from memory give the bytes a fresh build gives.
#include <gtest/gtest.h>

#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

// Everything the host receives for one sheet, kept as raw bytes so that two runs can be compared
// exactly.
struct Sheet {
  Bytes stream;
  Bytes page_information;
};

// One batch of the whole feeder (loads until it is empty), closed with
// OBJECT POSITION 0; every sheet's stream and page information.
std::vector<Sheet> scan_feeder(Host& h, bool duplex, uint16_t dpi, uint8_t composition) {
  std::vector<Sheet> sheets;
  // A batch that does not start gives an empty list, which callers notice by the number of sheets.
  if (h.start_batch(duplex, dpi, composition) != 0) return sheets;
  // The body runs before the first load because start_batch has already loaded a sheet. The page
  // information is fetched before the next load, while it still belongs to this sheet.
  do {
    Sheet s;
    // A failed read ends the loop but not the function, so the batch is still closed and the
    // sheets read so far are returned.
    if (!h.read_stream(s.stream)) break;
    s.page_information = h.read(cdb_read10(0x80, 0, 16)).data_in;
    h.read(cdb_read10(0xA1, 0, 2));
    sheets.push_back(std::move(s));
  } while (h.load() == 0);
  h.run(cdb_object_position(0));
  return sheets;
}

void expect_same_sheets(const std::vector<Sheet>& got, const std::vector<Sheet>& fresh, const char* what) {
  // A fatal assertion leaves only this helper, and the calling test goes on. It has to come first,
  // because the loop uses one index for both lists.
  ASSERT_EQ(got.size(), fresh.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole image streams.
    EXPECT_TRUE(got[i].stream == fresh[i].stream) << what << ": sheet " << i + 1;
    EXPECT_EQ(got[i].page_information, fresh[i].page_information) << what << ": sheet " << i + 1;
  }
}

TEST(EmuKeptStreams, kept_streams_serve_the_bytes_a_fresh_build_gives_batch_after_batch) {
  struct Case {
    bool duplex;
    uint16_t dpi;
    uint8_t composition;
  };
  const Case cases[] = {{true, 150, 5}, {false, 200, 2}};
  const char* const scenario = "sheets count=2 size=a5 content=color\nsheets count=1 size=a6 content=gray skew=3\n";
  for (const Case& c : cases) {
    // This host never keeps streams, so its result is the reference for both batches of the other
    // one.
    Host fresh(scenario);
    const std::vector<Sheet> expected = scan_feeder(fresh, c.duplex, c.dpi, c.composition);
    ASSERT_EQ(expected.size(), 3u);

    Host kept(scenario);
    // Must be switched on before the first batch, which then builds and stores the streams that
    // the second batch is served from.
    kept.model().keep_streams(true);
    expect_same_sheets(scan_feeder(kept, c.duplex, c.dpi, c.composition), expected, "first batch");
    EXPECT_EQ(kept.model().kept_streams().size(), 3u) << "one stream per sheet";
    kept.model().reload_feeder();
    expect_same_sheets(scan_feeder(kept, c.duplex, c.dpi, c.composition), expected, "served from memory");
    EXPECT_EQ(kept.model().kept_streams().size(), 3u) << "the second batch built nothing new";
    EXPECT_EQ(kept.violations(), 0u);
    EXPECT_EQ(fresh.violations(), 0u);
  }
}

TEST(EmuKeptStreams, a_feeder_reloaded_with_a_range_feeds_those_sheets_only) {
  // The second and third of four sheets: a5, a6 and their own streams.
  const char* const scenario = "sheets count=1 size=a4\nsheets count=1 size=a5\nsheets count=1 size=a6\n"
                               "sheets count=1 size=b5\n";
  Host whole(scenario);
  const std::vector<Sheet> all = scan_feeder(whole, false, 150, 5);
  ASSERT_EQ(all.size(), 4u);
  Host h(scenario);
  // The arguments are a zero-based first sheet and a count, so (1, 2) feeds sheets 2 and 3. Ranges
  // refer to the whole scenario and not to the previous range: (3, 5) still finds the fourth sheet
  // afterwards.
  h.model().reload_feeder(1, 2);
  expect_same_sheets(scan_feeder(h, false, 150, 5), {all[1], all[2]}, "sheets 2 and 3");
  h.model().reload_feeder(3, 5);
  expect_same_sheets(scan_feeder(h, false, 150, 5), {all[3]}, "a range past the last sheet ends with it");
  h.model().reload_feeder();
  EXPECT_EQ(scan_feeder(h, false, 150, 5).size(), 4u) << "a plain reload feeds every sheet again";
  EXPECT_EQ(h.violations(), 0u);
}

TEST(EmuKeptStreams, a_changed_window_or_a_fault_builds_afresh) {
  Host h("sheets count=1 size=a6\n");
  h.model().keep_streams(true);
  ASSERT_EQ(scan_feeder(h, true, 150, 5).size(), 1u);
  h.model().reload_feeder();
  ASSERT_EQ(scan_feeder(h, true, 200, 5).size(), 1u);
  // The same sheet at 150 and at 200 dpi must be kept as two streams, or the second batch would
  // get a picture of the wrong size.
  EXPECT_EQ(h.model().kept_streams().size(), 2u) << "another resolution is another stream";

  Host faulty("sheets count=1 size=a6\nfault kind=truncated sheet=1\n");
  faulty.model().keep_streams(true);
  const std::vector<Sheet> first = scan_feeder(faulty, true, 150, 5);
  // If the faulty stream were kept, the next batch would serve the truncated bytes again. Since it
  // is not, the second batch builds anew without the fault and comes out longer.
  EXPECT_TRUE(faulty.model().kept_streams().empty()) << "a fault is used up by the build it fires in";
  faulty.model().reload_feeder();
  const std::vector<Sheet> second = scan_feeder(faulty, true, 150, 5);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_LT(first[0].stream.size(), second[0].stream.size()) << "the truncation fired once";
}

}  // namespace
