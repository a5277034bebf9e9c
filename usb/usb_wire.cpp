/*
 * Lays out the fixed bytes that precede a bulk exchange: a whole command block, or the header in
 * front of data. Both builders write into memory the caller supplies and check no sizes.
 */
#include "usb/usb_wire.h"

#include <cstring>

namespace zelusb {

namespace {
constexpr uint8_t kCommandBlockSignature[4] = {0x00, 0x01, 0x90, 0x00};
constexpr uint8_t kDataBlockSignature[4] = {0x00, 0x02, 0xB0, 0x00};
}  // namespace

// Clearing the block first supplies the zero padding: a 6-byte CDB fills bytes 12 to 17 and leaves
// 18 to 23 zero. A null cdb gives a block with an all-zero CDB.
void build_command_block(uint8_t* block, const uint8_t* cdb, size_t cdb_length) {
  memset(block, 0, kCommandBlockSize);
  put_be32(block, static_cast<uint32_t>(kCommandBlockSize - 4));
  memcpy(block + 4, kCommandBlockSignature, sizeof kCommandBlockSignature);
  if (cdb != nullptr) {
    memcpy(block + kCommandBlockCdbOffset, cdb, cdb_length < kMaxCdbSize ? cdb_length : kMaxCdbSize);
  }
}

// Touches only the first 12 bytes, so data already placed behind the header survives.
void build_data_block_header(uint8_t* block, uint32_t length_field) {
  put_be32(block, length_field);
  memcpy(block + 4, kDataBlockSignature, sizeof kDataBlockSignature);
  memset(block + 8, 0, 4);
}

}  // namespace zelusb
