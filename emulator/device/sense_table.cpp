/*
 * Looks up SCSI sense conditions for scenarios and writes them out as the bytes a device returns.
 * sense_by_name takes either a name from the table or three hexadecimal numbers, and yields a
 * Sense that callers may adjust before encode_sense lays it out as a 64-byte block.
 */
#include "emulator/device/sense_table.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace emu {
namespace {

struct NamedSense {
  const char* name;
  uint8_t key, asc, ascq;
  const char* text;
};

// Every condition the driver's sense table knows, with a device text.
const NamedSense kNamedSenses[] = {
    {"nopaper", 3, 0x3A, 0x00, "NO PAPER"},
    {"illegal_nopaper", 5, 0x3A, 0x00, "NO PAPER"},
    {"jam", 3, 0x80, 0x00, "PAPER JAM"},
    {"cover_open", 3, 0x80, 0x01, "COVER OPEN"},
    {"doublefeed", 3, 0x81, 0x01, "DOUBLE FEED"},
    {"skew", 3, 0x81, 0x02, "SKEW FEED"},
    {"feed_error_10", 3, 0x81, 0x04, "FEED ERROR"},
    {"feed_error_18", 3, 0x81, 0x08, "FEED ERROR"},
    {"medium_error", 3, 0x36, 0x00, "MEDIUM ERROR"},
    {"medium_hardware", 3, 0x60, 0x00, "LAMP ERROR"},
    {"recovered", 1, 0x37, 0x00, "ROUNDED PARAMETER"},
    {"not_ready", 2, 0x04, 0x01, "BECOMING READY"},
    {"not_ready_hardware", 2, 0x80, 0x00, "NOT READY"},
    {"hardware", 4, 0x80, 0x01, "HARDWARE ERROR"},
    {"hardware_2", 4, 0x80, 0x02, "HARDWARE ERROR"},
    {"hardware_3", 4, 0x80, 0x03, "HARDWARE ERROR"},
    {"hardware_4", 4, 0x80, 0x04, "HARDWARE ERROR"},
    {"bad_length", 5, 0x1A, 0x00, "PARAMETER LIST LENGTH"},
    {"bad_opcode", 5, 0x20, 0x00, "INVALID COMMAND"},
    {"bad_cdb", 5, 0x24, 0x00, "INVALID FIELD IN CDB"},
    {"bad_lun", 5, 0x25, 0x00, "LUN NOT SUPPORTED"},
    {"bad_parameter", 5, 0x26, 0x00, "INVALID FIELD IN PARAMETER"},
    {"bad_sequence", 5, 0x2C, 0x00, "COMMAND SEQUENCE ERROR"},
    {"bad_sequence_1", 5, 0x2C, 0x01, "COMMAND SEQUENCE ERROR"},
    {"bad_identify", 5, 0x3D, 0x00, "INVALID IDENTIFY"},
    {"nomemory", 5, 0x55, 0x00, "NO MEMORY"},
    {"power_on", 6, 0x29, 0x00, "POWER ON RESET"},
    {"parameters_changed", 6, 0x2A, 0x00, "PARAMETERS CHANGED"},
    {"cancel", 7, 0x09, 0x01, "CANCELLED"},
    {"nodevice", 7, 0x03, 0x00, "NO DEVICE"},
    {"aborted", 11, 0x00, 0x00, "ABORTED"},
    {"aborted_45", 11, 0x45, 0x00, "SELECT FAILURE"},
    {"aborted_47", 11, 0x47, 0x00, "PARITY ERROR"},
    {"aborted_48", 11, 0x48, 0x00, "INITIATOR ERROR"},
    {"aborted_49", 11, 0x49, 0x00, "INVALID MESSAGE"},
    {"aborted_80", 11, 0x80, 0x00, "TIMEOUT"},
    {"miscompare", 14, 0x3B, 0x0D, "MISCOMPARE"},
    {"miscompare_e", 14, 0x3B, 0x0E, "MISCOMPARE"},
};

// Takes one or two hexadecimal digits without a prefix, so "10" means 16. The range check still
// matters at this length: strtoul turns "-1" into its largest value.
bool parse_hex_byte(const std::string& text, uint8_t& out) {
  if (text.empty() || text.size() > 2) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0' || v > 0xFF) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

std::optional<Sense> sense_by_name(const std::string& name) {
  for (const auto& n : kNamedSenses) {
    if (name == n.name) {
      Sense s;
      s.key = n.key;
      s.asc = n.asc;
      s.ascq = n.ascq;
      s.text = n.text;
      return s;
    }
  }
  // Not a table name, so read it as key/asc/ascq. "3/80/1" gives the same codes as cover_open but
  // not its text. Empty pieces are kept, so a trailing slash makes a fourth part and the name is
  // rejected.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  Sense s;
  // The sense key has only four bits in the encoded block, hence the limit of 15.
  if (!parse_hex_byte(parts[0], s.key) || s.key > 15 || !parse_hex_byte(parts[1], s.asc) ||
      !parse_hex_byte(parts[2], s.ascq))
    return std::nullopt;
  return s;
}

// The caller must provide all 64 bytes. Clearing them first matters, because the fields not set
// below, and the rest of the text area, have to read as zero.
void encode_sense(const Sense& sense, uint8_t out[64]) {
  std::memset(out, 0, 64);
  out[0] = 0xF0;  // valid, current error
  // The key takes the low four bits and the incorrect-length flag is bit 5: key 3 with ili set
  // gives 0x23.
  out[2] = static_cast<uint8_t>((sense.key & 0x0F) | (sense.ili ? 0x20 : 0));
  const uint32_t info = static_cast<uint32_t>(sense.information);
  // Big-endian, so 0x1234 is stored as 00 00 12 34.
  out[3] = static_cast<uint8_t>(info >> 24);
  out[4] = static_cast<uint8_t>(info >> 16);
  out[5] = static_cast<uint8_t>(info >> 8);
  out[6] = static_cast<uint8_t>(info);
  out[7] = 56;  // additional sense length: bytes 8..63
  out[12] = sense.asc;
  out[13] = sense.ascq;
  // The text starts at byte 32, so 31 characters end at byte 62 and byte 63 stays zero as a
  // terminator. Longer texts are cut.
  const size_t n = sense.text.size() < 31 ? sense.text.size() : 31;
  std::memcpy(out + 32, sense.text.data(), n);
}

}  // namespace emu
