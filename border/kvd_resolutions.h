// The resolutions of parameter 6 (KVDP_ID_XRESOLUTION), in dpi: the ones
// the scanner offers, ascending (the SANE option's choices, the values a
// restored parameter file may hold, the steps a resolution is raised to for
// the device), and the resolution until one is set.
#pragma once

constexpr long KVD_RESOLUTIONS[] = {100, 150, 200, 240, 300, 400, 600};
constexpr int KVD_RESOLUTION_COUNT = static_cast<int>(sizeof KVD_RESOLUTIONS / sizeof KVD_RESOLUTIONS[0]);
constexpr long KVD_DEFAULT_RESOLUTION = 300;
