// Every record that crosses the image library's C interface. The driver
// core includes this header to fill the records it passes; each algorithm
// family keeps its records in a header of its own under records/.
#pragma once

#include "zelip/src/records/image_record.h"
#include "zelip/src/records/background_record.h"
#include "zelip/src/records/binarize_record.h"
#include "zelip/src/records/color_gap_record.h"
#include "zelip/src/records/colordetect_record.h"
#include "zelip/src/records/color_record.h"
#include "zelip/src/records/count_edge_record.h"
#include "zelip/src/records/edge_record.h"
#include "zelip/src/records/custom_gamma_record.h"
#include "zelip/src/records/dropout_record.h"
#include "zelip/src/records/geometry_record.h"
#include "zelip/src/records/moire_record.h"
#include "zelip/src/records/bin_filter_record.h"
#include "zelip/src/records/detect_record.h"
#include "zelip/src/records/legacy_detect_record.h"
#include "zelip/src/records/rotate_image_record.h"
#include "zelip/src/records/analysis_record.h"
#include "zelip/src/records/ithreshold_record.h"
#include "zelip/src/records/remove_shadow_record.h"
#include "zelip/src/records/avg_filter_record.h"
#include "zelip/src/records/abc_record.h"
#include "zelip/src/records/background_to_black_record.h"
#include "zelip/src/records/shadow_highlight_record.h"
