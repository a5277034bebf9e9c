#include "src_ip/sdk_jpeg_strips.h"

#include <cstring>
#include <memory>
#include <thread>

#include "src/base/zelthread.h"
#include "src_ip/sdk_jpeg.h"
#include "src_ip/sdk_jpeg_syntax.h"

namespace {

constexpr long kBlockLines = DCTSIZE;
// Longest restart interval, in MCU rows, that a cut may fall on: the
// context a strip decodes beyond a seam is one interval.
constexpr long kLongestCutInterval = 2;

long ceil_div(long a, long b) { return (a + b - 1) / b; }

// Where each restart interval ends, from the end of the header on: every
// restart marker in order, then the end of image. False on any other
// marker or data that end first.
bool find_interval_ends(const unsigned char* data, long length, long from, std::vector<long>& ends) {
  long i = from;
  while (i < length) {
    const void* found = std::memchr(data + i, 0xFF, static_cast<std::size_t>(length - i));
    if (!found) return false;
    i = static_cast<const unsigned char*>(found) - data;
    if (i + 1 >= length) return false;
    const unsigned char code = data[i + 1];
    if (code == 0x00) {  // a stuffed zero
      i += 2;
    } else if (code == 0xFF) {  // a fill byte
      i += 1;
    } else if (code >= 0xD0 && code <= 0xD7) {
      if (code != 0xD0 + (ends.size() & 7)) return false;
      ends.push_back(i);
      i += 2;
    } else if (code == 0xD9) {
      ends.push_back(i);
      return true;
    } else {
      return false;
    }
  }
  return false;
}

// MCU rows and restart intervals: intervals may span whole MCU rows or
// split each row evenly.
struct IntervalGrid {
  long rows_per_interval = 0;  // 0 when intervals split rows
  long intervals_per_row = 0;  // 0 when intervals span rows
  // Lines a cut falls on a multiple of.
  long cut_rows() const { return rows_per_interval > 0 ? rows_per_interval : 1; }
  // The interval that starts at MCU row `row` (a multiple of cut_rows()).
  long interval_at(long row) const { return rows_per_interval > 0 ? row / rows_per_interval : row * intervals_per_row; }
};

bool grid_of(long restart_interval, long mcus_per_row, IntervalGrid& grid) {
  if (restart_interval % mcus_per_row == 0) {
    grid.rows_per_interval = restart_interval / mcus_per_row;
    return grid.rows_per_interval <= kLongestCutInterval;
  }
  if (mcus_per_row % restart_interval == 0) {
    grid.intervals_per_row = mcus_per_row / restart_interval;
    return true;
  }
  return false;
}

bool chroma_subsampled(const jpeg_decompress_struct& header) {
  for (int c = 0; c < header.num_components; ++c) {
    const jpeg_component_info& component = header.comp_info[c];
    if (component.h_samp_factor != header.max_h_samp_factor || component.v_samp_factor != header.max_v_samp_factor)
      return true;
  }
  return false;
}

// A strip's own stream: the header with the strip's height, its intervals
// with restart markers numbered from 0, the end of image.
std::vector<unsigned char> strip_stream(const JpegStripPlan& plan, const JpegStrip& strip) {
  std::vector<unsigned char> stream(plan.data, plan.data + plan.header_bytes);
  set_jpeg_frame_height(stream.data(), static_cast<long>(stream.size()), strip.decoded);
  const long last = strip.first_interval + strip.intervals - 1;
  for (long i = strip.first_interval; i <= last; ++i) {
    const long start = i == 0 ? plan.header_bytes : plan.interval_ends[i - 1] + 2;
    stream.insert(stream.end(), plan.data + start, plan.data + plan.interval_ends[i]);
    stream.push_back(0xFF);
    stream.push_back(i == last ? 0xD9 : static_cast<unsigned char>(0xD0 + ((i - strip.first_interval) & 7)));
  }
  return stream;
}

// A strip's messages only mark it: the whole-page decode that follows a
// failed strip logs them.
void mark_only(j_common_ptr common) { reinterpret_cast<ZelJpegErrorManager*>(common->err)->message_seen = true; }

struct StripJob {
  const JpegStrip* strip;
  const CZelLibJpegDll* lib;
  J_COLOR_SPACE out_space;
  unsigned char* pixels;
  long sync;
  std::vector<unsigned char> stream;
  std::vector<unsigned char> scratch;  // the context lines beyond the seams
  jpeg_decompress_struct cinfo;
  ZelJpegErrorManager err;
  bool created = false;
  bool done = false;
};

// Decodes one strip; no object with a destructor lives in this frame
// (setjmp).
bool decode_steps(StripJob& job) {
  const CZelLibJpegDll& lib = *job.lib;
  const JpegStrip& strip = *job.strip;
  if (setjmp(job.err.recovery)) {
    if (job.created) lib.jpeg_destroy_decompress(&job.cinfo);
    job.created = false;
    return false;
  }
  job.cinfo.err = &job.err.pub;
  lib.jpeg_CreateDecompress(&job.cinfo, JPEG_LIB_VERSION, sizeof(job.cinfo));
  job.created = true;
  lib.jpeg_mem_src(&job.cinfo, job.stream.data(), static_cast<unsigned long>(job.stream.size()));
  lib.jpeg_read_header(&job.cinfo, TRUE);
  job.cinfo.out_color_space = job.out_space;
  lib.jpeg_start_decompress(&job.cinfo);
  const long row_bytes = static_cast<long>(job.cinfo.output_width) * job.cinfo.output_components;
  bool whole = !job.err.message_seen && static_cast<long>(job.cinfo.output_height) == strip.decoded &&
               row_bytes == static_cast<long>(job.scratch.size()) && row_bytes <= job.sync;
  while (whole && static_cast<long>(job.cinfo.output_scanline) < strip.decoded) {
    const long line = strip.decoded_from + static_cast<long>(job.cinfo.output_scanline);
    const bool delivered = line >= strip.first_line && line < strip.first_line + strip.lines;
    JSAMPROW row = delivered ? job.pixels + line * job.sync : job.scratch.data();
    whole = lib.jpeg_read_scanlines(&job.cinfo, &row, 1) == 1 && !job.err.message_seen;
  }
  lib.jpeg_destroy_decompress(&job.cinfo);
  job.created = false;
  return whole;
}

void* decode_strip(void* argument) {
  auto* job = static_cast<StripJob*>(argument);
  job->done = decode_steps(*job);
  return nullptr;
}

}  // namespace

long default_jpeg_strips() {
  static const long strips = std::thread::hardware_concurrency() >= 4 ? 2 : 1;
  return strips;
}

bool plan_jpeg_strips(const unsigned char* data, long length, const jpeg_decompress_struct& header, long strips,
                      long min_lines, JpegStripPlan& plan) {
  if (strips < 2 || !data || length < 4 || header.progressive_mode || header.restart_interval == 0 ||
      header.comps_in_scan != header.num_components || header.num_components < 1)
    return false;
  auto* bytes = const_cast<unsigned char*>(data);
  const long width = static_cast<long>(header.image_width), height = static_cast<long>(header.image_height);
  if (width < 1 || jpeg_frame_height(bytes, length) != height) return false;
  // One component: an MCU is one block whatever its sampling.
  const bool single = header.num_components == 1;
  const long mcu_width = kBlockLines * (single ? 1 : header.max_h_samp_factor);
  const long mcu_lines = kBlockLines * (single ? 1 : header.max_v_samp_factor);
  const long mcus_per_row = ceil_div(width, mcu_width), mcu_rows = ceil_div(height, mcu_lines);
  IntervalGrid grid;
  if (!grid_of(static_cast<long>(header.restart_interval), mcus_per_row, grid)) return false;

  plan.data = data;
  plan.width = width;
  plan.header_bytes = jpeg_header_length(data, length);
  const unsigned char* frame = searchSOF(bytes, length);
  // The frame's height field, rewritten in each strip's header copy.
  if (plan.header_bytes < 0 || !frame || frame - data + 7 > plan.header_bytes) return false;
  plan.interval_ends.clear();
  if (!find_interval_ends(data, length, plan.header_bytes, plan.interval_ends)) return false;
  const long intervals = ceil_div(mcus_per_row * mcu_rows, static_cast<long>(header.restart_interval));
  // A duplex split may leave the side that sent the last interval a restart
  // marker right before its end of image: an empty interval, dropped.
  std::vector<long>& ends = plan.interval_ends;
  if (static_cast<long>(ends.size()) == intervals + 1 && ends[intervals] == ends[intervals - 1] + 2) ends.pop_back();
  if (static_cast<long>(ends.size()) != intervals) return false;

  const long unit = grid.cut_rows();
  const long context = chroma_subsampled(header) && !single ? unit * mcu_lines : 0;
  plan.strips.clear();
  long start = 0;
  for (long k = 1; k <= strips; ++k) {
    long end = height;
    if (k < strips) end = (mcu_rows * k / strips / unit) * unit * mcu_lines;
    if (end - start < min_lines || end - start < 1) return false;
    JpegStrip strip{};
    strip.first_line = start;
    strip.lines = end - start;
    strip.decoded_from = start > context ? start - context : 0;
    const long decoded_to = end + context < height ? end + context : height;
    strip.decoded = decoded_to - strip.decoded_from;
    strip.first_interval = grid.interval_at(strip.decoded_from / mcu_lines);
    const long last_row = ceil_div(decoded_to, mcu_lines);
    strip.intervals = (last_row == mcu_rows ? intervals : grid.interval_at(last_row)) - strip.first_interval;
    plan.strips.push_back(strip);
    start = end;
  }
  return true;
}

bool decode_jpeg_strips(const JpegStripPlan& plan, const CZelLibJpegDll& lib, J_COLOR_SPACE out_space,
                        unsigned char* pixels, long sync) {
  if (plan.strips.empty() || !pixels || !lib.jpeg_CreateDecompress || !lib.jpeg_destroy_decompress ||
      !lib.jpeg_mem_src || !lib.jpeg_read_header || !lib.jpeg_start_decompress || !lib.jpeg_read_scanlines)
    return false;
  const long components = out_space == JCS_GRAYSCALE ? 1 : 3;
  const size_t count = plan.strips.size();
  std::unique_ptr<StripJob[]> jobs(new StripJob[count]);
  for (size_t k = 0; k < count; ++k) {
    StripJob& job = jobs[k];
    job.strip = &plan.strips[k];
    job.lib = &lib;
    job.out_space = out_space;
    job.pixels = pixels;
    job.sync = sync;
    job.stream = strip_stream(plan, plan.strips[k]);
    job.scratch.resize(static_cast<size_t>(plan.width * components));
    std::memset(&job.cinfo, 0, sizeof(job.cinfo));
    if (!install_error_manager(lib, job.err)) return false;
    job.err.pub.output_message = mark_only;
  }
  std::unique_ptr<zelthread[]> threads(new zelthread[count]);
  for (size_t k = 1; k < count; ++k)
    if (!threads[k].start(decode_strip, &jobs[k])) decode_strip(&jobs[k]);
  decode_strip(&jobs[0]);
  bool whole = true;
  for (size_t k = 0; k < count; ++k) {
    threads[k].join();
    whole = whole && jobs[k].done;
  }
  return whole;
}
