// One device command: a 6- or 10-byte command block and a data block, with
// big-endian accessors for both. The base never owns the data block; each
// subclass points it at a block inside the object, at a heap buffer it
// owns, or at a caller's buffer (the wrapping constructors).
// Command objects are used by one thread at a time.
#pragma once

#include <cstdio>

#include "vs/src/commands/command_bytes.h"

class IScannerConnector;

class CCommand {
 public:
  enum tagEXEC_TYPE { EXEC_WRITE = 1, EXEC_READ = 2 };
  static constexpr long kCdbCapacity = 10;

  CCommand();
  virtual ~CCommand();

  // Rewrites the operation code (and the bytes that differ) for the coming
  // direction; the base does nothing.
  virtual void I_am_in(tagEXEC_TYPE exec);
  // An owning copy, or null (the base).
  virtual CCommand* clone() const;
  virtual void serialize(FILE* file) const;
  virtual void deserialize(FILE* file);

  char* cdb() { return reinterpret_cast<char*>(m_cdb); }
  const char* cdb() const { return reinterpret_cast<const char*>(m_cdb); }
  long cdb_size() const { return m_cdb_size; }
  char* data() { return m_data; }
  const char* data() const { return m_data; }
  // CDB bytes 6..8 for a 10-byte block, else CDB byte 4 as a signed byte.
  long data_size() const;
  // Bytes the data block holds (a wrapped caller's block: its data length).
  long data_capacity() const { return m_data_capacity; }

  long operation_code() const { return m_cdb[0]; }
  long transfer_data_type() const { return command::GetBYTE(m_cdb, 2); }
  void transfer_data_type(long v) { command::SetBYTE(m_cdb, 2, v); }
  long allocation_length() const { return command::GetBYTE(m_cdb, 4); }
  void allocation_length(long v) { command::SetBYTE(m_cdb, 4, v); }
  long transfer_identification() const { return command::Get2BYTE(m_cdb, 4); }
  void transfer_identification(short v) { command::Set2BYTE(m_cdb, 4, v); }
  long transfer_length() const { return command::Get3BYTE(m_cdb, 6); }
  void transfer_length(long v) { command::Set3BYTE(m_cdb, 6, v); }

  // Fields of the data block, big-endian. A field that passes the block's
  // end reads 0 and is not written.
  long byte1(int pos) const { return holds(pos, 1) ? command::GetBYTE(m_data, pos) : 0; }
  void byte1(int pos, long v) {
    if (holds(pos, 1)) command::SetBYTE(m_data, pos, v);
  }
  long byte2(int pos) const { return holds(pos, 2) ? command::GetSigned2BYTE(m_data, pos) : 0; }
  long ubyte2(int pos) const { return holds(pos, 2) ? command::Get2BYTE(m_data, pos) : 0; }
  void byte2(int pos, long v) {
    if (holds(pos, 2)) command::Set2BYTE(m_data, pos, v);
  }
  long byte3(int pos) const { return holds(pos, 3) ? command::Get3BYTE(m_data, pos) : 0; }
  void byte3(int pos, long v) {
    if (holds(pos, 3)) command::Set3BYTE(m_data, pos, v);
  }
  long byte4(int pos) const { return holds(pos, 4) ? command::GetSigned4BYTE(m_data, pos) : 0; }
  long ubyte4(int pos) const { return holds(pos, 4) ? command::Get4BYTE(m_data, pos) : 0; }
  void byte4(int pos, long v) {
    if (holds(pos, 4)) command::Set4BYTE(m_data, pos, v);
  }
  long bit(int pos, long mask) const { return holds(pos, 1) ? command::GetBit(m_data, pos, mask) : 0; }
  void bit(int pos, long v, long mask) {
    if (holds(pos, 1)) command::SetBit(m_data, pos, v, mask);
  }
  // The field of width bytes at pos lies inside the data block.
  bool holds(long pos, long width) const {
    return m_data != nullptr && pos >= 0 && width >= 0 && pos + width <= m_data_capacity;
  }
  // data_size() clamped to the data block: what a transfer may move.
  long transfer_size() const {
    const long n = data_size();
    return n < 0 ? 0 : (n > m_data_capacity ? m_data_capacity : n);
  }

  // Copies other's command block (the shorter length) and then as many data
  // bytes as both data lengths allow.
  void copy(const CCommand& other);
  bool operator==(const CCommand& other) const;
  // Wraps a caller's command: min(cdb_length, 10) block bytes are copied,
  // the data block points at the caller's data, whose data_length bounds
  // every copy into it.
  void input(const char* cdb, long cdb_length, char* data, long data_length);

 protected:
  // Subclass copy constructors set their own blocks.
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;

  void set_cdb(const unsigned char* bytes, long length);
  // capacity: bytes the block holds; copies and reads into it never pass it.
  void set_data_block(char* data, long capacity) {
    m_data = data;
    m_data_capacity = data ? capacity : 0;
  }
  // A copy into a fixed block: command block as it is, at most
  // own_block_size data bytes (as many as other's data length gives).
  void copy_bounded(const CCommand& other, long own_block_size);

  unsigned char m_cdb[kCdbCapacity];
  long m_cdb_size;
  char* m_data;
  long m_data_capacity;
};

// A command whose data block of N bytes lives inside the object. A copy
// takes the other's command block and at most N of its data bytes; an
// assignment copies as CCommand::copy does.
template <long N>
class CFixedBlockCommand : public CCommand {
 public:
  static constexpr long kBlockSize = N;

  // Wraps a caller's command (see input); the block inside stays unused.
  CFixedBlockCommand(char* cdb, long cdb_length, char* data, long data_length) : m_block{} {
    input(cdb, cdb_length, data, data_length);
  }

 protected:
  // An empty command block.
  CFixedBlockCommand() : m_block{} { set_data_block(m_block, N); }
  CFixedBlockCommand(const unsigned char* cdb_bytes, long cdb_length) : m_block{} {
    set_cdb(cdb_bytes, cdb_length);
    set_data_block(m_block, N);
  }
  CFixedBlockCommand(const CFixedBlockCommand& other) : CCommand(), m_block{} {
    set_data_block(m_block, N);
    copy_bounded(other, N);
  }
  CFixedBlockCommand& operator=(const CFixedBlockCommand& other) {
    copy(other);
    return *this;
  }

  char m_block[N];
};

// Executor of a command over a connector. A command the device answers with
// a check condition is looked at once, right away: a recovered error (sense
// key 1) is a success, logged; a unit attention (6/29 power on or reset,
// 6/2A parameters changed) repeats the command once. Any other failure is
// answered unchanged, and the sense fetched for it answers the caller's next
// REQUEST SENSE (the device has handed it over already). A transfer that
// broke (ZELUSB_E_TRANSFER) is answered as it is.
class CScsiCommand {
 public:
  static constexpr long kKeptSenseBytes = 64;

  explicit CScsiCommand(IScannerConnector* connector) : m_connector(connector) {}
  // I_am_in(read), then the connector's exec_read.
  long read(CCommand& c);
  // The connector's exec_none.
  long none(CCommand& c);
  // I_am_in(write), then the connector's exec_write of `length` data bytes.
  long write(CCommand& c, long length);
  IScannerConnector* connector() const { return m_connector; }

 private:
  template <typename Exchange>
  long checked(Exchange exchange);
  bool fetch_sense();

  IScannerConnector* m_connector;
  unsigned char m_kept_sense[kKeptSenseBytes] = {};
  long m_kept_length = 0;  // 0: no kept sense
};
