// How bright the sensor shows a document: the hook between the sensor
// state and the sheet pictures. The pictures are taken as the ideal
// levels, untouched by the adjustment registers.
#include "emulator/device/device_state.h"

namespace emu {

ToneTable document_tone(const DeviceState& /*state*/, int /*side*/) {
  ToneTable t;
  for (int i = 0; i < 256; ++i) t.level[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return t;
}

}  // namespace emu
