/*
 * Implements the command base and an executor that settles check conditions before the caller sees
 * them. Every exchange started by read(), none() or write() runs through checked(), which on
 * failure fetches the sense data at once and decides between success, one repeat and giving the
 * failure back. The sense of a failure given back stays in the executor until the next REQUEST
 * SENSE takes it or another command discards it, so a caller must ask for it before sending
 * anything else.
 */
#include "vs/src/commands/command.h"

#include <algorithm>
#include <cstring>

#include "src/vs/interface/virtual_scanner.h"
#include "src/vs/interface/vs_log.h"
#include "border/zelusb.h"
#include "vs/src/commands/command_catalogue.h"

CCommand::CCommand() : m_cdb{}, m_cdb_size(kCdbCapacity), m_data(nullptr), m_data_capacity(0) {}

CCommand::~CCommand() = default;

void CCommand::I_am_in(tagEXEC_TYPE) {}

CCommand* CCommand::clone() const { return nullptr; }

long CCommand::data_size() const {
  if (m_cdb_size > 6) return command::Get3BYTE(m_cdb, 6);
  return static_cast<signed char>(m_cdb[4]);
}

void CCommand::set_cdb(const unsigned char* bytes, long length) {
  std::memset(m_cdb, 0, sizeof m_cdb);
  // Lengths outside 0 to 10 are clamped: 16 copies 10 bytes, -1 copies none and leaves an empty
  // block.
  const long n = std::min(std::max(length, 0L), kCdbCapacity);
  std::memcpy(m_cdb, bytes, static_cast<size_t>(n));
  m_cdb_size = n;
}

void CCommand::copy(const CCommand& other) {
  if (&other == this) return;
  const long n = std::min(m_cdb_size, other.m_cdb_size);
  if (n > 0) std::memcpy(m_cdb, other.m_cdb, static_cast<size_t>(n));
  const long own = data_size();
  const long theirs = other.data_size();
  if (own > 0 && theirs > 0 && m_data && other.m_data) {
    const long n = std::min({own, theirs, m_data_capacity, other.m_data_capacity});
    // Two commands may wrap the same caller's buffer, so the ranges can overlap.
    if (n > 0) std::memmove(m_data, other.m_data, static_cast<size_t>(n));
  }
}

void CCommand::copy_bounded(const CCommand& other, long own_block_size) {
  std::memcpy(m_cdb, other.m_cdb, sizeof m_cdb);
  m_cdb_size = other.m_cdb_size;
  const long n = std::min({other.data_size(), own_block_size, other.m_data_capacity});
  if (n > 0 && m_data && other.m_data) std::memcpy(m_data, other.m_data, static_cast<size_t>(n));
}

// Only the operation code and byte 2 decide; commands with different lengths or data still compare
// equal.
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
    // Without data the command block is not written either, and deserialize() then leaves its
    // object unchanged.
    std::fputc(0, file);
  }
}

void CCommand::deserialize(FILE* file) {
  const int flag = std::fgetc(file);
  if (flag == EOF || flag == 0) return;
  if (std::fread(m_cdb, 1, static_cast<size_t>(m_cdb_size), file) != static_cast<size_t>(m_cdb_size)) return;
  const long length = std::min(data_size(), m_data_capacity);
  if (length > 0 && m_data) {
    (void)std::fread(m_data, 1, static_cast<size_t>(length), file);
  }
}

namespace {

constexpr unsigned char kRequestSense = 0x03;
constexpr long kRecoveredError = 0x1;
constexpr long kUnitAttention = 0x6;

// The qualifier plays no part. Other unit attentions, such as 6/28, go back to the caller.
bool is_unit_attention_to_repeat(long key, long asc) {
  return key == kUnitAttention && (asc == 0x29 || asc == 0x2A);
}

}  // namespace

// Calls the connector directly: going through read() would enter checked() again, and a failing
// REQUEST SENSE would then fetch sense for itself without end. On failure nothing is kept.
bool CScsiCommand::fetch_sense() {
  m_kept_length = 0;
  CSenseCmd sense;
  sense.allocation_length(kKeptSenseBytes);
  sense.I_am_in(CCommand::EXEC_READ);
  if (m_connector->exec_read(sense.cdb(), sense.cdb_size(), sense.data(), sense.transfer_size()) != 0) return false;
  m_kept_length = std::min(sense.transfer_size(), kKeptSenseBytes);
  std::memcpy(m_kept_sense, sense.data(), static_cast<size_t>(m_kept_length));
  return true;
}

template <typename Exchange>
long CScsiCommand::checked(Exchange exchange) {
  m_kept_length = 0;
  long result = exchange();
  for (int repeats = 0;; ++repeats) {
    if (result == 0 || result == ZELUSB_E_TRANSFER || !fetch_sense()) return result;
    const long key = m_kept_sense[2] & 0x0F;
    const long asc = m_kept_sense[12], ascq = m_kept_sense[13];
    const bool ili = (m_kept_sense[2] & 0x20) != 0;
    // Byte 2 holds the key in its low four bits and ILI in 0x20. A value of 0x01 becomes success,
    // while 0x21 stays a failure so that the caller can still read the length difference from the
    // kept sense.
    if (key == kRecoveredError && !ili) {
      vs_log("recovered error %lx/%02lx/%02lx: the command succeeded", key, asc, ascq);
      m_kept_length = 0;
      return 0;
    }
    // The first 6/29 passes this line and the command is sent again; a second one finds repeats at
    // 1 and is returned with its sense kept. This bounds the loop to two exchanges.
    if (repeats > 0 || !is_unit_attention_to_repeat(key, asc)) return result;
    vs_log("unit attention %lx/%02lx/%02lx: the command is sent again", key, asc, ascq);
    m_kept_length = 0;
    result = exchange();
  }
}

long CScsiCommand::read(CCommand& c) {
  c.I_am_in(CCommand::EXEC_READ);
  if (c.cdb()[0] == static_cast<char>(kRequestSense) && m_kept_length > 0) {
    const long n = std::min(m_kept_length, c.transfer_size());
    if (n > 0) std::memcpy(c.data(), m_kept_sense, static_cast<size_t>(n));
    // Kept sense is handed out once; a further REQUEST SENSE goes to the device.
    m_kept_length = 0;
    return 0;
  }
  return checked([&] { return m_connector->exec_read(c.cdb(), c.cdb_size(), c.data(), c.transfer_size()); });
}

long CScsiCommand::none(CCommand& c) {
  return checked([&] { return m_connector->exec_none(c.cdb(), c.cdb_size()); });
}

// The length is passed on as given, not limited to the data block, so the caller must keep it
// within the block.
long CScsiCommand::write(CCommand& c, long length) {
  c.I_am_in(CCommand::EXEC_WRITE);
  return checked([&] { return m_connector->exec_write(c.cdb(), c.cdb_size(), c.data(), length); });
}
