/*
 * Matches a character's direction feature against the dictionary as it stands and turned by 180
 * degrees, and reports how clearly one side wins. Mocr_get_feat_bw builds the feature;
 * rdEM_recognition then turns it for vertical text, runs both searches through EM_dcalc and passes
 * the score to the callback unless rdEM_chkcode rejects the match. The searches share the
 * dictionary record's buffers, so the second overwrites the candidates and projection of the
 * first.
 */
#include "tqd/recognise/english/english_recogniser.h"

#include <cstring>

#include "tqd/recognise/direction_feature.h"
#include "tqd/recognise/projection_search.h"

using namespace tqd::recog;

namespace {

constexpr uint32_t kAbsentDistance = 10000;
constexpr int32_t kSearchStart = 0x0FFFFFFF;
constexpr uint8_t kAlwaysDrop = 255;
constexpr uint8_t kPairBits = 0x3F;

// The masks narrow the categories to candidates before distances are measured. With no candidate
// the code is a mere placeholder, the first in the table, and the distance 65535 tells the caller
// so.
void nearest_category(EM_DICREC& dic, const int16_t* feature, uint16_t& code, uint16_t& distance) {
  project_feature(dic.matrix, feature, dic.projected);
  const uint32_t query = query_mask(dic.projected, dic.centres);
  std::memset(dic.marks, 0, dic.count);
  dic.candidate_count = select_candidates(dic.masks, dic.count, query, dic.candidates);
  for (uint32_t n = 0; n < dic.candidate_count; ++n) dic.marks[dic.candidates[n]] = 1;
  const NearestTwo found = nearest_candidates(dic.vectors, dic.candidates, dic.candidate_count,
                                              dic.projected, kSearchStart);
  const uint32_t best = static_cast<uint32_t>(found.smallest);
  const uint32_t nearest = found.position < 0 ? 0 : dic.candidates[found.position];
  code = dic.codes[nearest];
  // Distances beyond 16 bits lie far past the absent-match limit.
  distance = dic.candidate_count == 0 || best > kNoMatchDistance ? kNoMatchDistance
                                                                   : static_cast<uint16_t>(best);
}

// A perfect match (0) counts as the closest possible distance, 1, as in the
// Japanese recogniser; 10000 and more (65535: no candidate) count as absent.
uint32_t present_or_absent(uint32_t distance) {
  if (distance == 0) return 1;
  return distance >= kAbsentDistance ? kAbsentDistance : distance;
}

}  // namespace

extern "C" void EM_dcalc(const int16_t* feature, uint16_t codes[2], uint16_t distances[2],
                         alldata* context) {
  EM_DICREC& dic = *context->dic;
  nearest_category(dic, feature, codes[0], distances[0]);
  half_turn_feature(feature, context->feat_turned);
  nearest_category(dic, context->feat_turned, codes[1], distances[1]);
}

// Returns 0 when the score may count. 0x2336 (class 1) against 0x2339 (class 65) shares the low
// six bits and gives 2, since turning one yields the other and says nothing about direction; equal
// classes pass.
extern "C" int32_t rdEM_chkcode(uint16_t code0, uint32_t d0, uint16_t code1, uint32_t d1) {
  const bool upright_wins = d0 < d1;
  const uint8_t winner = rotation_class(upright_wins ? code0 : code1);
  const uint8_t loser = rotation_class(upright_wins ? code1 : code0);
  if (winner == kAlwaysDrop) return 1;
  if (winner == 0 || winner == loser) return 0;
  return (winner & kPairBits) == (loser & kPairBits) ? 2 : 0;
}

extern "C" void rdEM_rot90_fvec(int16_t* feature, alldata* context) {
  // The turn reads from a copy because it writes into the feature itself.
  std::memcpy(context->feat_scratch, feature, sizeof context->feat_scratch);
  quarter_turn_feature(context->feat_scratch, feature);
}

extern "C" int32_t rdEM_recognition(_rdem_obj* obj, alldata* context) {
  if (obj->vertical) rdEM_rot90_fvec(obj->feat, context);
  EM_dcalc(obj->feat, obj->code, obj->dist, context);
  const uint32_t d0 = present_or_absent(obj->dist[0]);
  const uint32_t d1 = present_or_absent(obj->dist[1]);
  if (d0 < d1) {
    obj->dir_index = obj->vertical ? 1 : 0;
    // Distances 300 and 900 give 600 * 10000 / 1200 = 5000. present_or_absent keeps both between 1
    // and 10000, so the divisor is never zero and the product fits 32 bits. A tie falls to the
    // other branch with score 0.
    obj->score = (d1 - d0) * 10000 / (d0 + d1);
  } else {
    obj->dir_index = obj->vertical ? 3 : 2;
    obj->score = (d0 - d1) * 10000 / (d0 + d1);
  }
  if (rdEM_chkcode(obj->code[0], d0, obj->code[1], d1) != 0) return 1;
  if (obj->callback) obj->callback(static_cast<int>(obj->score), obj->dir_index, context);
  return 1;
}

extern "C" int32_t Mocr_get_feat_bw(const OCR_ImageInfo* image, int x, int y, int w, int h,
                                    int16_t* feature, alldata* context) {
  const FeatureRules rules{kEnglishFeatureRaster, true};
  return build_direction_feature(*image, x, y, w, h, feature, context->feat_raster, rules);
}
