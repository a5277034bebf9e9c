// What the device demands of a command block and its transfer length
// beyond its shape: reserved bytes zero, the lengths its data pages and
// blocks have. Every breach is a violation line; the command still runs.
#include <cstdio>

#include "emulator/device/device_state.h"

namespace emu {
namespace {

// Bytes a command block may carry for an operation code the host sends:
// a mask per byte (0xFF: any value). Bytes not listed must be zero.
struct BlockRule {
  uint8_t op;
  uint8_t allowed[10];
};
const BlockRule kBlockRules[] = {
    {0x00, {0xFF, 0, 0, 0, 0, 0}},                                // TEST UNIT READY
    {0x03, {0xFF, 0, 0, 0, 0xFF, 0}},                             // REQUEST SENSE: allocation length
    {0x12, {0xFF, 0x01, 0xFF, 0, 0xFF, 0}},                       // INQUIRY: EVPD, page, allocation length
    {0x15, {0xFF, 0x10, 0, 0, 0xFF, 0}},                          // MODE SELECT: page format, length
    {0x1A, {0xFF, 0, 0x3F, 0, 0xFF, 0}},                          // MODE SENSE: page code, length
    {0x1B, {0xFF, 0, 0, 0, 0xFF, 0}},                             // SCAN: number of windows
    {0x24, {0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}},           // SET WINDOW: length
    {0x25, {0xFF, 0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}},     // GET WINDOW: single, window byte, length
    {0x28, {0xFF, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}},  // READ (10): type, qualifier, length
    {0x2A, {0xFF, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}},  // SEND (10)
    {0x31, {0xFF, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}},                 // OBJECT POSITION: position type
    {0xC7, {0xFF, 0, 0, 0, 0, 0}},                                // ERROR CLEAR
    {0xD8, {0xFF, 0, 0, 0, 0, 0}},                                // STOP BATCH
    {0xE0, {0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}},     // GET ADJUST: identification, length
    {0xE1, {0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}},     // SET ADJUST
    {0xE4, {0xFF, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}},  // GET SCAN PARAMETER: page, identification, length
    {0xE5, {0xFF, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}},  // SET SCAN PARAMETER
};

std::string op_text(uint8_t op) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", op);
  return text;
}

}  // namespace

size_t data_page_length(uint8_t type, uint16_t qualifier) {
  switch (type) {
    case 0x80: return (qualifier == 0 || qualifier == 1 || qualifier == 4) ? 16 : 32;
    case 0x84:
      if (qualifier == 102) return 128;
      if (qualifier >= 104 && qualifier <= 106) return 1024;
      return 8;
    case 0x85: case 0x8B: case 0xA1: return 2;
    case 0x8C: return 128;
    case 0x8E: return 98;
    case 0x90: return 1024;
    case 0x9A: return 8;
    case 0x9B: case 0xD1: return 16;
    default: return 0;
  }
}

void check_command_rules(const std::vector<uint8_t>& cdb, Trace& trace) {
  if (cdb.empty()) return;
  const uint8_t op = cdb[0];
  for (const BlockRule& rule : kBlockRules) {
    if (rule.op != op) continue;
    for (size_t i = 1; i < cdb.size() && i < 10; ++i)
      if ((cdb[i] & ~rule.allowed[i]) != 0)
        trace.violation("command block of " + op_text(op) + ": reserved bits in byte " + std::to_string(i) +
                        " are set (" + op_text(cdb[i]) + ")");
    break;
  }
  if (cdb.size() < 10) return;
  const size_t length = get_be(&cdb[6], 3);
  const uint16_t qualifier = static_cast<uint16_t>(get_be(&cdb[4], 2));
  if ((op == 0x24 || op == 0x25) && length != 52)
    trace.violation("window transfer of " + op_text(op) + " is " + std::to_string(length) + " bytes, not 52");
  if (op == 0xE1 && qualifier == 3 && length != 40)
    trace.violation("SET ADJUST of identification 3 carries " + std::to_string(length) + " bytes, not 40");
  if (op == 0x28 || op == 0x2A) {
    const size_t page = data_page_length(cdb[2], qualifier);
    if (page != 0 && length != page)
      trace.violation(std::string(op == 0x28 ? "READ" : "SEND") + " (10) of data type " + op_text(cdb[2]) +
                      " qualifier " + std::to_string(qualifier) + " moves " + std::to_string(length) +
                      " bytes; the page has " + std::to_string(page));
  }
}

}  // namespace emu
