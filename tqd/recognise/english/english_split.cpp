/*
 * Splits the box of one stocked piece into connected components and recognises each separately.
 * rdEM_rec_bulk drives the work: rdEM_lab_mklabel fills the raster, the parent links and the
 * records in the shared context->lab, rdEM_lab_getseg hands out one record at a time with a map of
 * its labels, and Mocr_get_feat_lzbuf turns raster and map into the feature for rdEM_recognition.
 * Merging changes parent links and records but not the raster, so a raster value means something
 * only through find_root or the map. Each labelling resets the work area, so components must be
 * fetched before the next one.
 */
#include "tqd/recognise/english/english_split.h"

#include <algorithm>
#include <cstring>

#include "tqd/recognise/direction_feature.h"
#include "tqd/recognise/english/english_lines.h"

using namespace tqd::recog;

namespace {

// Stored in the label field of a record absorbed by another; real labels start at 1, so the two
// cannot collide.
constexpr int32_t kMerged = -1;

// A root is its own parent. The second loop points the labels on the path straight at the root:
// with 5 -> 3 -> 1, looking up 5 sets parent[5] to 1 and stops at 3, which already points there.
int32_t find_root(rdEM_labwork& lab, int32_t label) {
  int32_t root = label;
  while (lab.parent[root] != root) root = lab.parent[root];
  while (lab.parent[label] != root) {
    const int32_t next = lab.parent[label];
    lab.parent[label] = root;
    label = next;
  }
  return root;
}

// Holds only while label n sits in slot n - 1, that is until rdEM_lab_mklabel sorts the records.
rdEM_lab_rec& record_of(rdEM_labwork& lab, int32_t label) { return lab.records[label - 1]; }

void grow(rdEM_lab_rec& into, const rdEM_lab_rec& other) {
  into.x0 = std::min(into.x0, other.x0);
  into.x1 = std::max(into.x1, other.x1);
  into.y0 = std::min(into.y0, other.y0);
  into.y1 = std::max(into.y1, other.y1);
}

// Labels one run [a, b] of row y against the previous row's runs; false when
// label 63 had to be created (the run is still labelled).
bool label_run(rdEM_labwork& lab, const rdEM_lab_run* previous, int previous_count, int a, int b,
               int y, int32_t& label) {
  label = 0;
  for (int r = 0; r < previous_count; ++r) {
    const rdEM_lab_run& p = previous[r];
    // Diagonal contact counts as touching: a previous run 3..5 meets any run with b >= 2 and a <=
    // 6.
    if (p.first - 1 > b || p.last + 1 < a) continue;
    const int32_t root = find_root(lab, p.label);
    if (label == 0) {
      label = root;
      grow(record_of(lab, root), rdEM_lab_rec{root, a, b, y, y});
      continue;
    }
    const int32_t mine = find_root(lab, label);
    if (mine == root) continue;
    // The run bridges two components. The lower label stays root, so links made here point
    // downwards and cannot form a cycle. The run's own extent entered a record at its first match,
    // so uniting the two records is enough.
    const int32_t keep = std::min(mine, root);
    const int32_t gone = std::max(mine, root);
    lab.parent[gone] = keep;
    grow(record_of(lab, keep), record_of(lab, gone));
    record_of(lab, gone).label = kMerged;
    label = keep;
  }
  if (label != 0) return true;
  // Nothing above touches the run, so it starts a component. The label is recorded even when it
  // reaches the limit, so the arrays need room for it.
  label = ++lab.labels;
  lab.parent[label] = label;
  record_of(lab, label) = rdEM_lab_rec{label, a, b, y, y};
  return label < kLabelMaxNumber;
}

// Pixels outside the page count as blank, so a box may overhang it. im_w serves as bytes per row
// and the leftmost pixel is the high bit: px 10 tests mask 0x20 of byte 1.
bool page_ink(const OCR_ImageInfo& page, int64_t px, int64_t py) {
  if (px < 0 || py < 0 || px >= page.rim_w || py >= page.im_h) return false;
  return page.im_buf[py * page.im_w + (px >> 3)] & (0x80 >> (px & 7));
}

// Attaches small records to the nearest record whose range holds the probe.
void attach_small(rdEM_labwork& lab, bool vertical, int w, int h) {
  rdEM_lab_rec* recs = lab.records;
  const int n = lab.labels;
  // Tests only the range across the reading direction; the distance along it is not limited.
  const auto holds = [vertical](const rdEM_lab_rec& r, int probe) {
    return vertical ? r.x0 <= probe && probe <= r.x1 : r.y0 <= probe && probe <= r.y1;
  };
  for (int i = 0; i < n; ++i) {
    rdEM_lab_rec& small = recs[i];
    if (small.label == kMerged) continue;
    if (small.x1 - small.x0 + 1 > lab.merge_w || small.y1 - small.y0 + 1 > lab.merge_h) continue;
    const int centre_along = vertical ? (small.y0 + small.y1) / 2 : (small.x0 + small.x1) / 2;
    const int centre_across = vertical ? (small.x0 + small.x1) / 2 : (small.y0 + small.y1) / 2;
    // A fragment in the second half of the box looks at later records first and probes one pixel
    // further across. With w = 100 in a horizontal piece, a fragment at x 60..63 has centre 61 and
    // so searches upwards before downwards.
    const bool late_half = centre_along >= (vertical ? h : w) / 2;
    const int probe = late_half ? centre_across + 1 : centre_across;
    int partner = -1;
    // The loop condition tests partner, so the second call does nothing once the first has found
    // one.
    const auto search = [&](int step) {
      for (int j = i + step; partner < 0 && j >= 0 && j < n; j += step)
        if (recs[j].label != kMerged && holds(recs[j], probe)) partner = j;
    };
    search(late_half ? 1 : -1);
    search(late_half ? -1 : 1);
    if (partner < 0) continue;
    // Slots no longer follow labels after sorting, hence the link through the record's own label.
    // Both are distinct roots, so no cycle arises. A later partner may itself be small; it is then
    // measured with its grown box, and find_root follows the chain.
    lab.parent[small.label] = recs[partner].label;
    grow(recs[partner], small);
    small.label = kMerged;
  }
}

}  // namespace

extern "C" int32_t rdEM_lab_mklabel(_rdem_obj* obj, int x, int y, int w, int h,
                                    alldata* context) {
  rdEM_labwork& lab = context->lab;
  // The raster has a one-cell blank border, so pixel (i, j) lies at (j + 1) * stride + i + 1; a
  // 100 x 50 box takes 102 * 52 = 5304 bytes.
  const int64_t bytes = (int64_t{w} + 2) * (int64_t{h} + 2);
  if (w < 0 || bytes > kLabelRasterBytes) return -1;
  std::memset(lab.raster, 0, static_cast<size_t>(std::max<int64_t>(bytes, 0)));
  lab.stride = w + 2;
  lab.labels = 0;
  lab.remaining = 0;
  lab.read_pos = 0;
  lab.parent[0] = 0;
  if (h < 1) return -3;
  lab.merge_w = obj->th.comp_limit / 100;
  lab.merge_h = obj->th.comp_limit / 100;

  const OCR_ImageInfo& page = obj->block.image;
  int current = 0;
  lab.run_count[0] = lab.run_count[1] = 0;
  bool overflow = false;
  for (int j = 0; j < h && !overflow; ++j) {
    // Two run buffers alternate between the current and the previous row; both counts start at 0,
    // so the first row finds nothing above it.
    const rdEM_lab_run* previous = lab.runs[1 - current];
    const int previous_count = lab.run_count[1 - current];
    rdEM_lab_run* runs = lab.runs[current];
    int count = 0;
    for (int i = 0; i < w;) {
      if (!page_ink(page, int64_t{x} + i, int64_t{y} + j)) {
        ++i;
        continue;
      }
      const int a = i;
      while (i < w && page_ink(page, int64_t{x} + i, int64_t{y} + j)) ++i;
      const int b = i - 1;
      if (count == kLabelMaxRuns) break;  // the 100th run ends the row
      int32_t label = 0;
      overflow = !label_run(lab, previous, previous_count, a, b, j, label);
      // Writes the label known at this moment; later unions are not written back.
      std::memset(lab.raster + (j + 1) * lab.stride + a + 1, label, static_cast<size_t>(b - a + 1));
      runs[count++] = rdEM_lab_run{a, b, label};
      if (overflow) break;
    }
    lab.run_count[current] = count;
    current = 1 - current;
  }
  if (overflow) return -2;
  if (lab.labels == 0) return -3;

  rdEM_lab_rec* recs = lab.records;
  const bool vertical = obj->vertical != 0;
  // Orders by the trailing edge, bottom or right, which gives attach_small its idea of earlier and
  // later.
  std::stable_sort(recs, recs + lab.labels, [vertical](const rdEM_lab_rec& a, const rdEM_lab_rec& b) {
    return vertical ? a.y1 < b.y1 : a.x1 < b.x1;
  });
  attach_small(lab, vertical, w, h);
  // Compacting drops merged records but leaves lab.labels alone, since rdEM_lab_getseg must still
  // resolve every label in the raster.
  int kept = 0;
  for (int i = 0; i < lab.labels; ++i)
    if (recs[i].label != kMerged) recs[kept++] = recs[i];
  lab.remaining = kept;
  return kept;
}

extern "C" int32_t rdEM_lab_getseg(const uint8_t** raster, int* stride, int* x, int* y, int* w,
                                   int* h, const uint8_t** label_map, alldata* context) {
  rdEM_labwork& lab = context->lab;
  while (lab.read_pos < lab.remaining && lab.records[lab.read_pos].label == kMerged)
    ++lab.read_pos;
  if (lab.read_pos >= lab.remaining) return 0;
  const rdEM_lab_rec& rec = lab.records[lab.read_pos++];
  // A component's box can contain ink of its neighbours, so the map selects its own labels. If 3
  // was merged into 1 and 2 stands alone, the record of 1 gets entries 1 and 3 set and 2 left at
  // 0. The next call overwrites the map.
  std::memset(lab.label_map, 0, sizeof lab.label_map);
  for (int32_t label = 1; label <= lab.labels; ++label)
    if (find_root(lab, label) == rec.label) lab.label_map[label] = 8;
  *raster = lab.raster;
  *stride = lab.stride;
  *x = rec.x0;
  *y = rec.y0;
  *w = rec.x1 - rec.x0 + 1;
  *h = rec.y1 - rec.y0 + 1;
  *label_map = lab.label_map;
  return 1;
}

extern "C" int32_t Mocr_get_feat_lzbuf(const uint8_t* raster, int stride, int x, int y, int w,
                                       int h, const uint8_t* label_map, int16_t* feature,
                                       alldata*) {
  return build_label_feature(raster, stride, x, y, w, h, label_map, feature) == kFeatureBuilt
             ? 0
             : -2;
}

extern "C" int32_t rdEM_rec_bulk(_rdem_obj* obj, CHR_STOCK_ENTRY* piece, alldata* context) {
  // Marked before labelling, so the piece is used up even when labelling fails and 0 is returned.
  piece->space = kMarkUsed;
  if (rdEM_lab_mklabel(obj, piece->x, piece->y, piece->w, piece->h, context) < 0) return 0;
  const uint8_t* raster = nullptr;
  const uint8_t* map = nullptr;
  int stride = 0, x = 0, y = 0, w = 0, h = 0;
  while (rdEM_lab_getseg(&raster, &stride, &x, &y, &w, &h, &map, context)) {
    const OCR_RectInfo box{x, y, w, h};
    if (rdEM_getclass(obj, &box) > 3) continue;
    rdEM_clear_result(obj);
    if (Mocr_get_feat_lzbuf(raster, stride, x, y, w, h, map, obj->feat, context) != 0) continue;
    rdEM_recognition(obj, context);
    // Only components that reached recognition count; with a quota of 20, the 21st returns 1 and
    // leaves the rest unread.
    if (++obj->block_count > obj->block_quota) return 1;
  }
  return 0;
}
