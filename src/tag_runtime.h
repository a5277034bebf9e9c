// The core runtime and image-layer functions the parameter tags call: the
// SDK log, the product ini reader, the model name and the custom 3D gamma
// file check.
#pragma once

#include "kvdcore/src/global_apis.h"
#include "kvdcore/src/zellogwrite.h"

// Whether path names a colour-table file the custom 3D gamma step can use
// (image-processing layer).
bool zelsdk_is_custom_3d_gamma_file_OK(const char* path);
