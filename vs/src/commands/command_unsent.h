// Commands of the device's command set that the driver defines but never
// sends: unit reservation, discard, status, size check, the scan-mode page,
// buffer transfers, service and error history.
#pragma once

#include <memory>

#include "vs/src/commands/command.h"
#include "vs/src/commands/command_fields.h"

class CReserveUnitCmd : public CCommand {
 public:
  CReserveUnitCmd();
};

class CReleaseUnitCmd : public CCommand {
 public:
  CReleaseUnitCmd();
};

class CDiscardCmd : public CFixedBlockCommand<1> {
 public:
  CDiscardCmd();

#define VKT_DISCARD_FIELDS(F)                 \
  F(BITS, window_identifier, 0, 0xF0)         \
  F(BIT, resampling_after_scan, 0, 0x04)      \
  F(BIT, resampling, 0, 0x02)                 \
  F(BIT, side, 0, 0x01)                       \
  F(U8_SET, main_window, 0, 0)
  VKT_DISCARD_FIELDS(VKT_CMD_FIELD)

};

// Sent as C5 00 00 00 00 03 (6 bytes); the data length reads 0.
class CGetScannerStatusCmd : public CFixedBlockCommand<8> {
 public:
  CGetScannerStatusCmd();
  CGetScannerStatusCmd(const CGetScannerStatusCmd& other);
  CGetScannerStatusCmd& operator=(const CGetScannerStatusCmd& other);

#define VKT_STATUS_FIELDS(F)                  \
  F(BIT, error, 0, 0x40)                      \
  F(U8, bufferred_image_count, 1, 0)
  VKT_STATUS_FIELDS(VKT_CMD_FIELD)

};

class CCheckScanSize : public CFixedBlockCommand<2> {
 public:
  CCheckScanSize();
  CCheckScanSize(char* cdb, long cdb_length, char* data, long data_length);

  bool duplex() const { return data_size() > 1; }
  void duplex(bool v);
  // The object's own block, also when wrapping a caller's.
  long main_windowid() const { return static_cast<unsigned char>(m_block[0]); }
  void main_windowid(long v) { m_block[0] = static_cast<char>(v & 0xFF); }
  long sub_windowid() const { return static_cast<unsigned char>(m_block[1]); }
  void sub_windowid(long v) { m_block[1] = static_cast<char>(v & 0xFF); }

};

// Vendor scan-mode page: sense 0xD5, select 0xD6.
class CScanMode : public CFixedBlockCommand<128> {
 public:
  enum tagPAGE_CODE_TYPE : long { PAGE_DEFAULT = 0x30 };

  CScanMode();
  explicit CScanMode(tagPAGE_CODE_TYPE page);
  CScanMode(const CScanMode& other);
  CScanMode& operator=(const CScanMode& other);
  void I_am_in(tagEXEC_TYPE exec) override;

  long page_code() const;
  void page_code(char page);
  static long length(char page);

  bool duplex() const { return scanside() > 1; }
  void duplex(bool v) { scanside(v ? 2 : 0); }
  long drop_out(long side) const { return byte1(side == 1 ? 12 : 11); }
  void drop_out(long side, long v) { byte1(side == 1 ? 12 : 11, v); }
  long emphasis(long side) const { return byte1(side == 1 ? 14 : 13); }
  void emphasis(long side, long v) { byte1(side == 1 ? 14 : 13, v); }

#define VKT_SCANMODE_FIELDS(F)                              \
  F(BIT, edgeemphasis, 4, 0x40)                             \
  F(BIT, autocolor, 5, 0x01)                                \
  F(U8, scanside, 6, 0)                                     \
  F(U8, sensitivity_of_colorbinary, 6, 0)                   \
  F(U8, max_ahead_pages, 6, 0)                              \
  F(BIT, imprinter, 6, 0x01)                                \
  F(BIT, micr_wave, 6, 0x01)                                \
  F(BIT, ocr, 6, 0x01)                                      \
  F(U8, bothscanmode, 7, 0)                                 \
  F(U8, intensity_of_colorbinary, 7, 0)                     \
  F(U8, intensity_of_edgeemphasis, 7, 0)                    \
  F(BIT, dfd_length, 7, 0x01)                               \
  F(BIT, dfd_uss, 7, 0x04)                                  \
  F(BIT, deskew, 7, 0x20)                                   \
  F(BIT, disable_error_recovery_ex, 7, 0x80)                \
  F(BIT, patch, 8, 0x01)                                    \
  F(BIT, micr, 8, 0x04)                                     \
  F(BITS, patch_orientation, 8, 0x06)                       \
  F(BIT, erase_bleedthrough, 8, 0x08)                       \
  F(BITS, deskew_option, 8, 0xF0)                           \
  F(BITS, erase_bleedthrough_level, 8, 0xF0)                \
  F(BIT, background_color_equalization, 9, 0x01)            \
  F(BIT, auto_rotation, 9, 0x02)                            \
  F(BIT, platen, 10, 0x10)                                  \
  F(BIT, autosize, 10, 0x20)                                \
  F(BIT, batch, 10, 0x40)                                   \
  F(BITS, autosize_option, 11, 0xF0)                        \
  F(BITS, detect_slant_option, 11, 0x0F)                    \
  F(S16, maxdocument, 12, 0)                                \
  F(S16, maximum_number_of_documents_in_batch_mode, 12, 0)  \
  F(BIT, feeding_direction, 14, 0x01)                       \
  F(BIT, folio, 14, 0x02)                                   \
  F(BIT, skip_blank_page, 14, 0x04)                         \
  F(U8, autocolor_type, 16, 0)                              \
  F(U8, autocolor_binary_type, 17, 0)                       \
  F(BIT, dot_erasure, 17, 0x02)                             \
  F(BIT, notch_erasure, 17, 0x04)                           \
  F(U8, sensitivity_of_colorgray, 18, 0)                    \
  F(U8, intensity_of_colorgray, 19, 0)                      \
  F(U8, blank_page_param, 19, 0)                            \
  F(U8, ftf, 20, 0)
  VKT_SCANMODE_FIELDS(VKT_CMD_FIELD)

};

// WRITE BUFFER of a heap array that the command takes over.
class CBufferCmd : public CCommand {
 public:
  CBufferCmd();
  CBufferCmd(char* owned_buffer, long length);

 private:
  std::unique_ptr<char[]> m_owned;
};

// WRITE BUFFER in pieces of 8192 bytes of a heap array it takes over.
class CBufferCmd2 : public CCommand {
 public:
  static constexpr long kPieceLength = 8192;
  CBufferCmd2(char* owned_buffer, long length);
  bool end() const { return m_remaining > 0; }
  void next();
  long offset() const { return m_offset; }

 private:
  void write_offset();
  std::unique_ptr<char[]> m_start;
  long m_length;
  long m_piece_length;
  long m_remaining;
  long m_offset;
};

// Shading records: a 40-byte header (its first two 16-bit words are the
// key) and four parts, each a 32-bit length and that many bytes.
class CShadingDataCmd : public CCommand {
 public:
  static constexpr long kBlockSize = 65536;
  static constexpr long kHeaderSize = 40;
  struct KEYINFO {
    unsigned char bytes[8];
  };

  CShadingDataCmd();
  void first() { m_cursor = 8; }
  bool eof() const;
  // The record at the cursor, or null at the end or on a record that does
  // not fit the block; moves the cursor past it.
  const char* next();
  const char* search(const KEYINFO& key);
  const char* adjust_data(const KEYINFO& key);
  // Copies part 1 (part 2 when key byte 5 is set) of the found record,
  // at most max bytes; answers the count or -1.
  long read(const KEYINFO& key, char* out, long max);

 private:
  // Size of the record at pos, or -1 when it does not fit the block.
  long record_size(long pos) const;
  std::unique_ptr<char[]> m_block;
  long m_cursor;
};

class CServiceCmd : public CCommand {
 public:
  CServiceCmd(char code, long argument, char* data, long length);
  void firm_name(char* out) const;     // 17 bytes
  void firm_version(char* out) const;  // 9 bytes
};

class CErrorHistoryCmd : public CFixedBlockCommand<192> {
 public:
  CErrorHistoryCmd();
  explicit CErrorHistoryCmd(char* buffer);
  void I_am_in(tagEXEC_TYPE exec) override;

};
