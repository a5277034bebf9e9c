/*
 * Measures one character piece once and matches it against the dictionary in four orientations.
 * Each round projects the feature, derives its coarse mask and searches the surviving categories,
 * then turns the feature itself, so the page is read a single time. All larger scratch sits in the
 * caller's tables, so calls running at the same time need separate tables.
 */
#include "tqd/recognise/japanese/japanese_recogniser.h"

#include "tqd/recognise/direction_feature.h"
#include "tqd/recognise/projection_search.h"

using namespace tqd::recog;

namespace {

constexpr int kMaxPieceSide = 266;
constexpr int kMinPieceSide = 5;
constexpr int32_t kNoDistance = 32767;

void search_orientation(const ocr_dicinfo& dic, const int16_t* projected, uint32_t query,
                        uint16_t* candidates, TQD_RecogData& result) {
  const uint32_t count = select_candidates(dic.masks, dic.base_num, query, candidates);
  const NearestTwo best = nearest_candidates(dic.vectors, candidates, count, projected, kNoDistance);
  // With no position the code of category 0 is reported at distance 32767 and diffsc 0, so jiscode
  // alone does not prove a match.
  const uint32_t nearest = best.position < 0 ? 0 : candidates[best.position];
  int32_t smallest = best.smallest;
  const int32_t second = best.second;
  // Keeps the division below defined. With 200 and 250 diffsc is 1024 * 50 / 200 = 256; a lone
  // candidate is measured against 32767.
  if (smallest == 0) smallest = 1;
  result.distance = smallest;
  result.diffsc = count == 0 ? 0 : 1024 * (second - smallest) / smallest;
  result.jiscode = dic.codes[nearest];
  result.candnum = count;
}

}  // namespace

extern "C" int32_t tqd_one_recog(const OCR_ImageInfo* image, const ocr_segchar* box, int vertical,
                                 uint16_t search_mode, TQD_RecogData results[4],
                                 tqd_orrec* tables) {
  (void)vertical;
  (void)search_mode;
  if (!box || !results || !tables) return -1;
  if (box->w > kMaxPieceSide || box->h > kMaxPieceSide) return kRecogPieceTooLarge;
  // A thin stroke passes: 3 by 40 is accepted, 4 by 4 is not.
  if ((box->w < kMinPieceSide && box->h < kMinPieceSide) || box->w < 1 || box->h < 1)
    return kRecogPieceTooSmall;

  int16_t feature[kFeatureSize];
  if (tqd_get_feat(image, box->x, box->y, box->w, box->h, feature, tables->raster) != 0) return -1;

  const ocr_dicinfo& dic = odic;
  for (int k = 0; k < 4; ++k) {
    project_feature(dic.matrix, feature, tables->projected[k]);
    tables->query[k] = query_mask(tables->projected[k], dic.centres);
    search_orientation(dic, tables->projected[k], tables->query[k], tables->candidates[k],
                       results[k]);
    int16_t turned[kFeatureSize];
    quarter_turn_feature(feature, turned);
    for (int i = 0; i < kFeatureSize; ++i) feature[i] = turned[i];
  }
  return 0;
}
