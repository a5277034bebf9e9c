/*
 * Refreshes the gap and centre distance stored on the piece after p, along x or along y; with a
 * null p or no next piece nothing changes.
 */
#include "tqd/seg/seg_next_char.h"

void ocrhSetNextCharData(ocrseg_char* p) {
  ocrseg_char* q = p ? p->next : nullptr;
  if (!q) return;
  q->space = static_cast<int16_t>(q->x - p->x - p->w);
  q->centre_distance = static_cast<int16_t>(q->w / 2 + q->x - p->x - p->w / 2);
}

void ocrvSetNextCharData(ocrseg_char* p) {
  ocrseg_char* q = p ? p->next : nullptr;
  if (!q) return;
  q->space = static_cast<int16_t>(q->y - p->y - p->h);
  q->centre_distance = static_cast<int16_t>(q->h / 2 + q->y - p->y - p->h / 2);
}
