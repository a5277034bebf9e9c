// Every record that crosses the image library's C interface. The driver
// core includes this header to fill the records it passes; each algorithm
// family keeps its records in a header of its own under records/.
#pragma once

#include "border/zelip/records/image_record.h"
#include "border/zelip/records/background_record.h"
#include "border/zelip/records/binarize_record.h"
#include "border/zelip/records/color_gap_record.h"
#include "border/zelip/records/colordetect_record.h"
#include "border/zelip/records/color_record.h"
#include "border/zelip/records/count_edge_record.h"
#include "border/zelip/records/edge_record.h"
#include "border/zelip/records/custom_gamma_record.h"
#include "border/zelip/records/dropout_record.h"
#include "border/zelip/records/geometry_record.h"
#include "border/zelip/records/moire_record.h"
#include "border/zelip/records/bin_filter_record.h"
#include "border/zelip/records/detect_record.h"
#include "border/zelip/records/legacy_detect_record.h"
#include "border/zelip/records/rotate_image_record.h"
#include "border/zelip/records/analysis_record.h"
#include "border/zelip/records/ithreshold_record.h"
#include "border/zelip/records/remove_shadow_record.h"
#include "border/zelip/records/avg_filter_record.h"
#include "border/zelip/records/abc_record.h"
#include "border/zelip/records/background_to_black_record.h"
#include "border/zelip/records/shadow_highlight_record.h"
