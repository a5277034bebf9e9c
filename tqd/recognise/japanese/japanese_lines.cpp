/*
 * Walks the linked pieces of one line, recognises each in four orientations and sums the resulting
 * evidence for the caller. TQD_RecogLine runs a LineWalk: a single piece goes through
 * tqd_one_recog and score_piece, while a piece with a join pattern opens a group holding two
 * alternative readings, which settle_group compares. Pieces that are too long or fail recognition
 * are unlinked, so the caller's list changes during the walk. Accumulated evidence draws on the
 * caller's budget, and the walk ends once that is spent.
 */
#include "tqd/recognise/japanese/japanese_lines.h"

#include <cstdio>
#include <cstring>

namespace tqd_direction {

namespace {

// Bounds each reading of a group and sizes the buffers in walk_group, so run() must check both
// counts before calling it.
constexpr int kGroupMax = 16;
constexpr int kFullSearch = 7;
constexpr int kRestrictedSearch = 1;

uint32_t as_unsigned(int32_t v) { return static_cast<uint32_t>(v); }

// The first orientation with the largest P / Q above 0, over Q != 0; -1.
int best_orientation(const Evidence& e) {
  int best = -1;
  int32_t best_value = 0;
  for (int k = 0; k < 4; ++k) {
    if (e.Q[k] == 0) continue;
    const int32_t v = e.P[k] / e.Q[k];
    if (v > best_value) {
      best_value = v;
      best = k;
    }
  }
  return best;
}

// Unlinks up to n pieces from `first` on; answers the piece after them.
ocrseg_char* unlink_run(ocrseg_line* line, ocrseg_char* first, int n) {
  // The first piece's prev holds the line itself rather than a piece, hence the untyped pointer;
  // the comparison below picks which forward link to rewrite.
  void* before = first->prev;
  ocrseg_char* after = first;
  int removed = 0;
  while (after && removed < n) {
    after = after->next;
    ++removed;
  }
  if (before == line)
    line->first_char = after;
  else
    static_cast<ocrseg_char*>(before)->next = after;
  if (after) after->prev = before;
  // Counts the pieces really passed, so a list shorter than n does not lower piece_count too far.
  // The unlinked pieces are not freed here.
  line->piece_count = static_cast<int16_t>(line->piece_count - removed);
  return after;
}

// State of one pass over a line. The sums, the budget and the line belong to the caller and are
// changed in place.
class LineWalk {
 public:
  LineWalk(const OCR_ImageInfo* image, ocrseg_line* line, int vertical, int search_mode,
           Evidence& sums, int* pieces_left, tqd_orrec* tables)
      : image_(image), line_(line), vertical_(vertical),
        search_(static_cast<uint16_t>(search_mode == 1 ? kRestrictedSearch : kFullSearch)),
        sums_(sums), left_(pieces_left), tables_(tables) {}

  int32_t run() {
    ocrseg_char* c = line_->first_char;
    while (c) {
      if (c->join_pattern != 0) {
        // The high half counts the pieces of the first reading, the low half those of the second,
        // stored one after the other from c on: 0x00020003 means two pieces, then three for the
        // alternative.
        const int32_t from = static_cast<int32_t>(c->join_pattern >> 16);
        const int32_t to = static_cast<int32_t>(c->join_pattern & 0xFFFFu);
        if (from < 1 || to < 1 || from > kGroupMax || to > kGroupMax) {
          c = unlink_run(line_, c, from + to);
          continue;
        }
        // Cleared before the group is read, so a later walk over the same line would take this
        // piece as a single one.
        c->join_pattern = 0;
        ocrseg_char* after = nullptr;
        switch (walk_group(c, from, to, &after)) {
          case GroupEnd::kBudget:
            return 0;
          case GroupEnd::kRejected:
            c = unlink_run(line_, c, from + to);
            continue;
          case GroupEnd::kSettled:
            if (budget_spent()) return 0;
            c = after;
            continue;
        }
      }
      TQD_RecogData data[4];
      if (!acceptable_length(c) || !recognise(c, data)) {
        c = unlink_run(line_, c, 1);
        continue;
      }
      // A recognised piece that yields no evidence stays in the line and costs no budget.
      Evidence e;
      if (score_piece(data, c->w, c->h, image_->im_dpi, e)) accumulate(e);
      if (budget_spent()) return 0;
      c = c->next;
    }
    return *left_ > 0 ? 1 : 0;
  }

 private:
  // kSettled keeps the group's pieces, even if neither reading won; kRejected has the whole group
  // unlinked; kBudget ends the walk with the pieces still linked.
  enum class GroupEnd { kSettled, kRejected, kBudget };

  bool acceptable_length(const ocrseg_char* c) const {
    const int32_t along = vertical_ ? c->h : c->w;
    const int32_t across = vertical_ ? c->w : c->h;
    // At most 1.3 times the line thickness and twice the piece's own breadth: with thickness 40, a
    // length of 52 passes if the piece is at least 26 across.
    return 100 * along <= 130 * line_->thickness && 100 * along <= 200 * across;
  }

  bool recognise(const ocrseg_char* c, TQD_RecogData data[4]) {
    const ocr_segchar box{c->x, c->y, c->w, c->h};
    return tqd_one_recog(image_, &box, vertical_, search_, data, tables_) == 0;
  }

  // A group can cost more than was left, so an overdrawn budget is set back to 0, the value
  // callers are promised.
  bool budget_spent() {
    if (*left_ > 0) return false;
    *left_ = 0;
    return true;
  }

  void accumulate(const Evidence& e) {
    const int best = best_orientation(e);
    add(sums_, e);
    // Charges the scored pieces, one for a single piece and possibly several for a group. Without
    // an orientation of positive P / Q the evidence is still summed but costs nothing.
    if (best >= 0) *left_ -= e.Q[best];
  }

  // Recognises the from + to pieces of a group and settles it; *after is
  // the piece following the group.
  GroupEnd walk_group(ocrseg_char* anchor, int32_t from, int32_t to, ocrseg_char** after) {
    TQD_RSeg kept[2][kGroupMax];
    ocrseg_char* c = anchor;
    for (int32_t i = 0; i < from + to; ++i) {
      // One missing, overlong or unrecognised piece rejects both readings.
      if (!c || !acceptable_length(c)) return GroupEnd::kRejected;
      // With from = 2, piece i = 3 goes to kept[1][1].
      TQD_RSeg& r = kept[i < from ? 0 : 1][i < from ? i : i - from];
      if (!recognise(c, r.data)) return GroupEnd::kRejected;
      r.x = c->x;
      r.y = c->y;
      r.w = c->w;
      r.h = c->h;
      // Nothing in this loop draws on the budget, so this fires only when the walk began with
      // none.
      if (*left_ <= 0) {
        *left_ = 0;
        return GroupEnd::kBudget;
      }
      c = c->next;
    }
    *after = c;
    settle(kept[0], from, kept[1], to);
    return GroupEnd::kSettled;
  }

  void settle(const TQD_RSeg* primary, int32_t from, const TQD_RSeg* secondary, int32_t to) {
    Evidence e;
    if (settle_group(primary, from, secondary, to, image_->im_dpi, e)) accumulate(e);
  }

  const OCR_ImageInfo* image_;
  ocrseg_line* line_;
  int vertical_;
  uint16_t search_;
  Evidence& sums_;
  int* left_;
  tqd_orrec* tables_;
};

}  // namespace

bool settle_group(const TQD_RSeg* primary, int32_t from, const TQD_RSeg* secondary, int32_t to,
                  int32_t dpi, Evidence& e) {
  clear(e);
  if (from < 1 || to < 1) return false;
  // One piece of 3 pixels or less in either reading leaves the whole group without evidence.
  for (int32_t i = 0; i < from; ++i)
    if (primary[i].w <= 3 || primary[i].h <= 3) return false;
  for (int32_t i = 0; i < to; ++i)
    if (secondary[i].w <= 3 || secondary[i].h <= 3) return false;
  Evidence sums[2];
  const TQD_RSeg* alternatives[2] = {primary, secondary};
  const int32_t counts[2] = {from, to};
  int32_t best[2] = {0, 0};
  for (int a = 0; a < 2; ++a) {
    clear(sums[a]);
    for (int32_t i = 0; i < counts[a]; ++i) {
      Evidence piece;
      const TQD_RSeg& r = alternatives[a][i];
      if (score_piece(r.data, r.w, r.h, dpi, piece)) add(sums[a], piece);
    }
    for (int k = 0; k < 4; ++k)
      if (sums[a].S[k] > best[a]) best[a] = sums[a].S[k];
  }
  if (best[0] == 0 && best[1] == 0) return false;
  // Divides by all pieces of the reading, so unscored ones lower its mean. A sum of 20 over 2
  // pieces (10) beats 24 over 3 (8), while 21 over 2 and 31 over 3 both give 10 and settle
  // nothing.
  const int32_t mean0 = best[0] / from;
  const int32_t mean1 = best[1] / to;
  if (mean0 == mean1) return false;
  // Only the winning reading is passed on, so the same ink is not counted twice.
  e = sums[mean0 > mean1 ? 0 : 1];
  return true;
}

void clear(Evidence& e) { std::memset(&e, 0, sizeof e); }

void add(Evidence& into, const Evidence& e) {
  for (int k = 0; k < 4; ++k) {
    into.P[k] += e.P[k];
    into.Q[k] += e.Q[k];
    into.R[k] += e.R[k];
    into.S[k] += e.S[k];
  }
}

void order_results(const TQD_RecogData data[4], int by_distance[4], int by_difference[4]) {
  for (int k = 0; k < 4; ++k) by_distance[k] = by_difference[k] = k;
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if (data[by_distance[j]].distance < data[by_distance[i]].distance) {
        const int t = by_distance[i];
        by_distance[i] = by_distance[j];
        by_distance[j] = t;
      }
      if (data[by_difference[j]].diffsc > data[by_difference[i]].diffsc) {
        const int t = by_difference[i];
        by_difference[i] = by_difference[j];
        by_difference[j] = t;
      }
    }
  }
}

int32_t piece_score(const TQD_RecogData data[4], const int by_distance[4], bool small) {
  // As unsigned values, negative distances become huge, and a negative d0 then fails the upper
  // limit below.
  const uint32_t d0 = as_unsigned(data[by_distance[0]].distance);
  const uint32_t d1 = as_unsigned(data[by_distance[1]].distance);
  const uint32_t d3 = as_unsigned(data[by_distance[3]].distance);
  if (d3 < 5000) return 0;
  if (small && d3 - d0 < 2500) return 0;
  if (d0 >= 7500) return 0;
  // The lead of the nearest orientation over the runner-up. Distances 3000 and 4654 give g = 1654
  // and a score of 900 / 150 = 6; the smallest lead that passes, 1001, still scores 1.
  const uint32_t g = d1 - d0;
  if (g <= 1000) return 0;
  return static_cast<int32_t>((g - 754) / 150);
}

bool small_piece(int32_t w, int32_t h, int32_t dpi) {
  // At 300 dpi the limits are 96 and 180 tenths of a pixel, so a 10 x 19 box is large but an 18 x
  // 18 box is small.
  const int32_t low = dpi * 32 / 100;
  const int32_t high = dpi * 60 / 100;
  const bool large = (10 * w > low && 10 * h > high) || (10 * w > high && 10 * h > low);
  return !large;
}

bool score_piece(const TQD_RecogData data[4], int32_t w, int32_t h, int32_t dpi, Evidence& e) {
  clear(e);
  if (w <= 3 || h <= 3) return false;
  if (tqd_chk_code(data) != 0) return false;
  int by_distance[4];
  int by_difference[4];
  order_results(data, by_distance, by_difference);
  const int32_t score = piece_score(data, by_distance, small_piece(w, h, dpi));
  if (score <= 0) return false;
  // The smallest distance alone picks the winner; P takes that orientation's diffsc even if
  // another has a higher one.
  const int k = by_distance[0];
  e.P[k] = data[k].diffsc;
  e.R[k] = 1;
  e.S[k] = score;
  // Every orientation counts the piece as tried, which keeps Q a common divisor for the wins and
  // scores.
  for (int i = 0; i < 4; ++i) e.Q[i] = 1;
  return true;
}

}  // namespace tqd_direction

using namespace tqd_direction;

// Judges the four codes together: a single 0x254E drops the piece, as do three slashes, two codes
// of the dash group, or slashes and 0x217C filling all four places. One dash code beside three
// unlisted codes is kept.
extern "C" int32_t tqd_chk_code(const TQD_RecogData data[4]) {
  int slashes = 0;
  int overlines = 0;
  int dashes = 0;
  for (int k = 0; k < 4; ++k) {
    const uint32_t code = data[k].jiscode;
    if (code == 0x213F || code == 0x2140) ++slashes;
    if (code == 0x217C) ++overlines;
    if (code == 0x254E) return -1;
    if (code == 0x213C || code == 0x213D || code == 0x213E || code == 0x2143 || code == 0x215D ||
        code == 0x225A)
      ++dashes;
  }
  if (slashes > 2) return -1;
  if (slashes + overlines == 4) return -1;
  if (dashes >= 2) return -1;
  return 0;
}

extern "C" int32_t TQD_RecogLine(const OCR_ImageInfo* image, ocrseg_line* line, int vertical,
                                 int search_mode, int* P, int* Q, int* R, int* S,
                                 int* pieces_left, tqd_orrec* tables) {
  Evidence sums;
  clear(sums);
  // Used as it stands when image, line or tables is null; the sums are then zero. pieces_left
  // itself must not be null.
  int32_t result = *pieces_left > 0 ? 1 : 0;
  if (image && line && tables) {
    LineWalk walk(image, line, vertical, search_mode, sums, pieces_left, tables);
    result = walk.run();
  }
  for (int k = 0; k < 4; ++k) {
    P[k] = sums.P[k];
    Q[k] = sums.Q[k];
    R[k] = sums.R[k];
    S[k] = sums.S[k];
  }
  return result;
}

extern "C" void print_recog_data(const TQD_RSeg* piece) {
  if (!piece) return;
  std::fprintf(stderr, "%dx%d+%d+%d\n", piece->w, piece->h, piece->x, piece->y);
  for (int k = 0; k < 4; ++k)
    std::fprintf(stderr, "[%d] distance = %d, diffsc = %d, jiscode = 0x%04x\n", k,
                 piece->data[k].distance, piece->data[k].diffsc, piece->data[k].jiscode);
}
