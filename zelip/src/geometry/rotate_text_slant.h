// The text-slant pass of the rotation: the page drawn upright at a reduced
// resolution, its text slant measured, the corners turned by it; and the
// corner arithmetic the rotation shares with its callers.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"
#include "border/zelip/records/rotate_image_record.h"

namespace ROTATEIMAGE_COMMON_FUNCTION {

// Turns the corners by `angle` radians about the centre of left-top and
// right-bottom; nothing for an angle of exactly 0.
void RotateFourPoint(int64_t* p1, int64_t* p2, int64_t* p3, int64_t* p4, double angle);
// Destination corners, sine and cosine of the record for a page turned by
// `angle`; nothing for a record of 263 bytes or less.
void CalcNewFourPoint(tagROTATEINFO* rec, double angle);
// Measures the text slant of the page the record outlines into its
// text-slant record and turns the record's corners by it: 0 or a result code.
int64_t DetectTextSlant_for_RotateImage(tagZELIMAGEINFO* src, tagROTATEINFO* rec);

void SetDebugFlag(uint32_t flag);
uint32_t GetDebugFlag();

}  // namespace ROTATEIMAGE_COMMON_FUNCTION
