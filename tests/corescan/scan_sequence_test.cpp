// The core-side scan sequence against the scripted virtual scanner: the
// messages it relays, the settings it writes, its early errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "border/kvdsdk.h"
#include "kvdcore/src/sequences/scansequence_kvd.h"
#include "kvdcore/src/model/settings_kvd.h"
#include "src/pipeline/message_queue.h"
#include "tests/corescan/fakes.h"
#include "tests/corescan/runtime_standin.h"
#include "vs/src/commands/command_scanparam.h"

namespace {

// AddRef and Release count nothing and free nothing, so the object can live on the stack of run.
// Apart from stop_request, the callbacks simply answer 0.
class StopAfter : public IScanSequenceCallback {
 public:
  explicit StopAfter(int checks) : m_checks(checks) {}
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  // Answers true from the (checks + 1)-th question on; -1: never.
  bool stop_request() override { return m_checks >= 0 && m_asked++ >= m_checks; }
  long batch_start() override { return 0; }
  long page_start() override { return 0; }
  long page_end(long) override { return 0; }
  long batch_end(long) override { return 0; }

 private:
  int m_checks;
  // Moves only when m_checks is not negative, since the && stops early otherwise. With m_checks 2
  // the questions see 0, 1, 2: no, no, yes, and yes from then on.
  int m_asked = 0;
};

using Messages = std::vector<std::pair<long, long long>>;  // type, payload word

// Each test gets its own settings object, and TearDown fails the test if an image is still alive.
// Whatever takes a message off the queue must therefore release it, as run does.
class ScanSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    CountedImage::live = 0;
    m_settings = new CSettingsKvd(nullptr);
  }
  void TearDown() override {
    m_settings->Release();
    EXPECT_EQ(CountedImage::live, 0);
  }

  // Runs one batch and answers the messages (images and information
  // objects released; their payload word reported as 1).
  Messages run(FakeScanner& scanner, FakeTags& tags, int stop_after = -1) {
    // The queue is read only after main has returned and the sequence is released. The messages
    // are then the whole batch in order, and the loop can stop at count 0 instead of waiting for
    // more.
    CQueueBetweenTh1AndTh2 queue;
    IScanSequence* sequence = scan_sequence_kvd(&queue, &scanner, m_settings, &tags, nullptr);
    EXPECT_NE(sequence, nullptr);
    // Taken between making the sequence and calling main, so it is the index of the first command
    // main sends. It belongs to the latest run, so a test must use it before running again.
    m_commands_before_main = scanner.commands().size();
    StopAfter callback(stop_after);
    sequence->main(&callback);
    sequence->Release();
    // Compares addresses: the settings must point at the caller's own tags object, not at a copy
    // of it.
    EXPECT_EQ(m_settings->tags(), &tags);
    Messages messages;
    while (queue.count() > 0) {
      IZelMessage* message = nullptr;
      queue.pop(&message);
      void* payload = nullptr;
      message->get(&payload, false);
      const long type = message->type();
      const bool object = type == IZelMessage::MID_IMAGE || type == IZelMessage::MID_INFO;
      // Images and information objects have addresses that differ from run to run, so they are
      // written as 1 to keep the lists comparable. For other types the pointer itself carries the
      // number: an error code of 42 arrives as the pointer value 42.
      messages.emplace_back(type, object ? 1 : static_cast<long long>(reinterpret_cast<intptr_t>(payload)));
      message->Release();
    }
    return messages;
  }

  // The messages expected for one side: eight with information, five without. The information
  // comes after the image has ended but before the page does.
  static Messages side_run(long side, bool with_information) {
    Messages r = {{IZelMessage::MID_PAGE_START, side}, {IZelMessage::MID_IMAGE_START, side},
             {IZelMessage::MID_IMAGE, 1}, {IZelMessage::MID_IMAGE_END, side}};
    if (with_information)
      r.insert(r.end(), {{IZelMessage::MID_INFO_START, side}, {IZelMessage::MID_INFO, 1},
                         {IZelMessage::MID_INFO_END, side}});
    r.emplace_back(IZelMessage::MID_PAGE_END, side);
    return r;
  }

  // The SET WINDOW data the sequence sent last.
  static std::vector<SentCommand> windows(FakeScanner& scanner) {
    // Keeps the order of sending, which the tests rely on when they take entry 0 or 1 as a
    // particular window.
    std::vector<SentCommand> found;
    for (const SentCommand& c : scanner.commands())
      if (c.operation == 0x24) found.push_back(c);
    return found;
  }

  CSettingsKvd* m_settings = nullptr;
  std::size_t m_commands_before_main = 0;
};

// In these messages side 1 is the front and 0 the back. The number of sides fed is the length of
// the expected list, so the folio and punch-hole rows feed one sheet each.
TEST_F(ScanSequence, sides_alternate_in_duplex_and_stay_front_in_simplex) {
  struct Case {
    std::map<int, long long> tags;
    std::vector<long> sides;
  };
  const Case cases[] = {
      {{}, {1, 1, 1}},
      {{{3, 1}}, {1, 0, 1, 0}},
      {{{321, 1}}, {1, 0}},   // folio scans both sides
      {{{328, 1}}, {1, 0}},   // so does punch-hole removal
  };
  for (const Case& c : cases) {
    FakeTags tags(c.tags);
    FakeScanner scanner(std::vector<FakeSide>(c.sides.size()), VS3_NOPAPER);
    Messages expected;
    for (long side : c.sides) {
      Messages one = side_run(side, true);
      expected.insert(expected.end(), one.begin(), one.end());
    }
    // Even a normal end arrives as an error message, here paper out as KVD3_NOPAGE, and just once
    // per batch. Three simplex sides thus make 3 x 8 + 1 = 25 messages.
    expected.emplace_back(IZelMessage::MID_ERROR, KVD3_NOPAGE);
    EXPECT_EQ(run(scanner, tags), expected);
    EXPECT_EQ(scanner.scan_starts(), 1);
    EXPECT_EQ(scanner.scan_ends(), 1);
  }
}

TEST_F(ScanSequence, a_side_without_information_gets_no_information_messages) {
  FakeTags tags;
  FakeSide bare;
  bare.with_information = false;
  // The jam comes after both sides, so they are still relayed in full before the error: 8 + 5 + 1
  // = 14 messages.
  FakeScanner scanner({FakeSide{}, bare}, VS3_JAM);
  Messages expected = side_run(1, true);
  Messages second = side_run(1, false);
  expected.insert(expected.end(), second.begin(), second.end());
  expected.emplace_back(IZelMessage::MID_ERROR, KVD3_JAM);
  EXPECT_EQ(run(scanner, tags), expected);
}

TEST_F(ScanSequence, the_end_of_the_batch_stores_the_device_error_text) {
  FakeTags tags;
  FakeScanner scanner({}, VS3_COVEROPEN);
  scanner.error_text(std::string(300, 'x'));  // the scanner cuts to its 256 bytes
  const Messages messages = run(scanner, tags);
  // A batch without a single side still gives one message, the error that ends it.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], (std::pair<long, long long>{IZelMessage::MID_ERROR, KVD3_COVEROPEN}));
  // 256 bytes leave room for 255 characters and the terminating zero.
  EXPECT_EQ(m_settings->last_error_message(), std::string(255, 'x'));
}

// Of the four rows only the first is refused: tag 628 is on, tag 513 is missing and the key is
// off. Turning on either the key or tag 513 lets the scan start.
TEST_F(ScanSequence, passport_without_carrier_sheet_needs_the_non_separation_key) {
  struct Case {
    std::map<int, long long> tags;
    bool key;
    bool refused;
  };
  const Case cases[] = {
      {{{628, 1}}, false, true},
      {{{628, 1}}, true, false},
      {{{628, 1}, {513, 1}}, false, false},
      {{}, false, false},
  };
  for (const Case& c : cases) {
    FakeTags tags(c.tags);
    FakeScanner scanner(std::vector<FakeSide>(1), VS3_NOPAPER);
    scanner.non_separation_key(c.key);
    const Messages messages = run(scanner, tags);
    if (c.refused) {
      EXPECT_EQ(messages, (Messages{{IZelMessage::MID_ERROR, 42}}));
      // After the keys page nothing was sent, nothing started.
      const std::vector<SentCommand> sent = scanner.commands();
      // Exactly one command since main began: the read of the keys page, checked just below.
      // ASSERT stops the test here if the count is off, before back() is relied on.
      ASSERT_EQ(sent.size(), m_commands_before_main + 1);
      EXPECT_EQ(sent.back().operation, 0x28);
      EXPECT_EQ(sent.back().cdb[2], 0x84);
      EXPECT_EQ(scanner.scan_starts(), 0);
      EXPECT_EQ(scanner.delivered(), 0);
    } else {
      // With nothing refused, the batch runs on to its paper-out end, code 1.
      EXPECT_EQ(messages.back(), (std::pair<long, long long>{IZelMessage::MID_ERROR, 1}));
      EXPECT_EQ(scanner.scan_starts(), 1);
    }
  }
}

// The callback says no twice and yes the third time, so two of the five sides are delivered. The
// batch must then end with the cancel code, not the paper-out code the fake was given, and
// scan_end must still be called once.
TEST_F(ScanSequence, a_stop_request_stops_the_scanner_and_the_batch_ends_through_it) {
  FakeTags tags;
  FakeScanner scanner(std::vector<FakeSide>(5), VS3_NOPAPER);
  const Messages messages = run(scanner, tags, 2);
  // At least one, not exactly one: the callback goes on answering yes, so the sequence may pass on
  // the stop more than once.
  EXPECT_GE(scanner.stops(), 1);
  EXPECT_EQ(scanner.delivered(), 2);
  EXPECT_EQ(messages.back(), (std::pair<long, long long>{IZelMessage::MID_ERROR, KVD3_CANCEL}));
  EXPECT_EQ(scanner.scan_ends(), 1);
}

TEST_F(ScanSequence, resolutions_are_quantized_and_paper_lengths_mapped) {
  // A resolution between two steps goes up to the next one, so 101 gives 150 and 250 gives 300.
  // Values below 100 become 100, and values above 600 come down to 600.
  const std::pair<long, long> dpis[] = {{50, 100},  {100, 100}, {101, 150}, {200, 200}, {240, 240},
                                        {250, 300}, {400, 400}, {500, 600}, {1200, 600}};
  for (const auto& d : dpis) EXPECT_EQ(CScanSequenceKvd::quantize_dpi(d.first), d.second) << d.first;
  // The pairs fit lengths in 1/1200 inch on the left and micrometres on the right: 16800 / 1200 =
  // 14 inches = 355600. The metric lengths come out as round numbers, where plain arithmetic on
  // 47244 would give 999998. A length of 0 gets the 14-inch value.
  const std::pair<long, long> lengths[] = {
      {141732, 3000000}, {288000, 6096000}, {47244, 1000000}, {16800, 355600}, {0, 355600}};
  for (const auto& l : lengths) EXPECT_EQ(CScanSequenceKvd::maximum_paper_length(l.first), l.second) << l.first;
}

TEST_F(ScanSequence, the_window_is_sent_for_both_sides_with_the_scan_resolution) {
  struct Case {
    std::map<int, long long> tags;
    long dpi;
    long spp;
  };
  // The first two rows show plain rounding, 250 to 300 and 500 to 600. In the next four a mode tag
  // overrides the resolution asked for in tags 6 and 7, even downwards, as with 600 to 300. The
  // last two keep 200 and change only the samples per pixel to 3.
  const Case cases[] = {
      {{{6, 250}, {7, 250}}, 300, 1},
      {{{6, 500}, {7, 500}}, 600, 1},
      {{{6, 150}, {7, 150}, {574, 1}}, 200, 3},   // page-type detection scans in colour at 200
      {{{6, 150}, {7, 150}, {354, 1}}, 300, 1},   // moire reduction 1
      {{{6, 200}, {7, 200}, {354, 2}}, 600, 1},   // moire reduction 2
      {{{6, 600}, {7, 600}, {325, 1}}, 300, 1},   // automatic resolution
      {{{6, 200}, {7, 200}, {169, 3}}, 200, 3},
      {{{6, 200}, {7, 200}, {3, 1}, {50, 5}}, 200, 3},  // colour drop-out on the front
  };
  for (const Case& c : cases) {
    FakeTags tags(c.tags);
    SCOPED_TRACE(tags.value(6));
    // No sides are fed, since the settings are sent even for an empty batch.
    FakeScanner scanner({}, VS3_NOPAPER);
    run(scanner, tags);
    const std::vector<SentCommand> sent = windows(scanner);
    ASSERT_EQ(sent.size(), 2u);
    for (int side = 0; side < 2; ++side) {
      // CWindow takes non-const pointers while sent is const, so the bytes are copied into locals
      // that last as long as the window does.
      std::vector<unsigned char> cdb = sent[side].cdb;
      std::vector<unsigned char> data = sent[side].data;
      CWindow window(reinterpret_cast<char*>(cdb.data()), static_cast<long>(cdb.size()),
                     reinterpret_cast<char*>(data.data()), static_cast<long>(data.size()));
      EXPECT_EQ(window.xdpi(), c.dpi);
      EXPECT_EQ(window.ydpi(), c.dpi);
      EXPECT_EQ(window.spp(), c.spp);
      EXPECT_EQ(window.bps(), 8);
      // The window sent first has side() false, the second true. Both carry the same resolution
      // and depth.
      EXPECT_EQ(window.side(), side == 1);
    }
  }
}

TEST_F(ScanSequence, scanner_values_follow_the_parameters_and_the_folio_rule) {
  struct Case {
    std::map<int, long long> tags;
    std::map<long, long> values;  // virtual-scanner value id -> value
  };
  // A row lists only the values it checks. In the folio rows tag 579 picks which of values 5 and 6
  // is set: 0 and 1 give value 5 as 1 and 2, while 4 and 5 give value 6 as 1 and 2. The other one
  // stays 0.
  const Case cases[] = {
      {{}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
      {{{334, 1}, {257, 1}, {572, 1}, {644, 120}, {513, 2}}, {{1, 1}, {2, 1}, {3, 120}, {4, 1}}},
      {{{257, 1}}, {{2, 0}}},  // deskew without a method
      {{{321, 1}, {579, 4}}, {{5, 0}, {6, 1}}},
      {{{321, 1}, {579, 5}}, {{5, 0}, {6, 2}}},
      {{{321, 1}, {579, 1}}, {{5, 2}, {6, 0}}},
      {{{321, 1}, {579, 0}}, {{5, 1}, {6, 0}}},
  };
  for (const Case& c : cases) {
    FakeTags tags(c.tags);
    FakeScanner scanner({}, VS3_NOPAPER);
    run(scanner, tags);
    const std::map<long, long> values = scanner.values();
    for (const auto& v : c.values) {
      // Checked first because at() throws on a missing id, which would hide which value was
      // absent.
      ASSERT_TRUE(values.count(v.first)) << v.first;
      EXPECT_EQ(values.at(v.first), v.second) << "value " << v.first;
    }
  }
  // The folio rule reads the back window's rotation and resets the selector.
  FakeTags tags(Values{{321, 1}, {579, 4}});
  FakeScanner scanner({}, VS3_NOPAPER);
  run(scanner, tags);
  const std::vector<long long> selector = tags.selector_history();
  // With two entries or more, the first and the last checked below are different settings of the
  // selector.
  ASSERT_GE(selector.size(), 2u);
  EXPECT_EQ(selector[0], -1);
  EXPECT_EQ(selector.back(), 0);
}

TEST_F(ScanSequence, the_window_centres_the_page_in_the_scanner_width) {
  struct Case {
    Values tags;
    long xoffset;
  };
  // The scanner is 10200 units (at 1200 dpi) wide.
  const Case cases[] = {
      {{{632, 9921}}, 139},
      {{{632, 9921}, {606, 50}}, 189},
      {{{632, 10200}}, 0},
      {{{632, 12000}}, -900},
  };
  // The offset is half of what tag 632 leaves of 10200, plus tag 606: (10200 - 9921) / 2 = 139
  // with the half dropped, and 139 + 50 = 189. A page wider than the scanner gives a negative
  // offset, (10200 - 12000) / 2 = -900, so the value must stay signed.
  for (const Case& c : cases) {
    FakeTags tags(c.tags);
    // The window's own width plays no part in the centring: 9000 would give 600, which no row
    // expects. Tags 604, 605 and 607 reach the window unchanged as width, length and vertical
    // offset.
    tags.set(604, 9000);
    tags.set(605, 14000);
    tags.set(607, 30);
    FakeScanner scanner({}, VS3_NOPAPER);
    run(scanner, tags);
    const std::vector<SentCommand> sent = windows(scanner);
    ASSERT_EQ(sent.size(), 2u);
    std::vector<unsigned char> cdb = sent[0].cdb;
    std::vector<unsigned char> data = sent[0].data;
    CWindow window(reinterpret_cast<char*>(cdb.data()), static_cast<long>(cdb.size()),
                   reinterpret_cast<char*>(data.data()), static_cast<long>(data.size()));
    EXPECT_EQ(window.xoffset(), c.xoffset);
    EXPECT_EQ(window.yoffset(), 30);
    EXPECT_EQ(window.width(), 9000);
    EXPECT_EQ(window.length(), 14000);
  }
}

// The scan-parameter page of that code (and back side) the sequence wrote.
CScanParam written_page(FakeScanner& scanner, long page, bool back = false) {
  // Returns the first match, so a page sent twice for the same side would show its earlier data.
  for (const SentCommand& c : scanner.commands()) {
    // The size test comes before bytes 2 and 5 of the command are read. Byte 2 holds the page
    // code, and bit 0 of byte 5 marks the back side.
    if (c.operation != 0xE5 || c.cdb.size() < 6 || c.cdb[2] != page) continue;
    if (((c.cdb[5] & 0x01) != 0) != back) continue;
    std::vector<unsigned char> cdb = c.cdb;
    std::vector<unsigned char> data = c.data;
    CScanParam found(reinterpret_cast<char*>(cdb.data()), static_cast<long>(cdb.size()),
                     reinterpret_cast<char*>(data.data()), static_cast<long>(data.size()));
    // found is built over cdb and data, which end with this iteration, so the result goes into an
    // object made from a page code alone.
    CScanParam copy(CScanParam::PAGE_BATCH, 0);
    copy = found;
    return copy;
  }
  // FAIL and ASSERT work only in functions returning void. This one records the failure and
  // returns an unwritten page, so the caller runs on and its own checks may fail too.
  ADD_FAILURE() << "page " << page << " not written";
  return CScanParam(CScanParam::PAGE_BATCH, 0);
}

TEST_F(ScanSequence, scan_parameter_pages_carry_the_batch_settings) {
  struct Case {
    Values tags;
    bool batch;
    long max_documents;
    bool carrier;
    long paper_length;
  };
  // Tag 17 at 0 or tag 309 at 1 turns batch mode off and limits the scan to one document; in the
  // other rows the limit is 0. The carrier flag is on both for tag 513 at 1 with 628 and for 513
  // at 2 alone. Tag 648 goes through the same length mapping as maximum_paper_length, and without
  // it the page carries 355600.
  const Case cases[] = {
      {{}, true, 0, false, 355600},
      {{{17, 0}}, false, 1, false, 355600},
      {{{309, 1}}, false, 1, false, 355600},
      {{{628, 1}, {513, 1}, {648, 47244}}, true, 0, true, 1000000},
      {{{513, 2}, {648, 288000}}, true, 0, true, 6096000},
      {{{648, 16800}}, true, 0, false, 355600},
  };
  for (const Case& c : cases) {
    FakeTags tags(c.tags);
    FakeScanner scanner({}, VS3_NOPAPER);
    scanner.non_separation_key(true);
    run(scanner, tags);
    CScanParam batch = written_page(scanner, CScanParam::PAGE_BATCH);
    EXPECT_EQ(batch.batch(), c.batch);
    EXPECT_EQ(batch.maximum_number_of_documents_in_batch_mode(), c.max_documents);
    EXPECT_EQ(batch.passport_carriersheet(), c.carrier);
    EXPECT_EQ(batch.maximum_paper_length(), c.paper_length);
  }
}

TEST_F(ScanSequence, detection_and_gamma_pages_follow_the_parameters) {
  {
    FakeTags tags(Values{{12, 1}, {257, 1}, {30, 1}, {174, 1}, {331, 1}, {344, 100}, {345, 2000}});
    FakeScanner scanner({}, VS3_NOPAPER);
    run(scanner, tags);
    CScanParam processing = written_page(scanner, CScanParam::PAGE_IMAGE_PROCESSING);
    EXPECT_EQ(processing.autosize(), 2);
    // Tag 257 alone is enough for this flag, while scanner value 2 stays 0 for the same tag in the
    // scanner values test.
    EXPECT_TRUE(processing.deskew());
    CScanParam option = written_page(scanner, CScanParam::PAGE_OPTION);
    EXPECT_TRUE(option.double_feed_detection_length());
    EXPECT_TRUE(option.double_feed_detection_ultrasonic());
    EXPECT_TRUE(option.continue_scan());
    CScanParam zone = written_page(scanner, CScanParam::PAGE_NO_DFD_ZONE);
    EXPECT_EQ(zone.disable_dfd_starty(), 100);
    EXPECT_EQ(zone.disable_dfd_endy(), 2000);
  }
  {
    // A passport scan never detects double feeds; gray drop-out colours go
    // to the device, the colour choice (5) does not.
    FakeTags tags(Values{{628, 1}, {513, 1}, {30, 1}, {174, 1}, {50, 2}, {234, 3}});
    FakeScanner scanner({}, VS3_NOPAPER);
    run(scanner, tags);
    CScanParam option = written_page(scanner, CScanParam::PAGE_OPTION);
    EXPECT_FALSE(option.double_feed_detection_length());
    EXPECT_FALSE(option.double_feed_detection_ultrasonic());
    // The gamma page is written once per side, and a single tag 50 or 234 must reach both, so the
    // loop looks up each side's page.
    for (bool back : {false, true}) {
      CScanParam gamma = written_page(scanner, CScanParam::PAGE_GAMMA, back);
      EXPECT_EQ(gamma.gamma_mode(), 9);
      EXPECT_EQ(gamma.color_gamma_mode(), 9);
      EXPECT_EQ(gamma.drop_out(), 2);
      EXPECT_EQ(gamma.emphasis(), 3);
    }
  }
}

TEST_F(ScanSequence, scan_is_sent_duplex_after_the_settings_and_before_the_start) {
  FakeTags tags(Values{{3, 1}});
  FakeScanner scanner({}, VS3_NOPAPER);
  run(scanner, tags);
  const std::vector<SentCommand> sent = scanner.commands();
  // Guards back(), which is undefined on an empty vector.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().operation, 0x1B);  // SCAN, the last command
  EXPECT_EQ(sent.back().cdb[4], 2);        // two windows
  // OBJECT POSITION type 2 opens the batch's settings.
  ASSERT_GT(sent.size(), m_commands_before_main);
  // The index from run skips whatever was sent while the sequence was being made, so this is
  // main's first command. Together with SCAN as the last one, it fixes both ends of the settings
  // block.
  EXPECT_EQ(sent[m_commands_before_main].operation, 0x31);
  EXPECT_EQ(sent[m_commands_before_main].kind, 'n');
}

}  // namespace
