#include "tests/corescan/fakes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "src/pipeline/kvd_pipeline_seam.h"
#include "src/pipeline/sdk_information.h"
#include "vs/src/commands/command_stream.h"

std::atomic<int> CountedImage::live{0};

int FakeTags::get(int id, void* value) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto found = m_values.find(id);
  if (found == m_values.end()) return -1;
  if (value) *static_cast<long long*>(value) = found->second;
  return 0;
}

int FakeTags::set(int id, long long value) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_values[id] = value;
  if (id == 183) m_selector.push_back(value);
  return 0;
}

long long FakeTags::value(int id, long long fallback) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto found = m_values.find(id);
  return found == m_values.end() ? fallback : found->second;
}

std::vector<long long> FakeTags::selector_history() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_selector;
}

long FakeScanner::scan_start(IScannedImageCtrl* limiter) {
  m_limiter = limiter;
  ++m_scan_starts;
  if (m_limiter) m_limiter->scan_start();
  return 0;
}

void FakeScanner::hold_images() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_hold = true;
}

void FakeScanner::release_images() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_hold = false;
  m_hold_changed.notify_all();
}

void FakeScanner::wait_until_held() {
  std::unique_lock<std::mutex> hold(m_lock);
  m_hold_changed.wait(hold, [this] { return m_waiting; });
}

long FakeScanner::image(IZelImage** image, IZelImageInformation** information) {
  *image = nullptr;
  *information = nullptr;
  {
    std::unique_lock<std::mutex> hold(m_lock);
    m_waiting = m_hold;
    m_hold_changed.notify_all();
    m_hold_changed.wait(hold, [this] { return !m_hold; });
    m_waiting = false;
  }
  const int index = m_next;
  if (m_stop || index >= static_cast<int>(m_sides.size())) {
    if (m_limiter) m_limiter->scan_end(m_stop ? 1 : 0);
    return m_stop ? VS3_CANCEL : m_end_code;
  }
  if (m_limiter) m_limiter->increment();  // waits while the limit is reached
  const FakeSide& side = m_sides[static_cast<std::size_t>(index)];
  CountedImage* page = new CountedImage();
  page->width(100 + index);
  page->spp(side.spp);
  page->bps(side.bps);
  page->xdpi(200);
  page->ydpi(200);
  const long sync = (page->width() * side.spp * side.bps + 7) / 8;
  page->sync(sync);
  page->size(sync * 4);
  if (page->img()) {
    for (long i = 0; i < sync * 4; ++i) page->img()[i] = static_cast<unsigned char>((i * 7 + index) & 0xFF);
  }
  page->height(4);
  *image = page;
  // A side of its own sheet, finished as the device side's page end counts it.
  if (m_limiter) m_limiter->sheet_scanned(1);
  // The device's own information object answers only device replies.
  if (side.with_information) {
    CZelImageInformationCmd* replies = create_vskvdsdk_information_cmd();
    auto* eject = new CStreamCmd(CStreamCmd::DT_EJECT, 0);
    eject->doublefeed(side.doublefeed);
    replies->set(eject);
    *information = replies;
  }
  ++m_next;
  return 0;
}

long FakeScanner::stop() {
  ++m_stops;
  m_stop = true;
  return 0;
}

long FakeScanner::scan_end() {
  ++m_scan_ends;
  return 0;
}

void FakeScanner::record(char kind, const char* cdb, long cdb_length, const char* data, long data_length) {
  SentCommand command;
  command.kind = kind;
  if (cdb && cdb_length > 0) {
    command.cdb.assign(reinterpret_cast<const unsigned char*>(cdb),
                       reinterpret_cast<const unsigned char*>(cdb) + cdb_length);
    command.operation = command.cdb[0];
  }
  if (data && data_length > 0)
    command.data.assign(reinterpret_cast<const unsigned char*>(data),
                        reinterpret_cast<const unsigned char*>(data) + data_length);
  std::lock_guard<std::mutex> guard(m_lock);
  m_commands.push_back(std::move(command));
}

long FakeScanner::exec_write(char* cdb, long cdb_length, char* data, long data_length) {
  record('w', cdb, cdb_length, data, data_length);
  return 0;
}

long FakeScanner::exec_read(char* cdb, long cdb_length, char* data, long data_length) {
  // READ(10) of the keys page (data type 0x84): byte 1 mask 0x04 is the
  // non-separation key.
  if (cdb && cdb_length > 2 && static_cast<unsigned char>(cdb[0]) == 0x28 &&
      static_cast<unsigned char>(cdb[2]) == 0x84 && data && data_length > 1)
    data[1] = m_non_sep_key ? 0x04 : 0x00;
  // INQUIRY: basic x resolution 1200 (bytes 5-6) and a window width of
  // 10200 units (bytes 20-23), big-endian.
  if (cdb && cdb_length > 0 && static_cast<unsigned char>(cdb[0]) == 0x12 && data && data_length >= 24) {
    data[5] = 0x04;
    data[6] = static_cast<char>(0xB0);
    data[20] = 0x00;
    data[21] = 0x00;
    data[22] = 0x27;
    data[23] = static_cast<char>(0xD8);
  }
  record('r', cdb, cdb_length, data, data_length);
  return 0;
}

long FakeScanner::exec_none(char* cdb, long cdb_length) {
  record('n', cdb, cdb_length, nullptr, 0);
  return 0;
}

long FakeScanner::set(long id, void* value) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_values[id] = static_cast<long>(reinterpret_cast<intptr_t>(value));
  return 0;
}

long FakeScanner::get(long id, void* value) {
  if (id == 8000 && value) {
    std::snprintf(static_cast<char*>(value), 256, "%s", m_error_text.c_str());  // char[256]
  }
  return 0;
}

std::vector<SentCommand> FakeScanner::commands() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_commands;
}

std::map<long, long> FakeScanner::values() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_values;
}

const CStageFactories& core_stages() {
  static const CStageFactories stages = {scan_sequence_kvd, nullptr,          nullptr,         ip_sequence,
                                         comp_sequence,     backup_sequence,  scan_control_kvd, prescan_control,
                                         nullptr};
  return stages;
}
