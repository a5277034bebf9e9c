// Clean-up of the block codes of the adaptive-region method: the textured /
// not-textured picture is filtered by run lengths and the flipped blocks are
// recoded; then isolated codes are removed and flat or textured blocks next
// to edges take their threshold from those edges.
#pragma once

#include <cstdint>

#include "zelip/src/binarize/block_grid.h"

namespace EdgeCorrection {
// 0 for a textured block (12 or 14), 1 for every other block.
void EdgeInfoToRoughBin(BlockGrid& rough, const BlockGrid& edge);
// Recodes the blocks flagged 1: 12 -> 7, 14 -> 0, 0 -> 14, 7 -> 12, 15 -> 12.
void FeedbackRoughBinToEdgeInfo(BlockGrid& edge, const BlockGrid& flipped);
}  // namespace EdgeCorrection

namespace RunLenFilter {
// One line of `count` 0/1 cells `step` apart: black (1) runs of at most
// max_len, then white runs of at most max_len, are turned to the other
// colour; the runs at both ends of the line are never turned.
void FilterLine(uint8_t* cells, int64_t count, int64_t step, int64_t max_len);
// For lengths 1 to 4: columns, rows, columns, rows.
void Filter(BlockGrid& image);
}  // namespace RunLenFilter

namespace ComplementEdge {
// rough becomes 1 where the run-length filter flips it.
void RoughBinFilter(BlockGrid& rough);
void RemoveIsolateInfo(BlockGrid& edge);
void StrainEdge(BlockGrid& edge, BlockGrid& edge_slice, BlockGrid& ave_slice);
void CompEdgeInfo(BlockGrid& edge, BlockGrid& edge_slice, BlockGrid& ave_slice);
}  // namespace ComplementEdge

// Rough binarisation, run-length filter and feedback.
void IpEdgeCorrection(BlockGrid& edge);
