/*
 * Filters a page in place through exports of the image library. A public filter loads the exports
 * into a binding that lives for the one call, fills a record of fixed byte offsets from its
 * argument or the product ini, and passes it with descriptions of destination and source. The
 * 1-bit filters and the blur read a clone of the page, edge emphasis takes a clone or works in
 * bands, and the bilateral filter names the page as both sides. Records, weights and clones have
 * to stay alive until the library returns.
 */
#include "src_ip/zelsdk_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelip_binding.h"
#include "src_ip/zelsdk_bands.h"
#include "src_ip/zelsdk_bmp.h"

namespace {

// Byte sizes of the parameter records. All but the edge record also carry their size in the first
// field; the edge record holds 25 weights of 8 bytes from offset 16 to 216, then six 8-byte
// settings up to 264.
constexpr std::size_t kBinFilterRecord = 32;
constexpr std::size_t kEraseDotRecord = 16;
constexpr std::size_t kEdgeRecord = 264;
constexpr std::size_t kBoxFilterRecord = 40;
constexpr std::size_t kBilateralRecord = 224;
// A 5x5 kernel stored row by row, so entry i lies in row i / 5 and the centre row is 2.
constexpr int kKernelSize = 25;
constexpr int kThickeningFlag = 0x1000;
constexpr int kNotchMode = 51;

// BinFilter, ReleaseBinFilterHandle and EraseDot with the two records the
// library keeps its filter objects in; the library's objects are released
// before the library is closed.
class CBinFilterDll : public CZelIPDll<3> {
 public:
  CBinFilterDll() : CZelIPDll<3>({"BinFilter", "ReleaseBinFilterHandle", "EraseDot"}) { reset_records(); }
  ~CBinFilterDll() override { release_filters(); }

  long open() {
    const long answer = load();
    if (answer != 0) WriteLog("load function error.");
    return answer;
  }
  // The index is the position in the constructor's name list, so reordering the names changes
  // which export is called.
  ZelipImageFunc bin_filter() const { return proc<ZelipImageFunc>(0); }
  ZelipImageFunc erase_dot() const { return proc<ZelipImageFunc>(2); }

  ZelipRecord<kBinFilterRecord> filter;
  ZelipRecord<kEraseDotRecord> dot;

 private:
  void reset_records() {
    filter = {};
    filter.set<uint32_t>(0, kBinFilterRecord);
    dot = {};
    dot.set<uint32_t>(0, kEraseDotRecord);
  }
  // Runs in this class's destructor, ahead of the base class's, while the exports can still be
  // called. When loading failed there is nothing to hand back and only the records are reset.
  void release_filters() {
    if (loaded() && proc<ZelipReleaseFunc>(1)) proc<ZelipReleaseFunc>(1)(filter.data());
    reset_records();
  }
};

// Releases the image on each way out of a scope; null is accepted. Do not copy it, as every copy
// would release the same image again.
struct ReleaseImage {
  IZelImage* image;
  ~ReleaseImage() {
    if (image) image->Release();
  }
};

bool is_binary(IZelImage* page) { return page->bps() == 1 && page->spp() == 1 && page->img(); }

// Comma-separated decimal integers: the first always (0 for an empty
// text), then up to max values in all.
std::vector<int64_t> integer_list(const char* text, int max) {
  // A field without digits counts as 0, so "5,,7" gives 5, 0, 7 and a trailing comma adds a 0.
  // Reading stops at max even when more fields follow.
  std::vector<int64_t> values;
  const char* at = text;
  while (static_cast<int>(values.size()) < max) {
    values.push_back(std::strtol(at, nullptr, 10));
    const char* comma = std::strchr(at, ',');
    if (!comma) break;
    at = comma + 1;
  }
  return values;
}

std::string read_text(const char* section, const char* key) {
  char text[256] = {};
  zelsdk_get_private_profile_string(section, key, text, sizeof text, "");
  return text;
}

const char* kind_of(IZelImage* page) { return page->bps() * page->spp() == 24 ? "COLOR" : "GRAY"; }

bool is_gray_or_color(IZelImage* page) {
  const long depth = page->bps() * page->spp();
  return (depth == 8 || depth == 24) && page->img();
}

// The library's filters read a copy and write the page.
long filter_through_copy(IZelImage* page, ZelipImageFunc filter, void* record) {
  // The guard keeps the clone alive until the library has returned. Without a clone the answer is
  // -1 and the page has not been touched.
  ReleaseImage copy{zelsdk_clone_vskvdsdk_image(page)};
  if (!copy.image) return -1;
  tagZELIMAGEINFO page_info;
  tagZELIMAGEINFO copy_info;
  zelsdk_describe_image(page, &page_info);
  zelsdk_describe_image(copy.image, &copy_info);
  return filter(&page_info, &copy_info, record);
}

// Lines above and below a line that edge emphasis reads: the kernel row
// with a non-zero weight farthest from the centre row (0 to 2).
long edge_reach(const std::vector<int64_t>& kernel) {
  // A kernel with weights only in its inner 3x3 uses rows 1 to 3 and gives 1; a weight at index 22
  // lies in row 4 and gives 2. An empty or all-zero kernel gives 0.
  long reach = 0;
  for (std::size_t i = 0; i < kernel.size(); ++i) {
    const long row = static_cast<long>(i / 5);
    if (kernel[i] != 0) reach = std::max(reach, row < 2 ? 2 - row : row - 2);
  }
  return reach;
}

// Every form of the library's edge emphasis (the 5x5 engine and its box
// form, the 3x3 colour class, the reference form of its debug switch)
// makes an output line from the source lines the kernel reaches, the
// page's edge lines repeated, with no state over the page: it runs in
// bands unless the page fits in one. (The debug switch would also write
// bitmaps per call; the library has no settings store here, so it is off.)
long edge_through_bands(IZelImage* page, ZelipImageFunc edge, void* record, long reach, long band_lines) {
  if (band_lines <= 0 || page->height() <= band_lines) return filter_through_copy(page, edge, record);
  tagZELIMAGEINFO page_info;
  zelsdk_describe_image(page, &page_info);
  return zelsdk_filter_in_bands(page_info, edge, record, reach, band_lines);
}

// Entry `level` of a comma-separated list (level 0 or less: the first);
// -1 when there is none, values below 0 as 0.
uint32_t list_entry(const char* key, int level) {
  const std::string text = read_text("BILATERAL_FILTER", key);
  if (text.empty()) return 0;
  // Steps over one comma per level: in "10,20,30" level 2 ends at 30, while level 3 runs out of
  // commas and gives 0.
  const char* at = text.c_str();
  for (int n = level; n > 0; --n) {
    const char* comma = std::strchr(at, ',');
    if (!comma) return 0;  // no such entry: -1, stored as 0
    at = comma + 1;
  }
  const long value = std::strtol(at, nullptr, 10);
  return value < 0 ? 0 : static_cast<uint32_t>(value);
}

}  // namespace

long zelsdk_binfilter_core(IZelImage* page, int mode) {
  WriteLog("zelsdk_binfilter_core() start");
  write_debug_bmp_file("binfilter", page);
  if (!is_binary(page)) {
    WriteLog("not binary image.");
    return -1;
  }
  CBinFilterDll dll;
  if (dll.open() != 0) return -1;
  dll.filter.set<uint32_t>(4, static_cast<uint32_t>(mode));
  const long answer = dll.bin_filter() ? filter_through_copy(page, dll.bin_filter(), dll.filter.data()) : -1;
  if (answer != 0) {
    WriteLog("zelsdk_binfilter_core() error. rtn = %ld", answer);
    return -1;
  }
  write_debug_bmp_file("binfilter_out", page);
  WriteLog("zelsdk_binfilter_core() end");
  return 0;
}

long zelsdk_kindle_filter(IZelImage* page, long level) {
  return zelsdk_binfilter_core(page, static_cast<int>(level) | kThickeningFlag);
}

long zelsdk_line_thickness_emphasis(IZelImage* page, long level) {
  return zelsdk_binfilter_core(page, static_cast<int>(level) | kThickeningFlag);
}

long zelsdk_isolate_filter(IZelImage* page, int flag) {
  WriteLog("zelsdk_isolate_filter() start");
  write_debug_bmp_file("isolate", page);
  if (!is_binary(page)) {
    WriteLog("not binary image.");
    return -1;
  }
  CBinFilterDll dll;
  if (dll.open() != 0) return -1;
  dll.dot.set<uint32_t>(4, flag != 0 ? 1u : 0u);
  const long answer = dll.erase_dot() ? filter_through_copy(page, dll.erase_dot(), dll.dot.data()) : -1;
  // Only negative answers fail here, unlike the BinFilter path, where any non-zero one does; a
  // positive answer still ends in 0.
  if (answer < 0) {
    WriteLog("zelsdk_isolate_filter() error. rtn = %ld", answer);
    return -1;
  }
  write_debug_bmp_file("isolate_out", page);
  WriteLog("zelsdk_isolate_filter() end");
  return 0;
}

long zelsdk_isolate_and_notch_filter(IZelImage* page, long mask) {
  // Both dot passes run even when the first fails, and a failure of either skips the notch filter,
  // the black pass's code being reported first. Mask 0x5 runs the dots and then the notch; mask
  // 0x2 only the notch.
  if (mask & 0xC) {
    const long black = zelsdk_isolate_filter(page, 1);
    const long white = zelsdk_isolate_filter(page, 0);
    if (black != 0) return black;
    if (white != 0) return white;
  }
  if (mask & 0x3) return zelsdk_binfilter_core(page, kNotchMode);
  return 0;
}

long zelsdk_edge_emphasis(IZelImage* page, long level) {
  return zelsdk_edge_emphasis_in_bands(page, level, zelsdk_band_lines(page->sync()));
}

long zelsdk_edge_emphasis_in_bands(IZelImage* page, long level, long band_lines) {
  WriteLog("zelsdk_edge_emphasis() start");
  write_debug_bmp_file("edge", page);
  WriteLog("level:%ld", level);
  if (!is_gray_or_color(page)) return static_cast<long>(ZELIP_E_INVALID_ARG);
  // Checking the exports at the call lets a library that lacks BoxFilter still serve edge
  // emphasis: a missing function shows as a null pointer below.
  CZelIPDll<2> dll({"EdgeFuncEx2", "BoxFilter"}, ZelipExportsMissing::kCheckedAtCall);
  if (dll.load() != 0) return static_cast<long>(ZELIP_E_INVALID_ARG);
  char section[64];
  std::snprintf(section, sizeof section, "EDGE_%s_LV%ld", kind_of(page), level);
  ZelipRecord<kEdgeRecord> record;
  const std::vector<int64_t> kernel = integer_list(read_text(section, "EdgeCoef").c_str(), kKernelSize);
  // Weight 24 lands at 16 + 192 = 208 and ends where the settings start, at 216. A shorter list is
  // accepted and fills only the leading slots.
  for (std::size_t i = 0; i < kernel.size(); ++i) record.set<int64_t>(16 + 8 * i, kernel[i]);
  record.set<int64_t>(216, zelsdk_get_private_profile_int(section, "EdgeThreshold1", 0));
  record.set<int64_t>(224, zelsdk_get_private_profile_int(section, "EdgeLevel1n", 0));
  record.set<int64_t>(232, zelsdk_get_private_profile_int(section, "EdgeLevel1d", 128));
  record.set<int64_t>(240, zelsdk_get_private_profile_int(section, "EdgeThreshold2", 0));
  record.set<int64_t>(248, zelsdk_get_private_profile_int(section, "EdgeLevel2n", 0));
  record.set<int64_t>(256, zelsdk_get_private_profile_int(section, "EdgeLevel2d", 128));
  const auto edge = dll.proc<ZelipImageFunc>(0);
  const long answer = edge ? edge_through_bands(page, edge, record.data(), edge_reach(kernel), band_lines) : -1;
  if (answer != 0) return answer;
  write_debug_bmp_file("edge_out", page);
  WriteLog("zelsdk_edge_emphasis() end");
  return 0;
}

long zelsdk_blur_and_edge(IZelImage* page, long blur_level, long edge_level) {
  WriteLog("zelsdk_blur_and_edge() start");
  write_debug_bmp_file("blur_and_edge", page);
  WriteLog("Blur level:%ld, Edge level:%ld", blur_level, edge_level);
  if (!is_gray_or_color(page)) return static_cast<long>(ZELIP_E_INVALID_ARG);
  CZelIPDll<2> dll({"EdgeFuncEx2", "BoxFilter"}, ZelipExportsMissing::kCheckedAtCall);
  if (dll.load() != 0) return static_cast<long>(ZELIP_E_INVALID_ARG);
  const bool color = page->bps() * page->spp() == 24;
  char section[64];
  std::snprintf(section, sizeof section, "BLUR_AND_EDGE_%s_LV%ld_%ld", kind_of(page), blur_level, edge_level);
  std::vector<int64_t> luma = integer_list(read_text(section, "CoefY").c_str(), kKernelSize);
  std::vector<int64_t> chroma = color ? integer_list(read_text(section, "CoefCbCr").c_str(), kKernelSize)
                                      : std::vector<int64_t>();
  // Exactly 25 weights are required because the record passes bare pointers and a count of 25, so
  // the library would read past the end of a shorter list.
  if (luma.size() != kKernelSize || (color && chroma.size() != kKernelSize))
    return static_cast<long>(ZELIP_E_INVALID_ARG);
  // One kernel pointer per channel: luma first, then the same chroma kernel twice. Gray pages set
  // only the first, matching the channel count of 1 at offset 16. The record stores the address of
  // this array, so the array and the vectors must outlive the call.
  int64_t* weights[3] = {luma.data(), color ? chroma.data() : nullptr, color ? chroma.data() : nullptr};
  ZelipRecord<kBoxFilterRecord> record;
  record.set<uint32_t>(0, kBoxFilterRecord);
  record.set<uint64_t>(8, 1);
  record.set<uint64_t>(16, color ? 3 : 1);
  record.set<uint64_t>(24, kKernelSize);
  record.set<int64_t**>(32, weights);
  const auto box = dll.proc<ZelipImageFunc>(1);
  const long answer = box ? filter_through_copy(page, box, record.data()) : -1;
  if (answer != 0) return answer;
  write_debug_bmp_file("blur_and_edge_out", page);
  WriteLog("zelsdk_blur_and_edge() end");
  return 0;
}

long zelsdk_bilateral_filter(IZelImage* page, int level) {
  WriteLog("zelsdk_bilateral_filter() start. level = %d", level);
  write_debug_bmp_file("bilateral_filter_in", page);
  CZelIPDllSingle dll({"BilateralFilter"});
  if (dll.load() != 0) return -1;
  const int index = level > 0 ? level : 0;
  ZelipRecord<kBilateralRecord> record;
  record.set<uint32_t>(0, kBilateralRecord);
  record.set<uint32_t>(8, list_entry("BrightnessWeight", index));
  record.set<uint32_t>(12, list_entry("RangeWeightY", index));
  if (page->spp() == 3) record.set<uint32_t>(16, list_entry("RangeWeightColor", index));
  tagZELIMAGEINFO info;
  zelsdk_describe_image(page, &info);
  // Source and destination are the same description, so no clone is made. The library's code is
  // returned unchanged, and logged when it is not 0.
  const long answer = dll.proc<ZelipImageFunc>(0)(&info, &info, record.data());
  if (answer != 0) WriteLog("zelsdk_bilateral_filter() zelsdk_bilateral_filter error = %ld", answer);
  write_debug_bmp_file("bilateral_filter_out", page);
  WriteLog("zelsdk_colorsaturate() end");
  return answer;
}
