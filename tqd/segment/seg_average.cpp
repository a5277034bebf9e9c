/*
 * Works out the character width and pitch of a line and refines them while its long pieces are
 * divided. Width comes first, because the pitch falls back on it and is never left below it. Each
 * value is estimated from the line's own pieces, then borrowed from a similar previous line, then
 * derived from a simple ratio. The set functions run this evaluation once and then alternate
 * dividing with re-estimating until the divider reports no further round. The TQD variants share
 * the same steps but fix the choice of estimator and divider.
 */
#include "tqd/segment/seg_average.h"

#include <algorithm>

#include "tqd/segment/seg_divide.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_next_char.h"
#include "tqd/segment/seg_width_stats.h"

using namespace tqd_seg;

namespace {

constexpr uint8_t kPitchFixed = 1;
constexpr uint8_t kPitchMerged = 3;

using WidthEstimator = int32_t (*)(ocrseg_line*, int32_t);
using BoxSetter = void (*)(ocrseg_line*);

ocrseg_line* as_line(void* r) {
  return kind_of(r) == kKindLine ? static_cast<ocrseg_line*>(r) : nullptr;
}

// The previous line when it holds a piece.
const ocrseg_line* previous_line(const ocrseg_line* l) {
  const ocrseg_line* p = kind_of(l->prev) == kKindLine ? static_cast<const ocrseg_line*>(l->prev)
                                                       : nullptr;
  return p && p->piece_count >= 1 ? p : nullptr;
}

// Both bounds are inclusive and truncated: 8 and 12 tenths of 24 accept 19 to 28.
bool within(int32_t v, int32_t ref, int32_t low_tenths, int32_t high_tenths) {
  return v >= ref * low_tenths / 10 && v <= ref * high_tenths / 10;
}
bool alike(const ocrseg_line* l, const ocrseg_line* p) {
  return within(l->char_size, p->char_size, 8, 12) && within(l->char_width, p->char_width, 8, 12);
}

uint8_t writing_mode(ocrseg_line* l) {
  const seg_blockdata* b = ocrSetBlockInfo(l);
  return b ? b->param.writing_mode : 0;
}
uint8_t pitch_mode(ocrseg_line* l) {
  const seg_blockdata* b = ocrSetBlockInfo(l);
  return b ? b->param.pitch_mode : 0;
}

void vertical_box(ocrseg_line* l) { ocrvSetLineBox(l); }

// Narrow pieces of pitch mode 3 joined into character-sized groups.
void join_narrow_pieces(ocrseg_line* l) {
  const int32_t s = l->char_size;
  const int32_t t = 11 * std::max<int32_t>(s, l->char_width) / 20;
  const int32_t g = (s + 9) / 10;
  int32_t m = 3 * s / 2;
  ocrseg_char* a = l->first_char;
  while (a && a->next) {
    ocrseg_char* b = a->next;
    const int32_t gap = b->space;
    ocrseg_char* c = b->next;
    bool grow = false;
    if (b->centre_distance >= t) {
      const int32_t span = a->length + gap + b->length;
      if (gap > g || span >= m) {
        if (!c) break;
        // Tightens the length limit for the rest of the line to piece b plus the blanks on both
        // sides of it.
        m = std::min(m, b->length + gap + c->space);
        a = b;
        continue;
      }
      // b would make a shorter group with c than with a, so a is left alone and b gets tested
      // against c next.
      if (c && span > c->length + b->length + c->space) {
        a = b;
        continue;
      }
      grow = c != nullptr;
    } else {
      grow = c != nullptr;
    }
    if (grow) {
      // h is the distance from the centre of the group to the centre of its last piece. Adding the
      // next piece's centre distance gives how far that piece lies from the group's centre:
      // lengths 4 and 4 with gap 2 give h = 3, and a next piece 6 further on is at 9, below t =
      // 11, so it joins.
      int32_t h = (a->length + gap) / 2;
      int32_t span = a->length + gap + b->length;
      while (b->next && h + b->next->centre_distance < t) {
        ocrseg_char* n = b->next;
        h = (span + n->space) / 2;
        span += n->space + n->length;
        b = n;
      }
    }
    ocrseg_char* joined = ocrhJoinblock(l, a, b);
    // Goes on behind the group through the returned piece; a failed join ends the pass.
    a = joined ? joined->next : nullptr;
  }
}

int32_t find_width(ocrseg_line* l, bool tqd) {
  const uint8_t mode = writing_mode(l);
  const uint8_t pitch = pitch_mode(l);
  WidthEstimator estimate = ocrhEstimateWidth;
  if (!tqd) {
    if (mode != 0)
      estimate = ocrvEstimateWidth;
    else if (pitch == kPitchFixed)
      estimate = ocrhEstimateWidthFixedPitch;
    else if (pitch == kPitchMerged)
      estimate = ocrhEstimateWidthMerged;
  }
  const ocrseg_line* p = previous_line(l);
  const int32_t s = l->char_size;
  // An answer of 0 means no estimate. The previous width is then used if the sizes are within 20
  // percent, otherwise size / 0.9, so size 27 gives 30.
  if (estimate(l, 50) == 0) {
    if (p && p->char_width != 0 && within(s, p->char_size, 8, 12))
      l->char_width = p->char_width;
    else
      l->char_width = static_cast<int16_t>(s * 100 / 90);
  }
  // Must follow the width, which feeds the joining threshold.
  if (!tqd && mode == 0 && pitch == kPitchMerged) join_narrow_pieces(l);
  if (!p) return 0;

  const int32_t w = l->char_width;
  if (w >= p->char_width / 2) {
    if (tqd || mode != 1 || p->char_width <= 0 || s <= 0 || w <= 0) return 0;
    // q is the ratio to the previous width in rounded tenths, so 19 to 21 means about double. The
    // width is halved only if it also exceeds roughly 1.4 times the size: previous 20, w = 40 and
    // s = 24 give q = 20 and 166 > 120, hence 20.
    const int32_t q = (p->char_width + 20 * w) / (2 * p->char_width);
    if (q >= 19 && q <= 21 && w * 100 / s > s * 200 / w) l->char_width = static_cast<int16_t>(w / 2);
    return 0;
  }
  // From here the width is under half the previous one. A line reaching three previous pitches is
  // long enough to keep its own value, unless it has at most 3 pieces against 7 or more before.
  int32_t extent = 0;
  bool reached = false;
  for (ocrseg_char* c = l->first_char; c; c = c->next) {
    extent += c == l->first_char ? c->length : c->space + c->length;
    if (extent >= 3 * p->char_pitch) {
      reached = true;
      break;
    }
  }
  if (reached && !(l->piece_count <= 3 && p->piece_count >= 7)) return 0;
  const bool like_thickness = l->thickness > p->thickness * 8 / 10 &&
                              l->thickness < p->thickness * 11 / 10;
  if (!like_thickness) return 0;
  // A piece over twice the estimated width speaks against that estimate, so the previous width
  // replaces it.
  for (ocrseg_char* c = l->first_char; c; c = c->next)
    if (c->length > 2 * w) {
      l->char_width = p->char_width;
      break;
    }
  return 0;
}

// Tries the piece centres first, then the spaces. A line under 8 pieces with a similar,
// well-filled previous line skips the plain space estimate and goes straight to the histogram. The
// last resort is the previous pitch or 120 percent of the width, 25 giving 30.
int32_t find_pitch(ocrseg_line* l, bool fixed) {
  const ocrseg_line* p = previous_line(l);
  const bool take_over_ok = p && p->piece_count >= 8 && p->char_pitch != 0 && alike(l, p);
  if (ocrEstimatePitchByCentre(l, fixed) == 0) {
    if (l->piece_count < 8 && take_over_ok) {
      if (ocrEstimatePitchBySpaceHist(l) == 0) l->char_pitch = p->char_pitch;
    } else if (ocrEstimatePitchBySpace(l) == 0 && ocrEstimatePitchBySpaceHist(l) == 0) {
      l->char_pitch = take_over_ok ? p->char_pitch
                                   : static_cast<int16_t>(l->char_width * 120 / 100);
    }
  }
  if (l->char_width > l->char_pitch) l->char_pitch = l->char_width;
  return 0;
}

// Width and pitch again after a division round; each keeps its former
// value where the estimators give none.
void re_estimate(ocrseg_line* l, WidthEstimator width, bool fixed, BoxSetter box) {
  const int16_t kept_width = l->char_width;
  if (width(l, 50) == 0) l->char_width = kept_width;
  const int16_t kept_pitch = l->char_pitch;
  if (ocrEstimatePitchByCentre(l, fixed) == 0) {
    // Under 8 pieces the space estimate is not tried and the former pitch stays.
    if (l->piece_count < 8 || ocrEstimatePitchBySpace(l) == 0) l->char_pitch = kept_pitch;
  }
  if (l->char_width > l->char_pitch) l->char_pitch = l->char_width;
  box(l);
}

// kDividedMany asks for another round with the new width and pitch, kDivided ends after one
// re-estimation, and other codes go back to the caller unchanged.
int32_t average_loop(ocrseg_line* l, PieceDivider divide, WidthEstimator width, bool fixed,
                     BoxSetter box) {
  for (;;) {
    const int32_t code = divide_long_pieces(l, divide);
    if (code != kDivided && code != kDividedMany) return code;
    re_estimate(l, width, fixed, box);
    if (code == kDivided) return 0;
  }
}

}  // namespace

int32_t OCRSeg_FindCharWidth(void* record) {
  ocrseg_line* l = as_line(record);
  return l ? find_width(l, false) : kWidthBadLine;
}

int32_t OCRSeg_FindCharWidth_TQD(void* record) {
  ocrseg_line* l = as_line(record);
  return l ? find_width(l, true) : kWidthBadLine;
}

int32_t OCRSeg_FindCharPitch(void* record) {
  ocrseg_line* l = as_line(record);
  if (!l) return kPitchBadLine;
  return find_pitch(l, writing_mode(l) == 0 && pitch_mode(l) == kPitchFixed);
}

int32_t OCRSeg_FindCharPitch_TQD(void* record) {
  ocrseg_line* l = as_line(record);
  return l ? find_pitch(l, false) : kPitchBadLine;
}

// The width's result can be dropped, since the pitch call rejects the same records with its own
// code.
int32_t ocrEvalAverage(ocrseg_line* l) {
  OCRSeg_FindCharWidth(l);
  return OCRSeg_FindCharPitch(l);
}

int32_t ocrEvalAverage_TQD(ocrseg_line* l) {
  OCRSeg_FindCharWidth_TQD(l);
  return OCRSeg_FindCharPitch_TQD(l);
}

int32_t ocrSetAverage(ocrseg_line* l) {
  if (!as_line(l)) return kWidthBadLine;
  const bool vertical = writing_mode(l) != 0;
  const bool fixed = !vertical && pitch_mode(l) == kPitchFixed;
  ocrEvalAverage(l);
  if (vertical) return average_loop(l, ocrvSegDivide, ocrvEstimateWidth, false, vertical_box);
  // Pitch mode 3 uses the plain estimator here; its merging one serves only the first evaluation.
  return average_loop(l, ocrhSegDivide, fixed ? ocrhEstimateWidthFixedPitch : ocrhEstimateWidth,
                      fixed, ocrhSetLineBox);
}

int32_t ocrSetAverage_TQD(ocrseg_line* l) {
  if (!as_line(l)) return kWidthBadLine;
  ocrEvalAverage_TQD(l);
  // Combines a vertical-style divider and box with the horizontal width estimator.
  return average_loop(l, ocrvSegDivide_TQD, ocrhEstimateWidth, false, vertical_box);
}
