/*
 * Drives the scanner through one batch and turns its answers into messages on the queue. main
 * sends the settings, adjusts the device, checks for paper and starts the scan, then loops over
 * sheets: load, read the image chunks, read the page information, wait for the eject. Helpers that
 * answer false have already posted the error, so main only has to leave. Replies and senses pass
 * to the queue when posted, and m_batch makes sure the callback hears of the batch's end once.
 */
#include "vs/src/sequences/scansequence_framework.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

#include "src/vs/interface/virtual_scanner.h"
#include "src/vs/interface/vs_log.h"
#include "border/zelusb.h"
#include "vs/src/calibration/adjust.h"
#include "vs/src/commands/command_bytes.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/commands/command_stream.h"
#include "vs/src/device_log/firm_log.h"
#include "vs/src/sequences/jpeg_stream_check.h"
#include "vs/src/settings/settings_framework.h"
#include "vs/src/sequences/sheet_data_bound.h"

namespace {

constexpr int kLogSizeOffset = 60;  // in the vital-product INQUIRY data
constexpr const char* kSimulatedProduct = "VK-SIM";

class SystemSequenceClock : public ISequenceClock {
 public:
  void sleep_ms(long milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
  // Whole seconds of wall-clock time, so a measured wait can be off by up to a second.
  long seconds() override { return static_cast<long>(std::time(nullptr)); }
};

}  // namespace

ISequenceClock& system_sequence_clock() {
  static SystemSequenceClock clock;
  return clock;
}

bool is_simulation(CSettingsFramework* settings) {
  if (!settings) return false;
  // Read into a buffer of our own: the settings store's INQUIRY text buffer
  // is shared with the application thread.
  char name[17] = {};
  // Looks at 16 bytes from offset 16 of the INQUIRY data; the buffer has one more byte for the
  // terminator.
  const CInquiryCmd& inquiry = settings->inquiry();
  command::GetNString(inquiry.data(), 16, 16, name);
  return std::strstr(name, kSimulatedProduct) != nullptr;
}

// Mostly rounds down to one of four fixed lengths: 1200000 gives 1000000, and 6096000 or more
// gives 6096000. Everything up to 999999 gives 355600, even a shorter length.
long CFrameworkScanSequence::maximum_paper_length_bucket(long length) {
  if (length <= 999999) return 355600;
  if (length <= 2999999) return 1000000;
  if (length <= 6095999) return 3000000;
  return 6096000;
}

CFrameworkScanSequence::CFrameworkScanSequence(IMessageQueue* queue, IScannerConnector* connector,
                                               CSettingsFramework* settings, ISequenceClock& clock)
    : m_queue(queue), m_connector(connector), m_settings(settings), m_clock(clock),
      m_scsi(new CScsiCommand(connector)) {}

CFrameworkScanSequence::~CFrameworkScanSequence() { delete m_scsi; }

long CFrameworkScanSequence::Release() {
  const long count = --m_ref;
  if (count == 0) delete this;
  return count;
}

long CFrameworkScanSequence::write(CCommand& command) {
  return m_scsi->write(command, command.transfer_size());
}

// The caller owns the sense. The result of this read is not looked at, so callers judge by the
// sense key, where 0 means that no reason was given.
CSenseCmd* CFrameworkScanSequence::request_sense() {
  auto* sense = new CSenseCmd();
  sense->allocation_length(kSenseLength);
  m_scsi->read(*sense);
  return sense;
}

// For commands where any failure must end the batch: the sense posted then always has a reason,
// the device's own or the one for a device that does not answer.
CSenseCmd* CFrameworkScanSequence::failure_sense() {
  CSenseCmd* sense = request_sense();
  if (sense->sense_key() == 0) mark_device_not_answering(*sense);
  return sense;
}

void CFrameworkScanSequence::mark_device_not_answering(CSenseCmd& sense) {
  // The device gave no reason (the exchange broke off in the transfer, or
  // the device reported nothing): the sense the sequence uses for a device
  // that does not answer.
  sense.set_error(7, 0x03, 0x00);
}

void CFrameworkScanSequence::post(IZelMessage::tagMESSAGE_TYPE type, long long side) {
  m_queue->push(create_message(type, side));
}

// The consumer detaches and later deletes the reply, perhaps on another thread, so the caller must
// take what it needs from it before this call.
void CFrameworkScanSequence::post(IZelMessage::tagMESSAGE_TYPE type, CStreamCmd* reply) {
  m_queue->push(create_message(type, reply));
}

// Takes over the sense. The callback is told that the batch has ended before the error can be seen
// in the queue.
void CFrameworkScanSequence::post_error(CSenseCmd* sense) {
  end_batch();
  m_queue->push(create_message(IZelMessage::MID_ERROR, sense));
}

// Clearing m_batch makes a second call harmless. It is null until main has announced the batch, so
// a failure during setup does not report an end without a start.
void CFrameworkScanSequence::end_batch() {
  if (!m_batch) return;
  m_batch->batch_end(0);
  m_batch = nullptr;
}

// Answers 0 on every path; success and failure reach the consumer only as messages.
long CFrameworkScanSequence::main(IScanSequenceCallback* callback) {
  vs_log("CFrameworkScanSequence::main() start\r\n");
  if (!to_scanner()) return 0;

  const long log_size = m_settings->inquiry_ex().byte4(kLogSizeOffset);
  firm_log::batch_start(m_settings->serial_number(), m_settings->firm_version(), log_size, m_connector);
  // Every way out of the batch closes the ring file it opened.
  struct DeviceLogCloser {
    ~DeviceLogCloser() { firm_log::close(); }
  } device_log_closer;

  // The order matters: adjustment comes before any paper is loaded, and the scan starts only once
  // a sheet was found. A failure in these steps returns before batch_start, so the callback never
  // hears of that batch.
  if (!adjust()) return 0;
  if (!check_no_paper()) return 0;
  if (!scan()) return 0;

  const long batch_limit = m_settings->scanParam_both().maximum_number_of_documents_in_batch_mode();
  CScanCmd requested(m_settings->scancmd(1));
  // Taken from scancmd(1), while to_scanner may switch duplex on in scancmd(0) for its own needs.
  // It decides how many sides the callback counts and whether messages for side 1 are posted.
  const bool duplex = requested.duplex();
  if (callback) callback->batch_start();
  m_batch = callback;
  long sheets = 0;
  // An error held back until the current sheet is complete; it is posted at the top of the next
  // turn, before another sheet is loaded.
  CSenseCmd* pending = nullptr;

  for (;;) {
    if (pending) {
      post_error(pending);
      pending = nullptr;
      break;
    }
    // The scan-ahead limit is waited for before the sheet is loaded: a
    // batch that stops while the sequence waits leaves the next sheet in
    // the feeder (a loaded sheet would be ejected unscanned at the end).
    if (callback) callback->page_start();
    // The stop is only passed on to the device. The loop is not left here, but at one of its other
    // exits.
    if (callback && callback->stop_request()) {
      CStopBatchCmd stop;
      m_scsi->none(stop);
    }
    CStreamCmd keys(CStreamCmd::DT_KEYS, 0);
    if (m_scsi->read(keys) != 0) {
      // A jam or any other failure here ends the batch before a sheet is fed.
      vs_log("CFrameworkScanSequence::key page read ERROR");
      post_error(failure_sense());
      break;
    }
    if (keys.stop_key()) {
      CStopBatchCmd stop;
      m_scsi->none(stop);
    }
    CObjectPositionCmd load(1L);
    if (m_scsi->none(load) != 0) {
      post_error(failure_sense());
      break;
    }

    post(IZelMessage::MID_PAGE_START, 0LL);
    post(IZelMessage::MID_IMAGE_START, 0LL);
    // A new checker for each sheet, since its state and a fault found in it cannot be reset.
    CJpegStreamCheck stream;
    if (!read_image(stream)) break;
    post(IZelMessage::MID_IMAGE_END, 0LL);
    post(IZelMessage::MID_INFO_START, 0LL);
    long information_width = 0;
    if (!read_information(pending, information_width)) break;
    // Must follow read_information, which supplies the width to compare, and come before the page
    // end, at which the end sequence starts to build the sheet. A broken sheet therefore never
    // gets built.
    if (!stream_is_whole(stream, information_width)) break;
    post(IZelMessage::MID_INFO_END, 0LL);
    post(IZelMessage::MID_PAGE_END, 0LL);
    firm_log::page_end(m_connector);
    if (callback) callback->page_end(duplex ? 2 : 1);
    if (duplex) {
      // Side 1 brings no data of its own: both sides came in the one stream above, and the end
      // sequence skips page messages of a side other than 0.
      post(IZelMessage::MID_PAGE_START, 1LL);
      post(IZelMessage::MID_PAGE_END, 1LL);
    }

    ++sheets;
    // A limit of 0 means no limit. With a limit of 3, the third sheet is followed by a no-paper
    // sense, as if the feeder had run empty; a double feed held from that sheet is posted in its
    // place.
    if (batch_limit != 0 && sheets == batch_limit) {
      if (!pending) {
        pending = new CSenseCmd();
        pending->nopaper();
      }
      post_error(pending);
      pending = nullptr;
      break;
    }
  }
  // Frees a held double feed when the sheet then failed the stream check and that error was posted
  // instead.
  delete pending;

  end_batch();
  firm_log::batch_end(m_connector);
  CAbortCmd end_of_batch;
  m_scsi->none(end_of_batch);
  vs_log("CFrameworkScanSequence::main() end\r\n");
  return 0;
}

// Sends copies of the stored parameters, then sizes the scan window from what the device reports
// about itself. Its answer depends on that inquiry alone; on false the error is already posted.
bool CFrameworkScanSequence::to_scanner() {
  vs_log("CFrameworkScanSequence::to_scanner() start");
  m_settings->last_scanner_error_string(nullptr);

  CScanParam both(m_settings->scanParam_both());
  write(both);

  CStreamCmd device_settings(CStreamCmd::DT_DEVICE_SETTINGS, 1);
  // Read first and written back with only the paper length changed, so the other device settings
  // keep their values.
  m_scsi->read(device_settings);
  device_settings.maximum_paper_length(maximum_paper_length_bucket(m_settings->scanParam_both().maximum_paper_length()));
  write(device_settings);

  m_settings->scanParam_bothr(0).autosize(1);
  CScanParam image_processing(m_settings->scanParam_bothr(0));
  write(image_processing);

  CScanParam option(m_settings->scanParam_option());
  write(option);
  for (long side = 0; side < 2; ++side) {
    CScanParam sep(m_settings->scanParam_sep(side));
    write(sep);
  }
  for (long side = 0; side < 2; ++side) {
    CScanParam sep_rescan(m_settings->scanParam_sep_rescan(side));
    write(sep_rescan);
  }

  CInquiryCmd vital;
  vital.evpd(true);
  vital.allocation_length(CSettingsFramework::kVitalProductInquiryLength);
  const long inquiry_result = m_scsi->read(vital);
  // A page without basic resolutions cannot size the window (it would
  // divide by zero): it is refused like a failed read.
  if (inquiry_result != 0 || vital.basic_xdpi() <= 0 || vital.basic_ydpi() <= 0) {
    vs_log("m_pscanner->read(inq) error");
    auto* sense = new CSenseCmd();
    sense->set_error(7, 0x03, 0x00);
    post_error(sense);
    return false;
  }

  CScanParam& request = m_settings->scanParam_bothr(1);
  // Autosize or deskew makes the device scan both sides even when one was asked for;
  // stream_is_whole later relies on this same flag.
  if (request.autosize() != 0 || request.deskew() != 0) m_settings->scancmd(0).duplex(true);

  CWindow& window = m_settings->window(0);
  const long mud = m_settings->mode().mud();
  window.xoffset(0);
  // Converts device dots to window units, mud being the units per inch. With a mud of 1200, 2550
  // dots at 300 dpi become 2550 * 1200 / 300 = 10200. Multiplying first keeps the precision that
  // an early division would lose.
  window.width(vital.window_width() * mud / vital.basic_xdpi());
  // The window starts one margin above the sheet's edge, hence the negative offset.
  window.yoffset(-CSettingsFramework::margin_1200dpi());
  window.length(vital.window_length() * mud / vital.basic_ydpi());
  long dpi = window.xdpi();
  // A request for 100 dpi is scanned at 200; other resolutions pass unchanged.
  if (dpi == 100) dpi = 200;
  window.dpi(static_cast<short>(dpi));
  window.bps(8);
  window.compression_type(0x80);
  window.compression_argument(kJpegQuality);
  window.window_identifier(0);
  // Both sides get the same window apart from this flag. send_window copies the stored window, so
  // the flag has to be set before each call.
  window.side(false);
  send_window();
  window.side(true);
  send_window();

  vs_log("CFrameworkScanSequence::to_scanner() end");
  return true;
}

void CFrameworkScanSequence::send_window() {
  CWindow set_window(m_settings->window(0));
  write(set_window);
}

bool CFrameworkScanSequence::adjust() {
  if (is_simulation(m_settings)) return true;
  auto* sense = new CSenseCmd();
  sense->allocation_length(kSenseLength);
  // The adjustment fills in the sense when it fails. It is deleted on success and handed to the
  // queue on failure, so it has one owner at any time.
  if (adjust_scanner(*m_scsi, m_settings->scancmd(0).duplex(), *sense) == 0) {
    delete sense;
    return true;
  }
  post_error(sense);
  vs_log("CFrameworkScanSequence::ERROR:adjust_scanner");
  return false;
}

bool CFrameworkScanSequence::check_no_paper() {
  CObjectPositionCmd load(1L);
  if (m_scsi->none(load) == 0) return true;
  post_error(failure_sense());
  vs_log("CFrameworkScanSequence::check_no_paper false");
  return false;
}

bool CFrameworkScanSequence::scan() {
  CScanCmd start(m_settings->scancmd(0));
  if (write(start) == 0) return true;
  post_error(failure_sense());
  vs_log("CFrameworkScanSequence::scan ERROR");
  return false;
}

// Reads chunks until the device reports a short one, which is the normal end of a sheet. True
// means that every chunk was posted; on false the error is posted and the chunk in hand is
// deleted, while earlier chunks stay in the queue.
bool CFrameworkScanSequence::read_image(CJpegStreamCheck& stream) {
  vs_log("CFrameworkScanSequence::read_image start");
  const long long bound = sheet_data_bound(*m_settings);
  long long total = 0;
  for (;;) {
    auto* chunk = CStreamCmd::image_chunk(kChunkLength);
    const long result = m_scsi->read(*chunk);
    CSenseCmd* sense = nullptr;
    bool last = false;
    if (result != 0) {
      sense = request_sense();
      // The residue of a short last chunk counts only when the transfer
      // itself went through; a broken transfer leaves the chunk unknown.
      if (result != ZELUSB_E_TRANSFER && sense->ILI()) {
        const long residue = sense->information_bytes();
        const long requested = chunk->transfer_length();
        // Asking for 1000 bytes with a residue of 300 leaves 700. A residue of 0 is allowed, so a
        // last chunk may be full, and one equal to the request leaves an empty last chunk.
        if (residue >= 0 && residue <= requested) {
          chunk->transfer_length(requested - residue);
          delete sense;
          sense = nullptr;
          last = true;
        } else {
          // A residue beyond the chunk would send the consumer past its data.
          vs_log("CFrameworkScanSequence::read_image residue %ld of %ld", residue, requested);
          sense->set_error(4, 0x80, 0x01);
        }
      } else if (sense->sense_key() == 0) {
        mark_device_not_answering(*sense);
      }
    }
    if (!sense) {
      // Counted after the residue is taken off, so only delivered bytes go against the bound. The
      // bound also ends a stream for which the device never reports a last chunk.
      total += chunk->transfer_length();
      if (total > bound) {
        vs_log("CFrameworkScanSequence::read_image %lld bytes, more than a sheet can hold (%lld)", total, bound);
        sense = new CSenseCmd();
        mark_device_not_answering(*sense);
      }
    }
    if (sense) {
      post_error(sense);
      vs_log("CFrameworkScanSequence::read_image ERROR:%d", __LINE__);
      delete chunk;
      return false;
    }
    // Fed before posting, because the chunk belongs to the queue's consumer afterwards and may
    // already be deleted.
    stream.feed(reinterpret_cast<const unsigned char*>(chunk->data()), chunk->transfer_length());
    post(IZelMessage::MID_IMAGE, chunk);
    if (last) return true;
  }
}

bool CFrameworkScanSequence::stream_is_whole(const CJpegStreamCheck& stream, long information_width) {
  // Looks at what the device was told to scan, not at what was requested. A simulated device is
  // not asked for restart markers.
  const bool duplex = m_settings->scancmd(0).duplex() && !is_simulation(m_settings);
  const char* fault = stream.fault(duplex);
  if (!fault && information_width > 0) {
    CWindow& window = m_settings->window(0);
    long mud = m_settings->mode().mud();
    if (mud <= 0) mud = CMode::kDefaultMud;
    // Same conversion as for the window, the other way round: 10200 units at 300 dpi with a mud of
    // 1200 are 2550 pixels. The division drops fractions and the comparison is exact. A width of 0
    // or less skips this check.
    const long width = information_width * window.xdpi() / mud;
    if (stream.frame_width() != width) {
      vs_log("CFrameworkScanSequence::frame width %ld, page information %ld", stream.frame_width(), width);
      fault = "frame width differs from the page information";
    }
  }
  if (!fault) return true;
  vs_log("CFrameworkScanSequence::broken image data: %s", fault);
  auto* sense = new CSenseCmd();
  mark_device_not_answering(*sense);
  post_error(sense);
  return false;
}

// Works in two stages: it repeats the page information read until the size is valid, then polls
// until the sheet is out. True with pending set means that the sheet is good to deliver but the
// batch ends after it.
bool CFrameworkScanSequence::read_information(CSenseCmd*& pending, long& information_width) {
  vs_log("read_information start");
  auto* page = new CStreamCmd(CStreamCmd::DT_PAGE_INFORMATION, 0);
  for (int attempt = 1; attempt <= kInformationAttempts; ++attempt) {
    if (m_scsi->read(*page) != 0) {
      // Without the page information the page would be built at a wrong size.
      vs_log("page information read ERROR");
      delete page;
      post_error(failure_sense());
      return false;
    }
    // A value of -1 in either field means the size is not known yet, so the same reply object is
    // read again after a pause.
    if (page->autosize_width() != -1 && page->autosize_length() != -1) break;
    if (attempt == kInformationAttempts) {
      // Never valid: the sheet's size is unknown, so it gives no page at all
      // (built from -1 it would come out at a wrong size, reported good).
      vs_log("page information not valid after %d attempts", kInformationAttempts);
      delete page;
      auto* sense = new CSenseCmd();
      mark_device_not_answering(*sense);
      post_error(sense);
      return false;
    }
    m_clock.sleep_ms(kInformationPauseMs);
  }
  // Copied out before the post, which gives the page away.
  information_width = page->autosize_width();
  post(IZelMessage::MID_INFO, page);

  CStreamCmd eject(CStreamCmd::DT_EJECT, 0);
  const long start = m_clock.seconds();
  for (;;) {
    if (m_scsi->read(eject) != 0) {
      vs_log("eject check error %d %s", __LINE__, __FILE__);
      CSenseCmd* sense = request_sense();
      // The sheet is still delivered: a second information message marks it as double fed, and the
      // sense waits in pending until its page end has been posted.
      if (sense->is_double_feed_error()) {
        auto* marked = new CStreamCmd(CStreamCmd::DT_EJECT, 0);
        marked->doublefeed(1);
        post(IZelMessage::MID_INFO, marked);
        // Whatever was held before is freed, so that overwriting the pointer does not leak it.
        delete pending;
        pending = sense;
        return true;
      }
      // Any other failure ends the batch: no further sheet is fed.
      if (sense->sense_key() == 0) mark_device_not_answering(*sense);
      post_error(sense);
      return false;
    }
    // Tested before the double feed flag, so a reply with both set counts as ejected.
    if (eject.eject()) {
      vs_log("rd->eject()");
      return true;
    }
    // Unlike a double feed reported through a failed read, this one ends the batch at once. No
    // page end follows, so the end sequence does not build this sheet.
    if (eject.doublefeed()) {
      vs_log("ERROR double feed (part2)");
      auto* sense = new CSenseCmd();
      sense->doublefeed();
      post_error(sense);
      return false;
    }
    // The limit has to be exceeded, not just reached: with a limit of 5 and a start at 100, the
    // wait gives up at 106.
    if (m_clock.seconds() - start > kEjectTimeoutSeconds) {
      vs_log("timeout");
      vs_log("can not get eject information from scanner.");
      auto* sense = new CSenseCmd();
      sense->jam();
      post_error(sense);
      return false;
    }
  }
}

IScanSequence* scan_sequence_vs(IMessageQueue* queue, IUnknown* connector, IUnknown* settings, IUnknown*,
                                IUnknown*) {
  // The queue, connector and settings are required, and the casts below rely on the caller passing
  // objects of exactly these types. The last two arguments are ignored, and null is also the
  // answer when memory for the object runs out.
  if (!queue || !connector || !settings) return nullptr;
  return new (std::nothrow) CFrameworkScanSequence(queue, static_cast<IScannerConnector*>(connector),
                                                   static_cast<CSettingsFramework*>(settings));
}
