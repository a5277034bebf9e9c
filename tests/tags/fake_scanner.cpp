/*
 * Plays the device in memory: each command is logged by its first byte and answered with 0. Only
 * reads hand back data, a zeroed buffer with geometry numbers written into it for two operation
 * codes.
 */
#include "tests/tags/fake_scanner.h"

#include <cstring>

namespace {
// Writes the highest byte first and drops bytes past the end of the buffer. For 600 in 2 bytes at
// position 5, byte 5 gets 0x02 and byte 6 gets 0x58.
void put_be(char* data, long data_length, long pos, long bytes, long value) {
  for (long i = 0; i < bytes; ++i) {
    if (pos + i < data_length) data[pos + i] = static_cast<char>((value >> (8 * (bytes - 1 - i))) & 0xFF);
  }
}
}  // namespace

long FakeScanner::exec_write(char* cdb, long, char*, long) {
  operations.push_back(static_cast<unsigned char>(cdb[0]));
  return 0;
}

long FakeScanner::exec_none(char* cdb, long) {
  operations.push_back(static_cast<unsigned char>(cdb[0]));
  return 0;
}

long FakeScanner::exec_read(char* cdb, long cdb_length, char* data, long data_length) {
  const int op = static_cast<unsigned char>(cdb[0]);
  operations.push_back(op);
  // The command is already logged here, so a read without a buffer still counts.
  if (!data || data_length <= 0) return 0;
  std::memset(data, 0, static_cast<std::size_t>(data_length));
  if (op == 0x12 && cdb_length > 2 && (cdb[1] & 0x01) && static_cast<unsigned char>(cdb[2]) == 0xF0) {
    put_be(data, data_length, 5, 2, m_geometry.basic_xdpi);
    put_be(data, data_length, 7, 2, m_geometry.basic_ydpi);
    put_be(data, data_length, 20, 4, m_geometry.window_width);
    put_be(data, data_length, 24, 4, m_geometry.window_length);
  } else if (op == 0x1A) {
    put_be(data, data_length, 8, 2, m_geometry.mud);
  }
  return 0;
}
