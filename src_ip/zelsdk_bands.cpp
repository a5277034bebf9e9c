#include "src_ip/zelsdk_bands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Both buffers of a band together, halo included: half the 512 KiB L2
// cache of a core, leaving room for the filter's own line sums.
constexpr int64_t kBandBufferBytes = 256 * 1024;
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

struct BandBuffers {
  BandBuffer source, result;
};

BandBuffers& thread_band_buffers() {
  thread_local BandBuffers buffers;
  return buffers;
}

// `lines` lines of `samples` bytes each, `step` bytes apart in both.
void copy_samples(unsigned char* to, const unsigned char* from, int64_t lines, int64_t step, int64_t samples) {
  if (samples == step) {
    std::memcpy(to, from, static_cast<std::size_t>(lines * step));
    return;
  }
  for (int64_t y = 0; y < lines; ++y) std::memcpy(to + y * step, from + y * step, static_cast<std::size_t>(samples));
}

}  // namespace

long zelsdk_band_lines(long line_bytes) {
  if (line_bytes <= 0) return kMinBandLines;
  const int64_t lines = kBandBufferBytes / (2 * static_cast<int64_t>(line_bytes)) - 2 * kHaloAllowance;
  return static_cast<long>(std::max<int64_t>(lines, kMinBandLines));
}

long zelsdk_filter_in_bands(const tagZELIMAGEINFO& page, ZelipImageFunc filter, void* record, long reach,
                            long band_lines) {
  const int64_t lines = page.lHeight, step = page.lSync;
  const int64_t samples = (page.lWidth * page.lBps * page.lSpp + 7) / 8;
  if (!filter || !page.lpImage || lines <= 0 || step <= 0 || samples <= 0 || samples > step || reach < 0 ||
      band_lines <= 0 || static_cast<uint64_t>(lines) > page.tImageSize / static_cast<uint64_t>(step))
    return -1;
  const int64_t capacity = std::min<int64_t>(lines, int64_t{band_lines} + 2 * int64_t{reach});
  BandBuffers& buffers = thread_band_buffers();
  const std::size_t buffer_bytes = static_cast<std::size_t>(capacity * step);
  unsigned char* source = buffers.source.take(buffer_bytes);
  unsigned char* result = buffers.result.take(buffer_bytes);
  if (!source || !result) return -1;
  // The source buffer holds page lines [held_first, held_end), as they were.
  int64_t held_first = 0, held_end = 0;
  for (int64_t first = 0; first < lines; first += band_lines) {
    const int64_t end = std::min(lines, first + band_lines);
    const int64_t from = std::max<int64_t>(0, first - reach), to = std::min(lines, end + reach);
    // The page holds filtered lines before `first`; the held lines reach
    // at least that far, the rest is fetched from the page.
    const int64_t kept = std::max<int64_t>(0, held_end - from);
    if (kept > 0) std::memmove(source, source + (from - held_first) * step, static_cast<std::size_t>(kept * step));
    std::memcpy(source + kept * step, page.lpImage + (from + kept) * step,
                static_cast<std::size_t>((to - from - kept) * step));
    held_first = from, held_end = to;
    tagZELIMAGEINFO band_source = page, band_result = page;
    band_source.lpImage = source, band_result.lpImage = result;
    band_source.lHeight = band_result.lHeight = to - from;
    band_source.tImageSize = band_result.tImageSize = static_cast<uint64_t>((to - from) * step);
    const long answer = filter(&band_result, &band_source, record);
    if (answer != 0) return answer;
    copy_samples(page.lpImage + first * step, result + (first - from) * step, end - first, step, samples);
  }
  return 0;
}
