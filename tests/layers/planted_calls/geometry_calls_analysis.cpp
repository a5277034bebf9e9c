// Planted in the image library's geometry folder: a call of the edge count,
// which with the planted call back makes the two folders reach each other.
#include "border/zelip/zelip_exports.h"

long planted_geometry_call(tagZELIMAGEINFO* page, tagCOUNT_EDGE_INFO* record) { return CountEdge(page, record); }
