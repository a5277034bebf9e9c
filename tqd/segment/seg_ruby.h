// Ruby removal: small reading-aid characters beside a line are moved into
// a line of their own, placed before the body line.
#pragma once

#include "tqd/segment/seg_records.h"

// a: extent across the line a piece must reach to be examined, also the
// bound of the gap search; b: distance from the body side where the gap
// search starts. 31101 no ruby, 31102 ruby line made, 702 no room for a
// line or piece, 703 no room for the projection work, 704 no room for a
// ruby part, or the failure of the re-separation of a cut body piece.
TQD_SEG_EXPORT int32_t ocrhPickRuby(ocrseg_line* line, int32_t a, int32_t b);
TQD_SEG_EXPORT int32_t ocrvPickRuby(ocrseg_line* line, int32_t a, int32_t b);
TQD_SEG_EXPORT int32_t ocrvPickRuby_TQD(ocrseg_line* line, int32_t a, int32_t b);

namespace tqd_seg {
constexpr int32_t kRubyNone = 31101;
constexpr int32_t kRubyMade = 31102;
constexpr int32_t kRubyNoLine = 702;
constexpr int32_t kRubyNoWork = 703;
constexpr int32_t kRubyNoPart = 704;
}  // namespace tqd_seg
