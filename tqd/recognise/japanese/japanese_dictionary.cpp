/*
 * Binds the generated tables and their counts into one constant header and answers count and code
 * lookups from it; with no user categories, the total equals the base count.
 */
#include "tqd/recognise/japanese/japanese_dictionary.h"

namespace data = tqd::recog::japanese_data;

const ocr_dicinfo odic = {
    "NRVOCR BASE INTEL_DIC v3", 1, kJapaneseCategories, 0, kJapaneseCategories,
    data::masks, data::centres, data::matrix, data::codes, data::vectors,
};

TQD_RECOG_EXPORT uint32_t ocr_dic_num_all() { return odic.all_num; }
TQD_RECOG_EXPORT uint32_t ocr_dic_num_base() { return odic.base_num; }
TQD_RECOG_EXPORT uint32_t ocr_dic_num_user() { return odic.user_num; }

TQD_RECOG_EXPORT uint32_t ocr_dic_code_all(int32_t i) {
  if (i < 1 || static_cast<uint32_t>(i) > odic.all_num) return 0;
  return odic.codes[i - 1];
}

TQD_RECOG_EXPORT uint32_t ocr_dic_code_base(int32_t i) {
  if (odic.all_num < 1 || i < 1 || static_cast<uint32_t>(i) > odic.base_num) return 0;
  return odic.codes[i - 1];
}

TQD_RECOG_EXPORT uint32_t ocr_dic_code_user(int32_t i) {
  if (odic.all_num < 1 || i < 1 || static_cast<uint32_t>(i) > odic.user_num) return 0;
  // User codes would follow the base codes, user category 1 at index base_num. While user_num is
  // 0, the range test refuses every i.
  return odic.codes[odic.base_num + i - 1];
}

TQD_RECOG_EXPORT const ocr_dicinfo* ocr_get_dicinfo() { return &odic; }
