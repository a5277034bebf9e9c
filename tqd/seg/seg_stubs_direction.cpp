// Stand-ins for segmenter functions built on another branch; the real
// definitions override these weak ones.
#include "tqd/seg/seg_records.h"

// built by consolidate
TQD_SEG_EXPORT __attribute__((weak)) int32_t ocrvPitchFromFront(ocrseg_line*, ocrseg_char*,
                                                                ocrseg_char*, int32_t) {
  return -99;
}
// built by consolidate
TQD_SEG_EXPORT __attribute__((weak)) int32_t ocrvPitchFromRear(ocrseg_line*, ocrseg_char*,
                                                               ocrseg_char*, int32_t) {
  return -99;
}
