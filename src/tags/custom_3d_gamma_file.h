// The custom 3D gamma file check the option tags and the image-processing
// layer share.
//
// Thread use: no shared state; callable from any thread.
#pragma once

// Whether `path` names a colour-table file the custom 3D gamma step can use:
// its 16-byte header (border/gamma_3d_table.h) carries the mark 61 at
// offset 0 and the product ini's "SRGB" "SRGBProductInfo" number at
// offset 8. A null path, a missing file or a shorter file is not usable.
bool zelsdk_is_custom_3d_gamma_file_OK(const char* path);
