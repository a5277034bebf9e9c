/*
 * Holds a device command as a command block and a pointer to a data block, copies, compares,
 * stores and reloads it, and sends it through a connector. The data length is decoded from the
 * command block whenever it is needed, so copying and reloading settle the block first and size
 * the data from it afterwards. The executor passes the connector's result on unchanged.
 */
#include "vs/src/command.h"

#include <algorithm>
#include <cstring>

#include "src/vs/virtual_scanner.h"

CCommand::CCommand() : m_cdb{}, m_cdb_size(kCdbCapacity), m_data(nullptr), m_data_capacity(0) {}

CCommand::~CCommand() = default;

void CCommand::I_am_in(tagEXEC_TYPE) {}

CCommand* CCommand::clone() const { return nullptr; }

// A 10-byte block with 00 01 34 in bytes 6 to 8 gives 308. In a short block byte 4 is signed, so
// 0x80 gives -128, which the length checks before copying treat as no data.
long CCommand::data_size() const {
  if (m_cdb_size > 6) return command::Get3BYTE(m_cdb, 6);
  return static_cast<signed char>(m_cdb[4]);
}

void CCommand::set_cdb(const unsigned char* bytes, long length) {
  std::memset(m_cdb, 0, sizeof m_cdb);
  const long n = std::min(std::max(length, 0L), kCdbCapacity);
  std::memcpy(m_cdb, bytes, static_cast<size_t>(n));
  m_cdb_size = n;
}

void CCommand::copy(const CCommand& other) {
  if (&other == this) return;
  const long n = std::min(m_cdb_size, other.m_cdb_size);
  if (n > 0) std::memcpy(m_cdb, other.m_cdb, static_cast<size_t>(n));
  // Read after the command block was copied, so the length already reflects the bytes taken over
  // from other.
  const long own = data_size();
  const long theirs = other.data_size();
  if (own > 0 && theirs > 0 && m_data && other.m_data) {
    const long n = std::min({own, theirs, m_data_capacity, other.m_data_capacity});
    if (n > 0) std::memmove(m_data, other.m_data, static_cast<size_t>(n));
  }
}

void CCommand::copy_bounded(const CCommand& other, long own_block_size) {
  std::memcpy(m_cdb, other.m_cdb, sizeof m_cdb);
  m_cdb_size = other.m_cdb_size;
  const long n = std::min({other.data_size(), own_block_size, other.m_data_capacity});
  if (n > 0 && m_data && other.m_data) std::memcpy(m_data, other.m_data, static_cast<size_t>(n));
}

bool CCommand::operator==(const CCommand& other) const {
  return m_cdb[0] == other.m_cdb[0] && m_cdb[2] == other.m_cdb[2];
}

void CCommand::input(const char* cdb, long cdb_length, char* data, long data_length) {
  if (cdb) {
    set_cdb(reinterpret_cast<const unsigned char*>(cdb), cdb_length);
  } else {
    std::memset(m_cdb, 0, sizeof m_cdb);
    m_cdb_size = 0;
  }
  set_data_block(data, std::max(data_length, 0L));
}

void CCommand::serialize(FILE* file) const {
  const long length = std::min(data_size(), m_data_capacity);
  if (m_cdb_size != 0 && length > 0 && m_data) {
    std::fputc(1, file);
    std::fwrite(m_cdb, 1, static_cast<size_t>(m_cdb_size), file);
    std::fwrite(m_data, 1, static_cast<size_t>(length), file);
  } else {
    std::fputc(0, file);
  }
}

// The file stores no lengths, so this object must have the same command block size as the one that
// was written.
void CCommand::deserialize(FILE* file) {
  const int flag = std::fgetc(file);
  if (flag == EOF || flag == 0) return;
  if (std::fread(m_cdb, 1, static_cast<size_t>(m_cdb_size), file) != static_cast<size_t>(m_cdb_size)) return;
  const long length = std::min(data_size(), m_data_capacity);
  if (length > 0 && m_data) {
    (void)std::fread(m_data, 1, static_cast<size_t>(length), file);
  }
}

long CScsiCommand::read(CCommand& c) {
  // The hook runs before the command block is handed over, so changes it makes are part of what is
  // sent.
  c.I_am_in(CCommand::EXEC_READ);
  return m_connector->exec_read(c.cdb(), c.cdb_size(), c.data(), c.transfer_size());
}

long CScsiCommand::none(CCommand& c) { return m_connector->exec_none(c.cdb(), c.cdb_size()); }
