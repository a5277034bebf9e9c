// Identity, settings pages and command framing of the device model.
#include <gtest/gtest.h>

#include <string>

#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

// Nothing checks the range here, so callers first make sure that at + n lies inside d. Padding is
// kept, which lets the tests tell space padding from NUL padding.
std::string text_at(const Bytes& d, size_t at, size_t n) { return std::string(d.begin() + at, d.begin() + at + n); }

TEST(EmuDeviceIdentity, standard_inquiry_carries_vendor_product_and_revision_in_36_bytes) {
  Host h;
  // The host offers 64 bytes but byte 4 of the block allows 36, so the size check below proves
  // that the block's own length limits the reply. Offering more room than the device fills is no
  // violation, as the last line of the test confirms.
  emu::Reply r = h.run({0x12, 0, 0, 0, 36, 0}, {}, 64);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.data_in.size(), 36u);
  EXPECT_EQ(r.data_in[0], 0x06);
  EXPECT_EQ(text_at(r.data_in, 8, 8), "NORVA   ");
  EXPECT_EQ(text_at(r.data_in, 16, 16), "VK-A220         ");
  EXPECT_EQ(text_at(r.data_in, 32, 4), "1.00");
  EXPECT_EQ(h.violations(), 0u);
}

TEST(EmuDeviceIdentity, vital_product_page_lists_a4_letter_and_legal_at_600_dpi) {
  Host h;
  // Bit 0 of byte 1 asks for a vital product page instead of the standard reply, and byte 2 names
  // the page.
  emu::Reply r = h.run({0x12, 0x01, 0xF0, 0, 64, 0}, {}, 64);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.data_in.size(), 64u);
  const Bytes& d = r.data_in;
  EXPECT_EQ(be(d, 5, 2), 600u);
  EXPECT_EQ(be(d, 7, 2), 600u);
  // Both are pixel counts at the basic 600 dpi. The checks turn them into 1/1200 inch: 5100 pixels
  // * 1200 / 600 = 10200, which is 8.5 inches, and 8400 pixels give 16800, which is 14 inches.
  const uint32_t width = be(d, 20, 4), length = be(d, 24, 4);
  EXPECT_GE(width * 1200 / 600, 10200u) << "Letter and Legal are 8.5 inches wide";
  EXPECT_GE(length * 1200 / 600, 16800u) << "Legal is 14 inches long";
  EXPECT_EQ(d[31] & 0x80, 0) << "a sheet feeder has no flatbed";
  EXPECT_EQ(d[32] & 0x10, 0);
  EXPECT_EQ(be(d, 48, 4), width);
  EXPECT_EQ(be(d, 60, 4), 4096u) << "device log size";
}

TEST(EmuDeviceIdentity, simulated_profile_names_vk_sim_and_scenario_overrides_identity) {
  Host sim("profile simulated\n");
  emu::Reply r = sim.run({0x12, 0, 0, 0, 36, 0}, {}, 36);
  EXPECT_EQ(text_at(r.data_in, 16, 16), "VK-SIM          ");

  // The identity line must reach three separate replies: the standard inquiry, the vital product
  // page and the counters page, which carries the serial number from byte 108.
  Host custom("identity product=VK-X9 revision=2.05 serial=SN42 basic_x=300 log_size=100\n");
  r = custom.run({0x12, 0, 0, 0, 36, 0}, {}, 36);
  EXPECT_EQ(text_at(r.data_in, 16, 16), "VK-X9           ");
  EXPECT_EQ(text_at(r.data_in, 32, 4), "2.05");
  // Only basic_x is overridden, so only the field at byte 5 is compared here.
  r = custom.run({0x12, 0x01, 0xF0, 0, 64, 0}, {}, 64);
  EXPECT_EQ(be(r.data_in, 5, 2), 300u);
  EXPECT_EQ(be(r.data_in, 60, 4), 100u);
  r = custom.read(cdb_read10(0x8C, 0, 128));
  EXPECT_EQ(text_at(r.data_in, 108, 4), "SN42");
  EXPECT_EQ(r.data_in[112], 0) << "a short serial number is padded with NUL";
}

TEST(EmuDeviceIdentity, mode_sense_reports_divisor_1200_and_mode_select_changes_it) {
  Host h;
  // The reply is a 4-byte header followed by the 8-byte page, so the page code is in byte 4 and
  // the divisor in bytes 8 and 9. The mask drops the upper two bits of the page code byte, which
  // are flags.
  emu::Reply r = h.run({0x1A, 0, 0x03, 0, 12, 0}, {}, 12);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.data_in.size(), 12u);
  EXPECT_EQ(r.data_in[4] & 0x3F, 0x03);
  EXPECT_EQ(be(r.data_in, 8, 2), 1200u);

  // The page sent back is the device's own reply with just the divisor changed, so the header and
  // page code stay as the device wrote them.
  Bytes page = r.data_in;
  put(page, 8, 2, 600);
  EXPECT_EQ(h.run({0x15, 0x10, 0, 0, 12, 0}, page).status, 0);
  r = h.run({0x1A, 0, 0x03, 0, 12, 0}, {}, 12);
  EXPECT_EQ(be(r.data_in, 8, 2), 600u);

  put(page, 8, 2, 0);
  // Status 2 is CHECK CONDITION. The sense then has to be key 5, illegal request, with code 0x26,
  // invalid field in the parameter list.
  EXPECT_EQ(h.run({0x15, 0x10, 0, 0, 12, 0}, page).status, 2) << "a zero divisor is refused";
  Sense s = h.sense();
  EXPECT_EQ(s.key, 5);
  EXPECT_EQ(s.asc, 0x26);
}

TEST(EmuDeviceIdentity, counters_and_device_settings_pages_are_kept_apart) {
  Host h;
  // Both pages share data type 0x8C and differ in the qualifier alone, 0 for the counters and 1
  // for the settings.
  emu::Reply counters = h.read(cdb_read10(0x8C, 0, 128));
  emu::Reply settings = h.read(cdb_read10(0x8C, 1, 128));
  ASSERT_EQ(counters.data_in.size(), 128u);
  ASSERT_EQ(settings.data_in.size(), 128u);
  EXPECT_EQ(be(counters.data_in, 4, 4), 1200u);
  EXPECT_EQ(be(settings.data_in, 16, 4), 0x80000000u | 355600u) << "the longest sheet under the device's bit 7";

  // Two fields far apart are changed and the whole 128 bytes are compared afterwards, so a device
  // that masked, clamped or dropped any byte would fail. The counters are read again after the
  // SEND (10) to catch storage shared between the qualifiers.
  Bytes changed = settings.data_in;
  put(changed, 16, 4, 0x80000000u | 6096000u);
  put(changed, 70, 4, 12345);
  EXPECT_EQ(h.run(cdb_send10(0x8C, 1, 128), changed).status, 0);
  EXPECT_EQ(h.read(cdb_read10(0x8C, 1, 128)).data_in, changed) << "SEND (10) stores what it is sent";
  EXPECT_EQ(h.read(cdb_read10(0x8C, 0, 128)).data_in, counters.data_in)
      << "the settings page shares no bytes with the counters page";
}

TEST(EmuDeviceIdentity, keys_page_keeps_the_light_bit_it_is_sent_and_feeder_page_sees_paper) {
  Host h("sheets count=1\n");
  emu::Reply keys = h.read(cdb_read10(0x84, 0, 8));
  ASSERT_EQ(keys.data_in.size(), 8u);
  EXPECT_EQ(keys.data_in[0] & 0x40, 0) << "no stop key";
  // Read, set one bit, send back: the other seven bytes return to the device unchanged.
  Bytes page = keys.data_in;
  page[2] |= 0x10;
  EXPECT_EQ(h.run(cdb_send10(0x84, 0, 8), page).status, 0);
  EXPECT_EQ(h.read(cdb_read10(0x84, 0, 8)).data_in[2] & 0x10, 0x10);

  EXPECT_EQ(h.read(cdb_read10(0x8B, 0, 2)).data_in[0] & 0x01, 1);
  // start_batch loads the sheet. The paper bit is sampled before the batch, with the sheet loaded,
  // and after its data has been read, and it may drop only at the last of these.
  ASSERT_EQ(h.start_batch(false), 0);
  EXPECT_EQ(h.read(cdb_read10(0x8B, 0, 2)).data_in[0] & 0x01, 1) << "the loaded sheet is still detected";
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream));
  EXPECT_EQ(h.read(cdb_read10(0x8B, 0, 2)).data_in[0] & 0x01, 0) << "the only sheet was read";
}

TEST(EmuDeviceIdentity, read10_page_lengths_follow_the_data_type_table) {
  struct Case {
    uint8_t type;
    uint16_t qualifier;
    size_t length;
  };
  // The lengths belong to the pair of type and qualifier: type 0x84 gives 8, 128 or 1024 bytes for
  // qualifiers 0, 102 and 105.
  const Case cases[] = {{0x80, 0, 16}, {0x80, 2, 32}, {0x84, 0, 8},   {0x84, 102, 128}, {0x84, 105, 1024},
                        {0x8B, 0, 2},  {0x8C, 1, 128}, {0xA1, 0, 2},  {0x8E, 0, 98},    {0x90, 0, 1024},
                        {0x9A, 0, 8},  {0x9B, 0, 16}, {0xD1, 0, 16}};
  for (const Case& c : cases) {
    Host h;
    // 4096 is above every length in the table, so the size that comes back is the page's own and
    // not the one requested.
    emu::Reply r = h.run(cdb_read10(c.type, c.qualifier, 4096), {}, 4096);
    // The cast to int is needed because a uint8_t would be streamed as a character.
    EXPECT_EQ(r.status, 0) << std::hex << int(c.type);
    EXPECT_EQ(r.data_in.size(), c.length) << std::hex << int(c.type) << " q" << std::dec << c.qualifier;
  }
}

TEST(EmuDeviceIdentity, window_is_stored_per_window_byte_and_read_back_by_get_window) {
  Host h;
  WindowSpec front;
  front.dpi = 300;
  WindowSpec back = front;
  back.window_byte = 0x01;
  back.dpi = 150;
  // Both windows are set before either is read. With a single storage slot the second call would
  // overwrite the first, and the 300 dpi check on window 0x00 would fail.
  ASSERT_EQ(h.set_window(front), 0);
  ASSERT_EQ(h.set_window(back), 0);
  // Byte 5 selects the window and bytes 6 to 8 ask for 0x34 = 52 bytes, an 8-byte header and a
  // 44-byte descriptor. Descriptor fields are therefore found 8 bytes further on: the window byte
  // at 8, the resolution at 10 and the y offset at 18.
  emu::Reply r = h.read({0x25, 0x01, 0, 0, 0, 0x01, 0, 0, 0x34, 0});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.data_in.size(), 52u);
  EXPECT_EQ(r.data_in[8], 0x01);
  EXPECT_EQ(be(r.data_in, 10, 2), 150u);
  EXPECT_EQ(be(h.read({0x25, 0x01, 0, 0, 0, 0x00, 0, 0, 0x34, 0}).data_in, 10, 2), 300u);
  // be gives an unsigned value, here 0xFFFFFE28, and the cast to int32_t turns it back into -472.
  EXPECT_EQ(static_cast<int32_t>(be(r.data_in, 18, 4)), -472) << "negative y offset kept";
}

TEST(EmuDeviceIdentity, set_window_refuses_what_the_device_cannot_scan) {
  struct Case {
    const char* what;
    WindowSpec w;
  };
  std::vector<Case> cases;
  // Each case starts from the default window, which the device accepts, and breaks one field, so
  // the refusal can have no other cause. Width and length go just one unit above the defaults,
  // 10369 and 17001, which pins the limits exactly.
  WindowSpec w;
  w.dpi = 0;
  cases.push_back({"zero resolution", w});
  w = WindowSpec();
  w.dpi = 1200;
  cases.push_back({"above the optical resolution", w});
  w = WindowSpec();
  w.width = 10368 + 1;
  cases.push_back({"wider than the device", w});
  w = WindowSpec();
  w.length = 17001;
  cases.push_back({"longer than the device", w});
  w = WindowSpec();
  w.composition = 3;
  cases.push_back({"unknown composition", w});
  for (const Case& c : cases) {
    Host h;
    EXPECT_EQ(h.set_window(c.w), 2) << c.what;
    Sense s = h.sense();
    EXPECT_EQ(s.key, 5) << c.what;
    EXPECT_EQ(s.asc, 0x26) << c.what;
  }
}

TEST(EmuDeviceIdentity, scan_parameter_pages_are_kept_by_page_and_identification) {
  Host h;
  Bytes page(16, 0);
  page[6] = 0x20;  // automatic size 2
  // Byte 2 is the page, byte 5 the identification and bytes 6 to 8 the length, 16. Page 6 is
  // written under identification 1 only, so reading it under 0 must still give zero in byte 11.
  EXPECT_EQ(h.run({0xE5, 0, 0x03, 0, 0, 0, 0, 0, 0x10, 0}, page).status, 0);
  Bytes back(16, 0);
  back[11] = 9;
  EXPECT_EQ(h.run({0xE5, 0, 0x06, 0, 0, 0x01, 0, 0, 0x10, 0}, back).status, 0);
  emu::Reply r = h.read({0xE4, 0, 0x03, 0, 0, 0, 0, 0, 0x10, 0});
  ASSERT_EQ(r.data_in.size(), 16u);
  EXPECT_EQ(r.data_in[6], 0x20);
  EXPECT_EQ(h.read({0xE4, 0, 0x06, 0, 0, 0x01, 0, 0, 0x10, 0}).data_in[11], 9);
  EXPECT_EQ(h.read({0xE4, 0, 0x06, 0, 0, 0x00, 0, 0, 0x10, 0}).data_in[11], 0) << "the front page is apart";
}

TEST(EmuDeviceIdentity, request_sense_reports_the_pending_sense_once_with_text_at_32) {
  Host h;
  EXPECT_EQ(h.load(), 2) << "empty feeder";
  // The sense is fetched by hand at its full 64 bytes to see the raw layout: key in byte 2, codes
  // in bytes 12 and 13. Key 3 with code 0x3A means that no medium is present.
  emu::Reply r = h.run({0x03, 0, 0, 0, 64, 0}, {}, 64);
  ASSERT_EQ(r.data_in.size(), 64u);
  EXPECT_EQ(r.data_in[0] & 0x7F, 0x70);
  EXPECT_EQ(r.data_in[2] & 0x0F, 3);
  EXPECT_EQ(r.data_in[12], 0x3A);
  EXPECT_EQ(r.data_in[13], 0x00);
  // The string is built from a bare pointer and runs to the first NUL, so the device has to end
  // the text inside the 64 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.data_in[32])), "NO PAPER");
  Sense again = h.sense();
  EXPECT_EQ(again.key, 0) << "the sense is reported once";
  EXPECT_EQ(again.asc, 0);

  r = h.run({0x03, 0, 0, 0, 14, 0}, {}, 64);
  EXPECT_EQ(r.data_in.size(), 14u) << "allocation length 14 gives 14 bytes";
}

TEST(EmuDeviceIdentity, a_good_command_clears_the_pending_sense) {
  Host h;
  EXPECT_EQ(h.load(), 2);
  // TEST UNIT READY has no data and succeeds, so the key read next can be 0 only because the good
  // status dropped the sense left by the failed load.
  EXPECT_EQ(h.run({0x00, 0, 0, 0, 0, 0}).status, 0);
  EXPECT_EQ(h.sense().key, 0);
}

TEST(EmuDeviceFraming, command_lengths_follow_the_operation_code) {
  struct Case {
    uint8_t op;
    size_t length;
  };
  // The length goes with the range of the operation code. Codes below 0x20 take 6 bytes and those
  // from 0x24 to 0x3B take 10. Among the vendor codes 0xC7 and 0xD8 take 6, and those from 0xE0 up
  // to the end of the range take 10.
  const Case cases[] = {{0x00, 6},  {0x03, 6},  {0x12, 6},  {0x15, 6},  {0x1A, 6},  {0x1B, 6},
                        {0x24, 10}, {0x25, 10}, {0x28, 10}, {0x2A, 10}, {0x31, 10}, {0x3B, 10},
                        {0xC7, 6},  {0xD8, 6},  {0xE0, 10}, {0xE1, 10}, {0xE4, 10}, {0xE5, 10}, {0xFF, 10}};
  for (const Case& c : cases) EXPECT_EQ(emu::command_length(c.op), c.length) << std::hex << int(c.op);
}

TEST(EmuDeviceFraming, declared_lengths_and_directions_come_from_the_command_block) {
  EXPECT_EQ(emu::declared_length({0x12, 1, 0xF0, 0, 0x40, 0}), 64u);
  // 0x100000 does not fit in 16 bits, so this case needs all three length bytes of the 10-byte
  // block.
  EXPECT_EQ(emu::declared_length(cdb_read10(0, 0, 0x100000)), 0x100000u);
  EXPECT_EQ(emu::declared_length({0x24, 0, 0, 0, 0, 0, 0, 0, 0x34, 0}), 52u);
  EXPECT_EQ(emu::declared_length(cdb_object_position(1)), 0u);
  // One-byte blocks are enough here because the direction depends on the operation code alone.
  EXPECT_EQ(emu::direction({0x28}), emu::Direction::in);
  EXPECT_EQ(emu::direction({0xE5}), emu::Direction::out);
  EXPECT_EQ(emu::direction({0xD8}), emu::Direction::none);
}

TEST(EmuDeviceFraming, framing_mistakes_are_trace_violations) {
  struct Case {
    const char* what;
    Bytes cdb, out;
    size_t in;
  };
  // Each entry makes one framing mistake. The window case, for instance, announces 0x34 = 52 bytes
  // and sends 40. The status is not looked at, only that the trace has noticed the mistake at
  // least once.
  const Case cases[] = {
      {"6-byte block for a 10-byte command", {0x28, 0, 0x8B, 0, 0, 0}, {}, 2},
      {"unknown operation code", {0x99, 0, 0, 0, 0, 0}, {}, 0},
      {"data sent to a read", {0x12, 0, 0, 0, 36, 0}, {1, 2}, 36},
      {"window data shorter than announced", {0x24, 0, 0, 0, 0, 0, 0, 0, 0x34, 0}, Bytes(40, 0), 0},
      {"host reads fewer bytes than the device sends", {0x12, 0, 0, 0, 36, 0}, {}, 20},
      {"data-in asked of a command without data", {0x00, 0, 0, 0, 0, 0}, {}, 8},
      {"empty command block", {}, {}, 0},
  };
  for (const Case& c : cases) {
    Host h;
    h.run(c.cdb, c.out, c.in);
    EXPECT_GE(h.violations(), 1u) << c.what;
  }
}

TEST(EmuDeviceFraming, commands_the_system_never_sends_are_still_answered) {
  Host h;
  EXPECT_EQ(h.run({0x16, 0, 0, 0, 0, 0}).status, 0);
  EXPECT_EQ(h.run({0xD5, 0, 0x30, 0, 20, 0}, {}, 20).data_in.size(), 20u);
  // The count is taken before the next command, because an unknown operation code is itself a
  // violation.
  EXPECT_EQ(h.violations(), 0u);
  EXPECT_EQ(h.run({0x99, 0, 0, 0, 0, 0}).status, 2);
  Sense s = h.sense();
  EXPECT_EQ(s.key, 5);
  EXPECT_EQ(s.asc, 0x20);
}

}  // namespace
