// GET / SET SCAN PARAMETER: one numbered page of the device's processing
// options in a 256-byte block. Many names share bytes; every place is one
// row of VKT_SCANPARAM_FIELDS.
#pragma once

#include "vs/src/commands/command.h"
#include "vs/src/commands/command_fields.h"

// Page number and identification live in the CDB, while the accessors generated from the field
// table work on the data block. No accessor checks the page, so the caller must use names that
// suit it: autocolor and erase_bleedthrough are both bit 0x01 of data byte 1, and setting one sets
// the other. Changing page_code leaves the data bytes as they were, so old values would then be
// read under another page's names.
class CScanParam : public CFixedBlockCommand<256> {
 public:
  // The text takes data bytes 45 to 139. That fits the object's own 256 bytes but perhaps not a
  // caller's smaller block, hence the capacity checks in both strings methods.
  static constexpr int kStringsOffset = 45;
  static constexpr long kStringsLength = 95;

  // These values go into CDB byte 2. The page_code setter takes a plain long, so numbers without a
  // name here can occur too.
  enum tagPAGE_CODE_TYPE : long {
    PAGE_OPTION = 0,
    PAGE_NO_DFD_ZONE = 1,
    PAGE_BATCH = 2,
    PAGE_IMAGE_PROCESSING = 3,
    PAGE_SIDE = 4,
    PAGE_GAMMA = 6,
    PAGE_MARGIN = 18,
  };

  CScanParam();  // page 2, identification 0
  // Starts in the SET form; call I_am_in(EXEC_READ) to turn it into a GET. The identification can
  // carry head, window and side in one value: 0x0211 gives headid 2, window_identifier 1 and side
  // true.
  CScanParam(tagPAGE_CODE_TYPE page, short identification);
  using CFixedBlockCommand::CFixedBlockCommand;
  // Changes the opcode alone. Page, identification and data stay, so one object can fetch a page,
  // have fields altered and send it back.
  void I_am_in(tagEXEC_TYPE exec) override;

  long page_code() const { return command::GetBYTE(m_cdb, 2); }
  void page_code(long v) { command::SetBYTE(m_cdb, 2, v); }
  long identification() const { return command::Get2BYTE(m_cdb, 4); }
  // Overwrites CDB bytes 4 and 5 whole, and with them headid, window_identifier and side. Call it
  // before those three setters, or their values are lost.
  void identification(long v) { command::Set2BYTE(m_cdb, 4, v); }
  // Low four bits of CDB byte 4, so values 0 to 15 fit.
  long headid() const { return command::GetBit(m_cdb, 4, 0x0F); }
  void headid(long v) { command::SetBit(m_cdb, 4, v, 0x0F); }
  // High four bits of CDB byte 5, read as a small number: byte 0x10 gives 1. It shares the byte
  // with side but not the bits, so either can be set without disturbing the other.
  long window_identifier() const { return command::GetBit(m_cdb, 5, 0xF0); }
  void window_identifier(long v) { command::SetBit(m_cdb, 5, v, 0xF0); }
  bool side() const { return command::GetBit(m_cdb, 5, 0x01) != 0; }
  void side(bool back) { command::SetBit(m_cdb, 5, back ? 1 : 0, 0x01); }

// Before adding or moving a row, check which others cover the same bytes, since wide kinds reach
// past the offset shown: xdpi at 1 fills bytes 1 and 2, and an S32 row at 0 fills bytes 0 to 3.
// Masks can overlap as well: autosize holds 0x30 of byte 6 and platen 0x10, so autosize(2)
// followed by platen(true) reads back as autosize 3. The setter of maximum_paper_length keeps the
// top bit of byte 12, while length_of_paper at the same offset overwrites it.
#define VKT_SCANPARAM_FIELDS(F)                                \
  F(BIT, imp_enable, 0, 0x01)                                  \
  F(BIT, erase_bleedthrough, 1, 0x01)                          \
  F(BIT, autocolor, 1, 0x01)                                   \
  F(S16, xdpi, 1, 0)                                           \
  F(U8, intensity_of_bleed_through, 2, 0)                      \
  F(U8, erase_bleedthrough_level, 2, 0)                        \
  F(U8, sensitivity_of_autocolor, 2, 0)                        \
  F(U8, sensitivity_of_colorbinary, 2, 0)                      \
  F(BIT, imprinter, 2, 0x01)                                   \
  F(U16, year, 2, 0)                                           \
  F(U8, intensity_of_autocolor, 3, 0)                          \
  F(U8, intensity_of_colorbinary, 3, 0)                        \
  F(BIT, double_feed_detection_length, 3, 0x01)                \
  F(BIT, edgeemphasis, 3, 0x01)                                \
  F(BIT, double_feed_detection_ultrasonic, 3, 0x04)            \
  F(BIT, dfd_retry, 3, 0x08)                                   \
  F(BIT, skew_detection, 3, 0x40)                              \
  F(S16, ydpi, 3, 0)                                           \
  F(U8, month, 4, 0)                                           \
  F(U8, intensity_of_edgeemphasis, 4, 0)                       \
  F(BIT, patch, 4, 0x02)                                       \
  F(U8, day, 5, 0)                                             \
  F(BIT, moire_reduction, 5, 0x01)                             \
  F(BIT, continue_scan, 5, 0x10)                               \
  F(BIT, error_recovery, 5, 0x20)                              \
  F(BIT, error_recovery_ex, 5, 0x40)                           \
  F(U8, hour, 6, 0)                                            \
  F(BIT, passport_carriersheet, 6, 0x02)                       \
  F(BIT, thickpaper, 6, 0x02)                                  \
  F(BIT, thinpaper, 6, 0x04)                                   \
  F(BIT, bizcard, 6, 0x08)                                     \
  F(BIT, deskew, 6, 0x08)                                      \
  F(BIT, platen, 6, 0x10)                                      \
  F(BITS, autosize, 6, 0x30)                                   \
  F(BIT, batch, 6, 0x40)                                       \
  F(BIT, nsf, 6, 0x80)                                         \
  F(U8, minutes, 7, 0)                                         \
  F(BIT, standard_carriersheet, 7, 0x01)                       \
  F(BIT, detect_blank_paper, 7, 0x01)                          \
  F(BIT, passport, 7, 0x02)                                    \
  F(S16, disable_dfd_starty, 7, 0)                             \
  F(U16, indifferent_start_position_of_Y_axis, 7, 0)           \
  F(U8, deskew_option, 8, 0)                                   \
  F(U8, second, 8, 0)                                          \
  F(BIT, background, 8, 0x01)                                  \
  F(S16, maximum_number_of_documents_in_batch_mode, 8, 0)      \
  F(U8, drop_out, 9, 0)                                        \
  F(BITS, print_timing, 9, 0x0F)                               \
  F(BITS, format, 9, 0x30)                                     \
  F(S16, disable_dfd_endy, 9, 0)                               \
  F(U16, indifferent_end_position_of_Y_axis, 9, 0)             \
  F(U8, emphasis, 10, 0)                                       \
  F(U8, fontsize, 10, 0)                                       \
  F(U8, emphasis_color, 10, 0)                                 \
  F(BIT, noise_remove, 10, 0x01)                               \
  F(U8, gamma_mode, 11, 0)                                     \
  F(U8, noise_remove_level, 11, 0)                             \
  F(U16, indifferent_start_position_of_X_axis, 11, 0)          \
  F(U8, color_gamma_mode, 12, 0)                               \
  F(U8, countup_timing1, 12, 0)                                \
  F(S32, ulx_of_paper, 0, 0)                                   \
  F(S32, left_margin, 0, 0)                                    \
  F(S32, uly_of_paper, 4, 0)                                   \
  F(S32, top_margin, 4, 0)                                     \
  F(S32, width_of_paper, 8, 0)                                 \
  F(S32, right_margin, 8, 0)                                   \
  F(S32, length_of_paper, 12, 0)                               \
  F(S32, bottom_margin, 12, 0)                                 \
  F(U31K, maximum_paper_length, 12, 0)                         \
  F(BIT, black_dot_erasure, 13, 0x01)                          \
  F(BIT, white_dot_erasure, 13, 0x02)                          \
  F(BIT, notch_erasure, 13, 0x04)                              \
  F(U16, indifferent_end_position_of_X_axis, 13, 0)            \
  F(S32, countup_amount1, 13, 0)                               \
  F(U8, reset_timing1, 17, 0)                                  \
  F(S32, reset_value1, 18, 0)                                  \
  F(U8, reset_timing2, 28, 0)
  // A name may stand in one row only, because a second row would define the same accessor twice
  // and not compile. Several names on one byte are fine.
  VKT_SCANPARAM_FIELDS(VKT_CMD_FIELD)

  // Zeroes the 95-byte text field and writes at most 95 characters.
  void strings(const char* text);
  // Copies the 95 bytes and terminates out (out holds 96 bytes).
  void strings(char* out, long out_size) const;

};
