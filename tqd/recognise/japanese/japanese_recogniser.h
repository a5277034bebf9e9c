// Recognition of one character piece in four orientations against the
// Japanese dictionary. Runs on the caller's thread with the caller's tables.
#pragma once

#include <cstdint>

#include "tqd/recognise/japanese/japanese_dictionary.h"
#include "tqd/recognise/recog_types.h"

// Work tables of the recogniser, owned by the caller and reused per piece.
struct tqd_orrec {
  int16_t projected[4][24];
  uint32_t query[4];
  uint8_t raster[71824];
  uint16_t candidates[4][kJapaneseCategories];
};

constexpr int32_t kRecogPieceTooLarge = 40000;
constexpr int32_t kRecogPieceTooSmall = 40001;

// Results k = 0..3 hold the match after k counter-clockwise quarter turns of
// the piece's feature. Every search mode runs the full search.
extern "C" int32_t tqd_one_recog(const OCR_ImageInfo* image, const ocr_segchar* box, int vertical,
                                 uint16_t search_mode, TQD_RecogData results[4],
                                 tqd_orrec* tables);
