/*
 * Calibrates the scanner by repeated short scans: each pass sends the current gains, offsets and
 * LED values, scans a strip, and hands the image to the Tessel library, which updates the record
 * for the next pass. A Calibration object first saves the window and scan pages it will change and
 * writes them back at the end. Progress lives partly in the record and partly in the library's
 * shared filter, whose step number tells whether a pass counted. Failures come back as a nonzero
 * result, with details in the caller's sense object.
 */
#include "vs/src/calibration/adjust.h"

#include <chrono>
#include <thread>

#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/commands/command_stream.h"
#include "src/vs/interface/virtual_scanner.h"
#include "src/vs/interface/vs_log.h"
#include "border/zelusb.h"
#include "tessel/adjust_light.h"
#include "tessel/line_reduction_filter.h"
#include "tessel/tessel.h"

namespace {

using Zel::Tessel::CImg;
using Zel::Tessel::VKB190::tagADJUSTDATA;
using Zel::Tessel::VKB190::tagADJUSTINFO;

constexpr const char* kSourceFile = "../../vs/src/adjust";
constexpr long kAdjustLength = 40;
constexpr long kAdjustIdentification = 3;
constexpr long kInquiryLength = 48;
constexpr long kStripLines = 32;
// 4,194,304 bytes; pass() lowers the line count until the strip fits.
constexpr uint64_t kPassBufferLimit = 4u << 20;
// A pass whose scan cannot be reduced is scanned again at most this often.
constexpr int kPassRepeats = 3;
constexpr long kFailed = 1;
// A calibration write the device answers busy is sent again this often,
// after this pause each time.
constexpr int kBusyRetries = 5;
constexpr long kBusyPauseMs = 100;

long write(CScsiCommand& scsi, CCommand& command) { return scsi.write(command, command.data_size()); }

// Carries one side of the record into the block's fields for that side. Two values travel under
// other names: Reserved2 becomes the fourth offset and Reserved3 the extra LED field.
void copy_side(CAdjustCmd& block, const tagADJUSTDATA& d, bool front) {
  if (front) {
    block.gain1_f(d.Gain1[0]), block.gain2_f(d.Gain1[1]), block.gain3_f(d.Gain1[2]);
    block.offset1_f(d.Offset1[0]), block.offset2_f(d.Offset1[1]), block.offset3_f(d.Offset1[2]);
    block.offset4_f(d.Reserved2);
    block.red_led_f(d.RedLED), block.green_led_f(d.GreenLED), block.blue_led_f(d.BlueLED);
    block.led_f1(d.Reserved3);
  } else {
    block.gain1_b(d.Gain1[0]), block.gain2_b(d.Gain1[1]), block.gain3_b(d.Gain1[2]);
    block.offset1_b(d.Offset1[0]), block.offset2_b(d.Offset1[1]), block.offset3_b(d.Offset1[2]);
    block.offset4_b(d.Reserved2);
    block.red_led_b(d.RedLED), block.green_led_b(d.GreenLED), block.blue_led_b(d.BlueLED);
    block.led_b1(d.Reserved3);
  }
}

void copy_record(CAdjustCmd& block, const tagADJUSTINFO& record) {
  copy_side(block, record.FrontAdjustInfo, true);
  copy_side(block, record.BackAdjustInfo, false);
}

// Drop-out colour wins over the emphasis colour.
uint32_t light_source(long dropout, long emphasis) {
  // Colours 1 to 3 map to sources 1 to 3 for drop-out and 4 to 6 for emphasis. Drop-out 2 gives 2
  // whatever the emphasis; drop-out 0 with emphasis 2 gives 5. A drop-out outside 0 to 3 gives 0
  // even when an emphasis is set.
  if (dropout >= 1 && dropout <= 3) return static_cast<uint32_t>(dropout);
  if (dropout == 0 && emphasis >= 1 && emphasis <= 3) return static_cast<uint32_t>(emphasis + 3);
  return 0;
}

// One calibration: the saved device state and what a failure restores.
class Calibration {
 public:
  // Keeps references to scsi and sense, so both must outlive the object.
  Calibration(CScsiCommand& scsi, bool duplex, CSenseCmd& sense) : m_scsi(scsi), m_duplex(duplex), m_sense(sense) {}

  long run();

 private:
  long fail(int line, long result) {
    vs_log("ERROR L:%d F:%s", line, kSourceFile);
    return result;
  }
  // For answers that arrived but hold unusable values: there is no sense to fetch from the device,
  // so one is set here.
  long device_error(int line) {
    m_sense.set_error(7, 0x03, 0x00);
    return fail(line, kFailed);
  }
  void request_sense() { m_scsi.read(m_sense); }
  long send(CCommand& command, int line);
  long passes(tagADJUSTINFO& record);
  long pass(tagADJUSTINFO& record, CAdjustCmd& block, bool forced);
  void restore();

  CScsiCommand& m_scsi;
  const bool m_duplex;
  CSenseCmd& m_sense;
  long m_mud = CMode::kDefaultMud;
  CWindow m_saved_window;
  CWindow m_window;
  CScanParam m_page3{CScanParam::PAGE_IMAGE_PROCESSING, 0};
  long m_autosize = 0;
  CScanParam m_page6[2] = {{CScanParam::PAGE_GAMMA, 0}, {CScanParam::PAGE_GAMMA, 0}};
  bool m_page6_read[2] = {false, false};
  // The device holds page 6 without its drop-out and emphasis colours.
  bool m_page6_forced = false;
};

// Reads everything it needs before changing anything, so the early failures return without a
// restore. The first write to the device is page 3; from that point each return is preceded by
// restore().
long Calibration::run() {
  CMode mode;
  m_scsi.read(mode);
  m_mud = mode.mud();

  CInquiryCmd vital;
  vital.evpd(true);
  vital.allocation_length(kInquiryLength);
  // The basic resolution divides the width below, so zero must be refused here.
  if (m_scsi.read(vital) != 0 || vital.basic_xdpi() <= 0 || vital.window_width() <= 0) return device_error(__LINE__);

  m_saved_window.window_identifier(0);
  m_saved_window.side(false);
  long result = m_scsi.read(m_saved_window);
  if (result != 0) {
    request_sense();
    return fail(__LINE__, result);
  }
  // pass() divides by ydpi when it sets the strip length, so zero cannot go on.
  if (m_saved_window.xdpi() <= 0 || m_saved_window.ydpi() <= 0) return device_error(__LINE__);
  m_window.copy(m_saved_window);
  m_window.xoffset(0);
  m_window.yoffset(0);
  // Converts the full window width from dots to measurement units: 5,100 dots at 600 dpi with
  // 1,200 units per inch give 10,200.
  m_window.width(vital.window_width() * m_mud / vital.basic_xdpi());

  result = m_scsi.read(m_page3);
  if (result != 0) {
    request_sense();
    return fail(__LINE__, result);
  }
  // The old value is kept apart because m_page3 itself is changed and sent with 0.
  m_autosize = m_page3.autosize();
  m_page3.autosize(0);
  // Restores even when this write failed, as an error does not prove that the device kept its old
  // page.
  if (const long sent = send(m_page3, __LINE__)) {
    restore();
    return sent;
  }

  // From here on every end restores page 3 and the window.
  for (int side = 0; side < 2; ++side) {
    m_page6[side].window_identifier(0);
    m_page6[side].side(side == 1);
    // A side whose page 6 cannot be read does not fail the calibration: it counts as having no
    // colours set and is left out of later page 6 writes.
    m_page6_read[side] = m_scsi.read(m_page6[side]) == 0;
  }

  tagADJUSTINFO record{};
  record.ulSize = sizeof record;
  record.bDuplex = m_duplex ? 1 : 0;
  record.lXResolution = m_window.xdpi();
  // One bit per sample gives mode 0 whatever the sample count; otherwise three samples give 2 and
  // anything else 1.
  record.ScanMode = m_window.bps() == 1 ? 0 : m_window.spp() == 3 ? 2 : 1;
  const long dropout[2] = {m_page6_read[0] ? m_page6[0].drop_out() : 0, m_page6_read[1] ? m_page6[1].drop_out() : 0};
  const long emphasis[2] = {m_page6_read[0] ? m_page6[0].emphasis() : 0, m_page6_read[1] ? m_page6[1].emphasis() : 0};
  vs_log("dropout_emphasis_front(adj, %d, %d)", static_cast<int>(dropout[0]), static_cast<int>(emphasis[0]));
  record.FrontLightSorce = light_source(dropout[0], emphasis[0]);
  vs_log("dropout_emphasis_back(adj, %d, %d)", static_cast<int>(dropout[1]), static_cast<int>(emphasis[1]));
  record.BackLightSorce = light_source(dropout[1], emphasis[1]);

  result = passes(record);
  // The result is already held, so the writes of the restore cannot replace it.
  restore();
  return result;
}

// Repeats pass() until the library sets bDone, then sends the final values and prepares the image
// corrections from the finished record.
long Calibration::passes(tagADJUSTINFO& record) {
  using namespace Zel::Tessel::VKB190;
  AdjustLightFirst(&record, 0);
  CAdjustCmd block(kAdjustLength, kAdjustIdentification);
  int repeats = 0;
  while (!record.bDone) {
    // The second to fifth passes measure the LEDs in colour; the step count
    // names the pass also when a pass is scanned again.
    const unsigned done = SpecialFilter().adjustLight().step();
    const long result = pass(record, block, done >= 1 && done <= 4);
    if (result != 0) return result;
    // An unchanged step means the library could not use the scan. The same step may then be
    // scanned three more times; the fourth unusable scan brings repeats to 4 and ends the
    // calibration. Any progress resets the count.
    if (SpecialFilter().adjustLight().step() != done) {
      repeats = 0;
    } else if (++repeats > kPassRepeats) {
      vs_log("adjust_scanner() pass %u cannot be measured", done + 1);
      m_sense.bad_sequence();
      return fail(__LINE__, kFailed);
    }
  }
  // The last pass changed the record after its block had been sent, so the final values need one
  // more write.
  copy_record(block, record);
  if (const long sent = send(block, __LINE__)) return sent;

  CImg front, back, empty, out;
  AdjustLightLast(front, back, empty, &record);
  AdjustLightFix(front, out, nullptr, Zel::Tessel::SIDE_FRONT, nullptr, 0);
  if (m_duplex) AdjustLightFix(back, out, nullptr, Zel::Tessel::SIDE_BACK, nullptr, 0);
  out.deleteImg();
  return 0;
}

// Sends adjustment block, page 6 and windows, then scans one strip and gives it to the library.
// The scan comes last because it must run with all these settings in place. The caller restores
// the device if any step fails.
long Calibration::pass(tagADJUSTINFO& record, CAdjustCmd& block, bool forced) {
  copy_record(block, record);
  if (const long sent = send(block, __LINE__)) return sent;

  // Works on a copy, so a colour pass does not leave its settings in m_window for the next pass.
  CWindow window(m_window);
  // The flag is raised before the writes and lowered only after they all succeed. If a write fails
  // between the two sides, restore() still knows that page 6 may be altered.
  m_page6_forced = m_page6_forced || forced;
  for (int side = 0; side < 2; ++side) {
    if (!m_page6_read[side]) continue;  // only what the device answered goes back
    CScanParam page(m_page6[side]);
    if (forced) {
      page.drop_out(0);
      page.emphasis(0);
    }
    if (const long sent = send(page, __LINE__)) return sent;
  }
  m_page6_forced = forced;
  // At 1,200 units per inch and 300 dpi this is 1,200 * 32 / 300 = 128 units, which the height
  // calculation below turns back into 32 lines.
  window.length(m_mud * kStripLines / window.ydpi());
  window.side(false);
  if (forced) {
    window.spp(3);
    window.bps(8);
  }
  window.bpp(8);
  window.compression_type(0);
  window.brightness(64);
  window.threshold(128);
  window.contrast(128);
  if (const long sent = send(window, __LINE__)) return sent;
  if (m_duplex) {
    window.side(true);
    if (const long sent = send(window, __LINE__)) return sent;
  }

  const long spp = window.spp();
  // Both sides share the buffer's lines in duplex, which doubles the width: 10,200 units at 300
  // dpi give 2,550 pixels, or 5,100 for two sides.
  const long width = window.width() * window.xdpi() / m_mud * (m_duplex ? 2 : 1);
  long height = window.length() * window.ydpi() / m_mud;
  const long sync = CImg::calcMinSync(width, 8, spp, Zel::ORDER_LINE);
  // Drops lines until the strip fits the limit. 15,300 bytes per line times 32 lines is 489,600
  // bytes, so such a strip keeps its full height.
  while (height > 0 && static_cast<uint64_t>(CImg::calcSize(sync, height, spp, Zel::ORDER_LINE)) > kPassBufferLimit)
    --height;
  CImg buffer;
  if (!buffer.createImg(0, 0, width, height, sync, 8, spp, Zel::ORDER_LINE, window.xdpi(), window.ydpi())) {
    vs_log("no memory %d %s", __LINE__, kSourceFile);
    m_sense.nomemory();
    return fail(__LINE__, kFailed);
  }

  CScanCmd scan;
  scan.duplex(m_duplex);
  // ScanInfo packs two window numbers: 0x0201 sends 0x01 as the main window and 0x02 as the sub
  // window.
  scan.main_window(static_cast<char>(record.ScanInfo & 0xFF));
  scan.sub_window(static_cast<char>(record.ScanInfo >> 8));
  long result = write(m_scsi, scan);
  if (result != 0) {
    request_sense();
    return fail(__LINE__, result);
  }

  const long size = static_cast<long>(buffer.getImageSize());
  // The device data lands directly in the image memory, so buffer must stay alive until the read
  // is done.
  CStreamCmd read(reinterpret_cast<char*>(buffer.getPtr()), size);
  read.transfer_data_type(CStreamCmd::DT_IMAGE);
  result = m_scsi.read(read);
  if (result != 0) {
    request_sense();
    const long residue = m_sense.information_bytes();
    // Only an incorrect-length indication with a residue between 0 and size counts as a short
    // strip; any other failure ends the pass.
    if (!m_sense.ILI() || residue < 0 || residue > size) return fail(__LINE__, result);
    // A short strip: keep the whole lines that arrived.
    const long line_bytes = sync * (spp == 3 ? 3 : 1);
    // The division drops a partial last line: 458,700 bytes received with 15,300 per line leave 29
    // lines. Height and size are both corrected so that the library does not measure memory the
    // scan never filled.
    const long lines = (size - residue) / line_bytes;
    buffer.info().lHeight = lines;
    buffer.info().tImageSize = static_cast<uint64_t>(lines * line_bytes);
  }

  CAbortCmd end;
  m_scsi.none(end);
  // Updates the record that the next pass copies into its block, and moves the step number that
  // passes() compares.
  Zel::Tessel::VKB190::AdjustLightNext(buffer, &record);
  return 0;
}

// Every write of the calibration must be taken: the passes would measure
// with settings never made, and the last SET ADJUST leaves the values the
// batch scans with. A write answered without sense (the device was busy) is
// sent again a few times; any other failure fails the calibration.
long Calibration::send(CCommand& command, int line) {
  long result = 0;
  // At most six writes and five pauses, so the pauses alone can add half a second before a busy
  // device fails the command.
  for (int attempt = 0;; ++attempt) {
    result = write(m_scsi, command);
    if (result == 0) return 0;
    // Cleared first so that a sense key left by an earlier command is not taken for the answer to
    // this one.
    m_sense.clear();
    request_sense();
    // Stops on a transfer error, on a real sense key, or when the retries are used up; only a
    // refusal without a sense key is tried again.
    if (result == ZELUSB_E_TRANSFER || m_sense.sense_key() != 0 || attempt == kBusyRetries) break;
    vs_log("calibration command 0x%02x answered busy: sent again", static_cast<unsigned char>(command.cdb()[0]));
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
  }
  vs_log("calibration command 0x%02x was not taken (%ld)", static_cast<unsigned char>(command.cdb()[0]), result);
  // A failure without a sense key still needs something to report, so a general error is set.
  if (m_sense.sense_key() == 0) m_sense.set_error(7, 0x03, 0x00);
  return fail(line, result);
}

// Puts back page 6 only if a pass may have changed it, then page 3 with its saved autosize, then
// the windows. It leaves m_sense alone, so the error that ended the calibration stays there for
// the caller.
void Calibration::restore() {
  for (int side = 0; side < 2 && m_page6_forced; ++side) {
    CScanParam page(m_page6[side]);
    if (m_page6_read[side]) write(m_scsi, page);
  }
  m_page3.autosize(m_autosize);
  write(m_scsi, m_page3);
  CWindow window(m_saved_window);
  write(m_scsi, window);
  window.side(true);
  write(m_scsi, window);
}

}  // namespace

// Each call builds a fresh Calibration, so no saved device state carries over from one batch to
// the next.
long adjust_scanner(CScsiCommand& scsi, bool duplex, CSenseCmd& sense) {
  vs_log("adjust_scanner() start");
  Calibration calibration(scsi, duplex, sense);
  const long result = calibration.run();
  vs_log("adjust_scanner() end %ld", result);
  return result;
}
