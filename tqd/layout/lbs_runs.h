// Pixel runs: what lbs_runs.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_arena.h"

// One boundary line of a skewed rectangle: x at the current row and its
// change per row, both in 1/256 pixel.
struct LBS_BoundLine {
  int32_t x;
  int32_t step;
};

struct LBS_SkewBounds {
  LBS_BoundLine left1, left2, right1, right2;
};

// Writes the runs of a row left to right, joining equal colours into one
// run; with `cont` the run already standing at runs[0] is continued.
class LBS_RunWriter {
 public:
  explicit LBS_RunWriter(LBS_Run* runs, bool cont = false) : runs_(runs), count_(cont ? 1 : 0) {}

  void add(uint32_t x0, uint32_t x1, uint8_t colour) {
    if (count_ > 0 && runs_[count_ - 1].colour == colour) {
      runs_[count_ - 1].x1 = static_cast<uint16_t>(x1);
      return;
    }
    LBS_Run& run = runs_[count_++];
    run.component = nullptr;
    run.x0 = static_cast<uint16_t>(x0);
    run.x1 = static_cast<uint16_t>(x1);
    run.links = 0;
    run.colour = colour;
    run.flags = 0;
  }

  int32_t finish(int16_t* last) const {
    *last = static_cast<int16_t>(count_ - 1);
    return 1;
  }

 private:
  LBS_Run* runs_;
  int count_;
};

void* lbs_pr_alloc(LBS_Context* ctx, uint64_t size);
void lbs_pr_free(LBS_Context* ctx, void* block);
void lbs_pr_trunc(LBS_Context* ctx, void* block, void* new_end);

// Usable bytes of a headed block.
inline uint64_t lbs_pr_capacity(const void* block) {
  return (static_cast<const LBS_FreeBlock*>(block) - 1)->size;
}

void lbs_pr_free_pixelruns(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_pr_runs_from_CC(LBS_Context* ctx, const LBS_ScanRequest* request, uint32_t row,
                            LBS_Run* runs, int16_t* last);
int32_t lbs_pr_runs_from_skewed_rect(LBS_Context* ctx, const LBS_ScanRequest* request,
                                     uint32_t row, LBS_Run* runs, int16_t* last);
void lbs_pr_init_incr_line_left(LBS_BoundLine* line, uint16_t start_row, uint16_t xa,
                                uint16_t ya, uint16_t xb, uint16_t yb);
void lbs_pr_init_incr_line_right(LBS_BoundLine* line, uint16_t start_row, uint16_t xa,
                                 uint16_t ya, uint16_t xb, uint16_t yb);
void lbs_pr_init_boundaries(LBS_SkewBounds* bounds, const int32_t box[4]);
