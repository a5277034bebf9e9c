/*
 * Builds commands that read or send a typed block of data, and manages the buffer behind them.
 * Constructors that start from the READ block set the CDB first, because length and type are
 * written into it, then attach a buffer the object owns or one the caller supplies. Copy
 * construction and assignment size the buffer by the transfer length in the CDB.
 */
#include "vs/src/commands/command_stream.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr long kDefaultLength = 16;
}

long CStreamCmd::length_of(long type, long qualifier) {
  switch (type) {
    case DT_PAGE_INFORMATION:
      return (qualifier == 0 || qualifier == 1 || qualifier == 4) ? 16 : 32;
    case DT_KEYS:
      if (qualifier == 102) return 128;
      if (qualifier >= 104 && qualifier <= 106) return 1024;
      return 8;
    case 0x85:
    case DT_FEEDER:
    case DT_EJECT:
      return 2;
    case DT_DEVICE_SETTINGS:
      return 128;
    case 0x8E:
      return 98;
    case 0x90:
      return 1024;
    case 0x9A:
      return 8;
    case 0x9B:
    case 0xD1:
      return 16;
    default:
      return kDefaultLength;
  }
}

// A length of zero or less leaves no buffer and an empty data block. The data block must be set
// again after each reset, or it would still point at the freed buffer.
void CStreamCmd::own_buffer(long length, bool cleared) {
  const long n = std::max(length, 0L);
  if (n <= 0)
    m_owned.reset();
  else
    m_owned.reset(cleared ? new char[static_cast<size_t>(n)]() : new char[static_cast<size_t>(n)]);
  set_data_block(m_owned.get(), n);
}

namespace {
const unsigned char kReadBlock[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

CStreamCmd::CStreamCmd() : CStreamCmd(kDefaultLength) {}

CStreamCmd::CStreamCmd(long length) {
  set_cdb(kReadBlock, 10);
  transfer_length(length);
  own_buffer(length);
}

CStreamCmd* CStreamCmd::image_chunk(long length) {
  // nullptr selects the constructor for a caller's buffer, so no cleared buffer is allocated
  // first. The chunk's bytes stay indeterminate until filled, and the caller owns the returned
  // object.
  auto* chunk = new CStreamCmd(nullptr, 0);
  chunk->transfer_length(length);
  chunk->own_buffer(length, false);
  chunk->transfer_data_type(DT_IMAGE);
  return chunk;
}

CStreamCmd::CStreamCmd(char* buffer, long length) {
  set_cdb(kReadBlock, 10);
  transfer_length(length);
  set_data_block(buffer, std::max(length, 0L));
}

CStreamCmd::CStreamCmd(char* cdb, long cdb_length, char* data, long data_length) {
  input(cdb, cdb_length, data, data_length);
}

CStreamCmd::CStreamCmd(long type, long qualifier) {
  set_cdb(kReadBlock, 10);
  transfer_data_type(type & 0xFF);
  // The low byte is sign-extended over CDB bytes 4 and 5: qualifier 0x81 is stored as 0xFF81, but
  // 0x66 as 0x0066.
  const long widened = static_cast<signed char>(static_cast<unsigned char>(qualifier & 0xFF));
  command::Set2BYTE(m_cdb, 4, widened);
  const long length = length_of(type, qualifier);
  transfer_length(length);
  own_buffer(length);
}

CStreamCmd::CStreamCmd(const CStreamCmd& other) : CCommand() {
  set_cdb(kReadBlock, 10);
  const long length = other.transfer_length();
  if (length != 0) {
    own_buffer(length);
    transfer_length(length);
    copy(other);
  }
}

CStreamCmd& CStreamCmd::operator=(const CStreamCmd& other) {
  if (&other == this) return *this;
  // With equal lengths the present data block is kept, even one supplied by a caller.
  if (transfer_length() != other.transfer_length()) {
    own_buffer(other.transfer_length());
    transfer_length(other.transfer_length());
  }
  copy(other);
  return *this;
}

CStreamCmd::~CStreamCmd() = default;

void CStreamCmd::I_am_in(tagEXEC_TYPE exec) { m_cdb[0] = exec == EXEC_READ ? kReadCode : kSendCode; }

// Returns null when there is no data, so callers must check; otherwise they own the copy.
CCommand* CStreamCmd::clone() const {
  const long length = data_size();
  if (length == 0) return nullptr;
  auto* copy = new CStreamCmd(length);
  *copy = *this;
  return copy;
}

void CStreamCmd::shading(const char* bytes, long n) {
  const long room = data_capacity() - 4;
  const long count = std::min({n, kShadingMax, room});
  if (bytes && count > 0) std::memcpy(m_data + 4, bytes, static_cast<size_t>(count));
}

// Stores 16 bits per character, low byte first, and stops when a whole pair no longer fits. No
// terminator is written.
void CStreamCmd::put_wide(int pos, const wchar_t* text) {
  if (!text) return;
  long at = pos;
  for (; *text && at + 2 <= data_capacity(); ++text, at += 2) {
    const unsigned long c = static_cast<unsigned long>(*text);
    m_data[at] = static_cast<char>(c & 0xFF);
    m_data[at + 1] = static_cast<char>((c >> 8) & 0xFF);
  }
}
