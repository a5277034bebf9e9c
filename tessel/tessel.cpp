/*
 * Routes free-function calls either to one process-wide filter or to a filter passed as a void
 * pointer. The processing entry points differ only in the Stage they pick and in how they handle
 * the back side; run then makes the matching setInfo call before the matching image operation. The
 * filter works on the input image itself, which is attached to the output only after success, so
 * on an error the output image is left as it was.
 */
#include "tessel/tessel.h"

#include <new>

#include "tessel/line_reduction_filter.h"

namespace Zel {
namespace Tessel {
namespace VKB190 {
namespace {

// Built during static initialization, whose order across source files is not fixed, so static
// initializers elsewhere cannot count on it being ready.
CSpecialFilter g_special_filter;

// A void pointer carries no type to check, so it must come from createTessel or be the address of
// the shared filter.
CSpecialFilter* filter_of(void* filter) { return static_cast<CSpecialFilter*>(filter); }

enum Stage { WHOLE, FIRST, MIDDLE, LAST };

RTN run(CSpecialFilter& f, CImg& in, void* record, Stage stage) {
  RTN r;
  switch (stage) {
    case FIRST: r = f.setInfoFirst(in, record); break;
    case MIDDLE: r = f.setInfoMiddle(in, record); break;
    case LAST: r = f.setInfoLast(in, record); break;
    default: r = f.setInfo(in, record); break;
  }
  if (r != RTN_OK) return r;
  switch (stage) {
    case FIRST: return f.IPFirst(in);
    case MIDDLE: return f.IPMiddle(in);
    case LAST: return f.IPLast(in);
    default: return f.IP(in);
  }
}

RTN simplex(void* filter, CImg& out, CImg& in, void* record, Stage stage) {
  if (!filter || !record) return RTN_PAR;
  const RTN r = run(*filter_of(filter), in, record, stage);
  if (r == RTN_OK) out.attachImg(in);
  return r;
}

RTN duplex(void* filter, CImg& out, CImg& out_back, CImg& in, void* record, Stage stage) {
  if (!filter || !record) return RTN_PAR;
  CSpecialFilter& f = *filter_of(filter);
  // This form has no back input, so an empty image is set before the run, and the back side is
  // fetched from the filter afterwards.
  CImg empty;
  f.setBackImage(empty);
  const RTN r = run(f, in, record, stage);
  if (r != RTN_OK) return r;
  out.attachImg(in);
  f.getBackImage(out_back);
  return RTN_OK;
}

}  // namespace

CSpecialFilter& SpecialFilter() { return g_special_filter; }

long AdjustLightFirst(tagADJUSTINFO* adj, long mode) { return g_special_filter.AdjustLightFirst(adj, mode); }

RTN AdjustLightNext(CImg& scan, tagADJUSTINFO* adj) { return g_special_filter.AdjustLightNext(scan, adj); }

RTN AdjustLightLast(CImg& front, CImg& back, CImg& scan, tagADJUSTINFO* adj) {
  return g_special_filter.AdjustLightLast(front, back, scan, adj);
}

RTN AdjustLightFix(void* filter, CImg& line, CImg& out, tagADJUSTINFO* adj, tagSIDE side, unsigned char* curve,
                   unsigned long curve_size) {
  if (!filter) return RTN_PAR;
  return filter_of(filter)->makeShadingData(line, out, adj, side, curve, curve_size);
}

RTN AdjustLightFix(CImg& line, CImg& out, tagADJUSTINFO* adj, tagSIDE side, unsigned char* curve,
                   unsigned long curve_size) {
  return AdjustLightFix(&g_special_filter, line, out, adj, side, curve, curve_size);
}

long getOffset(long dpi) { return g_special_filter.getOffset(dpi); }

void setOffset(long offset) { g_special_filter.setOffset(offset); }

// Returns null instead of throwing when the object cannot be allocated. The caller owns the result
// and gives it back through deleteTessel.
void* createTessel() { return new (std::nothrow) CSpecialFilter(); }

// Null is accepted, as deleting it does nothing. The shared filter must not be passed, since it
// was not created with new.
void deleteTessel(void* filter) { delete filter_of(filter); }

RTN FilterSimplex(void* f, CImg& out, CImg& in, void* r) { return simplex(f, out, in, r, WHOLE); }
RTN FilterSimplexFirst(void* f, CImg& out, CImg& in, void* r) { return simplex(f, out, in, r, FIRST); }
RTN FilterSimplexMiddle(void* f, CImg& out, CImg& in, void* r) { return simplex(f, out, in, r, MIDDLE); }
RTN FilterSimplexLast(void* f, CImg& out, CImg& in, void* r) { return simplex(f, out, in, r, LAST); }
RTN FilterDuplex(void* f, CImg& out, CImg& b, CImg& in, void* r) { return duplex(f, out, b, in, r, WHOLE); }
RTN FilterDuplexFirst(void* f, CImg& out, CImg& b, CImg& in, void* r) { return duplex(f, out, b, in, r, FIRST); }
RTN FilterDuplexMiddle(void* f, CImg& out, CImg& b, CImg& in, void* r) { return duplex(f, out, b, in, r, MIDDLE); }
RTN FilterDuplexLast(void* f, CImg& out, CImg& b, CImg& in, void* r) { return duplex(f, out, b, in, r, LAST); }

// Here the back side arrives as an image of its own and must be set before run starts. It uses the
// shared filter, so its state is shared with the light adjustment calls.
RTN FilterDuplex(CImg& out, CImg& out_back, CImg& in, CImg& back_in, void* record) {
  if (!record) return RTN_PAR;
  g_special_filter.setBackImage(back_in);
  const RTN r = run(g_special_filter, in, record, WHOLE);
  if (r != RTN_OK) return r;
  out.attachImg(in);
  g_special_filter.getBackImage(out_back);
  return RTN_OK;
}

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
