// Outline of the light area of a page as one closed polygon; the two-sided
// outline, its release and the mask are exports (zelip_exports.h).
#pragma once

#include "border/zelip/records/analysis_record.h"
#include "border/zelip/records/image_record.h"

// The rows' left limits downwards and right limits upwards as one ring,
// reduced to the points that lie farther than the record's contour
// tolerance (micrometres, 0: 1000) from the chords between them; the left
// list holds them in ring order with the first repeated at the end, the
// right list is empty. Answers and refuses as DetectOutline; the lists
// belong to the record until ReleaseOutline. Nothing in the system calls it.
long _DetectContour(tagZELIMAGEINFO* img, tagDETOUTLINEINFO* info);
