// The size of the next page as the settings tell it before the start: the
// image width and length at the current resolution, turned with the page
// where a quarter turn is asked for.
#pragma once

#include "sane/kvdcore_binding.h"

namespace sanesdk {

// width and length keep the values they hold where the core does not answer.
void announced_page_size(ISaneKvdCore* core, long* width, long* length);

}  // namespace sanesdk
