// The command catalogue: identification, status, window, mode, scan control
// and adjustment commands. Each class writes its complete command block at
// construction; fixed data blocks live inside the object. The wrapping
// constructors (cdb, cdb_len, data, data_len) work on a caller's blocks.
#pragma once

#include "vs/src/commands/command.h"
#include "vs/src/commands/command_fields.h"

class CTestUnitReadyCmd : public CCommand {
 public:
  CTestUnitReadyCmd();
};

// REQUEST SENSE, fixed-format sense data in a 64-byte block.
class CSenseCmd : public CFixedBlockCommand<64> {
 public:
  static constexpr int kErrorTextOffset = 32;
  static constexpr long kErrorTextField = 32;  // 31 characters and a NUL

  CSenseCmd();
  using CFixedBlockCommand::CFixedBlockCommand;

#define VKT_SENSE_FIELDS(F)                   \
  F(BITS, valid, 0, 0x80)                     \
  F(BITS, error_code, 0, 0x7F)                \
  F(BIT, ILI, 2, 0x20)                        \
  F(BITS, sense_key, 2, 0x0F)                 \
  F(U8, additional_sense_length, 7, 0)        \
  F(U8_GET, additional_sense_code, 12, 0)     \
  F(U8_GET, additional_sense_code_qualifier, 13, 0)
  VKT_SENSE_FIELDS(VKT_CMD_FIELD)

  long information_bytes() const { return byte4(3); }
  // clear(), then ILI and the residue; answers 1.
  long information_bytes(long v);
  long code() const { return ubyte2(12); }

  // The device's error text: the 32-byte field at data offset 32, cut to
  // 31 characters and terminated (never read past the field or the block).
  const char* string_of_error();
  // Copies text with its terminator when it has at most 31 characters.
  void string_of_error(const char* text);

  long set_error(long key, long asc, long ascq);
  long clear() { return set_error(0, 0x00, 0x00); }
  long bad_sequence() { return set_error(5, 0x2C, 0x00); }
  long nomemory() { return set_error(5, 0x55, 0x00); }
  long invalid_param() { return set_error(5, 0x26, 0x00); }
  long nopaper() { return set_error(5, 0x3A, 0x00); }
  long cover_open() { return set_error(3, 0x80, 0x01); }
  long jam() { return set_error(3, 0x80, 0x00); }
  long doublefeed() { return set_error(3, 0x81, 0x01); }
  long cancel() { return set_error(7, 0x09, 0x01); }

  bool has_error() const;
  bool is_no_paper() const { return is_error(0x3A, 0x00); }
  bool is_cover_open() const { return is_error(0x80, 0x01); }
  bool is_double_feed_error() const { return is_error(0x81, 0x01); }
  bool is_bad_sequence_error() const { return is_error(0x2C, 0x00); }
  bool is_bad_cdb_error() const { return is_error(0x24, 0x00); }
  bool is_power_on_reset_error() const { return is_error(0x29, 0x00); }

 private:
  bool is_error(long asc, long ascq) const;
  char m_error_text[kErrorTextField] = {};
};

// INQUIRY: standard data or the vital-product page.
class CInquiryCmd : public CFixedBlockCommand<64> {
 public:

  CInquiryCmd();
  using CFixedBlockCommand::CFixedBlockCommand;

  bool evpd() const { return command::GetBit(m_cdb, 1, 0x01) != 0; }
  // Also writes the page code: 0xF0 when set, 0x00 when cleared.
  void evpd(bool v);
  void page_code(char v) { command::SetBYTE(m_cdb, 2, static_cast<unsigned char>(v)); }

  // Terminated copies in one text buffer shared by both getters.
  const char* scanner_name();
  void scanner_name(const char* text);  // at most 16 characters, else nothing
  const char* product_revision_level();
  void product_revision_level(const char* text);  // at most 4 characters

#define VKT_INQUIRY_FIELDS(F)               \
  F(S16, basic_xdpi, 5, 0)                  \
  F(S16, basic_ydpi, 7, 0)                  \
  F(S32, window_width, 20, 0)               \
  F(S32, window_length, 24, 0)              \
  F(BIT_GET, has_flatbed, 31, 0x80)         \
  F(BIT, wireless, 32, 0x10)                \
  F(S32, real_window_width, 48, 0)
  VKT_INQUIRY_FIELDS(VKT_CMD_FIELD)

 private:
  char m_text[17] = {};
};

// MODE SENSE(6) / MODE SELECT(6), measurement-units page.
class CMode : public CFixedBlockCommand<12> {
 public:
  static constexpr long kDefaultMud = 1200;

  CMode();
  CMode(const CMode& other);
  using CFixedBlockCommand::CFixedBlockCommand;
  CMode& operator=(const CMode& other);
  void I_am_in(tagEXEC_TYPE exec) override;

  // Units per inch of every window position and size; 1200 when unset.
  long mud() const;
  void mud(long v) { byte2(8, v); }

};

// SCAN: the number of windows and {main window, sub window}.
class CScanCmd : public CFixedBlockCommand<2> {
 public:

  CScanCmd();
  CScanCmd(const CScanCmd& other);
  using CFixedBlockCommand::CFixedBlockCommand;
  CScanCmd& operator=(const CScanCmd& other);

  bool duplex() const { return m_cdb[4] == 2; }
  void duplex(bool v);
  long main_window() const { return byte1(0); }
  void main_window(char v) { byte1(0, static_cast<unsigned char>(v)); }
  long sub_window() const { return duplex() ? byte1(1) : 0; }
  void sub_window(char v) { byte1(1, static_cast<unsigned char>(v)); }
  long window_identifier() const { return bit(0, 0xF0); }
  void window_identifier(char v) { bit(0, v ? 1 : 0, 0xF0); }
  bool extention(int n) const { return bit(0, 1L << n) != 0; }
  void extention(int n, bool v) { bit(0, v ? 1 : 0, 1L << n); }
  bool side() const { return extention(0); }
  void side(bool v) { extention(0, v); }

};

// GET WINDOW / SET WINDOW, one window: header and descriptor in 52 bytes.
class CWindow : public CFixedBlockCommand<52> {
 public:

  CWindow();
  using CFixedBlockCommand::CFixedBlockCommand;
  // Moves the window byte between CDB byte 5 (GET) and data byte 8 (SET).
  void I_am_in(tagEXEC_TYPE exec) override;

  long window_identifier() const { return window_bits(0xF0); }
  void window_identifier(char v) { window_bits(0xF0, static_cast<unsigned char>(v)); }
  bool side() const { return window_bits(0x01) != 0; }
  void side(bool v) { window_bits(0x01, v ? 1 : 0); }
  bool resampling() const { return window_bits(0x02) != 0; }
  void resampling(bool v) { window_bits(0x02, v ? 1 : 0); }
  bool resampling_after_scan() const { return window_bits(0x04) != 0; }
  void resampling_after_scan(bool v) { window_bits(0x04, v ? 1 : 0); }
  bool I_am_front_window() const { return !side(); }
  bool I_am_back_window() const { return side(); }

#define VKT_WINDOW_FIELDS(F)                         \
  F(U16, xdpi, 10, 0)                                \
  F(U16, ydpi, 12, 0)                                \
  F(S32, xoffset, 14, 0)                             \
  F(S32, yoffset, 18, 0)                             \
  F(S32, width, 22, 0)                               \
  F(S32, length, 26, 0)                              \
  F(U8_GET, brightness, 30, 0)                       \
  F(U8, threshold, 31, 0)                            \
  F(U8_GET, contrast, 32, 0)                         \
  F(U8, image_composition, 33, 0)                    \
  F(U8, bpp, 34, 0)                                  \
  F(BIT, rif, 37, 0x80)                              \
  F(U8, compression_type, 40, 0)                     \
  F(U8, compression_argument, 41, 0)                 \
  F(S32, image_processing_progress, 42, 0)           \
  F(S16, rotation, 48, 0)                            \
  F(BITS, AEmode, 50, 0x03)                          \
  F(BIT, through_grc, 50, 0x04)                      \
  F(BIT, grc, 50, 0x08)                              \
  F(BIT, high_speed, 50, 0x80)
  VKT_WINDOW_FIELDS(VKT_CMD_FIELD)

  void brightness(long v);  // clamped to 0..255
  void contrast(long v);    // clamped to 0..255
  long dpi() const { return xdpi(); }
  void dpi(short v) {
    xdpi(static_cast<unsigned short>(v));
    ydpi(static_cast<unsigned short>(v));
  }
  long spp() const;
  void spp(long v);
  long bps() const;
  void bps(long v);
  bool error_diffusion() const;
  void error_diffusion(bool v);
  bool osrim() const;
  void osrim(bool v);

 private:
  // The window byte of the current form, or -1 for neither form.
  int window_byte_place(bool& in_cdb) const;
  long window_bits(long mask) const;
  void window_bits(long mask, long v);
};

// OBJECT POSITION with its position type; no data.
class CObjectPositionCmd : public CCommand {
 public:
  explicit CObjectPositionCmd(long position_type);
  CObjectPositionCmd(const char* cdb, long cdb_length);
  CObjectPositionCmd(const CObjectPositionCmd& other);
  CObjectPositionCmd& operator=(const CObjectPositionCmd& other);
  long position_type() const { return command::GetBit(m_cdb, 1, 0x07); }
};

// OBJECT POSITION type 0: end of a batch.
class CAbortCmd : public CObjectPositionCmd {
 public:
  CAbortCmd() : CObjectPositionCmd(0L) {}
  CAbortCmd(const CAbortCmd& other) : CObjectPositionCmd(other) {}
  CAbortCmd& operator=(const CAbortCmd& other) {
    CObjectPositionCmd::operator=(other);
    return *this;
  }
};

class CStopBatchCmd : public CCommand {
 public:
  CStopBatchCmd();
};

class CErrorClear : public CCommand {
 public:
  CErrorClear();
  CErrorClear(const CErrorClear& other);
  CErrorClear& operator=(const CErrorClear& other);
};

// GET ADJUST / SET ADJUST: calibration values in a 96-byte block.
class CAdjustCmd : public CFixedBlockCommand<96> {
 public:

  CAdjustCmd(long length, long identification);
  void I_am_in(tagEXEC_TYPE exec) override;

  // CDB bytes 4..5 until the next I_am_in restores the kept identification.
  void transfer_identification(long v) { command::Set2BYTE(m_cdb, 4, v); }
  long transfer_identification() const { return CCommand::transfer_identification(); }
  void parameter_list_length(long v) { command::Set3BYTE(m_cdb, 6, v); }

#define VKT_ADJUST_FIELDS(F)                                                                   \
  F(U8, gain1_f, 0, 0) F(U8, gain2_f, 1, 0) F(U8, gain3_f, 2, 0) F(U8, gain4_f, 3, 0)           \
  F(U8, offset1_f, 4, 0) F(U8, offset2_f, 5, 0) F(U8, offset3_f, 6, 0) F(U8, offset4_f, 7, 0)   \
  F(S16, red_led_f, 8, 0) F(S16, green_led_f, 10, 0) F(S16, blue_led_f, 12, 0)                  \
  F(S16, led_f1, 14, 0) F(S16, led_f2, 16, 0) F(S16, led_f3, 18, 0)                             \
  F(U8, gain1_b, 20, 0) F(U8, gain2_b, 21, 0) F(U8, gain3_b, 22, 0) F(U8, gain4_b, 23, 0)       \
  F(U8, offset1_b, 24, 0) F(U8, offset2_b, 25, 0) F(U8, offset3_b, 26, 0) F(U8, offset4_b, 27, 0) \
  F(S16, red_led_b, 28, 0) F(S16, green_led_b, 30, 0) F(S16, blue_led_b, 32, 0)                 \
  F(S16, led_b1, 34, 0) F(S16, led_b2, 36, 0) F(S16, led_b3, 38, 0)                             \
  F(U8_SET, offset1_f2, 16, 0) F(U8_SET, offset2_f2, 17, 0) F(U8_SET, offset3_f2, 18, 0)        \
  F(U8_SET, offset4_f2, 19, 0) F(U8_SET, offset5_f2, 20, 0) F(U8_SET, offset6_f2, 21, 0)        \
  F(U8_SET, offset1_b2, 64, 0) F(U8_SET, offset2_b2, 65, 0) F(U8_SET, offset3_b2, 66, 0)        \
  F(U8_SET, offset4_b2, 67, 0) F(U8_SET, offset5_b2, 68, 0) F(U8_SET, offset6_b2, 69, 0)        \
  F(S16_SET, red_led_f2, 32, 0) F(S16_SET, green_led_f2, 34, 0) F(S16_SET, blue_led_f2, 36, 0)  \
  F(S16_SET, red_led_b2, 80, 0) F(S16_SET, green_led_b2, 82, 0) F(S16_SET, blue_led_b2, 84, 0)  \
  F(S16_SET, current_led_f, 38, 0) F(S16_SET, current_led_b, 86, 0)
  VKT_ADJUST_FIELDS(VKT_CMD_FIELD)

 private:
  long m_identification;
};
