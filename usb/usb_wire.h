// Host side of the bulk framing: sizes of the blocks and their builders.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelusb {

constexpr size_t kCommandBlockSize = 24;      // tagUSB_COMMAND_BLOCK
constexpr size_t kCommandBlockCdbOffset = 12;
constexpr size_t kMaxCdbSize = 12;
constexpr size_t kDataBlockHeaderSize = 12;   // tagUSB_DATA_BLOCK before the data
constexpr size_t kTransferBufferSize = 10256;
constexpr size_t kMaxWriteData = kTransferBufferSize - kDataBlockHeaderSize;  // 10,244
constexpr size_t kReadyReplySize = 8;         // tagUSB_READY_REPLY (framing 1)
constexpr size_t kStatusSizeFraming0 = 4;     // tagUSB_STATUS
constexpr size_t kStatusSizeFraming1 = 8;

// Ready-reply states of framing 1.
constexpr uint32_t kReadyGoOn = 0;
constexpr uint32_t kReadyBusy = 1;
constexpr uint8_t kReadyDeviceErrorFlag = 0x80;  // in the state's lowest byte

// SCSI status words.
constexpr uint32_t kStatusGood = 0;
constexpr uint32_t kStatusCheckCondition = 2;

inline void put_be32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

inline uint32_t get_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// 24-byte command block: BE32 20, 00 01 90 00, 4 zero bytes, the CDB
// zero-padded to 12 (a longer CDB is cut to 12).
void build_command_block(uint8_t* block, const uint8_t* cdb, size_t cdb_length);

// Header of the data block: BE32 length_field, 00 02 B0 00, 4 zero bytes.
void build_data_block_header(uint8_t* block, uint32_t length_field);

}  // namespace zelusb
