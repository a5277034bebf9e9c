// The page-read cycle through the entry points over the fake core's pages.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "border/kvdsdk.h"
#include "tests/fakecore/fake_pages.h"
#include "tests/sane/backend_loader.h"

namespace {

enum { kMode = 1, kResolution = 2, kSource = 3 };

class PageCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(backend().init(nullptr, nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().open("usb:001:002", &handle_), SANE_STATUS_GOOD);
    core_ = new FakeCoreAccess;
    SANE_Word dpi = 100;
    ASSERT_EQ(backend().control_option(handle_, kResolution, SANE_ACTION_SET_VALUE, &dpi, nullptr),
              SANE_STATUS_GOOD);
    set_mode("Color");
  }
  void TearDown() override {
    backend().close(handle_);
    delete core_;
    backend().exit();
  }
  void set_mode(const char* mode) {
    char value[256] = {};
    strcpy(value, mode);
    ASSERT_EQ(backend().control_option(handle_, kMode, SANE_ACTION_SET_VALUE, value, nullptr), SANE_STATUS_GOOD);
  }
  // Reads one page to EOF in chunks; answers the status that ended it.
  SANE_Status read_page(std::vector<unsigned char>* bytes, int chunk = 65536) {
    bytes->clear();
    std::vector<unsigned char> buffer(static_cast<size_t>(chunk));
    for (;;) {
      SANE_Int length = -1;
      SANE_Status status = backend().read(handle_, buffer.data(), chunk, &length);
      if (status != SANE_STATUS_GOOD) {
        EXPECT_EQ(length, 0);
        return status;
      }
      bytes->insert(bytes->end(), buffer.begin(), buffer.begin() + length);
    }
  }
  static std::vector<unsigned char> expected_page(long number, const SANE_Parameters& p) {
    std::vector<unsigned char> out;
    for (long row = 0; row < p.lines; ++row)
      for (long x = 0; x < p.bytes_per_line; ++x) out.push_back(fakecore::page_byte(number, row, x));
    return out;
  }

  SANE_Handle handle_ = nullptr;
  FakeCoreAccess* core_ = nullptr;
};

struct ModeRow {
  const char* mode;
  SANE_Frame format;
  SANE_Int depth;
  SANE_Int bytes_per_line;
};

TEST_F(PageCycle, a_batch_hands_out_each_page_byte_for_byte_then_no_docs) {
  const ModeRow rows[] = {{"Color", SANE_FRAME_RGB, 8, 826 * 3}, {"Gray", SANE_FRAME_GRAY, 8, 826},
                          {"Lineart", SANE_FRAME_GRAY, 1, (826 + 7) / 8}};
  for (const ModeRow& row : rows) {
    set_mode(row.mode);
    SANE_Parameters before;
    ASSERT_EQ(backend().get_parameters(handle_, &before), SANE_STATUS_GOOD);
    EXPECT_EQ(before.format, row.format) << row.mode;
    EXPECT_EQ(before.depth, row.depth) << row.mode;
    EXPECT_EQ(before.bytes_per_line, row.bytes_per_line) << row.mode;
    EXPECT_EQ(before.pixels_per_line, 826);
    EXPECT_EQ(before.lines, 1169);
    for (long page = 0; page < 3; ++page) {
      ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD) << row.mode << " page " << page;
      SANE_Parameters after;
      ASSERT_EQ(backend().get_parameters(handle_, &after), SANE_STATUS_GOOD);
      EXPECT_EQ(after.format, before.format);
      EXPECT_EQ(after.bytes_per_line, before.bytes_per_line);
      EXPECT_EQ(after.pixels_per_line, before.pixels_per_line);
      EXPECT_EQ(after.lines, before.lines);
      EXPECT_EQ(after.depth, before.depth);
      EXPECT_EQ(after.last_frame, SANE_TRUE);
      std::vector<unsigned char> bytes;
      EXPECT_EQ(read_page(&bytes, 10000 + static_cast<int>(page)), SANE_STATUS_EOF);
      EXPECT_TRUE(bytes == expected_page(page, after)) << row.mode << " page " << page;
      SANE_Int length = -1;
      SANE_Byte one;
      EXPECT_EQ(backend().read(handle_, &one, 1, &length), SANE_STATUS_EOF);  // again after the end
      EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(backend().start(handle_), SANE_STATUS_NO_DOCS);
    SANE_Int length = -1;
    SANE_Byte one;
    EXPECT_EQ(backend().read(handle_, &one, 1, &length), SANE_STATUS_NO_DOCS);
    EXPECT_EQ(backend().read(handle_, &one, 1, &length), SANE_STATUS_NO_DOCS);
    EXPECT_EQ(backend().start(handle_), SANE_STATUS_NO_DOCS);
    core_->clear();
    backend().cancel(handle_);
    EXPECT_EQ(core_->journal(), "") << "cancel only records the request";
    // The batch had ended: the next option write closes it, and the next
    // start begins a new one.
  }
}

TEST_F(PageCycle, duplex_gives_two_pages_per_sheet) {
  setenv("VKT_FAKECORE_SHEETS", "2", 1);
  char duplex[256] = "Duplex";
  ASSERT_EQ(backend().control_option(handle_, kSource, SANE_ACTION_SET_VALUE, duplex, nullptr), SANE_STATUS_GOOD);
  int pages = 0;
  while (backend().start(handle_) == SANE_STATUS_GOOD) {
    std::vector<unsigned char> bytes;
    EXPECT_EQ(read_page(&bytes), SANE_STATUS_EOF);
    ++pages;
  }
  EXPECT_EQ(pages, 4);
}

TEST_F(PageCycle, start_releases_the_previous_page_and_cancel_ends_the_batch) {
  core_->clear();
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);  // the first page is given back unread
  EXPECT_EQ(core_->journal().substr(core_->journal().find("start")), "start\nread\nrelease\nread\n");
  core_->clear();
  backend().cancel(handle_);
  EXPECT_EQ(core_->journal(), "") << "cancel only records the request";
  backend().cancel(handle_);
  EXPECT_EQ(core_->journal(), "");
  // The next start ends the batch, once, and answers CANCELLED; the page
  // never read is left to the flush.
  EXPECT_EQ(backend().start(handle_), SANE_STATUS_CANCELLED);
  EXPECT_EQ(core_->journal(), "stop\nflash\n");
  core_->clear();
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);  // a new batch
  EXPECT_EQ(core_->journal().find("start\nread\n"), 0u) << core_->journal();
}

TEST_F(PageCycle, options_written_after_a_cancel_end_the_batch_and_the_next_start_scans) {
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  backend().cancel(handle_);
  core_->clear();
  set_mode("Gray");  // a frontend setting up its next scan
  EXPECT_EQ(core_->journal().find("stop\nflash\n"), 0u) << core_->journal();
  core_->clear();
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  EXPECT_EQ(core_->journal().find("start\nread\n"), 0u) << core_->journal();
}

TEST_F(PageCycle, cancel_between_pages_ends_the_batch_at_the_next_read_or_close) {
  // read: the request is honoured there and the page is not handed out
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  backend().cancel(handle_);
  core_->clear();
  SANE_Byte one;
  SANE_Int length = -1;
  EXPECT_EQ(backend().read(handle_, &one, 1, &length), SANE_STATUS_CANCELLED);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(core_->journal(), "stop\nflash\n");
  // a cancel outside a batch has nothing to end: the next start scans
  backend().cancel(handle_);
  core_->clear();
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  EXPECT_EQ(core_->journal().find("start\nread\n"), 0u) << core_->journal();
  // close: the batch ends there
  backend().cancel(handle_);
  core_->clear();
  backend().close(handle_);
  handle_ = nullptr;
  EXPECT_NE(core_->journal().find("stop\nflash\n"), std::string::npos) << core_->journal();
  EXPECT_EQ(core_->journal().find("release"), std::string::npos) << core_->journal();
}

TEST_F(PageCycle, read_before_start_answers_inval_and_after_cancel_cancelled) {
  SANE_Byte buffer[8];
  SANE_Int length = -1;
  EXPECT_EQ(backend().read(handle_, buffer, 8, &length), SANE_STATUS_INVAL);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  backend().cancel(handle_);
  length = -1;
  EXPECT_EQ(backend().read(handle_, buffer, 8, &length), SANE_STATUS_CANCELLED);
  EXPECT_EQ(length, 0);
}

TEST_F(PageCycle, a_page_without_pixels_is_skipped) {
  setenv("VKT_FAKECORE_BLANK_FIRST", "1", 1);
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  SANE_Parameters p;
  ASSERT_EQ(backend().get_parameters(handle_, &p), SANE_STATUS_GOOD);
  std::vector<unsigned char> bytes;
  EXPECT_EQ(read_page(&bytes), SANE_STATUS_EOF);
  EXPECT_TRUE(bytes == expected_page(0, p));
}

TEST_F(PageCycle, core_errors_reach_start_as_sane_status_and_the_next_start_begins_anew) {
  const struct {
    const char* variable;
    const char* code;
    SANE_Status status;
  } cases[] = {
      {"VKT_FAKECORE_READ_ERROR", "7", SANE_STATUS_JAMMED},      {"VKT_FAKECORE_READ_ERROR", "20", SANE_STATUS_JAMMED},
      {"VKT_FAKECORE_READ_ERROR", "21", SANE_STATUS_JAMMED},     {"VKT_FAKECORE_READ_ERROR", "8", SANE_STATUS_COVER_OPEN},
      {"VKT_FAKECORE_READ_ERROR", "1002", SANE_STATUS_DEVICE_BUSY},
      {"VKT_FAKECORE_READ_ERROR", "29", SANE_STATUS_CANCELLED},  {"VKT_FAKECORE_READ_ERROR", "26", SANE_STATUS_NO_MEM},
      // Failures the table does not name are the device's (a lost or failing scanner).
      {"VKT_FAKECORE_READ_ERROR", "17", SANE_STATUS_IO_ERROR},   {"VKT_FAKECORE_READ_ERROR", "-1", SANE_STATUS_IO_ERROR},
      {"VKT_FAKECORE_READ_ERROR", "36", SANE_STATUS_IO_ERROR},   {"VKT_FAKECORE_START_ERROR", "40", SANE_STATUS_IO_ERROR},
      {"VKT_FAKECORE_READ_ERROR", "6", SANE_STATUS_NO_DOCS},     {"VKT_FAKECORE_START_ERROR", "8", SANE_STATUS_COVER_OPEN},
      {"VKT_FAKECORE_START_ERROR", "1002", SANE_STATUS_DEVICE_BUSY},
  };
  for (const auto& c : cases) {
    setenv(c.variable, c.code, 1);
    EXPECT_EQ(backend().start(handle_), c.status) << c.variable << "=" << c.code;
    unsetenv(c.variable);
    backend().cancel(handle_);
    core_->clear();
    ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD) << c.code;
    // A batch that ended without paper is closed first.
    std::string journal = core_->journal();
    if (journal.rfind("stop\nflash\n", 0) == 0) journal.erase(0, 11);
    EXPECT_EQ(journal.find("start\n"), 0u) << c.code << ": " << core_->journal();
    backend().cancel(handle_);
    EXPECT_EQ(backend().start(handle_), SANE_STATUS_CANCELLED) << c.code;
    core_->clear();
  }
}

TEST_F(PageCycle, an_exception_from_the_core_is_caught_at_the_entry_point_and_answered) {
  const struct {
    const char* where;
    const char* entry_point;
  } cases[] = {{"start", "sane_vkt600_start"}, {"read", "sane_vkt600_start"}, {"get", "sane_vkt600_control_option"}};
  for (const auto& c : cases) {
    setenv("VKT_FAKECORE_THROW", c.where, 1);
    testing::internal::CaptureStderr();
    SANE_Status status;
    if (strcmp(c.where, "get") == 0) {
      SANE_Word dpi = 0;
      status = backend().control_option(handle_, 2, SANE_ACTION_GET_VALUE, &dpi, nullptr);
    } else {
      status = backend().start(handle_);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("VKT_FAKECORE_THROW");
    EXPECT_EQ(status, SANE_STATUS_IO_ERROR) << c.where;
    EXPECT_NE(said.find(std::string(c.entry_point) + "(): fake core failure in " + c.where), std::string::npos)
        << said;
    backend().cancel(handle_);
  }
  // The handle goes on working.
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  std::vector<unsigned char> bytes;
  EXPECT_EQ(read_page(&bytes), SANE_STATUS_EOF);
}

TEST_F(PageCycle, an_error_on_a_later_page_ends_the_batch_after_the_good_pages) {
  setenv("VKT_FAKECORE_READ_ERROR", "7", 1);
  setenv("VKT_FAKECORE_ERROR_AT", "1", 1);
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  std::vector<unsigned char> bytes;
  EXPECT_EQ(read_page(&bytes), SANE_STATUS_EOF);
  EXPECT_EQ(backend().start(handle_), SANE_STATUS_JAMMED);
}

// A cancel after the page's end, outside every call and not from a signal
// handler, is the frontend's normal one: the batch goes on at the next start.
TEST_F(PageCycle, a_cancel_after_the_page_keeps_the_batch_for_the_next_start) {
  std::vector<unsigned char> bytes;
  for (long page = 0; page < 3; ++page) {
    core_->clear();
    ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD) << page;
    // The page read before is given back only now; the batch is the same.
    EXPECT_EQ(core_->journal(), page == 0 ? "start\nread\n" : "release\nread\n") << page;
    SANE_Parameters p;
    ASSERT_EQ(backend().get_parameters(handle_, &p), SANE_STATUS_GOOD);
    EXPECT_EQ(read_page(&bytes), SANE_STATUS_EOF);
    EXPECT_TRUE(bytes == expected_page(page, p)) << page;
    core_->clear();
    backend().cancel(handle_);
    SANE_Byte one;
    SANE_Int length = -1;
    EXPECT_EQ(backend().read(handle_, &one, 1, &length), SANE_STATUS_CANCELLED) << "the scan was cancelled";
    EXPECT_EQ(core_->journal(), "");
  }
  // The kept batch has no more pages: its end is not this start's answer, a
  // new batch scans what the feeder holds now (the double's feeder is full
  // again at every batch).
  core_->clear();
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  EXPECT_EQ(core_->journal(), "release\nread\nstop\nflash\nstart\nread\n");
}

TEST_F(PageCycle, a_kept_batch_ends_at_an_option_write_that_changes_a_value_and_at_the_close) {
  std::vector<unsigned char> bytes;
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  EXPECT_EQ(read_page(&bytes), SANE_STATUS_EOF);
  backend().cancel(handle_);
  core_->clear();
  set_mode("Color");  // the value it has
  SANE_Word dpi = 100;
  ASSERT_EQ(backend().control_option(handle_, kResolution, SANE_ACTION_SET_VALUE, &dpi, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(core_->journal().find("stop"), std::string::npos) << core_->journal();
  set_mode("Gray");
  EXPECT_NE(core_->journal().find("release\nstop\nflash\n"), std::string::npos) << core_->journal();
  core_->clear();
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  EXPECT_EQ(core_->journal().find("start\nread\n"), 0u) << core_->journal();
  EXPECT_EQ(read_page(&bytes), SANE_STATUS_EOF);
  backend().cancel(handle_);
  core_->clear();
  backend().close(handle_);
  handle_ = nullptr;
  EXPECT_EQ(core_->journal().find("release\nstop\nflash\n"), 0u) << core_->journal();
}

SANE_Handle g_signal_handle = nullptr;
extern "C" void cancel_from_signal(int) { backend().cancel(g_signal_handle); }

// scanimage's Ctrl-C between pages: the handler's cancel, outside every call
// and after the page's end, still ends the batch.
TEST_F(PageCycle, a_cancel_from_a_signal_handler_between_pages_ends_the_batch) {
  g_signal_handle = handle_;
  signal(SIGUSR1, cancel_from_signal);
  std::vector<unsigned char> bytes;
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  EXPECT_EQ(read_page(&bytes), SANE_STATUS_EOF);
  raise(SIGUSR1);
  core_->clear();
  EXPECT_EQ(backend().start(handle_), SANE_STATUS_CANCELLED);
  EXPECT_EQ(core_->journal(), "release\nstop\nflash\n");
  core_->clear();
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  EXPECT_EQ(core_->journal().find("start\nread\n"), 0u) << core_->journal();
  signal(SIGUSR1, SIG_DFL);
}

TEST_F(PageCycle, cancel_from_a_signal_during_start_ends_the_batch_there) {
  g_signal_handle = handle_;
  signal(SIGUSR1, cancel_from_signal);
  setenv("VKT_FAKECORE_RAISE_SIGNAL", std::to_string(SIGUSR1).c_str(), 1);
  setenv("VKT_FAKECORE_RAISE_AT", "1", 1);
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  core_->clear();
  EXPECT_EQ(backend().start(handle_), SANE_STATUS_CANCELLED);
  // the signal only raised the request; the batch ended inside start, and
  // the page it had read is left to the flush
  EXPECT_EQ(core_->journal(), "release\nread\nstop\nflash\n");
  SANE_Byte one;
  SANE_Int length = -1;
  EXPECT_EQ(backend().read(handle_, &one, 1, &length), SANE_STATUS_CANCELLED);
  EXPECT_EQ(length, 0);
  unsetenv("VKT_FAKECORE_RAISE_SIGNAL");
  backend().cancel(handle_);
  core_->clear();
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  EXPECT_EQ(core_->journal().find("start\n"), 0u) << core_->journal();
  signal(SIGUSR1, SIG_DFL);
}

// A page the frontend did not get whole stays with the core until the flush,
// which counts it among the sides not delivered; a page read to its end of
// file is given back first.
TEST_F(PageCycle, a_batch_cancelled_mid_page_leaves_the_page_to_the_flush) {
  g_signal_handle = handle_;
  signal(SIGUSR1, cancel_from_signal);
  const struct {
    const char* name;
    long bytes_read;  // -1: to the end of file; -2: every byte but not the end of file
    const char* journal;
  } cases[] = {
      {"read to its end of file", -1, "release\nstop\nflash\n"},
      {"every byte read, the end of file answered CANCELLED", -2, "stop\nflash\n"},
      {"read in part", 1000, "stop\nflash\n"},
      {"not read", 0, "stop\nflash\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
    SANE_Parameters p{};
    ASSERT_EQ(backend().get_parameters(handle_, &p), SANE_STATUS_GOOD);
    const long size = static_cast<long>(p.bytes_per_line) * p.lines;
    std::vector<unsigned char> bytes;
    if (c.bytes_read == -1) {
      EXPECT_EQ(read_page(&bytes), SANE_STATUS_EOF);
    } else {
      std::vector<unsigned char> buffer(static_cast<size_t>(size));
      const long wanted = c.bytes_read == -2 ? size : c.bytes_read;
      for (long got = 0; got < wanted;) {
        SANE_Int length = 0;
        ASSERT_EQ(backend().read(handle_, buffer.data(), static_cast<SANE_Int>(wanted - got), &length),
                  SANE_STATUS_GOOD);
        got += length;
      }
    }
    raise(SIGUSR1);  // scanimage's Ctrl-C
    core_->clear();
    SANE_Byte one;
    SANE_Int length = -1;
    EXPECT_EQ(backend().read(handle_, &one, 1, &length), SANE_STATUS_CANCELLED);
    EXPECT_EQ(core_->journal(), c.journal);
  }
  signal(SIGUSR1, SIG_DFL);
}

// scanimage's Ctrl-C as the second start turns the feed to the batch (the
// signal comes just before the turn takes effect): the feeder stays
// stopped, and the start answers the cancel.
TEST_F(PageCycle, a_cancel_as_the_second_start_feeds_the_batch_ahead_keeps_the_feeder_stopped) {
  g_signal_handle = handle_;
  signal(SIGUSR1, cancel_from_signal);
  std::vector<unsigned char> bytes;
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  EXPECT_EQ(read_page(&bytes), SANE_STATUS_EOF);
  setenv("VKT_FAKECORE_AHEAD_SIGNAL", std::to_string(SIGUSR1).c_str(), 1);
  EXPECT_EQ(backend().start(handle_), SANE_STATUS_CANCELLED);
  unsetenv("VKT_FAKECORE_AHEAD_SIGNAL");
  // The start's read, where the core would feed, found the feed stopped.
  EXPECT_EQ(core_->scan_ahead_mode_at_read(), KVD_SCAN_AHEAD_STOP);
  signal(SIGUSR1, SIG_DFL);
}

TEST_F(PageCycle, parameters_before_start_follow_the_core_settings) {
  set_mode("Lineart");
  core_->clear();
  SANE_Parameters first;
  ASSERT_EQ(backend().get_parameters(handle_, &first), SANE_STATUS_GOOD);
  // Width and length, then whether the page is turned (by text or by an angle).
  EXPECT_EQ(core_->journal(), "get 180\nget 181\nget 300\nget 178\nget 169\nget 20\n");
  core_->poke(6, 300);
  core_->poke(604, 9924);  // 2481 pixels at 300 dpi
  SANE_Parameters p;
  ASSERT_EQ(backend().get_parameters(handle_, &p), SANE_STATUS_GOOD);
  EXPECT_EQ(p.pixels_per_line, 2481);
  EXPECT_EQ(p.bytes_per_line, 311);
  EXPECT_EQ(p.depth, 1);
  set_mode("Color");
  ASSERT_EQ(backend().get_parameters(handle_, &p), SANE_STATUS_GOOD);
  EXPECT_EQ(p.bytes_per_line, 3 * 2481);
  EXPECT_EQ(p.format, SANE_FRAME_RGB);
  const SANE_Int lines = p.lines;
  // A quarter turn swaps width and length; a turn by the text's direction,
  // decided per page, leaves the page as the settings give it.
  struct Turn {
    long by_text, angle;
    bool swapped;
  };
  for (const Turn& turn : {Turn{0, 90, true}, Turn{0, 270, true}, Turn{0, 180, false}, Turn{1, 90, false}}) {
    core_->poke(300, turn.by_text);
    core_->poke(178, turn.angle);
    ASSERT_EQ(backend().get_parameters(handle_, &p), SANE_STATUS_GOOD);
    EXPECT_EQ(p.pixels_per_line, turn.swapped ? lines : 2481) << turn.by_text << " " << turn.angle;
    EXPECT_EQ(p.lines, turn.swapped ? 2481 : lines) << turn.by_text << " " << turn.angle;
    EXPECT_EQ(p.bytes_per_line, 3 * p.pixels_per_line);
  }
}

}  // namespace
