/*
 * Builds the scan parameter command and moves its text field in and out of the data block.
 * Construction lays down a 10-byte CDB, then writes page and identification into it, and the text
 * methods check the capacity of the attached block before touching it.
 */
#include "vs/src/commands/command_scanparam.h"

#include <algorithm>
#include <cstring>

namespace {
const unsigned char kSetScanParameterBlock[10] = {0xE5, 0, 0, 0, 0, 0, 0, 0, 0x10, 0};
}  // namespace

CScanParam::CScanParam() : CScanParam(PAGE_BATCH, 0) {}

CScanParam::CScanParam(tagPAGE_CODE_TYPE page, short identification)
    : CFixedBlockCommand(kSetScanParameterBlock, 10) {
  page_code(page);
  command::Set2BYTE(m_cdb, 4, identification);
}

void CScanParam::I_am_in(tagEXEC_TYPE exec) { m_cdb[0] = exec == EXEC_READ ? 0xE4 : 0xE5; }

void CScanParam::strings(const char* text) {
  if (data_capacity() < kStringsOffset + kStringsLength) return;
  std::memset(m_data + kStringsOffset, 0, static_cast<size_t>(kStringsLength));
  if (text) command::SetNString(m_data, kStringsOffset, kStringsLength, text);
}

void CScanParam::strings(char* out, long out_size) const {
  if (!out || out_size <= 0) return;
  // With out_size 10 at most 9 characters are copied, which leaves room for the terminator.
  const long n = std::min({kStringsLength, out_size - 1, std::max(0L, data_capacity() - kStringsOffset)});
  command::GetNString(m_data, kStringsOffset, n, out);
}
