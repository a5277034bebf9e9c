// The English recogniser: a character's direction feature matched upright
// and turned by 180 degrees against "EMLDIC.4". Runs on the caller's thread
// inside the caller's context; nothing is allocated per character.
#pragma once

#include <cstdint>

#include "tqd/recognise/english/english_dictionary.h"
#include "tqd/recognise/recog_types.h"

constexpr int64_t kEnglishFeatureRaster = 70756;

constexpr int kLabelRasterBytes = 80000;
constexpr int kLabelMaxRuns = 99;
constexpr int kLabelMaxNumber = 63;  // creating this label ends the labelling

// One run of ink of a labelled row, in box columns.
struct rdEM_lab_run {
  int32_t first;
  int32_t last;
  int32_t label;
};

// A connected component of a labelled box (box coordinates, inclusive);
// label is -1 once merged into another.
struct rdEM_lab_rec {
  int32_t label;
  int32_t x0;
  int32_t x1;
  int32_t y0;
  int32_t y1;
};

// Work area of the labelling of one long piece.
struct rdEM_labwork {
  uint8_t raster[kLabelRasterBytes];  // (w + 2) x (h + 2) label numbers
  int32_t stride;
  rdEM_lab_run runs[2][kLabelMaxRuns];
  int32_t run_count[2];
  rdEM_lab_rec records[kLabelMaxNumber];  // label n first at records[n - 1]
  int32_t parent[kLabelMaxNumber + 1];
  int32_t labels;      // labels created
  int32_t remaining;   // records left after attaching small ones
  int32_t read_pos;    // segment iterator
  int32_t merge_w;     // merge limits in pixels
  int32_t merge_h;
  uint8_t label_map[kLabelMaxNumber + 1];
};

// The English context (on the stack of the block loop).
struct alldata {
  EM_DICREC* dic;  // points at dicrec once set up
  EM_DICREC dicrec;
  uint16_t candidates[kEnglishCategories];
  uint8_t marks[kEnglishCategories];
  int16_t feat_scratch[64];  // copy for the quarter turn
  int16_t feat_turned[64];   // the 180-degree version of the query
  uint8_t feat_raster[kEnglishFeatureRaster];
  int32_t* accumulators;     // four sums, indexed by the answer / 90
  rdEM_labwork lab;
};

// Reports a recognised character's score for accumulator index.
using rdEM_dirval_callback = void (*)(int score, int index, alldata* context);

// Piece marks kept in a piece's space field by the English path.
enum : int16_t { kMarkOrdinary = 0, kMarkLong = 8, kMarkIgnore = 9, kMarkUsed = 10 };

constexpr int kStockEntries = 32;

// A stocked piece: the leading fields of its segmenter record up to the
// space field (the mark), the line size it was measured with and the
// writing direction.
struct CHR_STOCK_ENTRY {
  uint8_t head[6];
  int16_t x;
  int16_t y;
  int16_t w;
  int16_t h;
  int16_t length;
  int16_t space;
  int16_t line_size;
  int16_t vertical;
};

// Ordinary pieces grow from entry 0 upward (front), long pieces from the
// back limit downward (back).
struct CHR_STOCK {
  CHR_STOCK_ENTRY entry[kStockEntries];
  int32_t front;
  int32_t back_limit;
  int32_t back;
};

// The English line thresholds, in hundredths of a pixel at 300 dpi.
struct rdEM_lparam {
  int32_t size;  // s = line size x y scale
  int32_t long_len;
  int32_t short_len;
  int32_t comp_limit;
  int32_t low;
  int32_t narrow;
  int32_t tall_ratio;
  int32_t thin;
  int32_t small;
  int32_t s120;
  int32_t s90;
  int32_t wide;
  int32_t wide2;
  int32_t wide_ratio;
};

// The recognition object of one block.
struct _rdem_obj {
  seg_blockdata block;  // copy of the page record, rectangle, divisions
  int32_t vertical;     // writing direction: 1 vertical, 0 horizontal
  int32_t x_scale;
  int32_t y_scale;
  int32_t line_quota;
  int32_t block_quota;
  ocrseg_line* line;
  ocrseg_char* middle;
  int32_t line_count;
  int32_t block_count;
  int16_t feat[64];
  uint16_t code[2];  // nearest code upright, upside down
  uint16_t dist[2];  // their distances
  int32_t dir_index;
  uint32_t score;
  int32_t line_size;
  int32_t skew;
  rdEM_lparam th;
  int32_t line_start;
  int32_t line_end;
  int32_t coverage;  // percent of the line's extent in long pieces
  rdEM_dirval_callback callback;
  CHR_STOCK* stock;
};

constexpr uint16_t kNoMatchDistance = 65535;

extern "C" {
int32_t rdEM_recognition(_rdem_obj* obj, alldata* context);
void EM_dcalc(const int16_t* feature, uint16_t codes[2], uint16_t distances[2], alldata* context);
int32_t rdEM_chkcode(uint16_t code0, uint32_t d0, uint16_t code1, uint32_t d1);
void rdEM_rot90_fvec(int16_t* feature, alldata* context);
// Feature of the page box built in the context's raster; 0, or -1 when w < 1
// or the padded raster would exceed 70,756 bytes, -2 for a size below 1.
int32_t Mocr_get_feat_bw(const OCR_ImageInfo* image, int x, int y, int w, int h,
                         int16_t* feature, alldata* context);
}
