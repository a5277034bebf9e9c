// Equal division of one piece along its line.
#include <algorithm>

#include "tqd/segment/seg_bbox.h"
#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_pitch_div.h"

using namespace tqd_seg;

namespace {

constexpr uint8_t kClassWholeChar = 1;
constexpr uint8_t kClassPartChar = 2;

enum class Kind { kHorizontal, kVerticalTqd, kVerticalMode1 };

// Lets one algorithm serve both directions: start and end are positions along the line, end being
// exclusive.
struct Division {
  Kind kind;
  const OCR_ImageInfo* img;
  bool vertical() const { return kind != Kind::kHorizontal; }
  int32_t start(const ocrseg_char* c) const { return vertical() ? c->y : c->x; }
  int32_t end(const ocrseg_char* c) const { return vertical() ? c->y + c->h : c->x + c->w; }

  // Splits c at pos: c keeps what lies before pos, fitted to its ink across the line, and a new
  // record behind it takes the rest at full cross size. The ink is looked for before a record is
  // added, so on kNoCut or kDivNoRoom the piece is unchanged.
  int32_t cut(ocrseg_char* c, int32_t pos) const {
    if (!vertical()) {
      const int32_t bottom = ocr_findbottom(img, c->x, pos - 1, c->y + c->h - 1, c->y);
      if (bottom < 0) return kNoCut;
      const int32_t top = ocr_findtop(img, c->x, pos - 1, c->y, bottom);
      if (top < 0) return kNoCut;
      ocrseg_char* n = ocrAddChar(c);
      if (!n) return kDivNoRoom;
      // The new part must be set while c still has its old size, as its length comes from end(c).
      ocrhSetCharData(n, static_cast<short>(pos), c->y, static_cast<short>(end(c) - pos), c->h);
      // The space just derived used the undivided c. For c at 100, 60 wide, cut at 130, that is
      // -30; once c ends at 130 the parts touch, hence 0.
      n->space = 0;
      ocrhSetCharData(c, c->x, static_cast<short>(top), static_cast<short>(pos - c->x),
                      static_cast<short>(bottom - top + 1));
      return 0;
    }
    const int32_t right = ocr_findright(img, c->y, pos - 1, c->x + c->w - 1, c->x);
    if (right < 0) return kNoCut;
    const int32_t left = ocr_findleft(img, c->y, pos - 1, c->x, right);
    if (left < 0) return kNoCut;
    ocrseg_char* n = ocrAddChar(c);
    if (!n) return kDivNoRoom;
    ocrvSetCharData(n, c->x, static_cast<short>(pos), c->w, static_cast<short>(end(c) - pos));
    n->space = 0;
    ocrvSetCharData(c, static_cast<short>(left), c->y, static_cast<short>(right - left + 1),
                    static_cast<short>(pos - c->y));
    return 0;
  }

  // Fits the last part to its ink; false when it has none.
  bool tighten(ocrseg_char* c) const {
    if (!vertical()) {
      const int32_t bottom = ocr_findbottom(img, c->x, c->x + c->w - 1, c->y + c->h - 1, c->y);
      const int32_t top = bottom < 0 ? -1 : ocr_findtop(img, c->x, c->x + c->w - 1, c->y, bottom);
      if (top < 0) return false;
      ocrhSetCharData(c, c->x, static_cast<short>(top), c->w, static_cast<short>(bottom - top + 1));
      return true;
    }
    const int32_t right = ocr_findright(img, c->y, c->y + c->h - 1, c->x + c->w - 1, c->x);
    const int32_t left = right < 0 ? -1 : ocr_findleft(img, c->y, c->y + c->h - 1, c->x, right);
    if (left < 0) return false;
    ocrvSetCharData(c, static_cast<short>(left), c->y, static_cast<short>(right - left + 1), c->h);
    return true;
  }
};

// On entry n is the number of parts wanted, on return the number c now consists of. Each
// successful cut moves on to the remainder, so cuts run from start to end.
int32_t divide_equal(Kind kind, int32_t from, int32_t length, ocrseg_char* c, int32_t* n,
                     short ref) {
  if (!c || !n) return 0;
  seg_blockdata* b = ocrSetBlockInfo(c);
  if (!b) {
    *n = 1;
    return 0;
  }
  const Division d{kind, &b->image};
  // The other two kinds depend on the block's switch; with it off no cut is made, and the answer
  // is one part.
  const bool cuts_on = kind == Kind::kVerticalTqd || b->param.switches[0] == 1;
  // A ref of 60 gives 8, a ref of 120 gives 12.
  const int32_t margin = std::max(ref / 10, 8);
  // The test for n at or below 1 comes first and keeps the division from a zero divisor. A first
  // cut at or past the piece's end leaves it whole.
  if (*n <= 1 || from + length / *n >= d.end(c)) {
    *n = 1;
    return 0;
  }
  ocrseg_char* cur = c;
  int32_t count = 0;
  int32_t code = 0;
  for (int32_t i = 1; i < *n; ++i) {
    // Multiplying before dividing keeps rounding from adding up: from 100, length 90 and 4 parts
    // give 122, 145 and 167.
    const int32_t pos = from + (i * length) / *n;
    if (pos >= d.end(cur)) break;
    // With a margin of 8, a remainder from 100 to 150 can be cut at 108 but not at 142, since the
    // far side must exceed the margin.
    const bool room = kind == Kind::kVerticalMode1
                          ? pos > d.start(cur)
                          : pos - d.start(cur) >= margin && d.end(cur) - pos > margin;
    // A skipped position leaves the remainder whole, so the next cut may make a part of double
    // length.
    if (!room) continue;
    const int32_t r = cuts_on ? d.cut(cur, pos) : kNoCut;
    if (r == 0) {
      cur = cur->next;
      ++count;
    } else if (r != kNoCut) {
      // With no cut made yet the piece is untouched and the code is returned at once. Later the
      // parts made so far are kept, fitted and classed before the code is returned.
      if (count == 0) {
        *n = 1;
        return r;
      }
      code = r;
      break;
    }
  }
  if (count == 0) {
    *n = 1;
    return 0;
  }
  // A cut fits just the part before it, so the last remainder is fitted here. It is deleted if
  // blank; count is at least 1, so a part precedes it.
  if (!d.tighten(cur)) {
    ocrseg_char* before = kind_of(cur->prev) == kKindChar ? static_cast<ocrseg_char*>(cur->prev)
                                                          : nullptr;
    OCRSeg_DeleteData(cur);
    cur = before;
    --count;
  }
  // Walks back from the last part over count + 1 records, which ends at c and leaves earlier
  // pieces alone.
  ocrseg_char* p = cur;
  for (int32_t i = 0; p && i <= count; ++i) {
    if (kind == Kind::kVerticalMode1) {
      p->cls = kClassPartChar;
      p->group_size = 1;
      p->other_group_size = 1;
    } else {
      p->cls = p->length > ref ? kClassWholeChar : kClassPartChar;
    }
    p = kind_of(p->prev) == kKindChar ? static_cast<ocrseg_char*>(p->prev) : nullptr;
  }
  *n = count + 1;
  return code;
}

}  // namespace

int32_t tqd_seg::vertical_cut(ocrseg_char* c, int32_t pos) {
  seg_blockdata* b = c ? ocrSetBlockInfo(c) : nullptr;
  if (!b || b->param.switches[0] != 1) return kNoCut;
  // The position must be strictly inside: a piece at y 50, 20 high, accepts 51 to 69, leaving at
  // least one row on both sides.
  if (pos <= c->y || pos >= c->y + c->h) return kNoCut;
  return Division{Kind::kVerticalMode1, &b->image}.cut(c, pos);
}

bool tqd_seg::vertical_tighten(ocrseg_char* c) {
  seg_blockdata* b = c ? ocrSetBlockInfo(c) : nullptr;
  return b && Division{Kind::kVerticalMode1, &b->image}.tighten(c);
}

int32_t ocrhDivEqual(int32_t from, int32_t length, ocrseg_char* c, int32_t* n, short ref) {
  return divide_equal(Kind::kHorizontal, from, length, c, n, ref);
}
int32_t ocrvDivEqual_TQD(int32_t from, int32_t length, ocrseg_char* c, int32_t* n, short ref) {
  return divide_equal(Kind::kVerticalTqd, from, length, c, n, ref);
}
// ref has no effect here: neither the room test nor the class given depends on it.
int32_t ocrvDivEqual(int32_t from, int32_t length, ocrseg_char* c, int32_t* n, short ref) {
  return divide_equal(Kind::kVerticalMode1, from, length, c, n, ref);
}
