// The text-direction library's entry points: in which quarter turn the text
// of a 1-bit page stands. Each answers a result code and writes the angle
// (0, 90, 180, 270, or 999 when undecided) to *answer.
#pragma once

#include <cstdint>
#include <type_traits>

#include "border/tqd_direction.h"
#include "tqd/recognise/recog_types.h"

#define TQD_EXPORT extern "C" __attribute__((visibility("default")))

// Result codes of the entry points.
enum : uint32_t {
  OCR_DIRECTION_DECIDED = 0,
  OCR_DIRECTION_BAD_ARGUMENT = 1,       // answer untouched
  OCR_DIRECTION_NO_MEMORY = 2,          // also: text-block selection failed
  OCR_DIRECTION_RECOGNISER_START = 3,
  OCR_DIRECTION_PATH_FAILED = 4,
  OCR_DIRECTION_UNDECIDED = 5,
};

// The page's text blocks found by the layout analyser.
TQD_EXPORT uint32_t OcrRecognizeDirection(OCR_ImageInfo* image, uint32_t* answer);
TQD_EXPORT uint32_t OcrRecognizeDirection_J(OCR_ImageInfo* image, uint32_t* answer);
TQD_EXPORT uint32_t OcrRecognizeDirection_E(OCR_ImageInfo* image, uint32_t* answer);
TQD_EXPORT uint32_t F_OcrRecognizeDirection(OCR_ImageInfo* image, uint32_t* answer);
TQD_EXPORT uint32_t F_OcrRecognizeDirection_J(OCR_ImageInfo* image, uint32_t* answer);
TQD_EXPORT uint32_t F_OcrRecognizeDirection_E(OCR_ImageInfo* image, uint32_t* answer);
static_assert(std::is_same_v<decltype(&OcrRecognizeDirection), OcrRecognizeDirectionFunc> &&
                  std::is_same_v<decltype(&OcrRecognizeDirection_J), OcrRecognizeDirectionFunc> &&
                  std::is_same_v<decltype(&OcrRecognizeDirection_E), OcrRecognizeDirectionFunc> &&
                  std::is_same_v<decltype(&F_OcrRecognizeDirection), OcrRecognizeDirectionFunc> &&
                  std::is_same_v<decltype(&F_OcrRecognizeDirection_J), OcrRecognizeDirectionFunc> &&
                  std::is_same_v<decltype(&F_OcrRecognizeDirection_E), OcrRecognizeDirectionFunc>,
              "the plain entry points have the border's type");
// The text blocks taken from a layout-result buffer the caller holds.
TQD_EXPORT uint32_t OcrRecognizeDirection_DAOF(OCR_ImageInfo* image, const void* layout,
                                               uint32_t* answer);
TQD_EXPORT uint32_t OcrRecognizeDirection_DAOF_J(OCR_ImageInfo* image, const void* layout,
                                                 uint32_t* answer);
TQD_EXPORT uint32_t OcrRecognizeDirection_DAOF_E(OCR_ImageInfo* image, const void* layout,
                                                 uint32_t* answer);

extern "C" {
uint32_t tqd_recognize_direction(OCR_ImageInfo* image, uint32_t* answer, int mode);
uint32_t tqd_recognize_direction_daof(OCR_ImageInfo* image, const void* layout, uint32_t* answer,
                                      int mode);
}

namespace tqd_direction {
// The text blocks (types 1 to 3) of a layout-result buffer as records, in
// their order, at most max of them.
int read_layout_blocks(const void* layout, _text_rect* records, int max);
}  // namespace tqd_direction
