// The device scan sequence against the emulated scanner: the commands of a
// batch, the messages of each sheet in order, and every way a batch ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/batch_fixture.h"
#include "support/golden.h"
#include "support/log_capture.h"

using namespace vkt_test;

namespace {

using Stream = std::vector<std::string>;

// Messages of one sheet that passes without a fault. The fault tests spell out their own lists,
// because a fault cuts this one short or adds to it.
const Stream kSimplexSheet = {"PAGE_START(0)", "IMAGE_START(0)", "IMAGE",   "IMAGE_END(0)",
                              "INFO_START(0)", "INFO 80",        "INFO_END(0)", "PAGE_END(0)"};

// A duplex sheet adds a bare back-side pair after the front's PAGE_END, so two sheets give 2 * 8 =
// 16 messages in simplex and 2 * 10 = 20 in duplex.
Stream sheets(size_t n, bool duplex) {
  Stream out;
  for (size_t i = 0; i < n; ++i) {
    out.insert(out.end(), kSimplexSheet.begin(), kSimplexSheet.end());
    if (duplex) {
      out.push_back("PAGE_START(1)");
      out.push_back("PAGE_END(1)");
    }
  }
  return out;
}

Stream operator+(Stream a, const Stream& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Keeps the actual trace beside the build for a reviewer to compare.
void keep_actual(const std::string& name, const std::string& text) {
  std::ofstream out(std::string(VKT_BINARY_DIR) + "/devseq_" + name);
  out << text;
}

// Command blocks (hexadecimal) of the exchanges, in order.
std::vector<std::string> cdbs(const std::vector<std::string>& trace) {
  std::vector<std::string> out;
  for (const auto& line : trace) {
    const size_t at = line.find("cdb=");
    // rfind with position 0 matches at the start of the line and nowhere else, which makes it a
    // prefix test; the same idiom is used throughout these tests.
    if (line.rfind("exchange", 0) != 0 || at == std::string::npos) continue;
    // For "exchange cdb=1b00 len=2" the key is at 9, the text starts at 13 and the next space is
    // at 17, so 17 - 9 - 4 = 4 characters, "1b00", are kept. With no space after it, find gives
    // npos and the rest of the line is taken.
    out.push_back(line.substr(at + 4, line.find(' ', at) - at - 4));
  }
  return out;
}

// The batch's own command blocks: without the device-log downloads and
// without a completed calibration (its MODE SENSE to the restore's two
// windows after the final SET ADJUST).
std::vector<std::string> batch_cdbs(const std::vector<std::string>& trace) {
  std::vector<std::string> all;
  for (const auto& c : cdbs(trace))
    if (c.rfind("2800f0", 0) != 0) all.push_back(c);
  // The size stands for "not found" in both indexes: first then stays at the earliest MODE SENSE
  // (1a), while last_adjust moves on to the latest SET ADJUST (e1).
  size_t first = all.size(), last_adjust = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (first == all.size() && all[i].rfind("1a", 0) == 0) first = i;
    if (all[i].rfind("e1", 0) == 0) last_adjust = i;
  }
  // The cut needs the three commands that follow the last SET ADJUST. With first = 2 and
  // last_adjust = 40 it removes entries 2 to 43. Without any SET ADJUST the second condition
  // fails, so an unfinished calibration stays in the list.
  if (first < last_adjust && last_adjust + 3 < all.size())
    all.erase(all.begin() + static_cast<long>(first), all.begin() + static_cast<long>(last_adjust + 4));
  return all;
}

size_t count_prefix(const std::vector<std::string>& cdbs, const std::string& prefix) {
  size_t n = 0;
  for (const auto& c : cdbs) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace

TEST(DeviceScanSequence, simplex_batch_posts_each_sheet_in_order_and_ends_on_the_empty_feeder) {
  Batch batch("sheets count=2 size=a4 content=color\n");
  batch.run();
  EXPECT_EQ(batch.stream(), sheets(2, false) + Stream{"ERROR 3/3a/00"});
  // The third page_start and stop_request belong to the load that the empty feeder refuses, which
  // is why no page_end follows them. The batch still closes with batch_end(0).
  EXPECT_EQ(batch.callback.calls,
            (std::vector<std::string>{"batch_start", "page_start", "stop_request", "page_end(1)", "page_start",
                                      "stop_request", "page_end(1)", "page_start", "stop_request", "batch_end(0)"}));
  EXPECT_EQ(batch.connector().violations(), 0u);
  const auto sent = cdbs(batch.batch_trace());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "31000000000000000000");  // OBJECT POSITION 0 ends the batch
  for (size_t sheet = 0; sheet < 2; ++sheet) {
    const auto data = batch.sheet_data(sheet);
    ASSERT_GT(data.size(), 4u);
    EXPECT_EQ(data[data.size() - 2], 0xFF);
    EXPECT_EQ(data[data.size() - 1], 0xD9);  // the stream ends with its end-of-image marker
  }
}

TEST(DeviceScanSequence, duplex_batch_adds_an_empty_back_side_pair_and_counts_two_images_per_sheet) {
  Request request;
  request.duplex = true;
  Batch batch("sheets count=2 size=letter content=gray\n", request);
  batch.run();
  EXPECT_EQ(batch.stream(), sheets(2, true) + Stream{"ERROR 3/3a/00"});
  // The callback is told of two images per sheet, although the stream carries a single IMAGE
  // message in the front's page and none in the back's.
  EXPECT_EQ(batch.callback.calls,
            (std::vector<std::string>{"batch_start", "page_start", "stop_request", "page_end(2)", "page_start",
                                      "stop_request", "page_end(2)", "page_start", "stop_request", "batch_end(0)"}));
  EXPECT_EQ(batch.connector().violations(), 0u);
}

TEST(DeviceScanSequence, simplex_and_duplex_batches_match_their_golden_traces) {
  struct Case {
    const char* golden;
    bool duplex;
    const char* scenario;
  };
  const Case cases[] = {
      {"simplex.trace", false, "sheets count=2 size=a4 content=color\n"},
      {"duplex.trace", true, "sheets count=2 size=letter content=gray\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    Request request;
    request.duplex = c.duplex;
    Batch batch(c.scenario, request);
    batch.run();
    const std::string actual = text_of(batch.batch_trace());
    // Written before the comparisons, so the trace is on disk even when an assertion below ends
    // the test.
    keep_actual(c.golden, actual);
    const std::string expected = vkt_test::golden_text(std::string("tests/devseq/golden/") + c.golden, actual);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(actual, expected);
    // Checks the form of the golden text itself, which equality with the run's trace would not
    // judge.
    EXPECT_EQ(vkt_test::trace_form_faults(expected), std::vector<std::string>{});
  }
}

TEST(DeviceScanSequence, settings_reach_the_device_before_the_first_load_in_order) {
  Batch batch("sheets count=1\n");
  batch.run();
  const auto sent = batch_cdbs(batch.batch_trace());
  // SET SCAN PARAMETER page 2, the settings page read and sent back, pages
  // 3, 0, 4 (both sides), 6 (both sides), INQUIRY of the vital-product
  // page, two SET WINDOW, then the first load and SCAN.
  const std::vector<std::string> prefix = {"e5", "28008c", "2a008c", "e5", "e5", "e5", "e5", "e5",
                                           "e5", "1201f0", "24",     "24", "31010", "1b"};
  // Has to be an ASSERT: the loop below indexes sent up to the prefix length and would read past
  // its end if fewer commands went out.
  ASSERT_GE(sent.size(), prefix.size());
  for (size_t i = 0; i < prefix.size(); ++i) {
    EXPECT_EQ(sent[i].rfind(prefix[i], 0), 0u) << i << ": " << sent[i];
  }
  const std::vector<std::string> pages = {"e5000200", "e5000300", "e5000000", "e5000400", "e5000400",
                                          "e5000600", "e5000600"};
  std::vector<std::string> sent_pages;
  for (const auto& c : sent) {
    // Eight digits are the first four bytes, of which the third is the page number: e5000200 is
    // page 2. The two sides of pages 4 and 6 look alike in these bytes. The whole batch is
    // searched, so a settings page sent again later would fail the comparison too.
    if (c.rfind("e5", 0) == 0) sent_pages.push_back(c.substr(0, 8));
  }
  EXPECT_EQ(sent_pages, pages);
}

TEST(DeviceScanSequence, maximum_paper_length_is_sent_as_its_bucket) {
  struct Case {
    long requested;
    long sent;
  };
  // The pairs sit on both sides of each boundary. A request is lowered to the nearest bucket at or
  // below it, so 2999999 gives 1000000 and 3000000 stays; anything under 1000000, including 0,
  // gives the smallest bucket, 355600.
  const Case cases[] = {{0, 355600},          {999999, 355600},    {1000000, 1000000}, {2999999, 1000000},
                        {3000000, 3000000},   {6095999, 3000000},  {6096000, 6096000}, {9000000, 6096000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    Request request;
    request.max_paper_length = c.requested;
    Batch batch("", request);  // empty feeder: the batch stops at the first load
    batch.run();
    // Reads the settings page back from the emulated scanner after the batch, so the value
    // compared is the one the device holds, not the one requested.
    CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, 1);
    page.I_am_in(CCommand::EXEC_READ);
    ASSERT_EQ(batch.connector().exec_read(page.cdb(), page.cdb_size(), page.data(), page.data_size()), 0);
    EXPECT_EQ(page.maximum_paper_length(), c.sent);
  }
}

TEST(DeviceScanSequence, window_is_rewritten_for_an_8_bit_jpeg_scan_of_the_whole_device_area) {
  struct Case {
    long dpi, ydpi, composition;
    long sent_dpi, sent_composition;
  };
  // The rows cover a resolution raised from 100 to 200, a y resolution of 300 replaced by the x
  // resolution of 150, a request passed on as it is, and a composition of 0 changed to 2.
  const Case cases[] = {
      {100, 100, 5, 200, 5},
      {150, 300, 5, 150, 5},
      {300, 300, 2, 300, 2},
      {200, 200, 0, 200, 2},  // lineart is scanned as gray
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    Request request;
    request.dpi = c.dpi;
    request.ydpi = c.ydpi;
    request.composition = c.composition;
    Batch batch("sheets count=1\n", request);
    batch.run();
    EXPECT_EQ(batch.connector().violations(), 0u);
    // The run rewrites the window inside the batch's own settings, so the request's values are no
    // longer found here afterwards.
    CWindow& sent = batch.settings().window(0);
    EXPECT_EQ(sent.xdpi(), c.sent_dpi);
    EXPECT_EQ(sent.ydpi(), c.sent_dpi);
    EXPECT_EQ(sent.image_composition(), c.sent_composition);
    EXPECT_EQ(sent.bpp(), 8);
    EXPECT_EQ(sent.compression_type(), 0x80);
    EXPECT_EQ(sent.compression_argument(), 75);
    EXPECT_EQ(sent.xoffset(), 0);
    EXPECT_EQ(sent.yoffset(), -472);
    // The area is the same in each case, whatever resolution was asked for: 5184 * 1200 / 600 =
    // 10368 wide and 8500 * 1200 / 600 = 17000 long. Multiplying first keeps the integer division
    // exact.
    EXPECT_EQ(sent.width(), 5184 * 1200 / 600);
    EXPECT_EQ(sent.length(), 8500 * 1200 / 600);
    // The window the device now holds for the front is the one sent.
    CWindow front;
    front.window_identifier(0);
    front.side(false);
    front.I_am_in(CCommand::EXEC_READ);
    ASSERT_EQ(batch.connector().exec_read(front.cdb(), front.cdb_size(), front.data(), front.data_size()), 0);
    EXPECT_EQ(front.xdpi(), c.sent_dpi);
    EXPECT_EQ(front.ydpi(), c.sent_dpi);
    EXPECT_EQ(front.compression_type(), 0x80);
  }
}

TEST(DeviceScanSequence, automatic_size_or_deskew_scans_both_sides_but_posts_a_simplex_stream) {
  struct Case {
    bool autosize, deskew;
  };
  for (const Case& c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.autosize ? "autosize" : "deskew");
    Request request;
    request.autosize = c.autosize;
    request.deskew = c.deskew;
    Batch batch("sheets count=1\n", request);
    batch.run();
    EXPECT_EQ(batch.stream(), sheets(1, false) + Stream{"ERROR 3/3a/00"});
    // Index 3 is the end of the first sheet, after batch_start, page_start and stop_request. It
    // reports one image although the device scanned two sides.
    EXPECT_EQ(batch.callback.calls[3], "page_end(1)");
    // The two stored scan commands differ on purpose of the test: entry 0 asks for both sides, as
    // the SCAN sent to the device does, while entry 1 stays simplex like the posted stream.
    EXPECT_TRUE(batch.settings().scancmd(0).duplex());
    EXPECT_FALSE(batch.settings().scancmd(1).duplex());
    const auto sent = batch_cdbs(batch.batch_trace());
    EXPECT_EQ(count_prefix(sent, "1b0000000200"), 1u);  // SCAN with two window bytes
  }
}

TEST(DeviceScanSequence, batch_limit_ends_after_that_many_sheets_with_a_no_paper_error) {
  Request request;
  request.max_documents = 3;
  Batch batch("sheets count=5\n", request);
  batch.run();
  // The sense key tells this end from an empty feeder: 5/3a/00 at the limit, with two sheets left,
  // against 3/3a/00 when the paper has run out.
  EXPECT_EQ(batch.stream(), sheets(3, false) + Stream{"ERROR 5/3a/00"});
  EXPECT_EQ(batch.callback.calls.back(), "batch_end(0)");
  const auto sent = cdbs(batch.batch_trace());
  EXPECT_EQ(sent.back(), "31000000000000000000");
}

// The core side answers "out of documents" as soon as it takes the closing
// error, and a feeder status read at that moment asks whether the batch has
// ended: the end is recorded before the error is queued, whatever ends it.
TEST(DeviceScanSequence, the_end_of_the_batch_is_recorded_before_its_closing_error_is_queued) {
  struct Case {
    const char* name;
    const char* scenario;
    long max_documents;
    long stop_after_pages;
  };
  // A max_documents of 0 sets no limit and a stop_after_pages of -1 makes no stop request, so each
  // row has a single reason to end.
  const Case cases[] = {
      {"empty feeder", "sheets count=2\n", 0, -1},
      {"batch limit", "sheets count=5\n", 3, -1},
      {"stop request", "sheets count=4\n", 0, 1},
      {"double feed after the sheet", "sheets count=3\nfault kind=sense sense=doublefeed op=0x28 type=0xa1 sheet=1\n", 0,
       -1},
      {"image read error", "sheets count=2\nfault kind=sense sense=medium_error op=0x28 type=0 chunk=1\n", 0, -1},
      {"jam at the eject", "sheets count=3\nfault kind=sense sense=jam op=0x28 type=0xa1 sheet=2\n", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request;
    request.max_documents = c.max_documents;
    Batch batch(c.scenario, request);
    batch.callback.stop_after_pages = c.stop_after_pages;
    batch.run();
    const Stream stream = batch.stream();
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream.back().rfind("ERROR", 0), 0u) << stream.back();
    EXPECT_EQ(batch.callback.calls.back(), "batch_end(0)");
    // Everything but the closing error must be in the queue when batch_end is called. For the
    // empty feeder row the stream has 2 * 8 + 1 = 17 messages, so 16 are expected at that moment.
    EXPECT_EQ(batch.callback.queued_at_batch_end, static_cast<long>(stream.size()) - 1);
  }
}

TEST(DeviceScanSequence, double_feed_in_the_eject_sense_completes_the_sheet_then_ends_the_batch) {
  Batch batch("sheets count=3\nfault kind=sense sense=doublefeed op=0x28 type=0xa1 sheet=1\n");
  batch.run();
  // The sheet was read in full before the sense arrived, so it keeps its INFO_END and PAGE_END and
  // gains an INFO for the eject page (a1). The error follows as a message after the finished
  // sheet.
  const Stream first = {"PAGE_START(0)", "IMAGE_START(0)", "IMAGE",       "IMAGE_END(0)", "INFO_START(0)",
                        "INFO 80",       "INFO a1",        "INFO_END(0)", "PAGE_END(0)"};
  EXPECT_EQ(batch.stream(), first + Stream{"ERROR 3/81/01"});
  const auto infos = batch.infos();
  ASSERT_EQ(infos.size(), 2u);
  // Entry 0 is the page information (80) and entry 1 the eject page, in the order they were
  // posted.
  EXPECT_EQ(infos[1]->doublefeed(), 1);
  // No second page_start appears: the batch ends before another load is tried, with two sheets
  // still in the feeder.
  EXPECT_EQ(batch.callback.calls,
            (std::vector<std::string>{"batch_start", "page_start", "stop_request", "page_end(1)", "batch_end(0)"}));
}

TEST(DeviceScanSequence, double_feed_in_the_eject_page_ends_the_sheet_with_an_error) {
  Request request;
  request.dfd_length = true;
  Batch batch("sheets count=1 doublefeed=1\nsheets count=1\n", request);
  batch.run();
  // Unlike the double feed in the sense data, this one is found in the eject page of a read that
  // succeeds. The error then takes the place of INFO a1, INFO_END and PAGE_END, so a consumer must
  // accept a sheet without its closing messages.
  const Stream expected = {"PAGE_START(0)", "IMAGE_START(0)", "IMAGE", "IMAGE_END(0)",
                           "INFO_START(0)", "INFO 80",        "ERROR 3/81/01"};
  EXPECT_EQ(batch.stream(), expected);
  EXPECT_EQ(batch.callback.calls.back(), "batch_end(0)");
  EXPECT_EQ(cdbs(batch.batch_trace()).back(), "31000000000000000000");
}

TEST(DeviceScanSequence, eject_read_error_other_than_a_double_feed_ends_the_batch_at_its_sheet) {
  struct Case {
    const char* name;
    const char* fault;
    const char* error;
  };
  const Case cases[] = {
      {"jam", "kind=sense sense=jam", "ERROR 3/80/00"},
      {"cover open", "kind=sense sense=cover_open", "ERROR 3/80/01"},
      {"hardware", "kind=sense sense=hardware", "ERROR 4/80/01"},
      {"no sense", "kind=scsi_busy", "ERROR 7/03/00"},  // no reason given: the device does not answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch(std::string("sheets count=3\nfault ") + c.fault + " op=0x28 type=0xa1 sheet=2\n");
    batch.run();
    // The failed eject read leaves the second sheet open: its image and page information are
    // already posted, and the error comes instead of INFO_END and PAGE_END.
    const Stream sheet_two = {"PAGE_START(0)", "IMAGE_START(0)", "IMAGE", "IMAGE_END(0)", "INFO_START(0)", "INFO 80",
                              c.error};
    EXPECT_EQ(batch.stream(), sheets(1, false) + sheet_two);
    // Loads: the feeder check and the turn of sheet 1, then sheet 2; sheet 3 stays in the feeder.
    EXPECT_EQ(count_prefix(cdbs(batch.batch_trace()), "3101"), 3u);
    EXPECT_EQ(batch.callback.calls.back(), "batch_end(0)");
  }
}

TEST(DeviceScanSequence, a_stop_request_sends_stop_batch_and_the_failed_load_ends_the_batch) {
  Batch batch("sheets count=4\n");
  batch.callback.stop_after_pages = 1;
  batch.run();
  // The stop does not cut the batch off by itself. STOP BATCH (d8) makes the device refuse the
  // next load, and that refusal gives the same 3/3a/00 as an empty feeder although three sheets
  // remain.
  EXPECT_EQ(batch.stream(), sheets(1, false) + Stream{"ERROR 3/3a/00"});
  const auto sent = cdbs(batch.batch_trace());
  EXPECT_EQ(count_prefix(sent, "d8"), 1u);
  EXPECT_EQ(sent.back(), "31000000000000000000");
  EXPECT_EQ(batch.callback.calls.back(), "batch_end(0)");
}

TEST(DeviceScanSequence, the_stop_key_sends_stop_batch_like_a_stop_request) {
  // The key press is tied to the read of page 0x84, so it reaches the sequence through the device
  // and not through the callback's stop request.
  Batch batch("sheets count=3\nfault kind=stop_key op=0x28 type=0x84 sheet=1\n");
  batch.run();
  const auto sent = cdbs(batch.batch_trace());
  EXPECT_EQ(count_prefix(sent, "d8"), 1u);
  // The key page is read before the load of the first turn, while sheet 1
  // is loaded: that turn's load already fails.
  EXPECT_EQ(batch.stream(), Stream{"ERROR 3/3a/00"});
}

TEST(DeviceScanSequence, failures_before_the_first_sheet_post_one_error_and_call_nothing) {
  struct Case {
    const char* name;
    const char* scenario;
    const char* error;
  };
  const Case cases[] = {
      {"empty feeder", "", "ERROR 3/3a/00"},
      {"first load", "sheets count=1\nfault kind=sense sense=cover_open op=0x31 sheet=1\n", "ERROR 3/80/01"},
      {"scan refused", "sheets count=1\nfault kind=sense sense=bad_sequence op=0x1b sheet=1\n", "ERROR 5/2c/00"},
      {"inquiry fails", "sheets count=1\nfault kind=sense sense=bad_cdb op=0x12 times=0\n", "ERROR 7/03/00"},
      {"no basic resolution", "sheets count=1\nfault kind=zero_resolution\n", "ERROR 7/03/00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch(c.scenario);
    batch.run();
    EXPECT_EQ(batch.stream(), Stream{c.error});
    // These failures come before batch_start, so no batch_end may follow either: the two calls
    // stay paired.
    EXPECT_TRUE(batch.callback.calls.empty());
    // Counted on batch_cdbs rather than cdbs, because a completed calibration sends position
    // commands with the same start and would be counted as well.
    EXPECT_EQ(count_prefix(batch_cdbs(batch.batch_trace()), "31000000"), 0u);  // no end-of-batch position
  }
}

TEST(DeviceScanSequence, image_read_errors_end_the_sheet_and_the_batch) {
  struct Case {
    const char* name;
    const char* scenario;
    const char* error;
  };
  const Case cases[] = {
      {"medium error", "sheets count=2\nfault kind=sense sense=medium_error op=0x28 type=0 chunk=1\n",
       "ERROR 3/36/00"},
      // A residue larger than the chunk would hand on bytes never read.
      {"residue beyond the chunk", "sheets count=2\nfault kind=residue sheet=1\n", "ERROR 4/80/01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch(c.scenario);
    batch.run();
    // No IMAGE message is posted for the failing chunk, and the sheet gets neither IMAGE_END nor
    // PAGE_END. As the batch had already begun, batch_end and the final position command still
    // follow.
    EXPECT_EQ(batch.stream(), (Stream{"PAGE_START(0)", "IMAGE_START(0)", c.error}));
    EXPECT_EQ(batch.callback.calls.back(), "batch_end(0)");
    EXPECT_EQ(cdbs(batch.batch_trace()).back(), "31000000000000000000");
  }
}

TEST(DeviceScanSequence, last_short_chunk_is_cut_to_the_bytes_the_device_sent) {
  Batch batch("sheets count=1 size=a4 content=color\n");
  batch.run();
  const auto data = batch.sheet_data(0);
  // The trace's data-in lengths of the image reads add up to what was posted.
  size_t moved = 0;
  for (const auto& line : batch.batch_trace()) {
    // Bytes 6 to 8 of the command block hold the transfer length, here 10 00 00, or 0x100000 =
    // 1048576 bytes. The filter therefore skips reads of other pages, which would spoil the sum.
    if (line.find("cdb=28000000000010000000") == std::string::npos) continue;  // the 1 MiB image chunks
    // The 4 skips "len=", and stoul stops at the first character that is not a digit, so text
    // after the number does no harm.
    moved += std::stoul(line.substr(line.find("len=") + 4));
  }
  // If the unused tail of the last 1 MiB chunk were posted too, the data would be larger than the
  // sum of what was moved.
  EXPECT_EQ(data.size(), moved);
}

// Answers the page information as never ready, or the eject page as never
// set, whatever the device says.
class StubbornConnector : public EmulatedConnector {
 public:
  StubbornConnector(const std::string& scenario, unsigned char stubborn_type)
      : EmulatedConnector(emu::DeviceModel::from_text(scenario)), m_type(stubborn_type) {}
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override {
    // The real read runs first, so the emulated device advances and records the exchange as usual;
    // the answer is replaced afterwards and the result code is passed on unchanged.
    const long r = EmulatedConnector::exec_read(cdb, cdb_length, data, data_length);
    // Byte 0 is the READ command and byte 2 the data type. The casts matter where char is signed:
    // 0xA1 would be negative there and would not equal m_type.
    if (cdb_length == 10 && static_cast<unsigned char>(cdb[0]) == 0x28 &&
        static_cast<unsigned char>(cdb[2]) == m_type) {
      ++reads;
      std::memset(data, m_type == 0x80 ? 0xFF : 0x00, static_cast<size_t>(data_length));
    }
    return r;
  }
  long reads = 0;

 private:
  unsigned char m_type;
};

TEST(DeviceScanSequence, page_information_never_valid_ends_the_sheet_with_an_error_after_600_attempts) {
  Batch batch("sheets count=2 info_polls=always\n");
  SteppingClock clock;
  batch.run(clock);
  EXPECT_EQ(count_prefix(cdbs(batch.batch_trace()), "2800800000"), 600u);
  // 600 attempts have 599 gaps between them, each with a pause. The bound is a minimum, so pauses
  // made elsewhere in the batch do not break the test.
  EXPECT_GE(clock.sleeps, 599);
  EXPECT_TRUE(batch.infos().empty());
  const Stream sheet_one = {"PAGE_START(0)", "IMAGE_START(0)", "IMAGE", "IMAGE_END(0)", "INFO_START(0)",
                            "ERROR 7/03/00"};
  EXPECT_EQ(batch.stream(), sheet_one);
  EXPECT_EQ(batch.callback.calls.back(), "batch_end(0)");
}

TEST(DeviceScanSequence, eject_never_reported_ends_the_sheet_with_a_jam_after_120_seconds) {
  auto connector = std::make_unique<StubbornConnector>("sheets count=2\n", 0xA1);
  // Taken before the move, because the batch owns the connector from then on; the pointer may be
  // used as long as the batch lives.
  StubbornConnector* stubborn = connector.get();
  Batch batch("", Request(), std::move(connector));
  SteppingClock clock;
  // With the time advancing by a second per step, the limit of 120 seconds is reached after about
  // 120 polls. The bounds of 100 and 130 on reads below leave room for steps taken outside the
  // poll.
  clock.seconds_step_ms = 1000;
  batch.run(clock);
  const Stream expected = {"PAGE_START(0)", "IMAGE_START(0)", "IMAGE", "IMAGE_END(0)",
                           "INFO_START(0)", "INFO 80",        "ERROR 3/80/00"};
  // The page information is untouched by the connector, so INFO 80 arrives as usual and the sheet
  // fails at the eject.
  EXPECT_EQ(batch.stream(), expected);
  EXPECT_GT(stubborn->reads, 100);
  EXPECT_LT(stubborn->reads, 130);
  EXPECT_EQ(clock.sleeps, 0);  // the eject poll does not pause
}

TEST(DeviceScanSequence, simulated_scanner_is_told_by_its_product_identification) {
  struct Case {
    const char* scenario;
    bool simulated;
  };
  // The last row changes the product identification without choosing the simulated profile, which
  // shows that the identification alone decides.
  for (const Case& c : {Case{"profile simulated\n", true}, Case{"profile default\n", false},
                        Case{"identity product=XVK-SIM-2\n", true}}) {
    SCOPED_TRACE(c.scenario);
    Batch batch(c.scenario);
    // No run is needed: the settings can already answer once the batch has been constructed.
    EXPECT_EQ(is_simulation(&batch.settings()), c.simulated);
  }
  EXPECT_FALSE(is_simulation(nullptr));
}

TEST(DeviceScanSequence, main_logs_its_start_and_end) {
  // Emptied first, so that the start line found below comes from this batch.
  vkt_test::clear_captured_logs();
  Batch batch("sheets count=1\n");
  batch.run();
  const auto log = vkt_test::captured_log();
  ASSERT_FALSE(log.empty());
  // Other lines may come before the start, hence the search; the end must be the very last line,
  // so anything logged after it fails the test.
  EXPECT_NE(std::find(log.begin(), log.end(), "CFrameworkScanSequence::main() start\r\n"), log.end());
  EXPECT_EQ(log.back(), "CFrameworkScanSequence::main() end\r\n");
}
