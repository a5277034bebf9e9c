// The image-processing stage's page operations for the pipeline tests: no
// image library, so every operation answers "not available" and each page
// leaves the stage as it came. Also the window selector's lock, which the
// core's scan container (not linked here) provides in the product.
#include <mutex>

#include "kvdcore/src/sequences/ipsequence_kvd_operations.h"

namespace {

// Every override answers -1 and touches none of its arguments: the long* results keep what the
// caller put there, and a page passed as IZelImage** is neither replaced nor released. A caller
// must therefore test the return value before it reads a result. The override on each method turns
// a signature changed in CIPPageOperations into a compile error here, not a silent extra overload.
class CQuietPageOperations : public CIPPageOperations {
 public:
  long colorgapcorrect(IZelImage*) override { return -1; }
  long detect_color_gray(IZelImage*, long, long, long*, long*) override { return -1; }
  long detect_color_bw(IZelImage*, long, long, long*, long*) override { return -1; }
  long detect_color_gray_bw(IZelImage*, long, long, long, long, long*, long*) override { return -1; }
  long detect_blankpage(IZelImage*, long, long*) override { return -1; }
  long detect_resolution(IZelImage*, long*) override { return -1; }
  long folio(IZelImage**, IZelImage**, long) override { return -1; }
  long moire_reduction(IZelImage**, long, long, long) override { return -1; }
  long resolution_convert(IZelImage**, long, long, long) override { return -1; }
  long erase_background(IZelImage**, long) override { return -1; }
  long fullcolordrop(IZelImage**, long, long) override { return -1; }
  long fullcoloremphasis(IZelImage**, long, long) override { return -1; }
  long color2gray(IZelImage**, long) override { return -1; }
  long bilateral_filter(IZelImage**, long) override { return -1; }
  long srgb_and_gamma(IZelImage**, unsigned char*, unsigned char*, unsigned char*, long, const char*) override {
    return -1;
  }
  long gamma(IZelImage**, unsigned char*, long) override { return -1; }
  long gamma(IZelImage**, unsigned char*, unsigned char*, unsigned char*, long) override { return -1; }
  long gamma(IZelImage**, Builder, long, long) override { return -1; }
  // The table stays unfilled as well, so its bytes must not be passed on to gamma after this
  // answer.
  long build_table(Builder, unsigned char*, long, long, long) override { return -1; }
  long edge_emphasis(IZelImage**, long) override { return -1; }
  long gray2binary_error_diffusion(IZelImage**, long, long) override { return -1; }
  long gray2binary_osrim(IZelImage**, long, long) override { return -1; }
  long gray2binary_active_threshold(IZelImage**, long, long) override { return -1; }
  long gray2binary_two_times(IZelImage**, long, long) override { return -1; }
  long gray2binary(IZelImage**, long, long) override { return -1; }
  long isolate_and_notch_filter(IZelImage**, long) override { return -1; }
  long colorsaturate(IZelImage**, unsigned) override { return -1; }
  long kindle_filter(IZelImage**, long) override { return -1; }
  long invert_bw(IZelImage**) override { return -1; }
  long auto_rotate_ex(IZelImage**) override { return -1; }
  long rotate(IZelImage**, long) override { return -1; }
};

}  // namespace

// The object is built on the first call, which C++ makes safe across threads, and lives until the
// program exits. Callers share it by reference and must not delete it. The class adds no fields,
// so the calls need no lock of their own.
CIPPageOperations& ip_page_operations() {
  static CQuietPageOperations operations;
  return operations;
}

// Each caller gets the same mutex, which is what makes it a lock between them. It is recursive, so
// a thread that already holds it can lock it again in a nested call, where a plain mutex would
// hang or worse.
std::recursive_mutex& window_selector_lock() {
  static std::recursive_mutex lock;
  return lock;
}
