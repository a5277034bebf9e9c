/*
 * Stores a piece's box and derives its length, its space to the piece before it and its centre
 * distance from that piece, along x in ocrh and along y in ocrv.
 */
#include "tqd/segment/seg_char_data.h"

using namespace tqd_seg;

namespace {

constexpr int16_t kNoPreviousSpace = 32767;

}  // namespace

void ocrhSetCharData(ocrseg_char* c, short x, short y, short w, short h) {
  c->x = x;
  c->y = y;
  c->w = w;
  c->h = h;
  c->length = w;
  if (const ocrseg_char* p = previous_piece(c)) {
    // A predecessor at x 10, 20 wide, and a new x of 33 give 3; overlapping boxes give a negative
    // space.
    c->space = static_cast<int16_t>(x - (p->x + p->w));
    c->centre_distance = static_cast<int16_t>((x + w / 2) - (p->x + p->w / 2));
  } else {
    c->space = kNoPreviousSpace;
    c->centre_distance = 0;
  }
}

void ocrvSetCharData(ocrseg_char* c, short x, short y, short w, short h) {
  c->x = x;
  c->y = y;
  c->w = w;
  c->h = h;
  c->length = h;
  if (const ocrseg_char* p = previous_piece(c)) {
    c->space = static_cast<int16_t>(y - (p->y + p->h));
    c->centre_distance = static_cast<int16_t>((y + h / 2) - (p->y + p->h / 2));
  } else {
    c->space = kNoPreviousSpace;
    c->centre_distance = 0;
  }
}
