// The calibration before a batch against the emulator's sensor model: the
// commands of every pass, the registers it converges to, the restore of the
// window and the automatic-size setting, and every way it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/device/jpeg_stream.h"
#include "emulator/device/sensor_model.h"
#include "support/batch_fixture.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/calibration/adjust.h"

using namespace vkt_test;

namespace {

using Bytes = std::vector<unsigned char>;

// Keeps the data block of every write: the SCAN window bytes, SET ADJUST
// blocks and windows, which the trace does not show.
class RecordingConnector : public EmulatedConnector {
 public:
  explicit RecordingConnector(const std::string& scenario) : EmulatedConnector(emu::DeviceModel::from_text(scenario)) {}
  // The block is copied before the exchange is forwarded, so a write the device refuses or answers
  // busy is recorded too; a SET ADJUST that is repeated after a busy reply therefore shows up
  // twice. The max() keeps a negative length from forming a reversed range.
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override {
    const auto* d = reinterpret_cast<const unsigned char*>(data);
    writes.push_back({static_cast<unsigned char>(cdb[0]), Bytes(d, d + std::max(0L, data_length))});
    return EmulatedConnector::exec_write(cdb, cdb_length, data, data_length);
  }
  struct Write {
    unsigned char op;
    Bytes data;
  };
  std::vector<Write> writes;

  // Data blocks of one operation code in the order they were sent, so the index into the result is
  // the number of the exchange, counted from 0.
  std::vector<Bytes> of(unsigned char op) const {
    std::vector<Bytes> out;
    for (const auto& w : writes)
      if (w.op == op) out.push_back(w.data);
    return out;
  }
};

// Answers the calibration's strip reads short: the READ fails and the next
// REQUEST SENSE reports ILI with a residue of `missing_lines` lines.
class ShortStripConnector : public RecordingConnector {
 public:
  ShortStripConnector(const std::string& scenario, long missing_fraction_of_32)
      : RecordingConnector(scenario), m_missing(missing_fraction_of_32) {}
  // Fails each calibration strip read and keeps its residue for the REQUEST SENSE that follows.
  // The batch's later page reads, and reads of another data type, pass through untouched.
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override {
    const auto op = static_cast<unsigned char>(cdb[0]);
    if (op == 0x28 && cdb[2] == 0 && !m_document) {
      // The emulator still carries out the READ and fills the buffer; only its result is dropped,
      // so the caller has to learn from the sense data how much of the buffer counts.
      EmulatedConnector::exec_read(cdb, cdb_length, data, data_length);
      // The residue is in bytes. A 32-line strip of 7776 bytes a line is a read of 248832 bytes;
      // with 10 of 32 missing the residue is 77760, exactly ten lines.
      m_residue = data_length * m_missing / 32;
      ++short_reads;
      return kFailure;
    }
    // A residue of -1 means no short read is pending. The prepared sense is handed out once and
    // then cleared, so later REQUEST SENSE commands get the emulator's own answer.
    if (op == 0x03 && m_residue >= 0) {
      std::memset(data, 0, static_cast<size_t>(data_length));
      CSenseCmd sense;
      sense.information_bytes(m_residue);
      // At most 64 bytes come from the sense block; the memset above leaves the rest of a longer
      // reply zero.
      std::memcpy(data, sense.data(), static_cast<size_t>(std::min(data_length, 64L)));
      m_residue = -1;
      return 0;
    }
    return EmulatedConnector::exec_read(cdb, cdb_length, data, data_length);
  }
  // Calibration passes name the windows 0xFE and 0xFF, so a SCAN whose first window byte is below
  // 0xF0 is the scan of the pages. From then on strip reads are no longer shortened. The flag is
  // never cleared, so one connector serves one batch.
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override {
    if (static_cast<unsigned char>(cdb[0]) == 0x1B && data_length > 0 && static_cast<unsigned char>(data[0]) < 0xF0)
      m_document = true;
    return RecordingConnector::exec_write(cdb, cdb_length, data, data_length);
  }
  long short_reads = 0;

 private:
  long m_missing;
  long m_residue = -1;
  bool m_document = false;
};

bool starts(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Pulls the hex command block out of each trace line that begins with "exchange" and drops the
// other lines. When no blank follows the block, find() gives npos and substr() simply runs to the
// end of the line.
std::vector<std::string> cdbs(const std::vector<std::string>& trace) {
  std::vector<std::string> out;
  for (const auto& line : trace) {
    const size_t at = line.find("cdb=");
    if (line.rfind("exchange", 0) != 0 || at == std::string::npos) continue;
    out.push_back(line.substr(at + 4, line.find(' ', at) - at - 4));
  }
  return out;
}

// The calibration's command blocks: from its MODE SENSE to the second SET
// WINDOW after the page-3 restore.
std::vector<std::string> calibration_part(const std::vector<std::string>& trace) {
  std::vector<std::string> out;
  // The flags latch in the order in, scanned, restoring. Page 3 counts as the restore only after a
  // SCAN, and windows are counted only after that, so the windows of the passes do not end the
  // part early. If the trace holds no SCAN, the stop never arms and everything up to the end of
  // the trace is kept.
  bool in = false, scanned = false, restoring = false;
  int windows = 0;
  for (const auto& c : cdbs(trace)) {
    if (!in && starts(c, "1a")) in = true;
    if (!in) continue;
    out.push_back(c);
    if (starts(c, "1b")) scanned = true;
    if (scanned && starts(c, "e50003")) restoring = true;
    // The second window is already in the result when the loop ends. A completed part therefore
    // closes with page 3, window, window, which is why the tests look at end()[-3] and end()[-1].
    if (restoring && starts(c, "24") && ++windows == 2) break;
  }
  return out;
}

size_t count(const std::vector<std::string>& c, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(c.begin(), c.end(), [&](const std::string& s) { return starts(s, prefix); }));
}

template <class Command>
Command device_read(EmulatedConnector& connector, Command command) {
  // The direction has to be set before the command block is taken. The command is a by-value copy
  // that receives the reply, so the caller's object stays a plain query and the returned one holds
  // what the device has in force.
  command.I_am_in(CCommand::EXEC_READ);
  EXPECT_EQ(connector.exec_read(command.cdb(), command.cdb_size(), command.data(), command.data_size()), 0);
  return command;
}

Bytes device_adjust(EmulatedConnector& connector) {
  // The block is 40 bytes, 20 for the front followed by 20 for the back, which is the layout
  // expect_converged() steps through.
  CAdjustCmd get(40, 3);
  get.I_am_in(CCommand::EXEC_READ);
  EXPECT_EQ(connector.exec_read(get.cdb(), get.cdb_size(), get.data(), 40), 0);
  return Bytes(get.data(), get.data() + 40);
}

CWindow window_of(bool back) {
  CWindow w;
  w.window_identifier(0);
  w.side(back);
  return w;
}

void expect_converged(const Bytes& got, long dpi, bool colour, bool duplex) {
  // The expected registers come from the emulator's own sensor model for this resolution and
  // colour mode, so the test does not carry a table of numbers that would go stale when the model
  // changes.
  const std::vector<unsigned char> model = emu::calibrated_adjust_block(static_cast<int32_t>(dpi), colour);
  // In simplex only the first 20 bytes are compared; the back half of the block is not judged.
  for (int side = 0; side < (duplex ? 2 : 1); ++side) {
    SCOPED_TRACE(side == 0 ? "front" : "back");
    const unsigned char* g = got.data() + 20 * side;
    const unsigned char* m = model.data() + 20 * side;
    EXPECT_EQ(g[0], 0) << "gain: the white already lies below the target";
    for (int k = 4; k < 8; ++k) EXPECT_NEAR(g[k], m[k], 1) << "offset of segment " << k - 4;
    for (int k = 8; k < 14; k += 2) {
      // The LED registers are 16-bit values with the high byte first. The tolerance is 3 percent
      // plus 2 steps: for a wanted value of 300 a difference of up to 11 passes, and the fixed
      // part keeps small values from needing an exact match.
      const double reg = g[k] << 8 | g[k + 1], want = m[k] << 8 | m[k + 1];
      EXPECT_NEAR(reg, want, want * 0.03 + 2) << "LED register at " << k;
    }
  }
}

// The brightest sample of a lit strip under the registers in force.
int lit_white(EmulatedConnector& connector, long dpi, bool duplex) {
  // Runs one strip by hand in the order the device needs: window, SCAN, READ, then an abort to end
  // the scan. It overwrites the front window, so a test must read back the restored window before
  // calling this.
  CWindow strip;
  strip.window_identifier(0);
  strip.dpi(static_cast<short>(dpi));
  strip.width(10368);
  // Width and length are in 1/1200 inch. 32 lines at 300 dpi take 1200 * 32 / 300 = 128 units.
  strip.length(1200 * 32 / dpi);
  strip.image_composition(5);
  strip.bpp(8);
  strip.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_EQ(connector.exec_write(strip.cdb(), strip.cdb_size(), strip.data(), strip.data_size()), 0);
  CScanCmd scan;
  scan.duplex(duplex);
  // 0xFE is the window byte that passes two to six send, so this strip is taken with the same kind
  // of SCAN.
  scan.main_window(static_cast<char>(0xFE));
  scan.sub_window(static_cast<char>(0xFE));
  scan.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_EQ(connector.exec_write(scan.cdb(), scan.cdb_size(), scan.data(), scan.data_size()), 0);
  // Pixels a line times 32 lines times 3 colours, doubled for duplex. At 300 dpi in simplex that
  // is 2592 * 32 * 3 = 248832 bytes. It must match the window set above, because the READ asks for
  // exactly this length.
  const long size = 10368 * dpi / 1200 * 32 * 3 * (duplex ? 2 : 1);
  std::vector<char> buffer(static_cast<size_t>(size));
  CStreamCmd read(buffer.data(), size);
  read.I_am_in(CCommand::EXEC_READ);
  EXPECT_EQ(connector.exec_read(read.cdb(), read.cdb_size(), read.data(), size), 0);
  CAbortCmd end;
  connector.exec_none(end.cdb(), end.cdb_size());
  int white = 0;
  // The cast to unsigned char matters where char is signed: a sample of 180 would otherwise count
  // as negative and never become the maximum.
  for (char c : buffer) white = std::max(white, static_cast<int>(static_cast<unsigned char>(c)));
  return white;
}

}  // namespace

TEST(Calibration, simplex_colour_runs_seven_passes_then_the_final_adjust_and_restores_window_and_page_3) {
  auto connector = std::make_unique<RecordingConnector>("sheets count=1 size=a5 content=color\n");
  // The raw pointer is taken before the connector is moved into the batch, and it may be used only
  // while the batch lives. The batch gets an empty scenario because the connector already carries
  // one.
  RecordingConnector* rec = connector.get();
  Batch batch("", Request(), std::move(connector));
  batch.run();
  EXPECT_EQ(batch.connector().violations(), 0u);
  const auto cal = calibration_part(batch.batch_trace());
  // Seven passes send one SET ADJUST each, and the final one makes eight.
  EXPECT_EQ(count(cal, "e1"), 8u);
  EXPECT_EQ(count(cal, "1b"), 7u);
  EXPECT_EQ(count(cal, "28000000"), 7u);
  EXPECT_EQ(count(cal, "31000000"), 7u);
  EXPECT_EQ(count(cal, "e50006"), 14u) << "page 6 of both sides on every pass, also in simplex";
  EXPECT_EQ(count(cal, "24"), 7u + 2u) << "one window per pass, then front and back restored";
  EXPECT_EQ(cal.end()[-3].substr(0, 6), "e50003");

  const auto scans = rec->of(0x1B);
  // Seven calibration scans and at least one for the pages; without this check the indexing below
  // could run past the end.
  ASSERT_GE(scans.size(), 8u);
  const std::vector<unsigned char> pass_bytes = {0xFF, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFF};
  for (size_t i = 0; i < pass_bytes.size(); ++i) {
    ASSERT_EQ(scans[i].size(), 1u) << "simplex SCAN names one window";
    EXPECT_EQ(scans[i][0], pass_bytes[i]) << "pass " << i + 1;
  }
  const auto blocks = rec->of(0xE1);
  ASSERT_EQ(blocks.size(), 8u);
  EXPECT_EQ(blocks[7], blocks[6]) << "the final SET ADJUST repeats the seventh pass's values";
  // Reading the block back shows that the device took the last values, not merely that they were
  // sent.
  EXPECT_EQ(device_adjust(batch.connector()), blocks[7]);
  expect_converged(blocks[7], 300, true, false);

  const CWindow front = device_read(batch.connector(), window_of(false));
  const CWindow back = device_read(batch.connector(), window_of(true));
  for (const CWindow* w : {&front, &back}) {
    // The pass windows are uncompressed, so 0x80 here can't be left over from a strip.
    EXPECT_EQ(w->compression_type(), 0x80) << "the batch's JPEG window is back";
    EXPECT_EQ(w->yoffset(), -472);
  }
  CScanParam page3(CScanParam::PAGE_IMAGE_PROCESSING, 0);
  EXPECT_EQ(device_read(batch.connector(), page3).autosize(), 1) << "the automatic size the batch sent";

  // This comes last because lit_white() writes a window of its own. The upper bound is exclusive:
  // a white of 191 still lies below the target, which agrees with the gain of 0 that
  // expect_converged() demands.
  const int white = lit_white(batch.connector(), 300, false);
  EXPECT_GE(white, 175);
  EXPECT_LT(white, 192) << "the white target of the gain step";
}

TEST(Calibration, passes_two_to_five_are_forced_to_colour_and_duplex_names_both_sides) {
  struct Case {
    const char* name;
    bool duplex;
    long composition;
    // Composition 2 is gray and 5 is colour. Passes two to five expect 5 whatever the batch asked
    // for, while passes one, six and seven keep the batch's own mode.
    std::vector<int> pass_composition;
  };
  const Case cases[] = {
      {"gray simplex", false, 2, {2, 5, 5, 5, 5, 2, 2}},
      {"colour duplex", true, 5, {5, 5, 5, 5, 5, 5, 5}},
      {"gray duplex", true, 2, {2, 5, 5, 5, 5, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connector = std::make_unique<RecordingConnector>("sheets count=1 size=a6\n");
    RecordingConnector* rec = connector.get();
    Request request;
    request.duplex = c.duplex;
    request.composition = c.composition;
    request.dpi = 200;
    Batch batch("", request, std::move(connector));
    batch.run();
    EXPECT_EQ(batch.connector().violations(), 0u);
    const auto windows = rec->of(0x24);
    // to_scanner's two windows, then one or two per pass
    const size_t per_pass = c.duplex ? 2 : 1;
    // Two windows before the passes, seven passes, and two restored at the end: at least 11 in
    // simplex and 18 in duplex.
    ASSERT_GE(windows.size(), 2 + 7 * per_pass + 2);
    for (size_t pass = 0; pass < 7; ++pass) {
      for (size_t k = 0; k < per_pass; ++k) {
        // In duplex the front and back windows of a pass are neighbours. The back window of the
        // third pass is at 2 + 2 * 2 + 1 = 7.
        const Bytes& w = windows[2 + pass * per_pass + k];
        // Offsets count from the start of the data block, so they include the 8-byte header before
        // the window descriptor: composition is at 33, bits per pixel at 34, compression at 40,
        // and the identifier with the side bit at 8.
        EXPECT_EQ(w[33], c.pass_composition[pass]) << "pass " << pass + 1;
        EXPECT_EQ(w[34], 8);
        EXPECT_EQ(w[40], 0) << "strips are not compressed";
        EXPECT_EQ(w[8] & 0x01, k) << "side bit";
      }
    }
    const auto scans = rec->of(0x1B);
    ASSERT_GE(scans.size(), 7u);
    EXPECT_EQ(scans[1], c.duplex ? (Bytes{0xFE, 0xFE}) : (Bytes{0xFE}));
    EXPECT_EQ(scans[6], c.duplex ? (Bytes{0xFF, 0xFF}) : (Bytes{0xFF}));
    // The final registers must suit the batch's mode, not the colour mode forced on the middle
    // passes, so a gray batch is compared with the gray model.
    expect_converged(device_adjust(batch.connector()), 200, c.composition == 5, c.duplex);
  }
}

TEST(Calibration, pages_of_a_calibrated_batch_are_white_where_the_paper_is) {
  for (bool duplex : {false, true}) {
    SCOPED_TRACE(duplex ? "duplex" : "simplex");
    Request request;
    request.duplex = duplex;
    request.dpi = 150;
    Batch batch("sheets count=1 size=a6 content=blank\n", request);
    batch.run();
    EXPECT_EQ(batch.connector().violations(), 0u);
    std::vector<unsigned char> data = batch.sheet_data(0);
    ASSERT_GT(data.size(), 4u);
    // The first two bytes are set to the JPEG start marker before decoding; the size check above
    // makes sure they exist.
    data[0] = 0xFF, data[1] = 0xD8;
    emu::Raster page;
    ASSERT_TRUE(emu::decode_jpeg(data, page).ok);
    // One sample is enough: the middle of a row three quarters down the page, first channel only.
    const unsigned char* row = page.row(page.height * 3 / 4);
    EXPECT_GT(row[page.width / 2 * page.channels], 240) << "white paper, not darkened";
  }
}

TEST(Calibration, the_simulated_model_is_never_calibrated) {
  Batch batch("profile simulated\nsheets count=1\n");
  batch.run();
  const auto sent = cdbs(batch.batch_trace());
  EXPECT_EQ(count(sent, "e1"), 0u);
  // MODE SENSE is the command that opens a calibration, so a count of zero shows that it did not
  // even begin, not just that it skipped the adjustment.
  EXPECT_EQ(count(sent, "1a"), 0u);
  EXPECT_EQ(batch.connector().violations(), 0u);
}

TEST(Calibration, a_failed_scan_or_read_ends_the_batch_with_its_sense_restores_and_the_next_batch_works) {
  struct Case {
    const char* name;
    const char* fault;
    // The numbers are sense key, additional code and qualifier of the injected fault. The batch
    // must report these and not the outcome of the restoring commands that follow.
    const char* error;
  };
  // Both faults have times=1, so they hit the first run only and the second run meets a working
  // device. type=0 aims the second fault at image data, away from the log reads, whose command
  // carries f0 in that place.
  const Case cases[] = {
      {"scan", "fault kind=sense sense=hardware op=0x1b times=1\n", "ERROR 4/80/01"},
      {"read", "fault kind=sense sense=medium_error op=0x28 type=0 times=1\n", "ERROR 3/36/00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch(std::string("sheets count=2 size=a6\n") + c.fault);
    batch.run();
    EXPECT_EQ(batch.stream(), std::vector<std::string>{c.error});
    const auto cal = calibration_part(batch.batch_trace());
    ASSERT_GE(cal.size(), 3u);
    EXPECT_EQ(cal.end()[-3].substr(0, 6), "e50003") << "page 3 restored";
    EXPECT_EQ(cal.end()[-1].substr(0, 2), "24");
    EXPECT_EQ(device_read(batch.connector(), window_of(false)).compression_type(), 0x80);
    batch.run();  // the next batch calibrates again and scans
    const auto stream = batch.stream();
    EXPECT_EQ(std::count(stream.begin(), stream.end(), "PAGE_END(0)"), 2);
    EXPECT_EQ(batch.connector().violations(), 0u);
  }
}

TEST(Calibration, short_strips_keep_their_whole_lines_and_an_empty_pass_is_repeated_at_most_three_times) {
  struct Case {
    const char* name;
    long missing_of_32;
    // With ten lines missing, 22 lines remain and each of the seven passes is read once. With all
    // 32 missing the first pass never gets data: one try and three repeats make 4 reads, and then
    // the batch fails.
    long scans;
    const char* first_message;
  };
  const Case cases[] = {
      {"ten lines missing", 10, 7, "PAGE_START(0)"},
      {"nothing arrives", 32, 4, "ERROR 5/2c/00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connector = std::make_unique<ShortStripConnector>("sheets count=1 size=a6\n", c.missing_of_32);
    ShortStripConnector* strips = connector.get();
    Batch batch("", Request(), std::move(connector));
    batch.run();
    EXPECT_EQ(strips->short_reads, c.scans);
    ASSERT_FALSE(batch.stream().empty());
    EXPECT_EQ(batch.stream().front(), c.first_message);
    const auto cal = calibration_part(batch.batch_trace());
    EXPECT_EQ(cal.end()[-3].substr(0, 6), "e50003") << "restored also after the failure";
  }
}

TEST(Calibration, a_pass_buffer_stays_within_4_mib_by_dropping_lines) {
  struct Case {
    const char* name;
    bool duplex;
    long composition;
    const char* identity;
    // 4 MiB is 4194304 bytes. A duplex colour line of 180000 bytes fits 23 times, giving 4140000.
    // A gray line of 131072 bytes fits exactly 32 times, so the limit itself is allowed, but a
    // colour line of 393216 bytes fits only 10 times.
    std::vector<long> read_lengths;  // per pass
  };
  const Case cases[] = {
      // 30000 basic pixels at 600 dpi: 180000 bytes a duplex colour line.
      {"shortened", true, 5, "identity window_width=30000 real_width=30000\n", std::vector<long>(7, 23 * 180000)},
      // 131072 gray pixels: 32 lines are exactly 4 MiB; the colour passes keep 10 lines.
      {"exactly 4 MiB",
       false,
       2,
       "identity window_width=131072 real_width=131072\n",
       {4194304, 10 * 3 * 131072, 10 * 3 * 131072, 10 * 3 * 131072, 10 * 3 * 131072, 4194304, 4194304}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request;
    request.duplex = c.duplex;
    request.composition = c.composition;
    request.dpi = 600;
    Batch batch(std::string(c.identity) + "sheets count=1 size=a6 content=blank\n", request);
    batch.run();
    const auto cal = calibration_part(batch.batch_trace());
    std::vector<long> lengths;
    // Hex digits 12 to 17 are bytes 6 to 8 of the READ block, its 24-bit transfer length; 4194304
    // appears there as 400000.
    for (const auto& cdb : cal)
      if (starts(cdb, "28000000")) lengths.push_back(std::stol(cdb.substr(12, 6), nullptr, 16));
    EXPECT_EQ(lengths, c.read_lengths);
  }
}

TEST(Calibration, a_failed_read_of_the_device_state_ends_it_before_anything_is_written) {
  struct Case {
    const char* name;
    const char* fault;
    const char* sense;
  };
  const Case cases[] = {
      {"no basic resolution", "fault kind=zero_resolution\n", "7/03/00"},
      {"window", "fault kind=sense sense=bad_cdb op=0x25\n", "5/24/00"},
      {"page 3", "fault kind=sense sense=bad_parameter op=0xe4\n", "5/26/00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No Batch is used here. The calibration is called directly, so a write among the operation
    // codes can only be its own and not part of the batch's setup.
    EmulatedConnector connector(emu::DeviceModel::from_text(c.fault));
    CScsiCommand scsi(&connector);
    CSenseCmd sense;
    sense.allocation_length(64);
    EXPECT_NE(adjust_scanner(scsi, false, sense), 0);
    EXPECT_EQ(sense_text(sense), c.sense);
    for (unsigned char op : connector.operation_codes()) {
      EXPECT_NE(op, 0x24) << "no window written";
      EXPECT_NE(op, 0xE5) << "no scan-parameter page written";
      EXPECT_NE(op, 0xE1) << "no adjustment written";
    }
  }
}

TEST(Calibration, a_refused_calibration_write_ends_the_batch_with_its_sense_and_restores_what_it_changed) {
  struct Case {
    const char* name;
    const char* fault;
    const char* error;
    // Each pass sends SET ADJUST before its scan-parameter pages and window, so this number also
    // tells which pass was reached; a busy reply adds one for every repeat.
    size_t adjusts;  // SET ADJUST exchanges sent
  };
  // The nth values count all exchanges of that operation code, including those of the batch's
  // setup. For page 6 that is 7 + 1 + 2 = 10 writes before the second pass, so the 11th is the
  // first one of a forced pass. Adding a page to the setup shifts these numbers.
  const Case cases[] = {
      {"first SET ADJUST, hardware error", "fault kind=sense sense=hardware op=0xe1 nth=1\n", "ERROR 4/80/01", 1},
      {"final SET ADJUST refused", "fault kind=sense sense=bad_cdb op=0xe1 nth=8\n", "ERROR 5/24/00", 8},
      {"SET ADJUST busy on every try", "fault kind=scsi_busy op=0xe1 times=6\n", "ERROR 7/03/00", 6},
      // to_scanner's two windows, then the first pass's
      {"a pass window refused", "fault kind=sense sense=bad_parameter op=0x24 nth=3\n", "ERROR 5/26/00", 1},
      // to_scanner's seven scan-parameter pages, page 3, the first pass's two
      {"page 6 of a forced pass refused", "fault kind=sense sense=bad_parameter op=0xe5 nth=11\n",
       "ERROR 5/26/00", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch(std::string("sheets count=2 size=a6\n") + c.fault);
    batch.run();
    EXPECT_EQ(batch.stream(), std::vector<std::string>{c.error}) << "no page";
    const auto cal = calibration_part(batch.batch_trace());
    EXPECT_EQ(count(cal, "e1"), c.adjusts);
    ASSERT_GE(cal.size(), 3u);
    EXPECT_EQ(cal.end()[-3].substr(0, 6), "e50003") << "page 3 restored";
    EXPECT_EQ(cal.end()[-1].substr(0, 2), "24");
    EXPECT_EQ(count(batch.batch_trace(), "3101"), 0u) << "no sheet fed";
    CScanParam page3(CScanParam::PAGE_IMAGE_PROCESSING, 0);
    // These two reads ask the device itself, so a restore that was sent but refused would still be
    // noticed.
    EXPECT_EQ(device_read(batch.connector(), page3).autosize(), 1);
    EXPECT_EQ(device_read(batch.connector(), window_of(false)).compression_type(), 0x80);
    batch.run();  // the next batch calibrates again and scans
    const auto stream = batch.stream();
    EXPECT_EQ(std::count(stream.begin(), stream.end(), "PAGE_END(0)"), 2);
    EXPECT_EQ(batch.connector().violations(), 0u);
  }
}

TEST(Calibration, a_failure_after_a_forced_pass_gives_page_6_its_colours_back) {
  // The third SET ADJUST opens pass three. By then pass two, the first forced one, has already
  // rewritten page 6, so there is something to give back.
  Batch batch("sheets count=1 size=a6\nfault kind=sense sense=hardware op=0xe1 nth=3\n");
  // Front and back get different fields and values, so a restore that swapped the sides or wrote
  // one side twice would fail the check.
  batch.settings().scanParam_sep_rescan(0).drop_out(2);
  batch.settings().scanParam_sep_rescan(1).emphasis(3);
  batch.run();
  EXPECT_EQ(batch.stream(), std::vector<std::string>{"ERROR 4/80/01"});
  CScanParam front(CScanParam::PAGE_GAMMA, 0), back(CScanParam::PAGE_GAMMA, 0);
  front.window_identifier(0);
  back.window_identifier(0);
  back.side(true);
  EXPECT_EQ(device_read(batch.connector(), front).drop_out(), 2);
  EXPECT_EQ(device_read(batch.connector(), back).emphasis(), 3);
}

TEST(Calibration, a_set_adjust_answered_busy_once_is_sent_again_and_the_pages_are_those_of_a_clean_run) {
  // The undisturbed run is the reference for the stream, the registers and the image bytes. Both
  // scenarios must describe the same sheets, or the comparison means nothing.
  Batch clean("sheets count=2 size=a6 content=color\n");
  clean.run();
  auto connector = std::make_unique<RecordingConnector>(
      "sheets count=2 size=a6 content=color\nfault kind=scsi_busy op=0xe1 nth=4\n");
  RecordingConnector* rec = connector.get();
  Batch busy("", Request(), std::move(connector));
  busy.run();
  EXPECT_EQ(busy.connector().violations(), 0u);
  EXPECT_EQ(busy.stream(), clean.stream());
  // Eight regular SET ADJUST commands and one repeat.
  EXPECT_EQ(count(calibration_part(busy.batch_trace()), "e1"), 9u);
  const auto blocks = rec->of(0xE1);
  ASSERT_EQ(blocks.size(), 9u);
  // Index 3 is the fourth exchange, which was answered busy, and index 4 is its repeat.
  EXPECT_EQ(blocks[3], blocks[4]) << "the same values sent again";
  EXPECT_EQ(device_adjust(busy.connector()), device_adjust(clean.connector()));
  for (size_t sheet = 0; sheet < 2; ++sheet) EXPECT_EQ(busy.sheet_data(sheet), clean.sheet_data(sheet)) << sheet;
}
