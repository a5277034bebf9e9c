/*
 * Reads the text blocks of a page and votes on its rotation from the summed evidence. read_blocks
 * opens each rectangle, walk_lines cuts, adjusts and recognises its lines, and a block's sums
 * enter PageTotals only if block_accepted agrees. tqd_decide_direction_j prepares the
 * segmentation, lets the reading stop early once the vote is settled, and has vote_j turn the
 * totals into an angle; tqd_main_j runs the same reading but returns the raw totals.
 */
#include "tqd/recognise/japanese/japanese_path.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "tqd/segment/seg_adjust.h"
#include "tqd/segment/seg_char_extract.h"
#include "tqd/segment/seg_line.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_setup.h"

namespace tqd_direction {

namespace {

constexpr uint32_t kVertical = 0x1;
constexpr uint32_t kFewPieces = 0x100;
constexpr uint32_t kInFrame = 0x200;
constexpr uint32_t kUnusable = 0x800;

constexpr int32_t kCodeNoLine = 0;
constexpr int32_t kCodeUnopened = 5;
constexpr int32_t kCodeNotClosed = 8;
constexpr int32_t kCodeAdjustFatal = 9;

constexpr int kMaxBlocks = 30;

// The two orientations with the largest values, ties to the lower index.
void top_two(const int64_t v[4], int* first, int* second) {
  int order[4] = {0, 1, 2, 3};
  std::stable_sort(order, order + 4, [v](int a, int b) { return v[a] > v[b]; });
  *first = order[0];
  *second = order[1];
}

// Lines of one open block are cut, adjusted and recognised until the block
// has no further line or its pieces run out, or the page's vote decides.
int32_t walk_lines(const OCR_ImageInfo* image, seg_blockdata* block, OCR_AreaInfo* storage,
                   int vertical, int budget, int extensions, tqd_orrec* tables, Evidence& sums,
                   PageTotals& page) {
  int left = budget;
  ocrseg_line* line = OCRGetLine(block);
  while (line) {
    if (!OCRGetAllCharPiece(line, 0)) {
      line = OCRGetLine(block);
      continue;
    }
    // 1 ends the whole block; any other nonzero result gives up this line only.
    const int32_t adjusted = OCRSeg_Adjust(line, storage);
    if (adjusted == 1) return kCodeAdjustFatal;
    if (adjusted != 0) {
      line = OCRGetLine(block);
      continue;
    }
    while (line) {
      Evidence e;
      const int32_t more = TQD_RecogLine(image, line, vertical, 0, e.P, e.Q, e.R, e.S, &left,
                                         tables);
      // TQD_RecogLine overwrites e on each call, so the block's sums are kept apart.
      add(sums, e);
      // Tested before the budget, so a decision reached with the last permitted piece still
      // counts.
      if (page.stop_when_decided && page.decides_with(sums)) {
        page.decided = true;
        return kCodeNoLine;
      }
      // An extension refills the budget and goes on with the next line; the unread rest of this
      // one is skipped. One extension thus allows two fillings per block.
      if (more == 0) {
        if (extensions == 0) return kCodeNoLine;
        --extensions;
        left = budget;
      }
      line = OCRSetNextLine(line);
    }
    line = OCRGetLine(block);
  }
  return kCodeNoLine;
}

}  // namespace

void PageTotals::add(const Evidence& e) {
  for (int k = 0; k < 4; ++k) {
    A[k] += e.P[k];
    B[k] += e.Q[k];
    C[k] += e.R[k];
    D[k] += e.S[k];
  }
}

bool PageTotals::decides_with(const Evidence& block) const {
  // Works on a copy: the open block is counted just as read_blocks will count it on closing, and
  // the real totals stay untouched.
  PageTotals trial = *this;
  if (block_accepted(block)) trial.add(block);
  // No early decision before kBudget scored pieces have been gathered.
  if (*std::max_element(trial.B, trial.B + 4) < kBudget) return false;
  uint32_t answer = kUndecided;
  return vote_j(trial.A, trial.B, trial.C, trial.D, &answer) == 0;
}

int32_t read_blocks(const OCR_ImageInfo* image, void* block_area, OCR_AreaInfo* storage,
                    const _text_rect* records, int count, int max_blocks, int budget,
                    PageTotals& page) {
  if (count <= 0 || !records) return 0;
  // The recogniser's tables are about 100 KB; a heap copy would be one
  // allocation per call, the stack keeps the call allocation-free.
  tqd_orrec tables;
  std::memset(&tables, 0, sizeof tables);
  auto* block = static_cast<seg_blockdata*>(block_area);

  int call_budget = budget;
  int call_extensions = 1;
  // A lone rectangle gets a doubled budget and up to three fillings. Among several, the first two
  // get two fillings each and the later ones a single filling.
  if (count == 1) {
    call_budget = 2 * budget;
    call_extensions = 2;
  }
  int accepted = 0;
  for (int i = 0; i < count; ++i) {
    const _text_rect& rec = records[i];
    const OCR_RectInfo rect{rec.x, rec.y, rec.w, rec.h};
    const int vertical = (rec.flags & kVertical) ? 1 : 0;
    // Assigned rather than multiplied, so it doubles at most once, and later blocks keep the
    // larger budget.
    if (!(rec.flags & kFewPieces) && (rec.flags & (kInFrame | kUnusable))) call_budget = 2 * budget;
    const int extensions = i < 2 ? call_extensions : 0;

    Evidence sums;
    clear(sums);
    // Stands if the block cannot be opened; its sums are then zero, so it is passed over without
    // ending the reading.
    int32_t code = kCodeUnopened;
    if (tqd_oseg_openblock(image, storage, block_area, &rect, vertical) == 1) {
      code = walk_lines(image, block, storage, vertical, call_budget, extensions, &tables, sums,
                        page);
      // An opened block is closed however the walk ended, and a failed close replaces the walk's
      // code.
      if (tqd_oseg_closeblock(block_area) != 1) code = kCodeNotClosed;
    }
    if (block_accepted(sums)) {
      page.add(sums);
      // An error code ends the reading only when the block's evidence was accepted, and that
      // evidence is already in the totals by then.
      if (code != kCodeNoLine) return code;
      ++accepted;
    }
    if (page.decided || accepted >= max_blocks) return 0;
  }
  return 0;
}

bool block_accepted(const Evidence& b) {
  int p1 = -1;
  for (int k = 0; k < 4; ++k)
    if (b.P[k] > 0 && (p1 < 0 || b.P[k] > b.P[p1])) p1 = k;
  if (p1 < 0) return false;
  int s1 = -1;
  int64_t s_best = 0;
  for (int k = 0; k < 4; ++k) {
    if (b.R[k] == 0) continue;
    // The factor 1024 keeps fractions that plain division would lose: 7 over 2 wins gives 3584 and
    // 10 over 3 gives 3413, though both means truncate to 3.
    const int64_t v = static_cast<int64_t>(b.S[k]) * 1024 / b.R[k];
    if (v > s_best) {
      s_best = v;
      s1 = k;
    }
  }
  // Equality with s1 also ensures that R[p1] is not zero. The truncated mean must reach 4, so 7
  // over 2 wins is not enough.
  if (p1 == s1 && b.S[p1] / b.R[p1] > 3) return true;
  // Otherwise the orientation must have won more than half of the scored pieces: 6 of 10 passes, 5
  // of 10 does not.
  return b.Q[p1] != 0 && static_cast<int64_t>(b.R[p1]) * 100 / b.Q[p1] > 50;
}

int32_t vote_j(const int A[4], const int B[4], const int C[4], const int D[4], uint32_t* answer) {
  *answer = kUndecided;
  // A zero count would be a divisor below, so such totals remain undecided.
  if (std::find(B, B + 4, 0) != B + 4) return 5;
  const int b = *std::max_element(B, B + 4);
  if (b <= 4) return 5;
  // Fewer pieces need a clearer lead. Means E of 4500 and 1500 decide at 20 pieces (factor 2) but
  // not at 12 (factor 4).
  const int64_t factor = b >= 20 ? 2 : b >= 10 ? 4 : 100;

  int64_t E[4], Cw[4], F[4];
  for (int k = 0; k < 4; ++k) {
    E[k] = 100 * static_cast<int64_t>(A[k]) / B[k];
    Cw[k] = C[k];
    F[k] = C[k] == 0 ? 0 : static_cast<int64_t>(A[k]) * D[k] / C[k];
  }
  int e1, e2, c1, c2, f1, f2;
  top_two(E, &e1, &e2);
  top_two(Cw, &c1, &c2);
  const auto decided = [answer](int k) {
    *answer = static_cast<uint32_t>(k * 90);
    return 0;
  };
  if (E[e1] > factor * E[e2]) return decided(e1);
  // C[e1] is a divisor in the next test, so zero must leave here.
  if (A[e1] == A[e2] || C[e1] == 0) return 5;
  // Second chance: e1 has the most wins, at least five times the runner-up's, and a mean score
  // above 5. Wins of 10 against 2 with D = 52 give 52 > 50 and decide.
  if (C[e1] == C[c1] && static_cast<int64_t>(C[e1]) >= 5 * static_cast<int64_t>(C[c2]) &&
      10 * static_cast<int64_t>(D[e1]) / C[e1] > 50)
    return decided(e1);
  // Last chance: e1 must also lead in A weighted by the mean score, by more than three times, and
  // have the highest number of wins.
  top_two(F, &f1, &f2);
  if (f1 == e1 && F[f1] > F[f2] && C[e1] == *std::max_element(C, C + 4) && F[f1] > 3 * F[f2])
    return decided(e1);
  return 5;
}

}  // namespace tqd_direction

using namespace tqd_direction;

extern "C" int32_t tqd_one_recog_init(void) { return 0; }
extern "C" int32_t tqd_one_recog_term(void) { return 0; }

extern "C" int32_t tqd_main_j(const OCR_ImageInfo* image, void* block_area, OCR_AreaInfo* storage,
                              const _text_rect* records, int count, int* A, int* B, int* C, int* D,
                              int max_blocks, int budget) {
  PageTotals page{};
  const int32_t run =
      read_blocks(image, block_area, storage, records, count, max_blocks, budget, page);
  // The totals are handed over even when the reading ended with an error code.
  std::copy(page.A, page.A + 4, A);
  std::copy(page.B, page.B + 4, B);
  std::copy(page.C, page.C + 4, C);
  std::copy(page.D, page.D + 4, D);
  return run;
}

extern "C" int32_t tqd_decide_direction_j(const OCR_ImageInfo* image, uint32_t* answer,
                                          unsigned char* work, size_t work_size,
                                          const _text_rect* records, int count) {
  // The answer is set to undecided before any other check, so each later failure leaves it that
  // way.
  if (!answer) return 4;
  *answer = kUndecided;
  OCR_AreaInfo storage{};
  OCR_AreaInfo work_area{};
  void* block_area = nullptr;
  if (!image || !work ||
      tqd_oseg_init(image, &work, &work_size, &storage, &work_area, &block_area) != 0)
    return 4;
  if (tqd_one_recog_init() != 0) return 3;
  // The reading ends as soon as the vote over the evidence read so far
  // decides (checked after each line, from a block's budget of scored pieces
  // on).
  PageTotals page{};
  page.stop_when_decided = true;
  const int32_t run =
      read_blocks(image, block_area, &storage, records, count, kMaxBlocks, kBudget, page);
  tqd_one_recog_term();
  // A failed reading discards its totals. With no records the reading succeeds with zero totals,
  // and vote_j then returns 5.
  if (run != 0) return 4;
  return vote_j(page.A, page.B, page.C, page.D, answer);
}
