// The tags of this folder's classes in the model's catalogue order (the
// model's own classes and the state tags left out; 648 in its generic form).
#pragma once

#include "src/tags/sdk_tag.h"

int build_model_list(IKvdTags2* tags, IVirtualScanner* scanner);
