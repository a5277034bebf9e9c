// Scan parameter pages: the block, every named place and its aliases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/commands/field_probe.h"
#include "vs/src/commands/command_scanparam.h"

namespace {

using Bytes = std::vector<unsigned char>;
using P = CScanParam;

// The side flag is the lowest bit of byte 5 and the window identifier its high nibble. Setting
// window 0 after the side must leave the 1 in place. Changing the direction swaps the operation
// code between 0xE4 and 0xE5, while the length in bytes 6 to 8 stays at 16.
TEST(ScanParameterBlock, per_side_page_read_block) {
  P p(P::PAGE_GAMMA, 0);
  p.side(true);
  p.window_identifier(0);
  p.I_am_in(CCommand::EXEC_READ);
  EXPECT_EQ(bytes_of(p.cdb(), 10), (Bytes{0xE4, 0, 0x06, 0, 0x00, 0x01, 0, 0, 0x10, 0}));
  p.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_EQ(static_cast<unsigned char>(p.cdb()[0]), 0xE5);
}

// The window is set before the side here, the reverse of the order in the test above, so neither
// setter may clear the other's bits. Window 3 shifted by 4 plus the side bit gives 0x31, and with
// the head id 0x0A in byte 4 the whole identification reads 0x0A31.
TEST(ScanParameterBlock, identification_parts) {
  P p(P::PAGE_SIDE, 0);
  p.headid(0x0A);
  p.window_identifier(3);
  p.side(true);
  EXPECT_EQ(bytes_of(p.cdb(), 10), (Bytes{0xE5, 0, 0x04, 0, 0x0A, 0x31, 0, 0, 0x10, 0}));
  EXPECT_EQ(p.identification(), 0x0A31);
  EXPECT_EQ(p.headid(), 0x0A);
  EXPECT_EQ(p.window_identifier(), 3);
  EXPECT_TRUE(p.side());
  // Writing the identification as a whole replaces head id, window and side together. It reads
  // back unsigned as 65535, and the page code in byte 2 is not touched.
  p.identification(0xFFFF);
  EXPECT_EQ(p.identification(), 65535);
  EXPECT_EQ(p.page_code(), 4);
}

// A row gives the accessor, the kind of value, the byte position and the mask, which is 0 for
// kinds that use whole bytes. Many names share a place because the meaning of a byte depends on
// the page. deskew and bizcard are both bit 0x08 of byte 6, and platen (0x10) lies inside autosize
// (0x30), so setting one changes what the other reads. Callers must use just the names that belong
// to the page they hold.
TEST(ScanParameterFields, every_place_and_alias) {
  P p;
  // The limit of 256 is the size of the data block of a default-constructed command. The largest
  // position in the table is 28, so the rows stay well inside it.
  check_fields<P>(p, 256,
                  {
                      FIELD_RW(P, imp_enable, BIT, 0, 0x01),
                      FIELD_RW(P, erase_bleedthrough, BIT, 1, 0x01),
                      FIELD_RW(P, autocolor, BIT, 1, 0x01),
                      FIELD_RW(P, xdpi, S16, 1, 0),
                      FIELD_RW(P, intensity_of_bleed_through, U8, 2, 0),
                      FIELD_RW(P, erase_bleedthrough_level, U8, 2, 0),
                      FIELD_RW(P, sensitivity_of_autocolor, U8, 2, 0),
                      FIELD_RW(P, sensitivity_of_colorbinary, U8, 2, 0),
                      FIELD_RW(P, imprinter, BIT, 2, 0x01),
                      FIELD_RW(P, year, U16, 2, 0),
                      FIELD_RW(P, intensity_of_autocolor, U8, 3, 0),
                      FIELD_RW(P, intensity_of_colorbinary, U8, 3, 0),
                      FIELD_RW(P, double_feed_detection_length, BIT, 3, 0x01),
                      FIELD_RW(P, edgeemphasis, BIT, 3, 0x01),
                      FIELD_RW(P, double_feed_detection_ultrasonic, BIT, 3, 0x04),
                      FIELD_RW(P, dfd_retry, BIT, 3, 0x08),
                      FIELD_RW(P, skew_detection, BIT, 3, 0x40),
                      FIELD_RW(P, ydpi, S16, 3, 0),
                      FIELD_RW(P, month, U8, 4, 0),
                      FIELD_RW(P, intensity_of_edgeemphasis, U8, 4, 0),
                      FIELD_RW(P, patch, BIT, 4, 0x02),
                      FIELD_RW(P, day, U8, 5, 0),
                      FIELD_RW(P, moire_reduction, BIT, 5, 0x01),
                      FIELD_RW(P, continue_scan, BIT, 5, 0x10),
                      FIELD_RW(P, error_recovery, BIT, 5, 0x20),
                      FIELD_RW(P, error_recovery_ex, BIT, 5, 0x40),
                      FIELD_RW(P, hour, U8, 6, 0),
                      FIELD_RW(P, passport_carriersheet, BIT, 6, 0x02),
                      FIELD_RW(P, thickpaper, BIT, 6, 0x02),
                      FIELD_RW(P, thinpaper, BIT, 6, 0x04),
                      FIELD_RW(P, bizcard, BIT, 6, 0x08),
                      FIELD_RW(P, deskew, BIT, 6, 0x08),
                      FIELD_RW(P, platen, BIT, 6, 0x10),
                      FIELD_RW(P, autosize, BITS, 6, 0x30),
                      FIELD_RW(P, batch, BIT, 6, 0x40),
                      FIELD_RW(P, nsf, BIT, 6, 0x80),
                      FIELD_RW(P, minutes, U8, 7, 0),
                      FIELD_RW(P, standard_carriersheet, BIT, 7, 0x01),
                      FIELD_RW(P, detect_blank_paper, BIT, 7, 0x01),
                      FIELD_RW(P, passport, BIT, 7, 0x02),
                      FIELD_RW(P, disable_dfd_starty, S16, 7, 0),
                      FIELD_RW(P, indifferent_start_position_of_Y_axis, U16, 7, 0),
                      FIELD_RW(P, deskew_option, U8, 8, 0),
                      FIELD_RW(P, second, U8, 8, 0),
                      FIELD_RW(P, background, BIT, 8, 0x01),
                      FIELD_RW(P, maximum_number_of_documents_in_batch_mode, S16, 8, 0),
                      FIELD_RW(P, drop_out, U8, 9, 0),
                      FIELD_RW(P, print_timing, BITS, 9, 0x0F),
                      FIELD_RW(P, format, BITS, 9, 0x30),
                      FIELD_RW(P, disable_dfd_endy, S16, 9, 0),
                      FIELD_RW(P, indifferent_end_position_of_Y_axis, U16, 9, 0),
                      FIELD_RW(P, emphasis, U8, 10, 0),
                      FIELD_RW(P, fontsize, U8, 10, 0),
                      FIELD_RW(P, emphasis_color, U8, 10, 0),
                      FIELD_RW(P, noise_remove, BIT, 10, 0x01),
                      FIELD_RW(P, gamma_mode, U8, 11, 0),
                      FIELD_RW(P, noise_remove_level, U8, 11, 0),
                      FIELD_RW(P, indifferent_start_position_of_X_axis, U16, 11, 0),
                      FIELD_RW(P, color_gamma_mode, U8, 12, 0),
                      FIELD_RW(P, countup_timing1, U8, 12, 0),
                      FIELD_RW(P, ulx_of_paper, S32, 0, 0),
                      FIELD_RW(P, left_margin, S32, 0, 0),
                      FIELD_RW(P, uly_of_paper, S32, 4, 0),
                      FIELD_RW(P, top_margin, S32, 4, 0),
                      FIELD_RW(P, width_of_paper, S32, 8, 0),
                      FIELD_RW(P, right_margin, S32, 8, 0),
                      FIELD_RW(P, length_of_paper, S32, 12, 0),
                      FIELD_RW(P, bottom_margin, S32, 12, 0),
                      FIELD_RW(P, maximum_paper_length, U31K, 12, 0),
                      FIELD_RW(P, black_dot_erasure, BIT, 13, 0x01),
                      FIELD_RW(P, white_dot_erasure, BIT, 13, 0x02),
                      FIELD_RW(P, notch_erasure, BIT, 13, 0x04),
                      FIELD_RW(P, indifferent_end_position_of_X_axis, U16, 13, 0),
                      FIELD_RW(P, countup_amount1, S32, 13, 0),
                      FIELD_RW(P, reset_timing1, U8, 17, 0),
                      FIELD_RW(P, reset_value1, S32, 18, 0),
                      FIELD_RW(P, reset_timing2, U8, 28, 0),
                  });
}

TEST(ScanParameterFields, values_named_by_the_pages) {
  P p(P::PAGE_IMAGE_PROCESSING, 0);
  // Bits on both sides of the autosize field are set beforehand. 0xC5 is 1100 0101, and the value
  // 2 shifted by 4 adds 0x20, giving 0xE5.
  p.data()[6] = static_cast<char>(0xC5);
  p.autosize(2);
  EXPECT_EQ(static_cast<unsigned char>(p.data()[6]), 0xE5);  // only bits 4..5 change
  EXPECT_EQ(p.autosize(), 2);
  // Both names stand for byte 11, so a value written through one is read through the other.
  // Setting both on one page would keep just the later value.
  p.gamma_mode(9);
  EXPECT_EQ(p.noise_remove_level(), 9);
  // A one-bit field takes a single bit from whatever it is given. The value 5 leaves 0x08 in byte
  // 3 and no other bit, and the getter then answers true.
  p.dfd_retry(5);
  EXPECT_EQ(p.data()[3], 0x08);
  EXPECT_TRUE(p.dfd_retry());
  p.autocolor(7);
  EXPECT_EQ(p.data()[1] & 0x01, 1);
  std::memset(p.data(), 0, 256);
  // The top bit of byte 12 is not part of the length. The setter has to keep it, and the getter
  // has to mask it off: 6096000 is 0x5D0480, so the bytes become 80 5D 04 80 while the value reads
  // back unchanged.
  p.data()[12] = static_cast<char>(0x80);
  p.maximum_paper_length(6096000);
  EXPECT_EQ(bytes_of(p.data() + 12, 4), (Bytes{0x80, 0x5D, 0x04, 0x80}));
  EXPECT_EQ(p.maximum_paper_length(), 6096000);
}

// The text field covers bytes 45 to 139, which is 95 characters. The fill of 0x5A shows that a
// short text clears the rest of the field, so nothing of an earlier, longer text survives, and
// that byte 140 behind it is left alone.
TEST(ScanParameterFields, strings_field_is_zero_padded_and_terminated_on_read) {
  P p;
  std::memset(p.data(), 0x5A, 256);
  p.strings("0123456789");
  EXPECT_EQ(std::string(p.data() + 45, 10), "0123456789");
  for (int i = 55; i < 140; ++i) ASSERT_EQ(p.data()[i], 0) << i;
  EXPECT_EQ(p.data()[140], 0x5A);
  // 96 bytes are the 95 characters of a full field plus the terminator added on reading.
  char out[96];
  p.strings(out, sizeof out);
  EXPECT_EQ(std::string(out), "0123456789");
  // 120 characters are cut to 95. The field is then full and holds no terminator of its own, which
  // is why reading has to add one and must not search for the end beyond the field.
  p.strings(std::string(120, 'w').c_str());
  p.strings(out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(95, 'w'));
  EXPECT_EQ(p.data()[140], 0x5A);
  char small[8];
  // The size passed in counts the terminator, so a buffer of 8 receives seven characters.
  p.strings(small, sizeof small);  // cut to the caller's buffer
  EXPECT_EQ(std::string(small), std::string(7, 'w'));
}

// The source only wraps the caller's buffer, but its copy gets storage of its own. The copy thus
// stays valid when the vector goes away, and changing one does not affect the other. Bytes 6 to 8
// hold 00 01 00, a length of 256, and index 255 checks that the last byte arrives too.
TEST(ScanParameterCopies, copy_takes_block_and_at_most_256_bytes) {
  char cdb[10] = {static_cast<char>(0xE5), 0, 0x03, 0, 0, 0, 0, 0x01, 0x00, 0};  // claims 256
  std::vector<char> data(256, 0x13);
  P wrapped(cdb, 10, data.data(), 256);
  P copy(wrapped);
  EXPECT_EQ(bytes_of(copy.cdb(), 10), bytes_of(cdb, 10));
  EXPECT_EQ(copy.data()[255], 0x13);
  EXPECT_NE(copy.data(), data.data());
}

}  // namespace
