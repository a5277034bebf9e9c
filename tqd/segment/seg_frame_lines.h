// Frame-line analysis of a line's column profile: a mean that leaves weak
// runs out, near-solid vertical strokes per byte column, and the
// classification of a profile into the peaks of printed frame lines.
#pragma once

#include "tqd/segment/seg_records.h"

// One raised stretch of a profile (heap node; the caller frees the list).
struct ocrseg_frame_segment {
  int32_t first;
  int32_t last;
  int32_t max;
  ocrseg_frame_segment* next;
};

// A run of solid rows in one byte column (heap node). Everything after the
// rows but the next pointer starts zero and is the caller's to use.
struct ocrseg_solid_run {
  uint32_t first;
  uint32_t last;
  int32_t label;
  int32_t shut_out;
  ocrseg_solid_run* next;
  ocrseg_solid_run* left;
  ocrseg_solid_run* right;
};
static_assert(sizeof(ocrseg_solid_run) == 40, "solid run node");

// One byte column of a solid-run list; the columns lie in one heap block.
struct ocrseg_solid_column {
  ocrseg_solid_column* prev;
  ocrseg_solid_column* next;
  ocrseg_solid_run* runs;
};

// Marks written per profile position by ocrFrameLineSegments.
namespace tqd_seg {
constexpr uint8_t kFrameKept = 0;
constexpr uint8_t kFrameBackground = 1;
constexpr uint8_t kFrameLow = 2;
constexpr uint8_t kFramePeakFlank = 4;
constexpr uint8_t kFrameGentle = 8;
constexpr uint8_t kFrameText = 16;
// Columns of frame structure.
constexpr uint8_t kFrameStructure = kFrameLow | kFrameGentle | kFrameText;
}  // namespace tqd_seg

// Mean of the profile after its runs whose maximum is at most limit are
// left out; 0 when total < 1, count < 1 or nothing is left.
TQD_SEG_EXPORT int32_t ocrFrameMean(const int32_t* profile, int32_t n, int32_t total,
                                    int32_t count, int32_t limit);
// Runs of rows whose byte holds at least 7 black pixels, per byte column
// of c columns over r rows; null when memory ran out.
TQD_SEG_EXPORT ocrseg_solid_column* ocrGetSolidRuns(const unsigned char* pixels, int32_t stride,
                                                    int32_t columns, int32_t rows);
TQD_SEG_EXPORT void ocrFreeSolidRuns(ocrseg_solid_column* columns);
// Classifies the n profile positions into marks and answers the number of
// frame-line peaks; 0 when memory ran out (no list then).
TQD_SEG_EXPORT int32_t ocrFrameLineSegments(const int32_t* profile, unsigned char* marks,
                                            int32_t n, int32_t full, int32_t threshold,
                                            ocrseg_frame_segment** list, int32_t flag,
                                            int32_t spacing);

namespace tqd_seg {
void free_frame_segments(ocrseg_frame_segment* list);
}  // namespace tqd_seg
