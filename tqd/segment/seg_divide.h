// Division of over-long pieces: at gaps common to three bands across the
// line, or at the gaps left once underlines, overlines or side rules are
// taken out; with the projection work the division borrows from the block.
#pragma once

#include "tqd/segment/seg_records.h"

#pragma pack(push, 4)
// The block's projection work, put back byte for byte after a division.
struct OCRSeg_WORKINFO {
  unsigned char* storage_base;
  uint64_t storage_used;
  uint64_t storage_size;
  unsigned char* line_proj;
  unsigned char* area_proj;
  ocrseg_line* held_line;
  OCRSeg_V_STAT* proj_work;
  uint8_t extraction_started;
  uint8_t vertical_proj;
  uint8_t pad[6];
};
#pragma pack(pop)
static_assert(sizeof(OCRSeg_WORKINFO) == 64, "projection-work snapshot");

// Cut positions: the last column (row) of the part before each cut.
struct OCRSeg_CUTLIST {
  int32_t count;
  int32_t pos[16];
};

// 0, 30801 divided, 30802 divided into many parts, 700 no record (restored).
TQD_SEG_EXPORT int32_t ocrhSegDivide(ocrseg_line* line, ocrseg_char* piece);
TQD_SEG_EXPORT int32_t ocrvSegDivide(ocrseg_line* line, ocrseg_char* piece);
TQD_SEG_EXPORT int32_t ocrvSegDivide_TQD(ocrseg_line* line, ocrseg_char* piece);

// 0, or -1 when the block's storage cannot hold the piece's projections.
TQD_SEG_EXPORT int32_t ocrhInitReuseProjWork(seg_blockdata* block, OCRSeg_WORKINFO* snapshot,
                                             int32_t x, int32_t w);
TQD_SEG_EXPORT int32_t ocrvInitReuseProjWork(seg_blockdata* block, OCRSeg_WORKINFO* snapshot,
                                             int32_t h);

// Rule lines of a piece: a lower (right), b upper (left) in: 1 present,
// -1 absent, 0 undecided; out: thickness (0 none, -1 stays). r: the run
// along the line per pixel of drift. 0, or -1.
TQD_SEG_EXPORT int32_t ocrhGetLineWidth(ocrseg_char* piece, int32_t* a, int32_t* b, int32_t* r);
TQD_SEG_EXPORT int32_t ocrvGetLineWidth(ocrseg_char* piece, int32_t* a, int32_t* b, int32_t* r);

TQD_SEG_EXPORT int32_t ocrMergeCutPos(const chopped_blk* l1, const chopped_blk* l2,
                                      const chopped_blk* l3, OCRSeg_CUTLIST* cuts);
TQD_SEG_EXPORT void ocrThinCutPos(int32_t char_width, OCRSeg_CUTLIST* cuts, int32_t first,
                                  int32_t last);
// 0 after fitting the piece to the ink of the range; -1 when there is none.
TQD_SEG_EXPORT int32_t ocrhSetCutChar(ocrseg_char* piece, const OCR_ImageInfo* image, int32_t x0,
                                      int32_t x1, int32_t y0, int32_t y1);
TQD_SEG_EXPORT int32_t ocrvSetCutChar(ocrseg_char* piece, const OCR_ImageInfo* image, int32_t y0,
                                      int32_t y1, int32_t x0, int32_t x1);
TQD_SEG_EXPORT int32_t ocrvCutChar(OCRSeg_CUTLIST* cuts, ocrseg_char* piece,
                                   const OCR_ImageInfo* image);

namespace tqd_seg {
constexpr int32_t kDivided = 30801;
constexpr int32_t kDividedMany = 30802;
constexpr int32_t kDivideNoRecord = 700;

// A piece as it was before a division; restoring deletes the parts added
// behind it since.
class PieceBackup {
 public:
  explicit PieceBackup(ocrseg_char* piece);
  void restore();

 private:
  ocrseg_char* piece_;
  ocrseg_char* next_;
  unsigned char bytes_[kCharFixedSize];
};

// Cuts a piece at the listed positions into parts fitted to their ink;
// false (piece restored) when a part holds none or no record is left.
bool cut_piece(const OCRSeg_CUTLIST& cuts, ocrseg_char* piece, const OCR_ImageInfo* image,
               bool vertical);

// Puts a snapshot taken by the layout functions back into the block.
void restore_proj_work(seg_blockdata* block, const OCRSeg_WORKINFO& snapshot);
}  // namespace tqd_seg
