// Projection profiles: ink bands of the caller's full-resolution page inside
// a region's box, evenly spaced lines in the projected runs of a region, and
// the profile-based text check of a large component.
#include <algorithm>

#include "tqd/layout/lbs_profiles.h"
#include "tqd/layout/lbs_records.h"

namespace {

// The box less one working pixel on each side, in input pixels.
struct InputRange {
  // All four ends are inclusive, so loops over rows and columns run up to and including ye and xe.
  int32_t xs, xe, ys, ye;
};

// Returns false when there is no image or the box spans fewer than three working pixels either
// way, and the callers then report 0. With a factor of 4, x0 = 10 and x1 = 20 give columns 44 to
// 76, cut to the image width.
bool input_range(const LBS_Context* ctx, const uint16_t box[4], InputRange* r) {
  const LBS_InputImage* in = ctx->input;
  if (!in || !in->bits || in->width == 0 || in->height == 0) return false;
  const int32_t f = ctx->reduction_factor ? ctx->reduction_factor : 1;
  auto scaled = [f](int32_t v) { return static_cast<int32_t>(static_cast<uint16_t>(v * f)); };
  if (box[2] < box[0] + 2 || box[3] < box[1] + 2) return false;
  r->xs = scaled(box[0] + 1);
  r->xe = std::min(scaled(box[2] - 1), static_cast<int32_t>(in->width) - 1);
  r->ys = scaled(box[1] + 1);
  r->ye = std::min(scaled(box[3] - 1), static_cast<int32_t>(in->height) - 1);
  return r->xs <= r->xe && r->ys <= r->ye;
}

const uint8_t* row_bits(const LBS_InputImage* in, int32_t y) {
  return in->bits + static_cast<size_t>(y) * in->stride;
}

// Bits for the first k pixels of a word read little-endian, the first
// pixel being bit 7 of the lowest byte.
uint32_t leading_pixels(int32_t k) {
  // For k = 10 the low byte is filled and bits 15 and 14 are added, giving 0xC0FF; k = 0 gives an
  // empty mask.
  uint32_t mask = 0;
  for (int32_t i = 0; i < k; ++i) mask |= 1u << ((i / 8) * 8 + 7 - i % 8);
  return mask;
}

// The 32-bit word `index` of a row; bytes past the row read as ink.
uint32_t word_at(const LBS_InputImage* in, const uint8_t* row, int32_t index, bool inverted) {
  uint32_t word = 0;
  for (int32_t b = 0; b < 4; ++b) {
    const size_t at = static_cast<size_t>(index) * 4 + b;
    // Ink is a clear bit in an inverted image. Padding with ink keeps columns past the row's end
    // from passing as a gap.
    const uint8_t ink = inverted ? 0x00 : 0xFF;
    const uint8_t byte = at < in->stride ? row[at] : ink;
    word |= uint32_t{byte} << (8 * b);
  }
  return word;
}

int32_t min_band(const LBS_Context* ctx) {
  const int32_t f = ctx->reduction_factor ? ctx->reduction_factor : 1;
  return static_cast<int32_t>(ctx->min_char_size) * f;
}

// Walks down from the last gap, or from the top, and returns 1 when at least one blank row ends a
// band of m rows or more and no band grows past 5 * m. An unusable box also gives 0.
int32_t scan_horiz(LBS_Context* ctx, const uint16_t box[4], bool inverted) {
  InputRange r;
  if (!input_range(ctx, box, &r)) return 0;
  const LBS_InputImage* in = ctx->input;
  const int32_t m = min_band(ctx);
  const uint8_t background = inverted ? 0xFF : 0x00;
  // Rows are tested in whole bytes, so ink up to seven pixels outside the range can still make a
  // row count as not empty.
  const int32_t first_byte = r.xs >> 3, last_byte = r.xe >> 3;
  int32_t band = r.ys;
  bool moved = false;
  for (int32_t y = r.ys; y <= r.ye;) {
    if (y - band > 5 * m) return 0;
    const uint8_t* row = row_bits(in, y);
    const bool empty = std::all_of(row + first_byte, row + last_byte + 1,
                                   [&](uint8_t b) { return b == background; });
    // A blank row closer than m to the band's start does not end the band; it is simply counted in
    // its height.
    if (empty && y - band >= m) {
      // Jumps ahead by 80% of the band just closed without looking at those rows. A band from 100
      // to a blank row at 110 moves both y and band to 118.
      y += 8 * (y - band) / 10;
      band = y;
      moved = true;
      continue;
    }
    ++y;
  }
  return moved ? 1 : 0;
}

int32_t scan_vert(LBS_Context* ctx, const uint16_t box[4], bool inverted) {
  InputRange r;
  if (!input_range(ctx, box, &r)) return 0;
  const LBS_InputImage* in = ctx->input;
  const int32_t m = min_band(ctx);
  // Steps back whole bytes from xs and keeps its low three bits: xs = 77 gives s0 = 69, while the
  // word read for strip 0 starts at pixel 64.
  const int32_t s0 = r.xs - 8 * ((r.xs >> 3) & 3);
  const int32_t first_word = r.xs >> 5;
  // Whether strip k has a column that is background in every row.
  auto has_empty_column = [&](int32_t k) {
    // Each set bit is a column still blank in all rows so far; the loop stops once none is left.
    uint32_t empty = ~0u;
    for (int32_t y = r.ys; y <= r.ye && empty; ++y) {
      const uint32_t word = word_at(in, row_bits(in, y), first_word + k, inverted);
      empty &= inverted ? word : ~word;
    }
    // Columns left of the range share the first word and must not count as a gap; for xs = 77 the
    // 13 pixels 64 to 76 are dropped.
    if (k == 0) empty &= ~leading_pixels(r.xs & 31);
    if (s0 + 32 * k + 32 > r.xe) empty &= leading_pixels(r.xe & 31);
    return empty != 0;
  };
  int32_t band = r.xs;
  bool moved = false;
  if (has_empty_column(0) && s0 + 16 >= r.xs + m) {
    band = s0 + 16;
    moved = true;
  }
  for (int32_t k = 1; s0 + 32 * k + 8 < r.xe; ++k) {
    const int32_t at = s0 + 32 * k;
    // One over-wide band rejects the box, even if gaps were found before it.
    if (at - band > 5 * m) return 0;
    if (has_empty_column(k) && at + 16 - band >= m) {
      // The gap is placed at the middle of its strip wherever the blank column lies, so band
      // widths are only known to within a strip.
      band = at + 16;
      moved = true;
    }
  }
  return moved ? 1 : 0;
}

// Adds to what the buffer already holds, so the caller clears it first. Entry 0 stands for page
// position start, and ink outside the window is dropped.
void project_component(const LBS_Component* cc, bool rows, uint16_t* buffer, int32_t start,
                       int32_t length) {
  if (!cc->row_runs) return;
  for (int32_t r = 0; r <= cc->y1 - cc->y0; ++r) {
    const LBS_RowRuns& row = cc->row_runs[r];
    const int32_t y = cc->y0 + r - start;
    // row.last is the index of the last run, not a count.
    for (int32_t i = 0; i <= row.last; ++i) {
      const LBS_StoredRun& run = row.runs[i];
      if (rows) {
        if (y >= 0 && y < length)
          buffer[y] = static_cast<uint16_t>(buffer[y] + run.x1 - run.x0 + 1);
        continue;
      }
      const int32_t a = std::max(0, run.x0 - start), b = std::min(length - 1, run.x1 - start);
      for (int32_t x = a; x <= b; ++x) ++buffer[x];
    }
  }
}

}  // namespace

int32_t lbs_profile_scan_horiz(LBS_Context* ctx, const uint16_t box[4], bool inverted) {
  return scan_horiz(ctx, box, inverted);
}

int32_t lbs_profile_scan_vert(LBS_Context* ctx, const uint16_t box[4], bool inverted) {
  return scan_vert(ctx, box, inverted);
}

int32_t lbs_profile_binary_horiz_non_invert(LBS_Context* ctx, const uint16_t box[4]) {
  return scan_horiz(ctx, box, false);
}

int32_t lbs_profile_binary_horiz_invert(LBS_Context* ctx, const uint16_t box[4]) {
  return scan_horiz(ctx, box, true);
}

int32_t lbs_profile_binary_vert_non_invert(LBS_Context* ctx, const uint16_t box[4]) {
  return scan_vert(ctx, box, false);
}

int32_t lbs_profile_binary_vert_invert(LBS_Context* ctx, const uint16_t box[4]) {
  return scan_vert(ctx, box, true);
}

// Returns lines itself if every inner boundary looks like a gap, else 0. A height of 61 and 3
// lines give a pitch of 20, so entries 20 and 40 are tested.
uint32_t lbs_profile_find_lines(LBS_Context* ctx, const LBS_Region* region, uint8_t orient,
                                uint32_t lines) {
  if (lines <= 1 || !lbs_is_group_kind(region->kind)) return 0;
  const LBS_Group* g = static_cast<const LBS_Group*>(region);
  if (!g->first_child) return 0;
  const bool rows = orient == ORIENT_HORIZONTAL;
  const int32_t length = rows ? region->height : region->width;
  const int32_t start = rows ? region->y0 : region->x0;
  uint16_t* buffer = rows ? ctx->proj_a : ctx->proj_b;
  // The context's buffer is indexed by page position, so the region's far end must fit too.
  // Whatever an earlier step left in that span is overwritten.
  if (!buffer || static_cast<uint32_t>(start) + length > ctx->proj_len) return 0;
  const int32_t pitch = (length - 1) / static_cast<int32_t>(lines);
  if (pitch < static_cast<int32_t>(ctx->min_char_size) - 1) return 0;
  uint16_t* entries = buffer + start;
  std::fill(entries, entries + length, uint16_t{0});

  uint64_t total = 0;
  auto add = [&](const LBS_Region* member) {
    if (member->kind != KIND_CC) return;
    const LBS_Component* cc = static_cast<const LBS_Component*>(member);
    project_component(cc, rows, entries, start, length);
    total += cc->pixel_count;
  };
  for (const LBS_Region* m = g->first_child; m; m = m->next) {
    // Only one level of nesting is opened; groups inside a child group add nothing.
    if ((m->kind & KIND_HAS_CHILDREN) && lbs_is_group_kind(m->kind)) {
      for (const LBS_Region* c = static_cast<const LBS_Group*>(m)->first_child; c; c = c->next)
        add(c);
    } else {
      add(m);
    }
  }
  const uint64_t mean = total / static_cast<uint64_t>(length);
  auto entry = [&](int32_t at) -> uint32_t { return at >= 0 && at < length ? entries[at] : 0; };
  for (uint32_t k = 1; k < lines; ++k) {
    const int32_t at = static_cast<int32_t>(k) * pitch;
    const uint32_t v = entry(at);
    if (v == 0) continue;
    if (v > mean) return 0;
    const uint32_t b1 = entry(at - 1), b2 = entry(at - 2), c1 = entry(at + 1), c2 = entry(at + 2);
    // A boundary need not be the lowest entry, but the profile must stop falling within one step.
    // With v = 5 and b1 = 3, b2 = 4 passes, while b2 = 2 means the valley lies further off and
    // fails.
    if (v >= b1) {
      if (b1 > b2) return 0;
    } else if (v >= c1) {
      if (c1 > c2) return 0;
    }
  }
  return lines;
}

// Cheap ratios are checked before the image is scanned. Area 10000 with 9000 pixels, 200 specks
// and 50 inner parts in a 200 by 200 box gives a = 20, b = 4, c = 5 and d = 25, which goes on to
// the scans.
int32_t lbs_profile_check_is_text(LBS_Context* ctx, const LBS_Component* cc) {
  const uint32_t w = cc->width, h = cc->height, area = cc->area_total;
  if (h < 4 || w < 4 || std::min(w, h) < ctx->min_char_size || area == 0) return 0;
  const uint32_t holes = cc->speck_count + cc->inner_count;
  const uint32_t a = cc->speck_count * 1000 / area;
  const uint32_t d = area * 100 / (w * h);
  const uint32_t b = holes ? (area - cc->pixel_count) / holes : 0;
  const uint32_t c = cc->inner_count * 1000 / area;
  if (b > 6 || (a <= 5 && c <= 2) || d <= 10) return 0;
  const bool inverted = ctx->option_flags & OPT_INVERTED;
  const uint16_t box[4] = {cc->x0, cc->y0, cc->x1, cc->y1};
  // Columns are scanned only when the rows show no regular bands, so either direction is enough.
  if (scan_horiz(ctx, box, inverted)) return 1;
  return scan_vert(ctx, box, inverted);
}
