/*
 * Cleans up a grid of block codes by looking at each block's surroundings. IpEdgeCorrection
 * reduces the codes to a textured or not textured image, smooths short runs in it, and moves the
 * blocks that changed sides to a code of the other side. CompEdgeInfo works on the codes
 * themselves: it first replaces codes that disagree with their neighbours, then marks flat and
 * textured blocks near edges and copies a neighbour's threshold to them. Grids are changed in
 * place, so the scan order affects the result.
 */
#include "zelip/src/binarize/edge_correction.h"

namespace {

// The mask ignores bit 1, the only bit in which 12 (1100) and 14 (1110) differ. 15 (1111) keeps
// its lowest bit and fails.
bool IsTextured(uint8_t code) { return (code & 0xD) == 0xC; }  // 12 or 14

// Neighbours in the order up-left, up, up-right, left, right, down-left,
// down, down-right.
constexpr int kNeighbourRow[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int kNeighbourCol[8] = {-1, 0, 1, -1, 1, -1, 0, 1};

}  // namespace

namespace EdgeCorrection {

void EdgeInfoToRoughBin(BlockGrid& rough, const BlockGrid& edge) {
  rough = BlockGrid(edge.cols, edge.rows);
  for (size_t k = 0; k < edge.cells.size(); ++k) rough.cells[k] = IsTextured(edge.cells[k]) ? 0 : 1;
}

void FeedbackRoughBinToEdgeInfo(BlockGrid& edge, const BlockGrid& flipped) {
  for (size_t k = 0; k < edge.cells.size(); ++k) {
    // flipped must have the same layout as edge, since both are walked with one index. Codes 9 and
    // 11 fall to the default and stay as they are.
    if (flipped.cells[k] == 0) continue;
    uint8_t& code = edge.cells[k];
    switch (code) {
      case kBlockTexturedEdge: code = kBlockWeakEdge; break;
      case kBlockTextured: code = kBlockFlat; break;
      case kBlockFlat: code = kBlockTextured; break;
      case kBlockWeakEdge:
      case kBlockStrongEdge: code = kBlockTexturedEdge; break;
      default: break;
    }
  }
}

}  // namespace EdgeCorrection

namespace RunLenFilter {

namespace {

// Turns the inner runs of `colour` no longer than max_len, judged on the
// lengths before any of them is turned.
void EraseRuns(uint8_t* cells, int64_t count, int64_t step, int64_t max_len, uint8_t colour) {
  int64_t start = 0;
  while (start < count) {
    const uint8_t value = cells[start * step];
    int64_t end = start + 1;
    while (end < count && cells[end * step] == value) ++end;
    // A run that touches either end is kept, because its true length is unknown. With max_len 1
    // and colour 1, 0 1 0 1 1 0 becomes 0 0 0 1 1 0.
    const bool inner = start > 0 && end < count;
    if (inner && value == colour && end - start <= max_len) {
      for (int64_t k = start; k < end; ++k) cells[k * step] = static_cast<uint8_t>(1 - colour);
    }
    start = end;
  }
}

}  // namespace

void FilterLine(uint8_t* cells, int64_t count, int64_t step, int64_t max_len) {
  // Runs of 1 go first, and runs of 0 are judged on what is left. With max_len 1, 0 1 0 1 1
  // becomes 0 0 0 1 1; the opposite order would give 0 1 1 1 1.
  EraseRuns(cells, count, step, max_len, 1);
  EraseRuns(cells, count, step, max_len, 0);
}

void Filter(BlockGrid& image) {
  auto columns = [&](int64_t n) {
    // Neighbours in a column lie image.cols bytes apart, which serves as the step here; rows use a
    // step of 1.
    for (int64_t c = 0; c < image.cols; ++c) FilterLine(&image.at(0, c), image.rows, image.cols, n);
  };
  auto rows = [&](int64_t n) {
    for (int64_t r = 0; r < image.rows; ++r) FilterLine(&image.at(r, 0), image.cols, 1, n);
  };
  if (image.cells.empty()) return;
  // The limit grows from 1 to 4, so single cells are absorbed before longer runs are measured.
  for (int64_t n = 1; n <= 4; ++n) {
    columns(n);
    rows(n);
    columns(n);
    rows(n);
  }
}

}  // namespace RunLenFilter

namespace ComplementEdge {

void RoughBinFilter(BlockGrid& rough) {
  BlockGrid filtered = rough;
  RunLenFilter::Filter(filtered);
  // The XOR turns rough into a change map: 1 where the filter altered the cell, 0 elsewhere. This
  // is the form FeedbackRoughBinToEdgeInfo expects.
  for (size_t k = 0; k < rough.cells.size(); ++k) rough.cells[k] ^= filtered.cells[k];
}

void RemoveIsolateInfo(BlockGrid& edge) {
  // The 5 x 5 window needs two blocks on every side, so the outer two rows and columns keep their
  // codes.
  if (edge.cols < 5 || edge.rows < 5) return;
  for (int64_t i = 2; i < edge.rows - 2; ++i) {
    for (int64_t j = 2; j < edge.cols - 2; ++j) {
      int n[16] = {};  // codes of the 8 neighbours
      int r0 = 0, r14 = 0;  // codes 0 and 14 among the other 24 of the 5 x 5 window
      for (int di = -2; di <= 2; ++di) {
        for (int dj = -2; dj <= 2; ++dj) {
          if (di == 0 && dj == 0) continue;
          const uint8_t code = edge.at(i + di, j + dj);
          if (code == kBlockFlat) ++r0;
          if (code == kBlockTextured) ++r14;
          if (di >= -1 && di <= 1 && dj >= -1 && dj <= 1) ++n[code & 0xF];
        }
      }
      // The centre is written at once, so blocks further right and below already count the new
      // code.
      uint8_t& centre = edge.at(i, j);
      const int n0 = n[0], n7 = n[7], n12 = n[12], n14 = n[14], n15 = n[15];
      if (n0 == 8) {
        centre = kBlockFlat;
      } else if (n14 == 8) {
        centre = kBlockTextured;
      } else if (centre == kBlockFlat) {
        if (n14 >= 4 && n0 + n14 == 8) centre = kBlockTextured;
      } else if (centre == kBlockWeakEdge) {
        // More than 22 means at least 23 of the 24 surrounding blocks are flat.
        if (r0 > 22 || n0 + n14 == 8) {
          centre = kBlockFlat;
        } else if (n0 + n7 + n15 == 8) {
          if (n15 == 0) centre = kBlockStrongEdge;
        } else if (n7 + n12 + n14 >= 7) {
          centre = kBlockTexturedEdge;
        }
      } else if (centre == kBlockTexturedEdge) {
        if (r14 > 20 || n14 > 6) {
          centre = kBlockTextured;
        } else if (n0 + n7 + n15 >= 7) {
          // With 6 flat and 1 weak-edge neighbour there is too little edge around and the block
          // turns flat; with 4 flat and 3 weak-edge it becomes a weak edge.
          centre = n7 + n15 < 3 ? kBlockFlat : kBlockWeakEdge;
        }
      } else if (centre == kBlockTextured) {
        if (n0 + n7 + n14 + n15 >= 7 && n14 <= 1) centre = kBlockFlat;
      } else if (centre == kBlockStrongEdge) {
        if (n12 + n14 == 8) centre = kBlockTexturedEdge;
      }
    }
  }
}

void StrainEdge(BlockGrid& edge, BlockGrid& edge_slice, BlockGrid& ave_slice) {
  for (int64_t i = 1; i < edge.rows - 1; ++i) {
    for (int64_t j = 1; j < edge.cols - 1; ++j) {
      uint8_t& centre = edge.at(i, j);
      if (centre == kBlockFlat) {
        int textured = 0;
        bool weak_seen = false;
        for (int k = 0; k < 8; ++k) {
          const int64_t ni = i + kNeighbourRow[k], nj = j + kNeighbourCol[k];
          const uint8_t code = edge.at(ni, nj);
          // One strong edge is enough, but a weak edge counts only as the second one seen. With
          // weak edges above and to the left and nothing decisive before, the threshold comes from
          // the left block.
          if (code == kBlockStrongEdge || (code == kBlockWeakEdge && weak_seen)) {
            centre = kBlockFlatByEdge;
            edge_slice.at(i, j) = edge_slice.at(ni, nj);
            break;
          }
          if (code == kBlockWeakEdge) weak_seen = true;
          if (IsTextured(code)) {
            // The fifth textured neighbour decides, unless an edge earlier in the order has
            // already ended the loop.
            if (textured == 4) {
              centre = kBlockTextured;
              break;
            }
            ++textured;
          }
        }
      } else if (centre == kBlockTextured) {
        int edges = 0;
        for (int k = 0; k < 8; ++k) {
          const int64_t ni = i + kNeighbourRow[k], nj = j + kNeighbourCol[k];
          const uint8_t code = edge.at(ni, nj);
          if (code != kBlockWeakEdge && code != kBlockTexturedEdge && code != kBlockStrongEdge) continue;
          // The third edge neighbour in scan order supplies the threshold: with up-left 12, right
          // 7 and down 15, it is the one below.
          if (++edges == 3) {
            centre = kBlockTexturedByEdge;
            ave_slice.at(i, j) = ave_slice.at(ni, nj);
            break;
          }
        }
      } else if (centre == kBlockStrongEdge) {
        int textured = 0;
        for (int k = 0; k < 8; ++k) textured += IsTextured(edge.at(i + kNeighbourRow[k], j + kNeighbourCol[k]));
        if (textured >= 5) centre = kBlockTexturedEdge;
      }
    }
  }
}

void CompEdgeInfo(BlockGrid& edge, BlockGrid& edge_slice, BlockGrid& ave_slice) {
  // This comes first so that StrainEdge copies thresholds on the basis of cleaned codes. It also
  // has no rule for a centre of 9 or 11, which StrainEdge introduces.
  RemoveIsolateInfo(edge);
  StrainEdge(edge, edge_slice, ave_slice);
}

}  // namespace ComplementEdge

void IpEdgeCorrection(BlockGrid& edge) {
  BlockGrid rough;
  EdgeCorrection::EdgeInfoToRoughBin(rough, edge);
  // From here on rough holds the change map, no longer the two-level image; edge itself is
  // untouched until the next step.
  ComplementEdge::RoughBinFilter(rough);
  EdgeCorrection::FeedbackRoughBinToEdgeInfo(edge, rough);
}
