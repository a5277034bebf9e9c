// The oldest edge engine, behind 12-byte records: a 3x3 kernel of one of
// five levels over 8-bit gray or line-order colour bands. Its state is
// process-wide: one image at a time; every call takes the engine's lock.
#pragma once

#include <cstdint>

#include "border/zelip/records/edge_record.h"
#include "border/zelip/records/image_record.h"

// First band (at least two lines): writes its lines but the last; 0 or -1.
int EdgeFuncStart(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, uint32_t level);
// Next band: writes the previous band's last line and this band's lines but
// the last; 0 or -1.
int EdgeFuncCont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, uint32_t level);
// Writes the last line, unfiltered, and ends the image; 0 or -1.
int EdgeFuncFinish(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src);

// The band exports' forms for a 12-byte record.
long LegacyEdgeFuncStartEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO12* info);
long LegacyEdgeFuncContEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO12* info);
long LegacyEdgeFuncFinishEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO12* info);
long LegacyEdgeFuncEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO12* info);
