// The resolutions of parameter 6 (KVDP_ID_XRESOLUTION), in dpi: the ones
// the scanner offers, ascending (the SANE option's choices, the values a
// restored parameter file may hold), the resolution until one is set, and
// the offered resolution a wanted one is raised to.
#pragma once

constexpr long KVD_RESOLUTIONS[] = {100, 150, 200, 240, 300, 400, 600};
constexpr int KVD_RESOLUTION_COUNT = static_cast<int>(sizeof KVD_RESOLUTIONS / sizeof KVD_RESOLUTIONS[0]);
constexpr long KVD_DEFAULT_RESOLUTION = 300;

// The lowest offered resolution at or above dpi; the highest for more.
constexpr long kvd_resolution_at_or_above(long dpi) {
  for (long offered : KVD_RESOLUTIONS)
    if (offered >= dpi) return offered;
  return KVD_RESOLUTIONS[KVD_RESOLUTION_COUNT - 1];
}
