// Named sense conditions the device reports (key, ASC, ASCQ).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace emu {

struct Sense {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  bool ili = false;
  int32_t information = 0;  // residue when ili is set
  std::string text;          // device text at offset 32 (at most 31 characters)
};

// "nopaper", "jam", "cover_open", "doublefeed", "skew", "hardware",
// "cancel", ... or "K/AS/AQ" in hexadecimal ("3/3A/00").
std::optional<Sense> sense_by_name(const std::string& name);

// Fixed-format sense data: 64 bytes, device text at offset 32.
void encode_sense(const Sense& sense, uint8_t out[64]);

}  // namespace emu
