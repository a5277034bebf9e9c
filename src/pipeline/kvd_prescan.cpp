/*
 * Runs a batch through the stages synchronously and can run it again from the messages the backup
 * stage kept. The first start builds the stages and scans; a later start swaps in fresh
 * processing, compression and end stages and replays the record. Ending the scan drops the backup
 * stage and with it the record, so the next start scans again.
 */
#include "src/pipeline/kvd_prescan.h"

#include <cstdint>

#include "border/kvd_parameter_ids.h"
#include "border/kvdsdk.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/kvd_pipeline_seam.h"

CKvdPrescan::CKvdPrescan(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags,
                         IUnknown* settings)
    : CKvdScan(stages, scanner, tags, settings, nullptr) {
  m_synchronous = true;
}

// Runs while the queues still exist: the stages hold pointers to them, and members are destroyed
// only after this body.
CKvdPrescan::~CKvdPrescan() { scan_end(); }

long CKvdPrescan::scan_start() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  WriteLog("CKvdPrescan::scan_start() start");
  m_scanning = 1;
  // m_backup marks which run this is. A failed first run releases it again, so the next start is a
  // first run too.
  if (!m_backup) {
    m_first_run = true;
    const bool compression = tag(KVDP_ID_COMPRESSION, 0) > 0;
    m_backup = backup_sequence_thread(m_stages, &m_scan_to_backup, &m_backup_to_ip, pace(), m_settings);
    if (!m_backup || !make_runners(&m_scan_to_backup, &m_backup_to_ip, &m_ip_to_end, &m_ip_to_comp,
                                   &m_comp_to_end, compression)) {
      WriteLog("no memory L:%d F:%s", __LINE__, __FILE__);
      release_stages();
      m_scanning = 0;
      return KVD3_NOMEM;
    }
    m_start->proc();
    m_backup->proc();
    m_ip->proc();
    if (m_comp) m_comp->proc();
  } else {
    m_first_run = false;
    // What the application did not read of the previous run is discarded.
    m_ip_to_end.clear();
    m_comp_to_end.clear();
    if (m_end) {
      // A fresh end sequence: the previous run's end (and error) is spent.
      IMessageQueue* end_in = m_comp ? static_cast<IMessageQueue*>(&m_comp_to_end) : &m_ip_to_end;
      m_end->Release();
      m_end = end_sequence_thread(m_stages, end_in, pace(), m_settings, m_tags);
    }
    // The processing stages ran to their batch's end: fresh ones replay.
    IMessageQueue* ip_out = m_comp ? static_cast<IMessageQueue*>(&m_ip_to_comp) : &m_ip_to_end;
    if (m_ip) m_ip->Release();
    m_ip = ip_sequence_thread(m_stages, &m_backup_to_ip, ip_out, pace(), m_settings);
    if (m_comp) {
      m_comp->Release();
      m_comp = comp_sequence_thread(m_stages, &m_ip_to_comp, &m_comp_to_end, pace(), m_tags);
    }
    // This pair stands in for a scan: the backup stage passes the start on, adds its kept messages
    // and then sends the end, so each later stage sees a whole batch.
    m_scan_to_backup.push(create_message(IZelMessage::MID_BATCH_START, nullptr));
    m_scan_to_backup.push(create_message(IZelMessage::MID_BATCH_END, nullptr));
    m_backup->proc();
    if (m_ip) m_ip->proc();
    if (m_comp) m_comp->proc();
  }
  WriteLog("CKvdPrescan::scan_start() end");
  return 0;
}

long CKvdPrescan::get_image(IZelImage** out) {
  if (!out) return KVD3_COUNTMISS;
  // *out is also an input and must be read before it is nulled: 0 reads plainly, 1 asks for the
  // drop rules.
  const bool apply_drop = reinterpret_cast<intptr_t>(*out) > 0;
  *out = nullptr;
  if (!m_end) return KVD3_NOMEM;
  return read_from_end(out, apply_drop);
}

long CKvdPrescan::get_information(long id, void* out) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  WriteLog("CKvdPrescan::get_information(%ld) start", id);
  // The scan container asks this to decide whether to hand this control over to the next scan
  // control.
  if (id == KVDP_ID_PRESCAN && out) {
    *static_cast<long*>(out) = 1;
    return 0;
  }
  // A replay feeds no sheets, so it has no double feed to report. The value is written as long
  // long, so out must have room for one.
  if (id == KVDP_ID_MULTI_FED && !m_first_run) {
    if (out) *static_cast<long long*>(out) = 0;
    WriteLog("KVDP_MULTIFEED_DETECTED is always 0.");
    WriteLog("CKvdPrescan::get_information() end");
    return 0;
  }
  const long r = answer_information(id, out);
  WriteLog("CKvdPrescan::get_information() end %d", static_cast<int>(r));
  return r;
}

void CKvdPrescan::release_stages() {
  release_runners();
  if (m_backup) m_backup->Release();
  m_backup = nullptr;
}

long CKvdPrescan::scan_end() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  release_stages();
  m_scanning = 0;
  return 0;
}

IScanCtrl* prescan_control(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags,
                           IUnknown* settings) {
  return new CKvdPrescan(stages, scanner, tags, settings);
}
