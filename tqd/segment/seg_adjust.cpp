// Line adjustment. OCRSeg_Adjust installs the steps for the block's writing
// and pitch mode in the statics below on every call; the steps reach one
// another through them, so only one adjustment may run at a time.
#include "tqd/segment/seg_adjust.h"

#include "tqd/segment/seg_adjust_line.h"
#include "tqd/segment/seg_average.h"
#include "tqd/segment/seg_frame.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_pitch_div.h"
#include "tqd/segment/seg_ruby.h"
#include "tqd/segment/seg_try_adjust.h"

using namespace tqd_seg;

namespace {

constexpr uint8_t kPitchFixed = 1;
constexpr uint8_t kPitchRightBase = 2;
constexpr uint8_t kRubyOn = 1;
// Bin b collects sizes of about (b + 5) tenths of the character width; bins 0 and 14 also take
// everything beyond them.
constexpr int kRubyBins = 15;

// One set of steps for one block. All are null until install first runs, and average_adjust uses a
// null line step to tell that this has not happened.
struct Strategies {
  LineStep ruby = nullptr;
  LineStep line = nullptr;
  LineStep try_adjust = nullptr;
  LineStep frame = nullptr;
  PitchWalk from_front = nullptr;
  PitchWalk from_rear = nullptr;
};

Strategies g_steps;

// A writing mode other than 1 and 2 counts as horizontal, the only direction with a separate line
// step for fixed pitch.
void install(const seg_blockdata* b) {
  switch (b->param.writing_mode) {
    case 1:
      g_steps.ruby = ocrvRemoveRuby;
      g_steps.line = ocrvAdjustLine;
      g_steps.try_adjust = ocrvTryAdjust;
      g_steps.frame = ocrvReduceFrame;
      break;
    case 2:
      g_steps.ruby = ocrvRemoveRuby_TQD;
      g_steps.line = ocrvAdjustLine_TQD;
      g_steps.try_adjust = ocrvTryAdjust_TQD;
      g_steps.frame = ocrvReduceFrame_TQD;
      break;
    default:
      g_steps.ruby = ocrhRemoveRuby;
      g_steps.line = b->param.pitch_mode == kPitchFixed ? ocrhAdjustLineFixedPitch : ocrhAdjustLine;
      g_steps.try_adjust = ocrhTryAdjust;
      g_steps.frame = ocrhReduceFrame;
      break;
  }
  // The installed walks are horizontal in every writing mode, because the vertical line strategies
  // call their own walks by name.
  if (b->param.pitch_mode == kPitchFixed) {
    g_steps.from_front = ocrhPitchFromFrontFixedPitch;
    g_steps.from_rear = ocrhPitchFromRearFixedPitch;
  } else {
    g_steps.from_front = ocrhPitchFromFront;
    g_steps.from_rear = b->param.pitch_mode == kPitchRightBase ? ocrhPitchFromRearRightBase
                                                               : ocrhPitchFromRear;
  }
}

ocrseg_line* last_of_chain(ocrseg_line* l) {
  while (l->next) l = l->next;
  return l;
}

// The head may have gained a body line, so rest goes behind the last line of its chain and gets
// its back link renewed.
void attach_after_chain(ocrseg_line* head, ocrseg_line* rest) {
  ocrseg_line* last = last_of_chain(head);
  last->next = rest;
  if (rest) rest->prev = last;
}

// A second adjustment must not see the groups of the first: pairing skips pieces whose group_size
// is already 2 or more.
void clear_marks(ocrseg_line* l) {
  for (ocrseg_char* c = l->first_char; c; c = c->next) {
    c->wide_space = 0;
    c->gap = 0;
    c->group_size = 0;
    c->other_group_size = 0;
  }
}

using Estimate = int32_t (*)(ocrseg_line*);

int32_t average_adjust(ocrseg_line* l, int32_t proportional, Estimate estimate) {
  if (kind_of(l) != kKindLine) return kAdjustNotLine;
  // Called before any adjustment: the steps of the line's own block.
  if (!g_steps.line) {
    const seg_blockdata* b = ocrSetBlockInfo(l);
    if (!b) return kAdjustNotLine;
    install(b);
  }
  ocrseg_line* body = l->next;
  if (!body) {
    if (int32_t code = g_steps.line(l)) return code;
    if (proportional) {
      const int32_t code = g_steps.frame(l);
      if (code == kFrameReduced) {
        clear_marks(l);
        return kFrameReduced;
      }
      if (code != 0) return code;
    }
    return g_steps.try_adjust(l);
  }
  // The split changed which pieces belong to each line, so both are estimated again before any
  // step uses their width and pitch.
  if (int32_t code = estimate(l)) return code;
  if (int32_t code = estimate(body)) return code;
  if (int32_t code = g_steps.line(l)) return code;
  if (int32_t code = g_steps.line(body)) return code;
  if (proportional) {
    const int32_t first = g_steps.frame(l);
    // A reduced first line does not stop the second: both are reduced before the caller is told to
    // start over.
    if (first != 0 && first != kFrameReduced) return first;
    const int32_t second = g_steps.frame(body);
    if (second != 0 && second != kFrameReduced) return second;
    if (first == kFrameReduced || second == kFrameReduced) {
      clear_marks(l);
      clear_marks(body);
      return kFrameReduced;
    }
  }
  if (int32_t code = g_steps.try_adjust(l)) return code;
  return g_steps.try_adjust(body);
}

// Ruby is looked for in the sizes across the line of the pieces that are
// longer than half a character: a gap in their histogram above the common
// size, with larger pieces beyond it.
int32_t remove_ruby(ocrseg_line* l, bool vertical, int32_t (*pick)(ocrseg_line*, int32_t, int32_t)) {
  if (kind_of(l) != kKindLine) return 0;
  const int32_t W = l->char_width;
  if (W <= 0) return 0;
  int32_t bins[kRubyBins] = {};
  int32_t counted = 0;
  for (const ocrseg_char* c = l->first_char; c; c = c->next) {
    const int32_t length = vertical ? c->h : c->w;
    const int32_t size = vertical ? c->w : c->h;
    if (length <= W / 2) continue;
    // Tenths of the width, rounded, less five: with W = 40 a size of 40 gives 840 / 80 = 10 and
    // bin 5, a size of 60 gives 15 and bin 10.
    int32_t bin = (W + 20 * size) / (2 * W) - 5;
    if (bin < 0) bin = 0;
    if (bin > kRubyBins - 1) bin = kRubyBins - 1;
    ++bins[bin];
    ++counted;
  }
  if (counted < 4) return 0;
  const auto around = [&bins](int b) { return bins[b - 1] + bins[b] + bins[b + 1]; };
  int peak = 1;
  for (int b = 2; b <= 13; ++b) {
    // On a tie the later bin wins if its neighbourhood is at least as full; staying within 1 to 13
    // keeps b - 1 and b + 1 inside the array.
    if (bins[b] > bins[peak] || (bins[b] == bins[peak] && around(b) >= around(peak))) peak = b;
  }
  if (peak + 1 > 13) return 0;
  int gap = -1;
  if (bins[peak + 1] == 0) {
    gap = peak + 1;
  } else {
    for (int b = peak + 2; b <= 13 && gap < 0; ++b)
      if (bins[b] == 0) gap = b;
  }
  if (gap < 0) return 0;
  bool larger = false;
  for (int b = gap + 1; b <= 14 && !larger; ++b) larger = bins[b] != 0;
  if (!larger) return 0;
  // a is the upper edge of the gap bin, b one tenth of W below the middle of the peak bin. With W
  // = 40, peak 5 and gap 6, a = 40 * 23 / 20 = 46 and b = 9 * 40 / 10 = 36.
  const int32_t a = W * (2 * gap + 11) / 20;
  const int32_t b = (peak + 4) * W / 10;
  const int32_t code = pick(l, a, b);
  return code == kRubyNone || code == kRubyMade ? 0 : code;
}

}  // namespace

namespace tqd_seg {
PitchWalk pitch_from_front() { return g_steps.from_front; }
PitchWalk pitch_from_rear() { return g_steps.from_rear; }
}  // namespace tqd_seg

int32_t ocrAverageAdjust(ocrseg_line* line, int32_t proportional) {
  return average_adjust(line, proportional, ocrSetAverage);
}

int32_t ocrAverageAdjust_TQD(ocrseg_line* line, int32_t proportional) {
  return average_adjust(line, proportional, ocrSetAverage_TQD);
}

int32_t ocrhRemoveRuby(ocrseg_line* line) { return remove_ruby(line, false, ocrhPickRuby); }
int32_t ocrvRemoveRuby(ocrseg_line* line) { return remove_ruby(line, true, ocrvPickRuby); }
int32_t ocrvRemoveRuby_TQD(ocrseg_line* line) {
  return remove_ruby(line, true, ocrvPickRuby_TQD);
}

int32_t OCRSeg_Adjust(void* record, OCR_AreaInfo* storage) {
  (void)storage;
  if (kind_of(record) != kKindLine) return kAdjustNotLine;
  auto* l = static_cast<ocrseg_line*>(record);
  seg_blockdata* b = ocrSetBlockInfo(l);
  if (!b || b->state != kStateOpen) return kAdjustNotOpen;
  b->error = 0;
  if (l->piece_count < 1) {
    b->error = kAdjustNoPieces;
    return kAdjustNoPieces;
  }
  install(b);
  const bool tqd = b->param.writing_mode == 2;
  const int32_t proportional = b->param.pitch_mode != kPitchFixed ? 1 : 0;
  const Estimate estimate = tqd ? ocrSetAverage_TQD : ocrSetAverage;
  const auto adjust = tqd ? ocrAverageAdjust_TQD : ocrAverageAdjust;

  ocrseg_line* rest = l->next;
  // From here a next line can only be the body split off by the ruby step, which is what
  // average_adjust takes it for.
  l->next = nullptr;

  int32_t result = estimate(l);
  if (result == 0) {
    if (proportional && b->param.switches[1] == kRubyOn) result = g_steps.ruby(l);
    if (result == 0) result = adjust(l, proportional);
  }
  // After a frame reduction each line is estimated and adjusted once more, detached so that it is
  // handled as a single line. Passing 0 for proportional skips the frame step, so this happens
  // only once.
  if (result == kFrameReduced) {
    ocrseg_line* x = l;
    while (x) {
      ocrseg_line* after = x->next;
      x->next = nullptr;
      result = estimate(x);
      if (result == 0) result = adjust(x, 0);
      // Relinked before the result is tested, so that a failing line does not lose those behind
      // it.
      attach_after_chain(x, after);
      if (result != 0) break;
      x = after;
    }
  }
  // The lines detached above come back whether or not the adjustment succeeded.
  attach_after_chain(l, rest);
  b->error = static_cast<uint64_t>(result);
  return result;
}
