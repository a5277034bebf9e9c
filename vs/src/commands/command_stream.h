// READ(10) / SEND(10): one class for every data type, with the data type in
// CDB byte 2, the qualifier in CDB bytes 4..5 and the transfer length in
// CDB bytes 6..8. The data buffer is owned (heap) or a caller's.
#pragma once

#include <cwchar>
#include <memory>

#include "vs/src/commands/command.h"
#include "vs/src/commands/command_fields.h"

class CStreamCmd : public CCommand {
 public:
  static constexpr unsigned char kReadCode = 0x28;
  static constexpr unsigned char kSendCode = 0x2A;
  static constexpr long kShadingMax = 10240;

  // Data types in use.
  enum tagDATA_TYPE : long {
    DT_IMAGE = 0x00,
    DT_PAGE_INFORMATION = 0x80,
    DT_KEYS = 0x84,
    DT_FEEDER = 0x8B,
    DT_DEVICE_SETTINGS = 0x8C,
    DT_EJECT = 0xA1,
    DT_DEVICE_LOG = 0xF0,
  };

  // Expected length of a (data type, qualifier) page.
  static long length_of(long type, long qualifier);

  CStreamCmd();
  explicit CStreamCmd(long length);
  CStreamCmd(char* buffer, long length);
  CStreamCmd(char* cdb, long cdb_length, char* data, long data_length);
  // Image data is CStreamCmd(DT_IMAGE, 0): a literal (0, 0) would also
  // match the buffer form.
  CStreamCmd(long type, long qualifier);
  CStreamCmd(const CStreamCmd& other);
  // Image data (DT_IMAGE) of length bytes to be read from the device. The
  // buffer is not cleared: only the transfer length is ever used, and the
  // read fills it.
  static CStreamCmd* image_chunk(long length);
  CStreamCmd& operator=(const CStreamCmd& other);
  ~CStreamCmd() override;

  void I_am_in(tagEXEC_TYPE exec) override;
  CCommand* clone() const override;

  bool gamma_download() const { return command::GetBit(m_cdb, 4, 0x80) != 0; }
  bool gamma_back() const { return command::GetBit(m_cdb, 4, 0x40) != 0; }
  long gamma_colortype() const { return command::GetBit(m_cdb, 4, 0x3F); }

#define VKT_STREAM_FIELDS(F)                                  \
  /* 0x80 page information */                                 \
  F(S32, areainfo_upperleftx, 0, 0)                           \
  F(S32, autosize_upperleftx, 0, 0)                           \
  F(S32, margin_left, 0, 0)                                   \
  F(S32, p4_upperleftx, 0, 0)                                 \
  F(S32_GET, number_of_change_points_x_front, 0, 0)           \
  F(S32, areainfo_upperlefty, 4, 0)                           \
  F(S32, autosize_upperlefty, 4, 0)                           \
  F(S32, margin_top, 4, 0)                                    \
  F(S32, p4_upperlefty, 4, 0)                                 \
  F(S32_GET, number_of_change_points_y_front, 4, 0)           \
  F(S32, paper_counter, 4, 0)                                 \
  F(S32, areainfo_width, 8, 0)                                \
  F(S32, autosize_width, 8, 0)                                \
  F(S32, margin_right, 8, 0)                                  \
  F(S32, p4_upperrightx, 8, 0)                                \
  F(S32_GET, number_of_change_points_x_back, 8, 0)            \
  F(S32, areainfo_length, 12, 0)                              \
  F(S32, autosize_length, 12, 0)                              \
  F(S32, margin_bottom, 12, 0)                                \
  F(S32, p4_upperrighty, 12, 0)                               \
  F(S32_GET, number_of_change_points_y_back, 12, 0)           \
  F(S32, paper_length, 12, 0)                                 \
  F(S32, p4_lowerleftx, 16, 0)                                \
  F(S32, p4_lowerlefty, 20, 0)                                \
  F(S32, p4_lowerrightx, 24, 0)                               \
  F(S32, p4_lowerrighty, 28, 0)                               \
  /* 0x84 keys and status */                                  \
  F(BIT_GET, start_key, 0, 0x80)                              \
  F(BIT_GET, stop_key, 0, 0x40)                               \
  F(BIT_GET, up_key, 0, 0x08)                                 \
  F(BIT_GET, down_key, 0, 0x04)                               \
  F(BIT_GET, left_key, 0, 0x02)                               \
  F(BIT_GET, right_key, 0, 0x01)                              \
  F(BIT_GET, dfr_key, 1, 0x10)                                \
  F(BIT_GET, non_sep_key, 1, 0x04)                            \
  F(U8, mode, 1, 0)                                           \
  F(BIT_SET, enable_stop_key, 2, 0x02)                        \
  F(BIT_GET, enalbe_stop_key, 2, 0x02)                        \
  /* 0x8B feeder */                                           \
  F(BIT_GET, paper_is_detected, 0, 0x01)                      \
  F(BIT_SET, paper_is, 0, 0x01)                               \
  F(BIT, set_or_clear, 0, 0x01)                               \
  /* 0x8C qualifier 0: counters */                            \
  F(S32, parts1_counter, 68, 0)                               \
  F(S32, parts1_time, 72, 0)                                  \
  /* 0x8C qualifier 1: device settings */                     \
  F(U31K, sleep_time, 12, 0)                                  \
  F(U31K, maximum_paper_length, 16, 0)                        \
  F(S16, vertical_scaling, 44, 0)                             \
  F(U31K, poweroff_time, 56, 0)                               \
  F(BITS, enable_parts1_warning, 92, 0x0F)                    \
  F(S32, parts1_counter_limit, 70, 0)                         \
  /* 0xA1 eject and double feed */                            \
  F(BIT, eject, 0, 0x01)                                      \
  F(BIT, doublefeed, 0, 0x80)                                 \
  /* fields no page of the system uses */                     \
  F(BITS, patchcode_type, 0, 0x0F)                            \
  F(BIT, patchcode, 0, 0x80)                                  \
  F(U8, front_result, 0, 0)                                   \
  F(U8, front_color_pixels, 1, 0)                             \
  F(S16, front_color_lines, 2, 0)                             \
  F(U8, back_result, 4, 0)                                    \
  F(U8, back_color_pixels, 5, 0)                              \
  F(S16, back_color_lines, 6, 0)                              \
  F(U24, offset_of_front_and_back, 0, 0)                      \
  F(BIT, black_or_white, 0, 0x40)                             \
  F(BITS, rgb, 0, 0x0C)
  VKT_STREAM_FIELDS(VKT_CMD_FIELD)

  static constexpr long black() { return 1; }
  static constexpr long white() { return 0; }
  // Byte 0 mask 0x01: 0 for the front, 1 for the back.
  bool side() const { return bit(0, 0x01) == 0; }
  void side(bool front) { bit(0, front ? 0 : 1, 0x01); }

  // The 16 serial-number characters at byte 108 (not terminated).
  const char* serial_number() const { return m_data + 108; }
  void serial_number(const char* text) { command::SetNString(m_data, 108, 16, text); }

  // Wide texts, two bytes per character, low byte first, no terminator;
  // cut at the end of the data block.
  void title(const wchar_t* text) { put_wide(4, text); }
  void panel_json(const wchar_t* text) { put_wide(2, text); }
  // Copies min(n, 10240) bytes to byte 4, cut at the end of the data block.
  void shading(const char* bytes, long n);

 private:
  void own_buffer(long length, bool cleared = true);
  void put_wide(int pos, const wchar_t* text);
  std::unique_ptr<char[]> m_owned;
};
