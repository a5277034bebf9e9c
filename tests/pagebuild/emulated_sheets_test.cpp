// Page building behind the device scan sequence, against the emulator's
// device model: the sheets the emulated scanner feeds come out as pages
// showing their own markers, and a malformed stream ends the batch at its
// sheet without a page.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "emulator/device/device_model.h"
#include "emulator/device/sheet_image.h"
#include "src/pipeline/sdk_image.h"
#include "src/pipeline/sdk_message.h"
#include "src/vs/interface/virtual_scanner.h"
#include "support/batch_fixture.h"
#include "support/library_loader_standin.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/sequences/endsequence_framework.h"
#include "vs/src/sequences/scansequence_framework.h"
#include "vs/src/settings/settings_framework.h"

namespace {

constexpr long kNoImageReadNext = 16;

struct Pages {
  std::vector<IZelImage*> images;
  long final_answer = 0;
  ~Pages() {
    for (IZelImage* image : images) image->Release();
  }
};

// Scans one batch and builds its pages the way the end-sequence runner
// drives the end sequence: messages up to a page end or an error unless the
// end sequence has pages pending, then get_image; after
// kEndSequenceReadQueued what is queued is read before it is asked again.
// The answer once nothing is left is the batch's final one.
class EmulatedBatch {
 public:
  EmulatedBatch(const std::string& scenario, long dpi, long composition, bool duplex)
      : m_batch(scenario, request_of(dpi, composition, duplex)) {}

  void build(Pages& pages) {
    m_batch.run();
    // The device's tone curve (gamma mode of page 6): the window emulation
    // keeps the emulator's levels, which the markers are read from.
    m_batch.settings().scanParam_sep_rescan(0).gamma_mode(1);
    IEndSequence* end = end_sequence(&m_batch.queue, &m_batch.settings());
    ASSERT_NE(nullptr, end);
    long answer = kNoImageReadNext;
    bool wait = true;
    for (;;) {
      if (!(wait && end->pages_pending())) reload(end);
      IZelImage* image = nullptr;
      answer = end->get_image(&image);
      wait = answer != kEndSequenceReadQueued;
      if (answer == 0) pages.images.push_back(image);
      if (answer != 0 && answer != kEndSequenceReadQueued && m_batch.queue.count() == 0 && !end->pages_pending()) break;
    }
    pages.final_answer = answer;
    end->Release();
  }

  size_t violations() { return m_batch.connector().violations(); }
  std::vector<std::string> trace() { return m_batch.connector().trace(); }

 private:
  static vkt_test::Request request_of(long dpi, long composition, bool duplex) {
    vkt_test::Request request;
    request.dpi = dpi;
    request.composition = composition;
    request.duplex = duplex;
    return request;
  }

  void reload(IEndSequence* end) {
    IZelMessage* message = nullptr;
    while (m_batch.queue.count() > 0 && m_batch.queue.pop(&message) == 0) {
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

  vkt_test::Batch m_batch;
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

// The emulated scanner's width (5184 pixels at 600 dpi), across which the
// feeder centres the paper.
constexpr double kDeviceWidthInch = 8.64;

// The window emulation cuts the requested window from line 472 x dpi /
// 1200 of the scan on, where duplex sides and a simplex front show the
// paper. The request (the batch's window, from the device's left edge) is
// wider than the sheet: the paper lies centred, with the backing left of it.
std::string marker_of(IZelImage* image, long dpi, bool duplex, double paper_width_inch) {
  (void)duplex;
  const double top = 0;
  const double left = (kDeviceWidthInch - paper_width_inch) / 2 * static_cast<double>(dpi);
  return emu::read_marker(raster_of(image), left, top, static_cast<int32_t>(dpi), static_cast<int32_t>(dpi),
                          paper_width_inch);
}

class EmulatedSheets : public ::testing::Test {
 protected:
  void SetUp() override { vkt_test::set_library_dir(vkt_test::jpeg_library_dir()); }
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

TEST_P(EmulatedMalformedStream, malformed_stream_ends_the_batch_at_its_sheet_without_a_page) {
  const std::string scenario = std::string("sheets count=3 size=a5 content=gray\nfault kind=") +
                               GetParam().fault + " sheet=2\n";
  EmulatedBatch batch(scenario, 150, 2, GetParam().duplex);
  Pages pages;
  ::testing::internal::CaptureStdout();
  batch.build(pages);
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  // Sheet 1 in full, nothing of sheet 2, and the batch answers the error of
  // data that cannot be used.
  const size_t sides = GetParam().duplex ? 2 : 1;
  ASSERT_EQ(sides, pages.images.size());
  EXPECT_EQ("1F", marker_of(pages.images[0], 150, GetParam().duplex, kA5WidthInch));
  for (IZelImage* page : pages.images) EXPECT_EQ(0, page->comptype());
  EXPECT_EQ(VS3_NODEVICE, pages.final_answer);
  // Sheet 3 is never fed: the loads are the feeder check, sheet 1 and sheet 2.
  size_t loads = 0;
  for (const std::string& line : batch.trace())
    if (line.find("cdb=31010000") != std::string::npos) ++loads;
  EXPECT_EQ(3u, loads);
  EXPECT_EQ(0u, batch.violations());
}

INSTANTIATE_TEST_SUITE_P(Faults, EmulatedMalformedStream,
                         ::testing::Values(FaultCase{"truncated_simplex", "truncated", false},
                                           FaultCase{"truncated_duplex", "truncated", true},
                                           FaultCase{"segment_past_the_end", "segment_length", false},
                                           FaultCase{"duplex_without_restart_markers", "no_restart", true},
                                           FaultCase{"jpeg_wider_than_the_page", "jpeg_width", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
