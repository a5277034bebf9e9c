// Fakes for the image-processing stage: a parameter collection with
// windows (183 selects, 0 answers as 1), a recording table of page
// operations whose page-changing operations change the page's geometry as
// the real ones would, and an unbounded in-memory queue.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kvdcore/src/sequences/ipsequence_kvd_operations.h"
#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/sdk_image.h"
#include "src/tags/sdk_tag.h"

namespace ipseq_test {

class WindowTags : public IKvdTags {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  // Window parameters answer the value of the selected window, else the
  // value set for every window; ids never set answer -1.
  int get(int id, void* value) override;
  int get_default(int, void*) override { return -1; }
  int set(int id, long long value) override;
  int set_default(int) override { return -1; }
  int change_default(int, long long) override { return -1; }
  int choice_flag(int, long*) override { return -1; }
  int choice_count(int, long*) override { return -1; }
  int choice(int, int, void*) override { return -1; }
  int change_default(KvdRestoreValueProc, void*) override { return -1; }
  int save_value(KvdSaveValueProc, void*) override { return -1; }
  int restore_value(KvdRestoreValueProc, void*) override { return -1; }
  int save_value(int) override { return -1; }
  int restore_value(int) override { return -1; }
  int flush_value(int) override { return -1; }

  void put(int id, long long value) { m_all[id] = value; }
  void put(int id, long window, long long value) { m_windows[{id, window}] = value; }
  void put_text(int id, const std::string& text) { m_texts[id] = text; }
  long long selector() const { return m_selector; }

 private:
  long long m_selector = 0;
  std::map<int, long long> m_all;
  std::map<std::pair<int, long>, long long> m_windows;
  std::map<int, std::string> m_texts;
};

// A raw page (count 1).
CVSKVDSDKImage* make_page(long width, long height, long spp, long bps, long xdpi, long ydpi);

// Records from any thread (calls of sides at once interleave).
class RecordingOperations : public CIPPageOperations {
 public:
  std::vector<std::string> calls;
  // Answers of the detections.
  long detected_spp = 3;
  long detected_bps = 8;
  long detection_result = 0;
  long detected_dpi = 300;
  // Pages this returns true for are blank; a detection answering non-zero
  // fails.
  std::function<bool(IZelImage*)> blank = [](IZelImage*) { return false; };
  long blank_result = 0;

  long colorgapcorrect(IZelImage* image) override;
  long detect_color_gray(IZelImage* image, long level, long proportion, long* spp, long* bps) override;
  long detect_color_bw(IZelImage* image, long level, long proportion, long* spp, long* bps) override;
  long detect_color_gray_bw(IZelImage* image, long level, long proportion, long gray_level, long gray_proportion,
                            long* spp, long* bps) override;
  long detect_blankpage(IZelImage* image, long skip_level, long* is_blank) override;
  long detect_resolution(IZelImage* image, long* dpi) override;
  long folio(IZelImage** front, IZelImage** back, long type) override;
  long moire_reduction(IZelImage** image, long width, long height, long dpi) override;
  long resolution_convert(IZelImage** image, long width, long height, long dpi) override;
  long erase_background(IZelImage** image, long level) override;
  long fullcolordrop(IZelImage** image, long start_hue, long end_hue) override;
  long fullcoloremphasis(IZelImage** image, long start_hue, long end_hue) override;
  long color2gray(IZelImage** image, long type) override;
  long bilateral_filter(IZelImage** image, long level) override;
  long srgb_and_gamma(IZelImage** image, unsigned char* red, unsigned char* green, unsigned char* blue, long count,
                      const char* path) override;
  long gamma(IZelImage** image, unsigned char* table, long count) override;
  long gamma(IZelImage** image, unsigned char* red, unsigned char* green, unsigned char* blue, long count) override;
  long gamma(IZelImage** image, Builder builder, long brightness, long level) override;
  long build_table(Builder builder, unsigned char* table, long count, long brightness, long level) override;
  long edge_emphasis(IZelImage** image, long level) override;
  long gray2binary_error_diffusion(IZelImage** image, long brightness, long level) override;
  long gray2binary_osrim(IZelImage** image, long brightness, long contrast) override;
  long gray2binary_active_threshold(IZelImage** image, long brightness, long contrast) override;
  long gray2binary_two_times(IZelImage** image, long brightness, long level) override;
  long gray2binary(IZelImage** image, long brightness, long level) override;
  long isolate_and_notch_filter(IZelImage** image, long mask) override;
  long colorsaturate(IZelImage** image, unsigned sensitivity) override;
  long kindle_filter(IZelImage** image, long level) override;
  long invert_bw(IZelImage** image) override;
  long auto_rotate_ex(IZelImage** image) override;
  long rotate(IZelImage** image, long degrees) override;

 private:
  void record(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_record_lock);
    calls.push_back(text);
  }
  std::mutex m_record_lock;
  // Replaces the page by one of the given geometry (same pixels' kind).
  static void replace(IZelImage** image, long width, long height, long spp, long bps, long xdpi, long ydpi);
};

// Unbounded; pop on an empty queue answers null.
class VectorQueue : public IMessageQueue {
 public:
  ~VectorQueue() override;
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long push(IZelMessage* message) override {
    m_items.push_back(message);
    return 0;
  }
  long pop(IZelMessage** out) override;
  long peek(IZelMessage**, long) override { return -1; }
  long count() override { return static_cast<long>(m_items.size()); }

  std::deque<IZelMessage*>& items() { return m_items; }

 private:
  std::deque<IZelMessage*> m_items;
};

// One emitted message as the tests compare it: type name, side payload for
// framing messages, and for information the facts 353/508/311/578 ("-" when
// absent) and whether 653 is present.
std::string describe(IZelMessage* message);

}  // namespace ipseq_test
