// How device parameters send one command through the virtual scanner.
#pragma once

#include <cstddef>
#include <cstring>

#include "src/vs/interface/virtual_scanner.h"
#include "vs/src/commands/command.h"

namespace tag_device_io {

// READ form of the command, then exec_read; the scanner's result.
inline long read(IVirtualScanner* scanner, CCommand& command) {
  command.I_am_in(CCommand::EXEC_READ);
  return scanner->exec_read(command.cdb(), command.cdb_size(), command.data(), command.transfer_size());
}

// WRITE form of the command, then exec_write; the scanner's result.
inline long write(IVirtualScanner* scanner, CCommand& command) {
  command.I_am_in(CCommand::EXEC_WRITE);
  return scanner->exec_write(command.cdb(), command.cdb_size(), command.data(), command.transfer_size());
}

inline long none(IVirtualScanner* scanner, CCommand& command) {
  return scanner->exec_none(command.cdb(), command.cdb_size());
}

inline bool scanning(IVirtualScanner* scanner) { return scanner && scanner->scanning() != 0; }

// Copies at most limit characters of a device text, up to its first blank,
// and a NUL into out (limit + 1 bytes).
inline void copy_to_first_blank(char* out, const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != '\0' && text[n] != ' ') ++n;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace tag_device_io
