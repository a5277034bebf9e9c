/*
 * Translates the parameter collection into device commands, then pumps page sides from the virtual
 * scanner into the message queue. A batch runs in a fixed order: check the settings, write them,
 * send the scan command, start the scanner, and fetch sides until a fetch returns non-zero.
 * Back-side parameters are read by moving the collection's shared window selector to -1 and then
 * to 0 again under its lock, so the code relies on 0 being selected everywhere else. The inquiry
 * data read at construction later serves to centre the scan window.
 */
#include "kvdcore/src/sequences/scansequence_kvd.h"

#include <cstring>
#include <mutex>

#include "border/kvd_parameter_ids.h"
#include "border/kvd_resolutions.h"
#include "src/base/kvdsdkmain_results.h"
#include "kvdcore/src/model/settings_kvd.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/kvd_scan_container.h"
#include "src/tags/sdk_tag.h"
#include "src/vs/interface/virtual_scanner.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/commands/command_stream.h"

namespace {

constexpr long kVsRemoveShadow = 1;
constexpr long kVsDeskewMethod = 2;
constexpr long kVsMarginLength = 3;
constexpr long kVsCarrierSheet = 4;
constexpr long kVsFrontDeskewPosition = 5;
constexpr long kVsBackDeskewPosition = 6;
constexpr long kVsLastError = 8000;
constexpr long kErrorTextSize = 256;

constexpr long kDropOutColour = 5;
constexpr long kGammaMode = 9;

// Drop-out and emphasis colours as the device takes them: one byte, 5 and
// above (the colour choice) becoming 0.
long device_colour(long tag_value) { return tag_value >= kDropOutColour ? 0 : tag_value & 0xFF; }
constexpr long kLockFailure = 41;

// The number itself travels in the pointer argument; there is no object behind it to dereference
// or free.
void* as_value(long v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

template <typename Cmd>
long read_command(IVirtualScanner* scanner, Cmd& command) {
  command.I_am_in(CCommand::EXEC_READ);
  return scanner->exec_read(command.cdb(), command.cdb_size(), command.data(), command.data_size());
}

template <typename Cmd>
long write_command(IVirtualScanner* scanner, Cmd& command) {
  command.I_am_in(CCommand::EXEC_WRITE);
  return scanner->exec_write(command.cdb(), command.cdb_size(), command.data(), command.data_size());
}

}  // namespace

CScanSequenceKvd::CScanSequenceKvd(IMessageQueue* queue, IVirtualScanner* scanner, CSettingsKvd* settings,
                                   IKvdTags* tags, IScannedImageCtrl* limiter)
    : m_queue(queue), m_settings(settings), m_scanner(scanner), m_tags(tags), m_limiter(limiter) {
  // The flag has to be set before the read: in SCSI it asks for a vital product data page instead
  // of the standard inquiry data.
  m_inquiry.evpd(true);
  if (m_scanner) {
    read_command(m_scanner, m_inquiry);
    read_command(m_scanner, m_mode);
  }
}

// The fallback stands when there is no collection or when its get leaves the value untouched.
long CScanSequenceKvd::getlong(int id, long fallback) {
  long long value = fallback;
  if (m_tags) m_tags->get(id, &value);
  return static_cast<long>(value);
}

void CScanSequenceKvd::setlong(int id, long value) {
  if (m_tags) m_tags->set(id, value);
}

void CScanSequenceKvd::push(IZelMessage::tagMESSAGE_TYPE type, long long payload) {
  WriteLog("IZelMessage::%s", message_type_name(type));
  m_queue->push(create_message(type, payload));
}

// Folio and punch-hole removal each force both sides, even when the feeder parameter is 0.
bool CScanSequenceKvd::duplex() {
  if (getlong(KVDP_ID_FEEDER, 0) != 0 || getlong(KVDP_ID_FOLIO, 0) != 0) return true;
  return getlong(KVDP_ID_PUNCH_HOLE_REMOVAL, 0) != 0;
}

// Automatic resolution scans at 300 on both axes, whatever the resolution parameters hold;
// to_scanner may still replace the value for moire removal.
long CScanSequenceKvd::xdpi() {
  return getlong(KVDP_ID_AUTORESOLUTION, 0) ? 300 : getlong(KVDP_ID_XRESOLUTION, KVD_DEFAULT_RESOLUTION);
}
long CScanSequenceKvd::ydpi() {
  return getlong(KVDP_ID_AUTORESOLUTION, 0) ? 300 : getlong(KVDP_ID_YRESOLUTION, KVD_DEFAULT_RESOLUTION);
}

long CScanSequenceKvd::quantize_dpi(long dpi) { return kvd_resolution_at_or_above(dpi); }

// Converts 1/1200 inch to micrometres for three known lengths: 288000 / 1200 is 240 inches, which
// is 6096000. Nothing else is calculated, so 100000 gets the default of 355600, or 14 inches, just
// as 0 does.
long CScanSequenceKvd::maximum_paper_length(long tag_value) {
  switch (tag_value) {
    case 141732: return 3000000;
    case 288000: return 6096000;
    case 47244: return 1000000;
    default: return 355600;
  }
}

// Centres the page in the device's full width, in 1/1200 inch, and adds the requested offset. A
// width of 5100 at a basic resolution of 600 gives 10200; a page 9600 wide then starts at 300 plus
// the offset. The zero test guards the division.
long CScanSequenceKvd::xoffset_1200dpi() {
  const long width = m_inquiry.window_width();
  const long basic = m_inquiry.basic_xdpi();
  const long full = basic != 0 ? width * 1200 / basic : 0;
  return getlong(KVDP_ID_XOFFSET1200DPI, 0) + (full - getlong(KVDP_ID_PAGESIZE_WIDTH1200DPI, 0)) / 2;
}

// Passport mode and carrier sheet value 2 switch this check off whatever its own parameter says.
// The ultrasonic check follows the same rule, and to_scanner tells the device of the same two
// cases.
bool CScanSequenceKvd::double_feed_detection_length() {
  if (getlong(KVDP_ID_PASSPORT, 0) != 0 || getlong(KVDP_ID_CARRIER_SHEET, 0) == 2) return false;
  return getlong(KVDP_ID_DBLFEEDLENGTH, 0) > 0;
}

bool CScanSequenceKvd::double_feed_detection_ultrasonic() {
  if (getlong(KVDP_ID_PASSPORT, 0) != 0 || getlong(KVDP_ID_CARRIER_SHEET, 0) == 2) return false;
  return getlong(KVDP_ID_DBLFEEDUSS, 0) > 0;
}

bool CScanSequenceKvd::isNeedScanInColor() {
  if (getlong(KVDP_ID_SAMPLESPERPIXEL, 1) == 3 || getlong(KVDP_ID_BLEED_THROUGH, 0) != 0 ||
      getlong(KVDP_ID_DETECT_PAGETYPE, 0) != 0 || getlong(KVDP_ID_DROPCOLOR, 0) == kDropOutColour ||
      getlong(KVDP_ID_COLOREMPHASIS, 0) == kDropOutColour)
    return true;
  if (!duplex()) return false;
  // The selector is shared with other threads, so the lock covers both back-side reads. It is put
  // back to 0, not to its earlier value, so callers must enter with the front selected.
  std::lock_guard<std::recursive_mutex> hold(window_selector_lock());
  setlong(KVDP_ID_WINDOW_SELECTOR, -1);
  const bool back =
      getlong(KVDP_ID_DROPCOLOR, 0) == kDropOutColour || getlong(KVDP_ID_COLOREMPHASIS, 0) == kDropOutColour;
  setlong(KVDP_ID_WINDOW_SELECTOR, 0);
  return back;
}

long CScanSequenceKvd::check_scansettings() {
  if (getlong(KVDP_ID_PASSPORT, 0) == 0) return 0;
  // Any carrier sheet setting passes without asking the device; the key state is read only for a
  // passport without one.
  if (getlong(KVDP_ID_CARRIER_SHEET, 0) != 0) return 0;
  CStreamCmd keys(CStreamCmd::DT_KEYS, 0x100);
  if (m_scanner) read_command(m_scanner, keys);
  return keys.non_sep_key() ? 0 : 42;
}

void CScanSequenceKvd::write_window(CWindow& window) {
  window.side(false);
  write_command(m_scanner, window);
  window.side(true);
  write_command(m_scanner, window);
}

void CScanSequenceKvd::to_scanner() {
  CObjectPositionCmd position(2);
  m_scanner->exec_none(position.cdb(), position.cdb_size());

  m_scanner->set(kVsRemoveShadow, as_value(getlong(KVDP_ID_REMOVE_SHADOW, 0) != 0 ? 1 : 0));
  // The method counts only while deskew itself is on.
  m_scanner->set(kVsDeskewMethod,
                 as_value(getlong(KVDP_ID_DESKEW, 0) != 0 && getlong(KVDP_ID_DESKEW_METHOD, 0) != 0 ? 1 : 0));
  m_scanner->set(kVsMarginLength, as_value(getlong(KVDP_ID_MARGIN_LENGTH1200DPI, 0)));
  // Carrier-sheet detection follows the carrier-sheet parameter.
  m_scanner->set(kVsCarrierSheet, as_value(getlong(KVDP_ID_CARRIER_SHEET, 0) != 0 ? 1 : 0));

  // Without folio both positions stay 0. Options 4 and 5 leave the front at 0 and mirror each
  // other on the back: 1 and 2 unrotated, 2 and 1 rotated. With any other option the front depends
  // on the option alone and the back on rotation alone, so option 1 with a rotated back gives 2
  // and 3.
  long front = 0;
  long back = 0;
  if (getlong(KVDP_ID_FOLIO, 0) != 0) {
    long rotated = 0;
    {
      // The inner block ends the lock here, before the device is addressed again.
      std::lock_guard<std::recursive_mutex> hold(window_selector_lock());
      setlong(KVDP_ID_WINDOW_SELECTOR, -1);
      rotated = getlong(KVDP_ID_PAPER_ORIENTATION, 0);
      setlong(KVDP_ID_WINDOW_SELECTOR, 0);
    }
    const long option = getlong(KVDP_ID_FOLIO_OPTION, 0);
    if (option == 4) {
      back = rotated ? 2 : 1;
    } else if (option == 5) {
      back = rotated ? 1 : 2;
    } else {
      front = option == 1 ? 2 : 1;
      back = rotated ? 3 : 0;
    }
  }
  m_scanner->set(kVsFrontDeskewPosition, as_value(front));
  m_scanner->set(kVsBackDeskewPosition, as_value(back));

  // This page and those below are read first and written back with some fields changed, so the
  // remaining fields keep the values the device reported.
  CScanParam batch(CScanParam::PAGE_BATCH, 0);
  read_command(m_scanner, batch);
  // Where the collection does not answer, prescan counts as off and scan-ahead as on, which gives
  // batch mode.
  const bool batch_mode = getlong(KVDP_ID_PRESCAN, 0) == 0 && getlong(KVDP_ID_SCAN_AHEAD, 1) != 0;
  batch.batch(batch_mode);
  batch.maximum_number_of_documents_in_batch_mode(batch_mode ? 0 : 1);
  batch.passport_carriersheet(getlong(KVDP_ID_PASSPORT, 0) != 0 || getlong(KVDP_ID_CARRIER_SHEET, 0) == 2);
  batch.maximum_paper_length(maximum_paper_length(getlong(KVDP_ID_MAXPAPERLENGTH1200DPI, 0)));
  write_command(m_scanner, batch);

  CScanParam processing(CScanParam::PAGE_IMAGE_PROCESSING, 0);
  read_command(m_scanner, processing);
  processing.autosize(getlong(KVDP_ID_AUTOSIZE, 0) != 0 ? 2 : 0);
  processing.deskew(getlong(KVDP_ID_DESKEW, 0) != 0);
  write_command(m_scanner, processing);

  CScanParam option(CScanParam::PAGE_OPTION, 0);
  read_command(m_scanner, option);
  option.double_feed_detection_length(double_feed_detection_length());
  option.double_feed_detection_ultrasonic(double_feed_detection_ultrasonic());
  option.continue_scan(getlong(KVDP_ID_RAPID_RECOVERY, 0) != 0);
  write_command(m_scanner, option);

  const bool mono = !isNeedScanInColor();
  for (bool back : {false, true}) {
    CScanParam gamma(CScanParam::PAGE_GAMMA, 0);
    gamma.window_identifier(0);
    gamma.side(back);
    read_command(m_scanner, gamma);
    gamma.gamma_mode(kGammaMode);
    gamma.color_gamma_mode(kGammaMode);
    // In a colour scan the drop-out and emphasis fields go back as they were read. The lock spans
    // selecting the back window, both reads and the return to 0.
    if (mono) {
      std::lock_guard<std::recursive_mutex> hold(window_selector_lock());
      if (back) setlong(KVDP_ID_WINDOW_SELECTOR, -1);
      gamma.drop_out(device_colour(getlong(KVDP_ID_DROPCOLOR, 0)));
      gamma.emphasis(device_colour(getlong(KVDP_ID_COLOREMPHASIS, 0)));
      if (back) setlong(KVDP_ID_WINDOW_SELECTOR, 0);
    }
    write_command(m_scanner, gamma);
  }

  CScanParam zone(CScanParam::PAGE_NO_DFD_ZONE, 0);
  read_command(m_scanner, zone);
  zone.disable_dfd_starty(static_cast<short>(getlong(KVDP_ID_DISABLE_DBLFEEDUSS_CENTER_START_Y, 0)));
  zone.disable_dfd_endy(static_cast<short>(getlong(KVDP_ID_DISABLE_DBLFEEDUSS_CENTER_END_Y, 0)));
  write_command(m_scanner, zone);

  CWindow window;
  read_command(m_scanner, window);
  window.yoffset(getlong(KVDP_ID_YOFFSET1200DPI, 0));
  window.xoffset(xoffset_1200dpi());
  window.width(getlong(KVDP_ID_IMAGEWIDTH1200DPI, 0));
  window.length(getlong(KVDP_ID_IMAGELENGTH1200DPI, 0));
  // The order of these rules matters. The resolution is first rounded up to a supported one, then
  // moire removal replaces it, and only a result still at 150 is raised for page-type detection.
  // With detection on, 150 becomes 200, but with moire value 1 it is already 300 and stays there.
  long x = quantize_dpi(xdpi());
  long y = quantize_dpi(ydpi());
  const long moire = getlong(KVDP_ID_MOIRE_REMOVAL, 0);
  if (moire == 1) x = y = 300;
  if (moire == 2) x = y = 600;
  if (x == 150 && getlong(KVDP_ID_DETECT_PAGETYPE, 0) != 0) x = y = 200;
  window.xdpi(static_cast<unsigned short>(x));
  window.ydpi(static_cast<unsigned short>(y));
  window.spp(isNeedScanInColor() ? 3 : getlong(KVDP_ID_SAMPLESPERPIXEL, 1));
  // Depth, brightness and contrast are fixed here and do not follow the parameters; binarisation
  // belongs to the image-processing stage.
  window.bps(8);
  window.brightness(128);
  window.contrast(128);
  window.compression_type(0);
  window.window_identifier(0);
  write_window(window);
}

// The return value is 0 on every path, so it tells nothing about the outcome; failures travel
// through the queue as MID_ERROR. Without a scanner or a queue it returns with no message at all.
long CScanSequenceKvd::main(IScanSequenceCallback* callback) {
  WriteLog("CScanSequenceKvd::main() start");
  m_callback = callback;
  if (!m_scanner || !m_queue) return 0;
  if (!lock()) {
    WriteLog("lock failure");
    push(IZelMessage::MID_ERROR, kLockFailure);
    return 0;
  }
  const long check = check_scansettings();
  if (check != 0) {
    WriteLog("ERROR check_scansettings (%ld)", check);
    push(IZelMessage::MID_ERROR, check);
    unlock();
    return 0;
  }
  to_scanner();

  CScanCmd scan;
  // Read once and kept, so the command sent and the alternation of sides below agree even if a
  // parameter changes during the batch.
  const bool scan_duplex = duplex();
  scan.duplex(scan_duplex);
  write_command(m_scanner, scan);
  m_scanner->scan_start(m_limiter);

  long side = 1;
  long r = 0;
  for (;;) {
    // A stop request does not leave the loop. Sides still delivered are relayed until image
    // returns non-zero, and stop is called again on each pass while the request stands.
    if (m_callback && m_callback->stop_request()) {
      WriteLog("stop");
      m_scanner->stop();
    }
    IZelImage* image = nullptr;
    IZelImageInformation* information = nullptr;
    r = m_scanner->image(&image, &information);
    // A failing call may still have handed out objects, so they are released before leaving. On
    // success the pointers go into messages and the loop releases nothing.
    if (r != 0) {
      if (image) image->Release();
      if (information) information->Release();
      break;
    }
    WriteLog("//////%s////////", side == 1 ? "front" : "back");
    if (image) {
      WriteLog("width:%d", static_cast<int>(image->width()));
      WriteLog("height:%d", static_cast<int>(image->height()));
      WriteLog("xdpi:%d", static_cast<int>(image->xdpi()));
      WriteLog("ydpi:%d", static_cast<int>(image->ydpi()));
      WriteLog("spp:%d", static_cast<int>(image->spp()));
      WriteLog("bps:%d", static_cast<int>(image->bps()));
      WriteLog("sync:%d", static_cast<int>(image->sync()));
      WriteLog("size:%ld", image->size());
      WriteLog("comptype:%s(%d)", image->comptype() ? "jpeg" : "none", static_cast<int>(image->comptype()));
      WriteLog("compinfo:%d", static_cast<int>(image->compinfo()));
      WriteLog("%s", "");
    }
    // The side is the payload of the bracketing messages, 1 for front and 0 for back. The image
    // run is sent for each side, the information run only when there is information.
    push(IZelMessage::MID_PAGE_START, side);
    push(IZelMessage::MID_IMAGE_START, side);
    WriteLog("IZelMessage::MID_IMAGE");
    m_queue->push(create_message(IZelMessage::MID_IMAGE, static_cast<IUnknown*>(image)));
    push(IZelMessage::MID_IMAGE_END, side);
    if (information) {
      push(IZelMessage::MID_INFO_START, side);
      WriteLog("IZelMessage::MID_INFO");
      m_queue->push(create_message(IZelMessage::MID_INFO, static_cast<IUnknown*>(information)));
      push(IZelMessage::MID_INFO_END, side);
    }
    push(IZelMessage::MID_PAGE_END, side);
    // A duplex batch counts 1, 0, 1, 0; a simplex one stays at 1.
    if (scan_duplex) side = side == 1 ? 0 : 1;
  }

  WriteLog("m_pscanner->image() error %ld", r);
  char text[kErrorTextSize];
  // Clearing the buffer and closing its last byte keep the text terminated even if get writes
  // nothing or fills it completely.
  std::memset(text, 0, sizeof text);
  m_scanner->get(kVsLastError, text);
  text[kErrorTextSize - 1] = '\0';
  // The text is stored before the error message goes out, so a reader reacting to that message
  // finds it in place.
  if (m_settings) m_settings->last_error_message(text);
  push(IZelMessage::MID_ERROR, vserror2kvderr(r));
  unlock();
  m_scanner->scan_end();
  WriteLog("CScanSequenceKvd::main() end");
  return 0;
}

// Only the queue and the scanner are required. The casts are unchecked, so each argument must
// really be the interface its name says. The settings object is given the tags before the sequence
// is built.
IScanSequence* scan_sequence_kvd(IMessageQueue* queue, IUnknown* virtual_scanner, IUnknown* settings,
                                 IUnknown* tags, IUnknown* scanned_image_ctrl) {
  if (!queue || !virtual_scanner) return nullptr;
  CSettingsKvd* holder = CSettingsKvd::from(settings);
  IKvdTags* view = static_cast<IKvdTags*>(tags);
  if (holder) holder->tags(view);
  return new CScanSequenceKvd(queue, static_cast<IVirtualScanner*>(virtual_scanner), holder, view,
                              static_cast<IScannedImageCtrl*>(scanned_image_ctrl));
}
