#include "src_ip/zelsdk_bands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// A band's result buffer, halo included: most of a core's 512 KiB L2
// cache, leaving room for the filter's own line sums. Fewer, larger bands
// save the filter's set-up per call (it allocates its line sums anew).
constexpr int64_t kResultBytes = 448 * 1024;
constexpr int64_t kHaloAllowance = 2;
constexpr long kMinBandLines = 8;

// A buffer that grows on demand and keeps its memory; contents undefined.
class BandBuffer {
 public:
  unsigned char* take(std::size_t bytes) {
    if (m_bytes < bytes) {
      m_data.reset(new (std::nothrow) unsigned char[bytes]);
      m_bytes = m_data ? bytes : 0;
    }
    return m_data.get();
  }

 private:
  std::unique_ptr<unsigned char[]> m_data;
  std::size_t m_bytes = 0;
};

// A band's results with their halo, and the results of the band's last
// lines, which the next band reads as they were.
struct BandBuffers {
  BandBuffer result, carried;
};

// `lines` lines of `samples` bytes each, `step` bytes apart in both.
void copy_samples(unsigned char* to, const unsigned char* from, int64_t lines, int64_t step, int64_t samples) {
  if (lines <= 0) return;
  if (samples == step) {
    std::memcpy(to, from, static_cast<std::size_t>(lines * step));
    return;
  }
  for (int64_t y = 0; y < lines; ++y) std::memcpy(to + y * step, from + y * step, static_cast<std::size_t>(samples));
}

BandBuffers& thread_band_buffers() {
  thread_local BandBuffers buffers;
  return buffers;
}

}  // namespace

long zelsdk_band_lines(long line_bytes) {
  if (line_bytes <= 0) return kMinBandLines;
  const int64_t lines = kResultBytes / static_cast<int64_t>(line_bytes) - 2 * kHaloAllowance;
  return static_cast<long>(std::max<int64_t>(lines, kMinBandLines));
}

long zelsdk_filter_in_bands(const tagZELIMAGEINFO& page, ZelipImageFunc filter, void* record, long reach,
                            long band_lines) {
  const int64_t lines = page.lHeight, step = page.lSync;
  const int64_t samples = (page.lWidth * page.lBps * page.lSpp + 7) / 8;
  if (!filter || !page.lpImage || lines <= 0 || step <= 0 || samples <= 0 || samples > step || reach < 0 ||
      band_lines <= 0 || static_cast<uint64_t>(lines) > page.tImageSize / static_cast<uint64_t>(step))
    return -1;
  // A band of at least `reach` lines: the next band then reads none of the
  // lines before the last band's waiting results.
  band_lines = std::max(band_lines, reach);
  const int64_t capacity = std::min<int64_t>(lines, int64_t{band_lines} + 2 * int64_t{reach});
  const int64_t held = std::min<int64_t>(lines, reach);
  BandBuffers& buffers = thread_band_buffers();
  unsigned char* result = buffers.result.take(static_cast<std::size_t>(capacity * step));
  unsigned char* carried = buffers.carried.take(static_cast<std::size_t>(held * step));
  if (!result || (held > 0 && !carried)) return -1;
  // The results of the last band's last `reach` lines wait in `carried`
  // until the band after it has read those lines as they were.
  int64_t carried_first = 0, carried_lines = 0;
  const auto put_carried = [&]() {
    copy_samples(page.lpImage + carried_first * step, carried, carried_lines, step, samples);
    carried_lines = 0;
  };
  for (int64_t first = 0; first < lines; first += band_lines) {
    const int64_t end = std::min(lines, first + band_lines);
    const int64_t from = std::max<int64_t>(0, first - reach), to = std::min(lines, end + reach);
    tagZELIMAGEINFO band_source = page, band_result = page;
    band_source.lpImage = page.lpImage + from * step, band_result.lpImage = result;
    band_source.lHeight = band_result.lHeight = to - from;
    band_source.tImageSize = band_result.tImageSize = static_cast<uint64_t>((to - from) * step);
    const long answer = filter(&band_result, &band_source, record);
    put_carried();
    if (answer != 0) return answer;
    // Lines the next band reads wait; the others go into the page now.
    const int64_t wait = end < lines ? held : 0;
    const unsigned char* band = result + (first - from) * step;
    copy_samples(page.lpImage + first * step, band, end - first - wait, step, samples);
    if (wait > 0) std::memcpy(carried, band + (end - first - wait) * step, static_cast<std::size_t>(wait * step));
    carried_first = end - wait, carried_lines = wait;
  }
  return 0;
}
