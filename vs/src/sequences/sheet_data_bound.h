// How much image data one sheet may bring: each side the device scans, the
// device window's full width over the longer of the device window and the
// longest paper the batch allows (with the top margins), uncompressed, plus
// room for the JPEG headers. A sheet past it is a device error; the decoder
// allocates no side larger than one side of it.
#pragma once

class CSettingsFramework;

// Bytes of JPEG data of one sheet (all sides).
long long sheet_data_bound(CSettingsFramework& settings);
// Bytes of one decoded side.
long long side_pixel_bound(CSettingsFramework& settings);
