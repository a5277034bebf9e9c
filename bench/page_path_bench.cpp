// The device-side page path of one sheet (joining the JPEG chunks,
// splitting the duplex stream, decoding, the window emulation and handing
// the sides out) against its floor, decoding the same two JPEG streams with
// libjpeg-turbo alone. The sheet is scanned once by the emulator; every
// iteration replays copies of its messages into one end sequence kept for
// the whole case, as a batch keeps its end sequence and page-buffer pool
// from sheet to sheet. Both sides measure the CPU time of every thread of
// the process (the path decodes a duplex back on a thread of its own).
// Printed at the end: page path CPU / decoding-alone CPU, per case.
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vs/src/commands/command_stream.h"
#include "src/pipeline/sdk_image.h"
#include "src/pipeline/sdk_message.h"
#include "src_ip/sdk_jpeg.h"
#include "support/batch_fixture.h"
#include "support/library_loader_standin.h"
#include "vs/src/sequences/endsequence_framework.h"

namespace {

struct Template {
  long type;
  long long side = 0;
  std::unique_ptr<CStreamCmd> payload;  // chunks and page information
};

struct Sheet {
  std::unique_ptr<vkt_test::Batch> batch;
  std::vector<Template> messages;               // one sheet, up to its last page end
  std::vector<std::vector<unsigned char>> jpegs;  // the sides' JPEG streams
};

void release(IZelImage* image) {
  if (image) image->Release();
}

IZelMessage* copy_of(const Template& t) {
  const auto type = static_cast<IZelMessage::tagMESSAGE_TYPE>(t.type);
  if (t.payload) return create_message(type, static_cast<CStreamCmd*>(t.payload->clone()));
  return create_message(type, t.side);
}

void deliver(IEndSequence* end, IZelMessage* message) {
  switch (message->type()) {
    case IZelMessage::MID_PAGE_START: end->on_page_start(message); break;
    case IZelMessage::MID_IMAGE_START: end->on_image_start(message); break;
    case IZelMessage::MID_IMAGE: end->on_image(message); break;
    case IZelMessage::MID_IMAGE_END: end->on_image_end(message); break;
    case IZelMessage::MID_INFO_START: end->on_info_start(message); break;
    case IZelMessage::MID_INFO: end->on_info(message); break;
    case IZelMessage::MID_INFO_END: end->on_info_end(message); break;
    case IZelMessage::MID_PAGE_END: end->on_page_end(message); break;
    default: break;
  }
  message->Release();
}

// The sides as the end sequence decodes them: the chunks joined, the duplex
// stream split.
std::vector<std::vector<unsigned char>> side_streams(Sheet& sheet, bool duplex) {
  std::vector<CStreamCmd*> chunks;
  CSettingsFramework& settings = sheet.batch->settings();
  CWindow window(settings.window(0));
  for (const Template& t : sheet.messages) {
    if (t.type == IZelMessage::MID_IMAGE) chunks.push_back(static_cast<CStreamCmd*>(t.payload->clone()));
    // The window as the end sequence sizes it from the page information.
    if (t.type == IZelMessage::MID_INFO && t.payload->autosize_length() > 0) {
      if (t.payload->autosize_width() > 0) window.width(t.payload->autosize_width());
      window.length(t.payload->autosize_length() +
                    CSettingsFramework::get_scanner_specific_offset(settings.mode().mud()) +
                    (duplex ? 2 : 1) * CSettingsFramework::margin_1200dpi());
    }
  }
  IZelImage* front = stream_list2image(chunks, window, settings.mode().mud(), duplex);
  IZelImage* back = nullptr;
  if (duplex) zelsdk_separate_jpeg(&front, &back);
  std::vector<std::vector<unsigned char>> streams;
  for (IZelImage* side : {front, back})
    if (side) streams.emplace_back(side->img(), side->img() + side->size());
  release(front);
  release(back);
  return streams;
}

Sheet& sheet(long dpi, long composition) {
  static std::map<std::pair<long, long>, Sheet> sheets;
  Sheet& found = sheets[{dpi, composition}];
  if (found.batch) return found;
  vkt_test::Request request;
  request.duplex = true;
  request.dpi = dpi;
  request.composition = composition;
  found.batch = std::make_unique<vkt_test::Batch>(
      std::string("sheets count=1 size=a4 content=") + (composition == 5 ? "color" : "gray") + "\n", request);
  found.batch->run();
  // As the core asks: the tone curve on the device, neutral tone values.
  found.batch->settings().scanParam_sep_rescan(0).gamma_mode(9);
  found.batch->settings().window(1).brightness(128);
  found.batch->settings().window(1).contrast(128);
  IZelMessage* message = nullptr;
  int page_ends = 0;
  while (found.batch->queue.pop(&message) == 0 && page_ends < 2) {
    Template t;
    t.type = message->type();
    void* payload = nullptr;
    message->get(&payload, false);
    if (t.type == IZelMessage::MID_IMAGE || t.type == IZelMessage::MID_INFO)
      t.payload.reset(static_cast<CStreamCmd*>(static_cast<CStreamCmd*>(payload)->clone()));
    else
      t.side = static_cast<long long>(reinterpret_cast<intptr_t>(payload));
    if (t.type == IZelMessage::MID_PAGE_END) ++page_ends;
    if (t.type != IZelMessage::MID_BATCH_START && t.type != IZelMessage::MID_ERROR) found.messages.push_back(std::move(t));
    message->Release();
  }
  found.jpegs = side_streams(found, true);
  return found;
}

void page_path(benchmark::State& state, long dpi, long composition) {
  Sheet& s = sheet(dpi, composition);
  IEndSequence* end = end_sequence(nullptr, &s.batch->settings());
  for (auto _ : state) {
    for (const Template& t : s.messages) deliver(end, copy_of(t));
    for (int side = 0; side < 2; ++side) {
      IZelImage* page = nullptr;
      if (end->get_image(&page) != 0) {
        state.SkipWithError("the end sequence gave no side");
        break;
      }
      benchmark::DoNotOptimize(page->img());
      page->Release();
    }
  }
  end->Release();
}

void decode_alone(benchmark::State& state, long dpi, long composition) {
  Sheet& s = sheet(dpi, composition);
  for (auto _ : state) {
    for (const std::vector<unsigned char>& stream : s.jpegs) {
      jpeg_decompress_struct info;
      jpeg_error_mgr errors;
      info.err = jpeg_std_error(&errors);
      jpeg_create_decompress(&info);
      jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
      jpeg_read_header(&info, TRUE);
      jpeg_start_decompress(&info);
      // Each side decodes into a new page buffer, as a scanned page must.
      const std::size_t row = static_cast<std::size_t>(info.output_width) * info.output_components;
      std::unique_ptr<unsigned char[]> pixels(new unsigned char[row * info.output_height]);
      while (info.output_scanline < info.output_height) {
        JSAMPROW line = pixels.get() + row * info.output_scanline;
        jpeg_read_scanlines(&info, &line, 1);
      }
      jpeg_finish_decompress(&info);
      jpeg_destroy_decompress(&info);
      benchmark::DoNotOptimize(pixels.get());
    }
  }
}

// Keeps each run's CPU time (all threads) and prints page path / decoding
// per case.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/process_time"));
      m_times[name] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* name : {"color_300dpi_duplex", "gray_200dpi_duplex"}) {
      const double path = m_times[std::string("page_path/") + name];
      const double floor = m_times[std::string("decode_alone/") + name];
      if (path > 0 && floor > 0)
        std::printf("%s: page path / libjpeg-turbo decoding alone (CPU of all threads) = %.2f\n", name,
                    path / floor);
    }
  }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

BENCHMARK_CAPTURE(page_path, color_300dpi_duplex, 300, 5)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_alone, color_300dpi_duplex, 300, 5)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_path, gray_200dpi_duplex, 200, 2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_alone, gray_200dpi_duplex, 200, 2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  vkt_test::set_library_dir(PAGE_PATH_LIBRARY_DIR "/");
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
