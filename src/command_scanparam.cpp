/*
 * Builds the command and data block for a scan-parameter transfer. The object normally carries its
 * own block, m_block, attached through set_data_block; the constructor with buffers hands the
 * caller's to input instead.
 */
#include "src/command_scanparam.h"

#include <algorithm>
#include <cstring>

CScanParam::CScanParam() : CScanParam(PAGE_BATCH, 0) {}

CScanParam::CScanParam(tagPAGE_CODE_TYPE page, short identification) : m_block{} {
  const unsigned char block[10] = {0xE5, 0, 0, 0, 0, 0, 0, 0, 0x10, 0};
  set_cdb(block, 10);
  page_code(page);
  // Must follow set_cdb, whose block has zeros at these two bytes.
  command::Set2BYTE(m_cdb, 4, identification);
  set_data_block(m_block, kBlockSize);
}

// The base is default-constructed, not copied, and the own block attached before the contents are
// copied into it.
CScanParam::CScanParam(const CScanParam& other) : CCommand(), m_block{} {
  set_data_block(m_block, kBlockSize);
  copy_bounded(other, kBlockSize);
}

CScanParam::CScanParam(char* cdb, long cdb_length, char* data, long data_length) : m_block{} {
  input(cdb, cdb_length, data, data_length);
}

CScanParam& CScanParam::operator=(const CScanParam& other) {
  copy(other);
  return *this;
}

void CScanParam::I_am_in(tagEXEC_TYPE exec) { m_cdb[0] = exec == EXEC_READ ? 0xE4 : 0xE5; }

void CScanParam::strings(const char* text) {
  if (data_capacity() < kStringsOffset + kStringsLength) return;
  std::memset(m_data + kStringsOffset, 0, static_cast<size_t>(kStringsLength));
  if (text) command::SetNString(m_data, kStringsOffset, kStringsLength, text);
}

void CScanParam::strings(char* out, long out_size) const {
  if (!out || out_size <= 0) return;
  // Leaves one byte of out beyond the n characters: an out_size of 5 allows at most 4, and a block
  // ending before the field gives 0.
  const long n = std::min({kStringsLength, out_size - 1, std::max(0L, data_capacity() - kStringsOffset)});
  command::GetNString(m_data, kStringsOffset, n, out);
}
