// The command set's field accessors held against the scanner emulator's own
// reading and writing of the same blocks: pages the emulated device builds
// by its byte layout are read through the accessors, and blocks built
// through the setters are judged by the device. An offset wrong in the
// field table and in a test copied from it is caught here.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "emulator/device/device_model.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/commands/command_stream.h"

namespace {

// Runs commands against an emulated scanner and checks that both sides agree on the byte layout. A
// test calls start() with a scenario text, which builds the device model, and then passes commands
// to exchange(), which carries the CDB and data across and returns the status. start() has to come
// first, because the model pointer is null until then. The model keeps its state between
// exchanges, so a page written by one command can be read back by another.
class EmulatedDevice : public ::testing::Test {
 protected:
  // A second call replaces the model, so the test goes on with a new device that knows nothing of
  // earlier exchanges.
  void start(const std::string& scenario) { model_ = emu::DeviceModel::from_text(scenario); }

  // One exchange of the command with the device: a read fills the
  // command's data from the reply; answers the SCSI status.
  int exchange(CCommand& command, CCommand::tagEXEC_TYPE direction) {
    // The direction must be set before the CDB and size are taken, because it can change the
    // command block: CScanMode, for one, has different opcodes for reading and writing.
    command.I_am_in(direction);
    emu::Exchange ex;
    const auto* cdb = reinterpret_cast<const uint8_t*>(command.cdb());
    ex.cdb.assign(cdb, cdb + command.cdb_size());
    const auto* data = reinterpret_cast<const uint8_t*>(command.data());
    const size_t size = static_cast<size_t>(command.data_size());
    if (direction == CCommand::EXEC_WRITE) {
      ex.data_out.assign(data, data + size);
    } else {
      // On a read the device gets only the CDB and this length; the command's data isn't sent.
      ex.data_in_length = size;
    }
    const emu::Reply reply = model_->execute(ex);
    // The copy is limited to the shorter of the two sizes, so a long reply can't overrun the
    // command's block, and a short one leaves the remaining bytes as they were.
    if (direction == CCommand::EXEC_READ)
      std::memcpy(command.data(), reply.data_in.data(), std::min(size, reply.data_in.size()));
    // Checked on refused commands too, so a status of 2 must come without a recorded violation.
    // EXPECT is needed because the ASSERT macros can't be used in a function that returns a value.
    EXPECT_EQ(model_->trace().violation_count(), 0u);
    return reply.status;
  }

  std::unique_ptr<emu::DeviceModel> model_;
};

TEST_F(EmulatedDevice, counters_page_fields_are_where_the_device_puts_them) {
  start("identity paper_counter=1200 roller_counter=300 serial=A220E0001234\n");
  CStreamCmd counters(CStreamCmd::DT_DEVICE_SETTINGS, 0);
  ASSERT_EQ(exchange(counters, CCommand::EXEC_READ), 0);
  EXPECT_EQ(counters.paper_counter(), 1200);
  EXPECT_EQ(counters.parts1_counter(), 300);
  // The scenario doesn't set this value; it comes from the model itself.
  EXPECT_EQ(counters.parts1_time(), 0x5F5E1000);
  // The length is given explicitly, so the field needs no terminator after its 12 characters.
  EXPECT_EQ(std::string(counters.serial_number(), 12), "A220E0001234");
}

TEST_F(EmulatedDevice, device_settings_page_fields_are_where_the_device_puts_them) {
  start("");
  CStreamCmd settings(CStreamCmd::DT_DEVICE_SETTINGS, 1);
  ASSERT_EQ(exchange(settings, CCommand::EXEC_READ), 0);
  // The getters run while this array is being built, so it has to follow the exchange that fills
  // the page.
  const struct {
    const char* field;
    long read;
    long device;  // the emulator's power-on value
  } rows[] = {
      {"sleep_time", settings.sleep_time(), 15},
      {"maximum_paper_length", settings.maximum_paper_length(), 355600},
      {"vertical_scaling", settings.vertical_scaling(), -32768},  // 0x8000, neutral, read as a signed 16-bit field
      {"poweroff_time", settings.poweroff_time(), 240},
      {"parts1_counter_limit", settings.parts1_counter_limit(), 200000},
      {"enable_parts1_warning", settings.enable_parts1_warning(), 1},
  };
  for (const auto& row : rows) EXPECT_EQ(row.read, row.device) << row.field;
}

TEST_F(EmulatedDevice, a_settings_page_written_back_reads_back_from_the_device) {
  start("");
  CStreamCmd settings(CStreamCmd::DT_DEVICE_SETTINGS, 1);
  // A write sends the whole page, so it is read first; otherwise the fields not set below would go
  // out with whatever a new command holds instead of the device's values.
  ASSERT_EQ(exchange(settings, CCommand::EXEC_READ), 0);
  settings.poweroff_time(90);
  settings.sleep_time(5);
  ASSERT_EQ(exchange(settings, CCommand::EXEC_WRITE), 0);
  // A new command object, so the values checked below can only have come from the device.
  CStreamCmd again(CStreamCmd::DT_DEVICE_SETTINGS, 1);
  ASSERT_EQ(exchange(again, CCommand::EXEC_READ), 0);
  EXPECT_EQ(again.poweroff_time(), 90);
  EXPECT_EQ(again.sleep_time(), 5);
  EXPECT_EQ(again.parts1_counter_limit(), 200000) << "the rest of the page is kept";
}

TEST_F(EmulatedDevice, feeder_and_key_pages_report_paper_and_the_stop_key) {
  start("sheets count=1 size=a6 content=gray\nfault kind=stop_key type=0x84\n");
  CStreamCmd feeder(CStreamCmd::DT_FEEDER, 0);
  ASSERT_EQ(exchange(feeder, CCommand::EXEC_READ), 0);
  EXPECT_TRUE(feeder.paper_is_detected());
  CStreamCmd keys(CStreamCmd::DT_KEYS, 0);
  ASSERT_EQ(exchange(keys, CCommand::EXEC_READ), 0);
  EXPECT_TRUE(keys.stop_key());
  // With only the stop key raised in the scenario, this catches a getter that looks at the wrong
  // key's bit.
  EXPECT_FALSE(keys.start_key());
  EXPECT_TRUE(keys.enalbe_stop_key());

  // The new scenario has no sheets, so the same field must now read false.
  start("");
  CStreamCmd empty(CStreamCmd::DT_FEEDER, 0);
  ASSERT_EQ(exchange(empty, CCommand::EXEC_READ), 0);
  EXPECT_FALSE(empty.paper_is_detected());
}

TEST_F(EmulatedDevice, power_on_window_reads_as_the_devices_whole_area) {
  start("identity basic_x=600 basic_y=600 window_width=5184 window_length=8500\n");
  CWindow window;
  // The window has to be chosen before the exchange, since on a read the device sees nothing of
  // the command but its CDB and length.
  window.window_identifier(0);
  window.side(false);
  ASSERT_EQ(exchange(window, CCommand::EXEC_READ), 0);
  EXPECT_EQ(window.xdpi(), 300);
  EXPECT_EQ(window.ydpi(), 300);
  // The scenario gives the area at 600 per inch and the window counts in 1200ths, so 5184 becomes
  // 10368 and 8500 becomes 17000.
  EXPECT_EQ(window.width(), 5184 * 1200 / 600);
  EXPECT_EQ(window.length(), 8500 * 1200 / 600);
  EXPECT_EQ(window.image_composition(), 5);
  EXPECT_EQ(window.bpp(), 8);
  EXPECT_EQ(window.compression_type(), 0x80);
  EXPECT_EQ(window.compression_argument(), 75);
}

// The device refuses a window that leaves its area: the offsets and sizes
// the setters write are the ones the device reads.
TEST_F(EmulatedDevice, set_window_is_judged_by_the_devices_reading_of_offset_width_and_length) {
  start("identity basic_x=600 basic_y=600 window_width=5184 window_length=8500\n");
  const long max_width = 5184 * 1200 / 600, max_length = 8500 * 1200 / 600;
  // The limit applies to offset plus width: 100 + 10268 is exactly 10368 and passes, while 1 +
  // 10368 is one too many and gives status 2. A width of zero is refused as well.
  const struct {
    long xoffset, width, length;
    int status;
  } rows[] = {
      {0, max_width, max_length, 0},       {100, max_width - 100, max_length, 0},
      {0, max_width + 1, max_length, 2},   {1, max_width, max_length, 2},
      {0, max_width, max_length + 1, 2},   {0, 0, max_length, 2},
  };
  for (const auto& row : rows) {
    // A new window for each row, so no field carries over from the row before.
    CWindow window;
    window.window_identifier(0);
    window.side(false);
    window.dpi(300);
    window.xoffset(row.xoffset);
    window.width(row.width);
    window.length(row.length);
    window.image_composition(5);
    window.bpp(8);
    EXPECT_EQ(exchange(window, CCommand::EXEC_WRITE), row.status)
        << row.xoffset << " " << row.width << " " << row.length;
  }
}

TEST_F(EmulatedDevice, scan_parameter_page_blocks_are_the_devices_get_and_set) {
  start("");
  CScanParam page(CScanParam::PAGE_GAMMA, 0);
  page.side(true);
  page.window_identifier(0);
  // Fills every byte that will be sent, so the memcmp below covers the page to its end.
  std::memset(page.data(), 0x5A, static_cast<size_t>(page.data_size()));
  ASSERT_EQ(exchange(page, CCommand::EXEC_WRITE), 0);
  CScanParam back(CScanParam::PAGE_GAMMA, 0);
  back.side(true);
  back.window_identifier(0);
  ASSERT_EQ(exchange(back, CCommand::EXEC_READ), 0);
  EXPECT_EQ(std::memcmp(back.data(), page.data(), static_cast<size_t>(page.data_size())), 0)
      << "the device keeps the page under the page code and identification the block names";
  // Only the side differs from the page written above, so finding 0x5A here would mean the device
  // had ignored it. The cast to unsigned char keeps a byte of 0x80 or more from being compared as
  // a negative number.
  CScanParam other(CScanParam::PAGE_GAMMA, 0);
  other.side(false);
  other.window_identifier(0);
  ASSERT_EQ(exchange(other, CCommand::EXEC_READ), 0);
  EXPECT_NE(static_cast<unsigned char>(other.data()[0]), 0x5A) << "another side is another page";
}

}  // namespace
