// Page building behind the device scan sequence, against the emulator's
// device model: the sheets the emulated scanner feeds come out as pages
// showing their own markers, and its malformed streams never bring the
// page builder down.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/device/device_model.h"
#include "emulator/device/sheet_image.h"
#include "src/command_catalogue.h"
#include "src/command_scanparam.h"
#include "src/sdk_image.h"
#include "src/sdk_message.h"
#include "src/virtual_scanner.h"
#include "tests/pagebuild/runtime_standin.h"
#include "vs/src/endsequence_framework.h"
#include "vs/src/scansequence_framework.h"
#include "vs/src/settings_framework.h"

namespace {

constexpr long kNoImageReadNext = 16;

// One exchange per command with the device model.
class ModelConnector : public IScannerConnector {
 public:
  explicit ModelConnector(std::unique_ptr<emu::DeviceModel> model) : m_model(std::move(model)) {}
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long lock(long) override { return 0; }
  long unlock() override { return 0; }
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override {
    return run(cdb, cdb_length, data, data_length, nullptr, 0);
  }
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override {
    return run(cdb, cdb_length, nullptr, 0, data, data_length);
  }
  long exec_none(char* cdb, long cdb_length) override { return run(cdb, cdb_length, nullptr, 0, nullptr, 0); }
  emu::DeviceModel& model() { return *m_model; }

 private:
  long run(const char* cdb, long cdb_length, const char* out, long out_length, char* in, long in_length) {
    std::lock_guard<std::mutex> guard(m_lock);
    emu::Exchange exchange;
    exchange.cdb.assign(cdb, cdb + cdb_length);
    if (out && out_length > 0) exchange.data_out.assign(out, out + out_length);
    exchange.data_in_length = in && in_length > 0 ? static_cast<size_t>(in_length) : 0;
    const emu::Reply reply = m_model->execute(exchange);
    const size_t n = std::min(reply.data_in.size(), exchange.data_in_length);
    if (n > 0) std::memcpy(in, reply.data_in.data(), n);
    return reply.status == 0 ? 0 : static_cast<long>(0x80004005L);
  }

  std::mutex m_lock;
  std::unique_ptr<emu::DeviceModel> m_model;
};

class KeepingQueue : public IMessageQueue {
 public:
  ~KeepingQueue() override {
    for (IZelMessage* message : m_messages) message->Release();
  }
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long push(IZelMessage* message) override {
    m_messages.push_back(message);
    return 0;
  }
  long pop(IZelMessage** out) override {
    if (m_messages.empty()) return -1;
    *out = m_messages.front();
    m_messages.pop_front();
    return 0;
  }
  long peek(IZelMessage** out, long index) override {
    *out = index >= 1 && index <= count() ? m_messages[static_cast<size_t>(index - 1)] : nullptr;
    return 0;
  }
  long count() override { return static_cast<long>(m_messages.size()); }

 private:
  std::deque<IZelMessage*> m_messages;
};

class NeverStop : public IScanSequenceCallback {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  bool stop_request() override { return false; }
  long batch_start() override { return 0; }
  long page_start() override { return 0; }
  long page_end(long) override { return 0; }
  long batch_end(long) override { return 0; }
};

class InstantClock : public ISequenceClock {
 public:
  void sleep_ms(long milliseconds) override { m_ms += milliseconds; }
  long seconds() override { return m_ms / 1000; }

 private:
  long m_ms = 0;
};

void keep(CSettingsFramework& settings, CCommand& command) {
  command.I_am_in(CCommand::EXEC_WRITE);
  settings.store(command);
}

struct Pages {
  std::vector<IZelImage*> images;
  long final_answer = 0;
  ~Pages() {
    for (IZelImage* image : images) image->Release();
  }
};

// Scans one batch and builds its pages the way the end-sequence runner
// drives the end sequence: messages up to a page end or an error, then
// get_image, reading on while it answers 16.
class EmulatedBatch {
 public:
  EmulatedBatch(const std::string& scenario, long dpi, long composition, bool duplex)
      : m_connector(emu::DeviceModel::from_text(scenario)) {
    tagVSKVD_SDK_INIT_INFORMATION record{};
    record.dwSize = sizeof record;
    record.lpConnector = &m_connector;
    m_settings = new CSettingsFramework(&record);
    CWindow window;
    window.dpi(static_cast<short>(dpi));
    window.image_composition(composition);
    window.bpp(8);
    window.width(10200);
    window.length(14040);
    keep(*m_settings, window);
    CScanParam option(CScanParam::PAGE_OPTION, 0);
    keep(*m_settings, option);
    CScanParam batch(CScanParam::PAGE_BATCH, 0);
    batch.maximum_paper_length(355600);
    keep(*m_settings, batch);
    CScanParam image_processing(CScanParam::PAGE_IMAGE_PROCESSING, 0);
    keep(*m_settings, image_processing);
    for (int side = 0; side < 2; ++side) {
      CScanParam sep(CScanParam::PAGE_SIDE, 0);
      sep.side(side == 1);
      keep(*m_settings, sep);
      CScanParam rescan(CScanParam::PAGE_GAMMA, 0);
      rescan.side(side == 1);
      keep(*m_settings, rescan);
    }
    CScanCmd scan;
    scan.main_window(0x00);
    scan.duplex(duplex);
    keep(*m_settings, scan);
  }
  ~EmulatedBatch() { m_settings->Release(); }

  void build(Pages& pages) {
    InstantClock clock;
    NeverStop callback;
    auto* sequence = new CFrameworkScanSequence(&m_queue, &m_connector, m_settings, clock);
    sequence->main(&callback);
    sequence->Release();
    IEndSequence* end = end_sequence(&m_queue, m_settings);
    ASSERT_NE(nullptr, end);
    long answer = kNoImageReadNext;
    while (m_queue.count() > 0) {
      reload(end);
      IZelImage* image = nullptr;
      answer = end->get_image(&image);
      if (answer == 0) pages.images.push_back(image);
    }
    pages.final_answer = answer;
    end->Release();
  }

  size_t violations() { return m_connector.model().trace().violation_count(); }

 private:
  void reload(IEndSequence* end) {
    IZelMessage* message = nullptr;
    while (m_queue.pop(&message) == 0) {
      const long type = message->type();
      switch (type) {
        case IZelMessage::MID_BATCH_START: end->on_batch_start(message); break;
        case IZelMessage::MID_ERROR: end->on_error(message); break;
        case IZelMessage::MID_PAGE_START: end->on_page_start(message); break;
        case IZelMessage::MID_IMAGE_START: end->on_image_start(message); break;
        case IZelMessage::MID_IMAGE: end->on_image(message); break;
        case IZelMessage::MID_IMAGE_END: end->on_image_end(message); break;
        case IZelMessage::MID_INFO_START: end->on_info_start(message); break;
        case IZelMessage::MID_INFO: end->on_info(message); break;
        case IZelMessage::MID_INFO_END: end->on_info_end(message); break;
        case IZelMessage::MID_PAGE_END: end->on_page_end(message); break;
        case IZelMessage::MID_BATCH_END: end->on_batch_end(message); break;
        default: break;
      }
      message->Release();
      if (type == IZelMessage::MID_ERROR || type == IZelMessage::MID_PAGE_END ||
          type == IZelMessage::MID_BATCH_END)
        return;
    }
  }

  ModelConnector m_connector;
  KeepingQueue m_queue;
  CSettingsFramework* m_settings = nullptr;
};

emu::Raster raster_of(IZelImage* image) {
  emu::Raster raster;
  raster.width = static_cast<size_t>(image->width());
  raster.height = static_cast<size_t>(image->height());
  raster.channels = static_cast<size_t>(image->spp());
  raster.pixels.assign(image->img(), image->img() + raster.width * raster.height * raster.channels);
  return raster;
}

constexpr double kA4WidthInch = 8.27;
constexpr double kA5WidthInch = 5.83;

// Aligned duplex sides show the paper from line 472 x dpi / 1200 on, a
// simplex front dpi x 8500 / 24500 lines further down; column 0 is the
// paper's left edge.
std::string marker_of(IZelImage* image, long dpi, bool duplex, double paper_width_inch) {
  const double top = 472.0 * dpi / 1200 + (duplex ? 0 : dpi * 8500 / 24500);
  return emu::read_marker(raster_of(image), 0, top, static_cast<int32_t>(dpi), static_cast<int32_t>(dpi),
                          paper_width_inch);
}

class EmulatedSheets : public ::testing::Test {
 protected:
  void SetUp() override { set_standin_library_dir(standin_jpeg_library_dir()); }
};

TEST_F(EmulatedSheets, simplex_sheets_become_one_page_each_showing_their_front) {
  EmulatedBatch batch("sheets count=2 size=a4 content=gray\n", 200, 2, false);
  Pages pages;
  batch.build(pages);
  ASSERT_EQ(2u, pages.images.size());
  for (size_t n = 0; n < pages.images.size(); ++n) {
    IZelImage* page = pages.images[n];
    EXPECT_EQ(0, page->comptype());
    EXPECT_EQ(1, page->spp());
    EXPECT_EQ(200, page->ydpi());
    EXPECT_EQ(std::to_string(n + 1) + "F", marker_of(page, 200, false, kA4WidthInch));
  }
  EXPECT_EQ(VS3_NOPAPER, pages.final_answer);
  EXPECT_EQ(0u, batch.violations());
}

TEST_F(EmulatedSheets, duplex_sheet_gives_front_then_back_aligned_alike) {
  EmulatedBatch batch("sheets count=1 size=a4 content=color\n", 200, 5, true);
  Pages pages;
  batch.build(pages);
  ASSERT_EQ(2u, pages.images.size());
  IZelImage* front = pages.images[0];
  IZelImage* back = pages.images[1];
  EXPECT_EQ(3, front->spp());
  EXPECT_EQ(front->height(), back->height());
  EXPECT_EQ(front->width(), back->width());
  EXPECT_EQ("1F", marker_of(front, 200, true, kA4WidthInch));
  EXPECT_EQ("1B", marker_of(back, 200, true, kA4WidthInch));
  EXPECT_EQ(0u, batch.violations());
}

struct FaultCase {
  const char* name;
  const char* fault;
  bool duplex;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class EmulatedMalformedStream : public EmulatedSheets, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EmulatedMalformedStream, malformed_device_stream_still_ends_the_batch_without_harm) {
  const std::string scenario = std::string("sheets count=2 size=a5 content=gray\nfault kind=") +
                               GetParam().fault + " sheet=1\n";
  EmulatedBatch batch(scenario, 150, 2, GetParam().duplex);
  Pages pages;
  ::testing::internal::CaptureStdout();
  batch.build(pages);
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  const size_t sides = GetParam().duplex ? 2 : 1;
  EXPECT_LE(pages.images.size(), 2 * sides);
  // The sound second sheet is always built in full.
  ASSERT_GE(pages.images.size(), sides);
  EXPECT_EQ("2F", marker_of(pages.images[pages.images.size() - sides], 150, GetParam().duplex, kA5WidthInch));
  // A side that could not be decoded stays a JPEG page and says so; a raw
  // one holds every line it states.
  for (IZelImage* page : pages.images) {
    if (page->comptype() == 0) {
      EXPECT_LE(page->sync() * page->height(), page->size());
    } else {
      EXPECT_EQ(1, page->comptype());
    }
  }
  EXPECT_EQ(VS3_NOPAPER, pages.final_answer);
}

INSTANTIATE_TEST_SUITE_P(Faults, EmulatedMalformedStream,
                         ::testing::Values(FaultCase{"truncated_simplex", "truncated", false},
                                           FaultCase{"truncated_duplex", "truncated", true},
                                           FaultCase{"segment_past_the_end", "segment_length", false},
                                           FaultCase{"duplex_without_restart_markers", "no_restart", true},
                                           FaultCase{"jpeg_wider_than_the_page", "jpeg_width", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
