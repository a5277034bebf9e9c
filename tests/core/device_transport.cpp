/*
 * Passes each exchange on to a FakeVirtualScanner and returns its answer. ExecWrite and ExecRead
 * are given no command length, so they look it up from the first command byte, while ExecNone
 * hands on the caller's.
 */
#include "tests/core/device_transport.h"

namespace core_test {

long DeviceTransport::cdb_length(unsigned char opcode) {
  switch (opcode) {
    case 0x24: case 0x25: case 0x28: case 0x2A: case 0x31: case 0x3B:
      return 10;
    default:
      // So 0x03 gives 6 and 0xE0 gives 10.
      return opcode >= 0xE0 ? 10 : 6;
  }
}

long DeviceTransport::ExecWrite(char* cdb, char* data, unsigned long data_length) {
  return device.exec_write(cdb, cdb_length(static_cast<unsigned char>(cdb[0])), data,
                           static_cast<long>(data_length));
}

long DeviceTransport::ExecRead(char* cdb, char* data, unsigned long data_length) {
  return device.exec_read(cdb, cdb_length(static_cast<unsigned char>(cdb[0])), data,
                          static_cast<long>(data_length));
}

long DeviceTransport::ExecNone(char* cdb, unsigned int cdb_length) {
  return device.exec_none(cdb, static_cast<long>(cdb_length));
}

}  // namespace core_test
