/*
 * Builds device command blocks: constructors load a CDB, fill in lengths, codes or arguments, and
 * attach a data block. Three parts hold the real logic. The scan-mode page keeps its page code in
 * the CDB or in the data, depending on the opcode. The piecewise buffer transfer moves a window
 * over one heap array. The shading block is walked record by record with a cursor that next(),
 * search() and read() share, so a lookup disturbs a walk in progress.
 */
#include "vs/src/commands/command_unsent.h"

#include <algorithm>
#include <cstring>

namespace {
const unsigned char kReserveBlock[6] = {0x16, 0, 0, 0, 0, 0};
const unsigned char kReleaseBlock[6] = {0x17, 0, 0, 0, 0, 0};
const unsigned char kDiscardBlock[6] = {0xC4, 0, 0, 0, 0x01, 0};
const unsigned char kStatusBlock[10] = {0xC5, 0, 0, 0, 0x00, 0x03, 0x00, 0x08, 0, 0};
const unsigned char kCheckSizeBlock[6] = {0xC6, 0, 0, 0, 0x02, 0};
// Byte 4, 0x14, is 20, which is what length() answers for the default page 0x30.
const unsigned char kScanModeSelectBlock[6] = {0xD6, 0x10, 0, 0, 0x14, 0};
const unsigned char kBufferBlock[10] = {0x3B, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Bytes 6..8 hold 0x010000, that is 65536, the same as kBlockSize; the two must change together.
const unsigned char kShadingBlock[10] = {0x3B, 0, 0, 0x08, 0, 0, 0x01, 0, 0, 0};
const unsigned char kErrorHistoryBlock[10] = {0xFD, 0, 0x80, 0x22, 0, 0, 0, 0, 0xC0, 0};
constexpr long kWriteBufferMode = 0x10080000L;
}  // namespace

CReserveUnitCmd::CReserveUnitCmd() { set_cdb(kReserveBlock, 6); }
CReleaseUnitCmd::CReleaseUnitCmd() { set_cdb(kReleaseBlock, 6); }

CDiscardCmd::CDiscardCmd() : CFixedBlockCommand(kDiscardBlock, 6) {}
// Cutting the CDB to 6 bytes leaves the 0x08 in byte 7 of the constant outside the command.
CGetScannerStatusCmd::CGetScannerStatusCmd() : CFixedBlockCommand(kStatusBlock, 10) { m_cdb_size = 6; }
// Takes the other's data bytes only; the command block stays empty.
CGetScannerStatusCmd::CGetScannerStatusCmd(const CGetScannerStatusCmd& other) : CFixedBlockCommand() {
  m_cdb_size = 6;
  const long n = std::min(other.data_capacity(), kBlockSize);
  if (n > 0 && other.data()) std::memcpy(m_block, other.data(), static_cast<size_t>(n));
}
CGetScannerStatusCmd& CGetScannerStatusCmd::operator=(const CGetScannerStatusCmd& other) {
  copy(other);
  return *this;
}

CCheckScanSize::CCheckScanSize() : CFixedBlockCommand(kCheckSizeBlock, 6) {}
CCheckScanSize::CCheckScanSize(char* cdb, long cdb_length, char* data, long data_length)
    : CFixedBlockCommand(cdb, cdb_length, data, data_length) {
  m_block[1] = 1;  // the object's own block reads {0, 1}
}
void CCheckScanSize::duplex(bool v) {
  m_block[0] = 0;
  m_block[1] = v ? 1 : 0;
  m_cdb[4] = v ? 2 : 1;
}

CScanMode::CScanMode() : CScanMode(PAGE_DEFAULT) {}
CScanMode::CScanMode(tagPAGE_CODE_TYPE page) : CFixedBlockCommand(kScanModeSelectBlock, 6) {
  page_code(static_cast<char>(page));
}
CScanMode::CScanMode(const CScanMode& other) : CFixedBlockCommand(other) {
  m_cdb_size = 6;
}
CScanMode& CScanMode::operator=(const CScanMode& other) {
  copy(other);
  return *this;
}

long CScanMode::page_code() const {
  if (m_cdb[0] == 0xD5) return command::GetBit(m_cdb, 2, 0x3F);
  return bit(4, 0x3F);
}

void CScanMode::page_code(char page) {
  // The length byte is CDB bytes 6..8 of the 6-byte block, i.e. 0.
  const long length_byte = command::Get3BYTE(m_cdb, 6) & 0xFF;
  if (m_cdb[0] == 0xD5) {
    command::SetBit(m_cdb, 2, static_cast<unsigned char>(page), 0x3F);
    command::SetBYTE(m_cdb, 4, length_byte);
  } else {
    // The mask confines the code to the low six bits, because edgeemphasis uses bit 0x40 of the
    // same byte.
    bit(4, static_cast<unsigned char>(page), 0x3F);
    byte1(5, length_byte);
  }
}

long CScanMode::length(char page) {
  switch (static_cast<unsigned char>(page)) {
    case 0x3A:
    case 0x10:
    case 0x11:
      return 24;
    default:
      return 20;
  }
}

void CScanMode::I_am_in(tagEXEC_TYPE exec) {
  if (exec == EXEC_READ) {
    // Fetched before anything changes: page_code() picks its source by the opcode, and CDB byte 2
    // is cleared below.
    const long page = page_code();
    m_cdb[0] = 0xD5;
    m_cdb[1] = 0;
    m_cdb[2] = 0;
    command::SetBit(m_cdb, 2, page, 0x3F);
    m_cdb[3] = 0;
    m_cdb[5] = 0;
  } else {
    m_cdb[0] = 0xD6;
    m_cdb[1] = 0x10;
    m_cdb[2] = 0;
    m_cdb[3] = 0;
    m_cdb[5] = 0;
  }
}

CBufferCmd::CBufferCmd() { set_cdb(kBufferBlock, 10); }

CBufferCmd::CBufferCmd(char* owned_buffer, long length) : m_owned(owned_buffer) {
  set_cdb(kBufferBlock, 10);
  transfer_length(length);
  set_data_block(owned_buffer, std::max(length, 0L));
}

CBufferCmd2::CBufferCmd2(char* owned_buffer, long length)
    : m_start(owned_buffer), m_length(std::max(length, 0L)), m_piece_length(kPieceLength),
      m_remaining(m_length), m_offset(0) {
  set_cdb(kBufferBlock, 10);
  transfer_length(m_piece_length);
  write_offset();
}

void CBufferCmd2::write_offset() {
  // The offset is added to the constant: at offset 8192 the four-byte field holds 0x10082000.
  command::Set4BYTE(m_cdb, 2, m_offset + kWriteBufferMode);
  // The data block is cut to what the array still holds: with 10000 bytes and offset 8192 it is
  // 1808 bytes. At the end of the array it becomes null with length 0.
  const long room = std::max(0L, m_length - m_offset);
  set_data_block(room > 0 ? m_start.get() + m_offset : nullptr, std::min(room, m_piece_length));
}

void CBufferCmd2::next() {
  if (m_remaining > m_piece_length) {
    m_remaining -= m_piece_length;
  } else {
    m_piece_length = m_remaining;
    m_remaining = 0;
  }
  m_offset += m_piece_length;
  transfer_length(m_piece_length);
  write_offset();
}

CShadingDataCmd::CShadingDataCmd() : m_block(new char[kBlockSize]()), m_cursor(8) {
  set_cdb(kShadingBlock, 10);
  set_data_block(m_block.get(), kBlockSize);
}

long CShadingDataCmd::record_size(long pos) const {
  long at = pos + kHeaderSize;
  if (pos < 0 || at > kBlockSize) return -1;
  // Each part adds its 4-byte length and its bytes: parts of 10, 0, 0 and 0 bytes give 40 + 14 + 4
  // + 4 + 4 = 66.
  for (int part = 0; part < 4; ++part) {
    if (at + 4 > kBlockSize) return -1;
    const long n = command::Get4BYTE(m_block.get(), static_cast<int32_t>(at));
    // Compared with the space left, so that a huge n is never added to at; at 65000 the limit is
    // 532.
    if (n > kBlockSize - at - 4) return -1;
    at += 4 + n;
  }
  return at - pos;
}

bool CShadingDataCmd::eof() const {
  if (m_cursor + 4 > kBlockSize) return true;
  // Four zero bytes where a key would stand end the list, so the zeroed block of a new command is
  // at its end at once.
  return command::Get4BYTE(m_block.get(), static_cast<int32_t>(m_cursor)) == 0;
}

const char* CShadingDataCmd::next() {
  if (eof()) return nullptr;
  const long size = record_size(m_cursor);
  if (size < 0) {
    // Without a valid size the following record can't be located, so the cursor is parked where
    // eof() holds until first() is called.
    m_cursor = kBlockSize;
    return nullptr;
  }
  const char* record = m_block.get() + m_cursor;
  m_cursor += size;
  return record;
}

const char* CShadingDataCmd::search(const KEYINFO& key) {
  first();
  while (const char* record = next()) {
    // Only the first four key bytes count and the first match wins; the cursor then stands just
    // after that record.
    if (std::memcmp(record, key.bytes, 4) == 0) return record;
  }
  return nullptr;
}

const char* CShadingDataCmd::adjust_data(const KEYINFO& key) {
  const char* record = search(key);
  return record ? record + 8 : nullptr;
}

long CShadingDataCmd::read(const KEYINFO& key, char* out, long max) {
  const char* record = search(key);
  if (!record || !out) return -1;
  long at = kHeaderSize;
  // Skips part 1 with its length field: if part 1 has 100 bytes, at goes from 40 to 144.
  if (key.bytes[5] != 0) at += 4 + command::Get4BYTE(record, static_cast<int32_t>(at));
  const long n = std::min(command::Get4BYTE(record, static_cast<int32_t>(at)), max);
  if (n > 0) std::memcpy(out, record + at + 4, static_cast<size_t>(n));
  // A negative max copies nothing and answers 0; -1 is kept for a missing record or a null out.
  return std::max(n, 0L);
}

CServiceCmd::CServiceCmd(char code, long argument, char* data, long length) {
  const unsigned char block[10] = {0xFF, 0, static_cast<unsigned char>(code), 0, 0, 0, 0, 0, 0, 0};
  set_cdb(block, 10);
  command::Set3BYTE(m_cdb, 3, argument);
  transfer_length(length);
  set_data_block(data, std::max(length, 0L));
}

void CServiceCmd::firm_name(char* out) const {
  if (!out) return;
  command::GetNString(m_data, 0, data_capacity() >= 16 ? 16 : 0, out);
}

void CServiceCmd::firm_version(char* out) const {
  if (!out) return;
  // The version occupies bytes 16..23, so a block under 24 bytes gives a count of 0.
  command::GetNString(m_data, 16, data_capacity() >= 24 ? 8 : 0, out);
}

CErrorHistoryCmd::CErrorHistoryCmd() : CFixedBlockCommand(kErrorHistoryBlock, 10) {}
CErrorHistoryCmd::CErrorHistoryCmd(char* buffer) : CFixedBlockCommand(kErrorHistoryBlock, 10) {
  set_data_block(buffer, kBlockSize);
}
void CErrorHistoryCmd::I_am_in(tagEXEC_TYPE exec) {
  if (exec == EXEC_READ) {
    m_cdb[0] = 0xFD;
  } else {
    m_cdb[0] = 0xFE;
    m_cdb[8] = 0;
  }
}
