// The compiled-in Japanese dictionary and its exported accessors.
#pragma once

#include <cstdint>

#include "tqd/recognise/recog_types.h"

constexpr uint32_t kJapaneseCategories = 3970;

// Header of the dictionary; the tables are read-only data of the library.
struct ocr_dicinfo {
  char name[32];           // "NRVOCR BASE INTEL_DIC v3"
  uint32_t version;        // 1
  uint32_t base_num;       // categories of the base dictionary
  uint32_t user_num;       // user categories (none)
  uint32_t all_num;        // base + user
  const uint32_t* masks;   // [all_num]: bit 4d + l rules out level l of dimension d
  const int16_t* centres;  // [32]: 24 reference values, then 8 zeros
  const int16_t* matrix;   // [64][64]: projection rows, 0..23 used
  const uint16_t* codes;   // [all_num]: JIS X 0208 codes, ascending
  const int16_t* vectors;  // [all_num][24]: reference vectors
};

extern const ocr_dicinfo odic;

// Trained tables (generated source).
namespace tqd::recog::japanese_data {
extern const uint32_t masks[kJapaneseCategories];
extern const int16_t centres[32];
extern const int16_t matrix[64 * 64];
extern const uint16_t codes[kJapaneseCategories];
extern const int16_t vectors[kJapaneseCategories * 24];
}  // namespace tqd::recog::japanese_data

TQD_RECOG_EXPORT uint32_t ocr_dic_num_all();
TQD_RECOG_EXPORT uint32_t ocr_dic_num_base();
TQD_RECOG_EXPORT uint32_t ocr_dic_num_user();
// Codes of the 1-based category i; 0 outside the range.
TQD_RECOG_EXPORT uint32_t ocr_dic_code_all(int32_t i);
TQD_RECOG_EXPORT uint32_t ocr_dic_code_base(int32_t i);
TQD_RECOG_EXPORT uint32_t ocr_dic_code_user(int32_t i);
TQD_RECOG_EXPORT const ocr_dicinfo* ocr_get_dicinfo();
