/*
 * Runs a scan sequence against an emulated scanner and turns the messages it leaves behind into
 * text and bytes that a test can compare. Batch's constructor builds the connector and the
 * settings store and fills the store with the requested commands; run then hands queue, connector
 * and settings to a CFrameworkScanSequence. stream, sheet_data and infos read the queue without
 * removing anything, so after a run they can be called in any order, but messages already popped
 * no longer show in them.
 */
#include "support/batch_fixture.h"

#include <cstdio>
#include <cstring>

namespace vkt_test {

// Only messages still queued are released; one taken by pop is the caller's to release.
CollectingQueue::~CollectingQueue() {
  for (IZelMessage* m : m_messages) m->Release();
}

long CollectingQueue::push(IZelMessage* message) {
  // No reference is added: the queue takes over the one the sender held.
  m_messages.push_back(message);
  return 0;
}

long CollectingQueue::pop(IZelMessage** out) {
  // An empty queue answers -1 at once instead of waiting, and *out is left untouched.
  if (!out || m_messages.empty()) return -1;
  *out = m_messages.front();
  m_messages.pop_front();
  return 0;
}

// The index counts from 1: with three messages 1 to 3 are valid, while 0 or 4 gives a null message
// and still returns 0. The message stays in the queue, which keeps its reference.
long CollectingQueue::peek(IZelMessage** out, long index) {
  if (!out) return -1;
  *out = index >= 1 && static_cast<size_t>(index) <= m_messages.size() ? m_messages[static_cast<size_t>(index - 1)]
                                                                        : nullptr;
  return 0;
}

bool RecordingCallback::stop_request() {
  calls.push_back("stop_request");
  // With stop_after_pages 2 this turns true after the second page_end and stays true; with 0 the
  // first question already stops the batch.
  return stop_after_pages >= 0 && m_pages >= stop_after_pages;
}
long RecordingCallback::batch_start() {
  calls.push_back("batch_start");
  return 0;
}
long RecordingCallback::page_start() {
  calls.push_back("page_start");
  return 0;
}
long RecordingCallback::page_end(long images) {
  ++m_pages;
  calls.push_back("page_end(" + std::to_string(images) + ")");
  return 0;
}
long RecordingCallback::batch_end(long stopped) {
  calls.push_back("batch_end(" + std::to_string(stopped) + ")");
  if (queue) queued_at_batch_end = queue->count();
  return 0;
}

std::unique_ptr<EmulatedConnector> emulated(const std::string& scenario) {
  return std::make_unique<EmulatedConnector>(emu::DeviceModel::from_text(scenario));
}

// The key is printed unpadded and both codes with at least two hex digits, so 3, 0x3a and 0 give
// "3/3a/00".
std::string sense_text(CSenseCmd& sense) {
  char text[32];
  std::snprintf(text, sizeof text, "%lx/%02lx/%02lx", sense.sense_key(), sense.additional_sense_code(),
                sense.additional_sense_code_qualifier());
  return text;
}

namespace {

void keep(CSettingsFramework& settings, CCommand& command) {
  // The command is marked as a write before the store receives it, since it is put there directly
  // and never sent to the device.
  command.I_am_in(CCommand::EXEC_WRITE);
  settings.store(command);
}

}  // namespace

// A connector passed in is used as it is, and the scenario text is then ignored.
Batch::Batch(const std::string& scenario, const Request& request, std::unique_ptr<EmulatedConnector> connector)
    : m_connector(connector ? std::move(connector) : emulated(scenario)) {
  callback.queue = &queue;
  tagVSKVD_SDK_INIT_INFORMATION record{};
  record.dwSize = sizeof record;
  // The record only borrows the connector; Batch keeps ownership and must outlive the use the
  // settings make of it.
  record.lpConnector = m_connector.get();
  m_settings = new CSettingsFramework(&record);

  // The settings the core side sends before SCAN, as the hooks keep them.
  CWindow window;
  window.dpi(static_cast<short>(request.dpi));
  window.ydpi(static_cast<unsigned short>(request.ydpi ? request.ydpi : request.dpi));
  window.image_composition(request.composition);
  // Lineart, composition 0, takes 1 bit per pixel; gray and colour both give 8.
  window.bpp(request.composition == 0 ? 1 : 8);
  window.width(10200);
  window.length(14040);
  keep(*m_settings, window);

  CScanParam option(CScanParam::PAGE_OPTION, 0);
  option.double_feed_detection_length(request.dfd_length ? 1 : 0);
  keep(*m_settings, option);
  CScanParam batch(CScanParam::PAGE_BATCH, 0);
  batch.maximum_number_of_documents_in_batch_mode(request.max_documents);
  batch.maximum_paper_length(request.max_paper_length);
  keep(*m_settings, batch);
  CScanParam image_processing(CScanParam::PAGE_IMAGE_PROCESSING, 0);
  image_processing.autosize(request.autosize ? 1 : 0);
  image_processing.deskew(request.deskew ? 1 : 0);
  keep(*m_settings, image_processing);
  // Both side values are stored whether or not the request is duplex.
  for (int side = 0; side < 2; ++side) {
    CScanParam sep(CScanParam::PAGE_SIDE, 0);
    sep.side(side == 1);
    keep(*m_settings, sep);
    CScanParam rescan(CScanParam::PAGE_GAMMA, 0);
    rescan.side(side == 1);
    keep(*m_settings, rescan);
  }
  CScanCmd scan;
  scan.main_window(0x00);
  scan.duplex(request.duplex);
  keep(*m_settings, scan);
  // Remembers how long the trace is after the set-up, so that batch_trace can leave out the
  // exchanges made before the run.
  m_probe_lines = m_connector->trace().size();
}

// This body runs before the members are destroyed, so the settings are let go while their
// connector still exists.
Batch::~Batch() { m_settings->Release(); }

void Batch::run(ISequenceClock& clock) {
  auto* sequence = new CFrameworkScanSequence(&queue, m_connector.get(), m_settings, clock);
  sequence->main(&callback);
  // The sequence is reference-counted, so it is given back with Release and not deleted.
  sequence->Release();
}

void Batch::run() {
  SteppingClock clock;
  run(clock);
}

namespace {

std::string describe(IZelMessage* m) {
  void* payload = nullptr;
  m->get(&payload, false);
  // Some messages carry a plain number in the payload pointer and others a real object. The number
  // is used only in the cases that print it; ERROR and INFO cast the payload to its command
  // instead.
  const long side = static_cast<long>(reinterpret_cast<intptr_t>(payload));
  switch (m->type()) {
    case IZelMessage::MID_BATCH_START:
      return "BATCH_START";
    case IZelMessage::MID_BATCH_END:
      return "BATCH_END";
    case IZelMessage::MID_ERROR:
      return "ERROR " + sense_text(*static_cast<CSenseCmd*>(payload));
    case IZelMessage::MID_PAGE_START:
      return "PAGE_START(" + std::to_string(side) + ")";
    case IZelMessage::MID_IMAGE_START:
      return "IMAGE_START(" + std::to_string(side) + ")";
    case IZelMessage::MID_IMAGE:
      return "IMAGE";
    case IZelMessage::MID_IMAGE_END:
      return "IMAGE_END(" + std::to_string(side) + ")";
    case IZelMessage::MID_INFO_START:
      return "INFO_START(" + std::to_string(side) + ")";
    case IZelMessage::MID_INFO: {
      auto* reply = static_cast<CStreamCmd*>(payload);
      char text[16];
      std::snprintf(text, sizeof text, "INFO %02lx", reply->transfer_data_type());
      return text;
    }
    case IZelMessage::MID_INFO_END:
      return "INFO_END(" + std::to_string(side) + ")";
    case IZelMessage::MID_PAGE_END:
      return "PAGE_END(" + std::to_string(side) + ")";
    default:
      return "UNKNOWN";
  }
}

}  // namespace

std::vector<std::string> Batch::stream() const {
  std::vector<std::string> out;
  for (IZelMessage* m : const_cast<CollectingQueue&>(queue).messages()) out.push_back(describe(m));
  return out;
}

std::vector<unsigned char> Batch::sheet_data(size_t n) const {
  std::vector<unsigned char> data;
  size_t sheet = 0;
  for (IZelMessage* m : const_cast<CollectingQueue&>(queue).messages()) {
    // The counter rises at each image end, so chunks belong to the number of ends seen before
    // them: n = 1 joins those between the first and second MID_IMAGE_END. An n past the last image
    // gives empty data.
    if (m->type() == IZelMessage::MID_IMAGE_END) ++sheet;
    if (m->type() != IZelMessage::MID_IMAGE || sheet != n) continue;
    void* payload = nullptr;
    m->get(&payload, false);
    auto* chunk = static_cast<CStreamCmd*>(payload);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(chunk->data());
    data.insert(data.end(), bytes, bytes + chunk->transfer_length());
  }
  return data;
}

std::vector<const CStreamCmd*> Batch::infos() const {
  std::vector<const CStreamCmd*> out;
  for (IZelMessage* m : const_cast<CollectingQueue&>(queue).messages()) {
    if (m->type() != IZelMessage::MID_INFO) continue;
    void* payload = nullptr;
    m->get(&payload, false);
    // The pointers are borrowed from the queued messages, so use them before those are popped and
    // released or the Batch ends.
    out.push_back(static_cast<const CStreamCmd*>(payload));
  }
  return out;
}

std::vector<std::string> Batch::batch_trace() const {
  const auto lines = m_connector->trace();
  return std::vector<std::string>(lines.begin() + static_cast<long>(m_probe_lines), lines.end());
}

}  // namespace vkt_test
