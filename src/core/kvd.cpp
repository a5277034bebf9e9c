/*
 * Runs the driver core by passing parameter calls to the collection in m_tags and batch calls to
 * m_container, with log lines around the batch steps. KvdSDKCreateKvdCore sets the names and the
 * log before it builds the core. probe then creates the scanner and connects it, the container and
 * the parameters; it can be repeated to replace them. terminate drops the parameters but keeps the
 * scanner.
 */
#include "src/core/kvd.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "src/base/global_apis.h"
#include "src/base/kvdsdkmain_results.h"
#include "kvdcore/src/model/settings_kvd.h"
#include "kvdcore/src/model/tags_kvd.h"
#include "src/base/zellogwrite.h"
#include "src/tags/sdk_tag.h"
#include "src/tags/tags.h"
#include "src/vs/interface/virtual_scanner.h"
#include "src/vs/vs.h"

namespace {

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
template <typename T>
void release(T*& object) {
  if (object) {
    object->Release();
    object = nullptr;
  }
}

// Callback for save_value that writes each parameter to the main log as key=value.
int log_parameter(const char* key, char* value_text, void*) {
  WriteLog("%s=%s", key, value_text);
  return 0;
}

}  // namespace

CKvdCore::CKvdCore(const tagVSKVD_SDK_INIT_INFORMATION* info, IUnknown* settings)
    : m_container(product_stage_factories()), m_settings(settings) {
  SDKWriteLog("CKvdCore::CKvdCore()");
  copy_init_information(&m_info, info);
}

CKvdCore::~CKvdCore() {
  SDKWriteLog("CKvdCore::~CKvdCore()");
  WriteLog_uninit();
  release(m_settings);
  release(m_tags);
  m_container.uninit();
  release(m_scanner);
}

long CKvdCore::QueryInterface(long, void**) { return -1; }

int CKvdCore::probe(tagVSKVD_SDK_INIT_INFORMATION* info) {
  SDKWriteLog("CKvdCore::probe() start");
  // Created before anything old is dropped, so a failure here leaves the previous scanner and
  // parameters in use.
  IVirtualScanner* scanner =
      create_virtual_scanner(CreateVirtualScanner, info ? info->lpConnector : nullptr, m_settings);
  if (!scanner) {
    SDKWriteLog("ERROR:m_scanner is NULL L:%d F:%s", __LINE__, __FILE__);
    return KVD3_NOMEM;
  }
  // The old parameters and scan control refer to the old scanner: drop them
  // before it goes.
  m_container.uninit();
  release(m_tags);
  release(m_scanner);
  m_scanner = scanner;
  // The container is set up twice: kvdtags needs it with the new scanner in place, and the
  // collection that kvdtags returns can be handed over only by the second init.
  m_container.init(m_scanner, m_settings, nullptr);

  // Six zero bytes form the SCSI TEST UNIT READY command. Its result is not looked at, so probe
  // goes on even when the device is not ready.
  char test_unit_ready[6] = {0, 0, 0, 0, 0, 0};
  m_scanner->exec_none(test_unit_ready, sizeof(test_unit_ready));

  m_tags = kvdtags(enum_kvdtags, &m_container, m_scanner, m_settings);
  // On this failure the new scanner stays but there is no collection, so parameter calls answer -1
  // until a later probe succeeds.
  if (!m_tags) {
    SDKWriteLog("no memory L:%d F:%s", __LINE__, __FILE__);
    return KVD3_NOMEM;
  }
  m_container.init(m_scanner, m_settings, m_tags);
  SDKWriteLog("CKvdCore::probe() end\r\n");
  return 0;
}

int CKvdCore::terminate() {
  SDKWriteLog("CKvdCore::terminate() start");
  // The container is set up again without parameters before the collection is released, so it is
  // not left with a pointer to a deleted object.
  m_container.uninit();
  m_container.init(m_scanner, m_settings, nullptr);
  release(m_tags);
  SDKWriteLog("CKvdCore::terminate() end\r\n");
  return 0;
}

int CKvdCore::tagget(int id, void* value) { return m_tags ? m_tags->get(id, value) : -1; }

int CKvdCore::tagset(int id, long long value) { return m_tags ? m_tags->set(id, value) : -1; }

int CKvdCore::tagget_choice_flag(int id, long* flag) {
  return m_tags ? m_tags->choice_flag(id, flag) : -1;
}

int CKvdCore::tagget_choice_count(int id, long* count) {
  return m_tags ? m_tags->choice_count(id, count) : -1;
}

int CKvdCore::tagget_choice(int id, int index, void* value) {
  return m_tags ? m_tags->choice(id, index, value) : -1;
}

int CKvdCore::tagchange_default(KvdRestoreValueProc proc, void* user) {
  return m_tags ? m_tags->change_default(proc, user) : -1;
}

int CKvdCore::tagchange_default(int id, void* value) {
  // The pointer's bits are themselves the new default, as a number; nothing is read through it
  // here.
  return m_tags ? m_tags->change_default(id, reinterpret_cast<long long>(value)) : -1;
}

int CKvdCore::tagget_default(int id, void* value) {
  return m_tags ? m_tags->get_default(id, value) : -1;
}

int CKvdCore::tagset_default(int id) { return m_tags ? m_tags->set_default(id) : -1; }

int CKvdCore::save_value(KvdSaveValueProc proc, void* user) {
  return m_tags ? m_tags->save_value(proc, user) : -1;
}

int CKvdCore::restore_value(KvdRestoreValueProc proc, void* user) {
  return m_tags ? m_tags->restore_value(proc, user) : -1;
}

int CKvdCore::save_value(int id) { return m_tags ? m_tags->save_value(id) : -1; }
int CKvdCore::restore_value(int id) { return m_tags ? m_tags->restore_value(id) : -1; }
int CKvdCore::flush_value(int id) { return m_tags ? m_tags->flush_value(id) : -1; }

void CKvdCore::log_parameters() {
  // Saves walking the whole collection when no line would be written.
  if (!IsLogMode() || !m_tags) return;
  WriteLog("[SCAN]");
  m_tags->save_value(log_parameter, nullptr);
}

int CKvdCore::scan_start() {
  SDKWriteLog("CKvdCore::scan_start() start");
  // Runs before the start, so the log shows the values the batch begins with.
  log_parameters();
  const int result = static_cast<int>(m_container.scan_start());
  SDKWriteLog("CKvdCore::scan_start() end %d\r\n", result);
  return result;
}

int CKvdCore::prescan_start() {
  SDKWriteLog("CKvdCore::prescan_start() start");
  log_parameters();
  const int result = static_cast<int>(m_container.prescan_start());
  SDKWriteLog("CKvdCore::prescan_start() end %d\r\n", result);
  return result;
}

int CKvdCore::image(IZelImage** page) {
  SDKWriteLog("CKvdCore::image() start");
  const int result = static_cast<int>(m_container.get_image(page));
  const char* name = kvderr3Tostr(result);
  // A code counts as unnamed when its text equals the one for -1. KVD3_UNKNOWN has its own text
  // and does not match. The result goes back to the caller unchanged either way.
  if (std::strcmp(name, kvderr3Tostr(-1)) == 0) {
    // An unnamed code is reported in the log only.
    WriteLog("kvderr3Tostr(%ld) return KVD3_UNKNOWN(truly)", static_cast<long>(result));
  }
  SDKWriteLog("CKvdCore::image() end %s\r\n", name);
  return result;
}

// data appears only in the log; the clearing is done by the container on its own state, and the
// answer is 0 in every case.
int CKvdCore::clear_image(char* data) {
  SDKWriteLog("CKvdCore::clear_image(0x%lx) start", reinterpret_cast<unsigned long>(data));
  m_container.clear_image();
  SDKWriteLog("CKvdCore::clear_image() end %d\r\n", 0);
  return 0;
}

int CKvdCore::scan_end() {
  SDKWriteLog("CKvdCore::scan_end() start");
  const int result = static_cast<int>(m_container.scan_end());
  SDKWriteLog("CKvdCore::scan_end() end %d\r\n", result);
  return result;
}

int CKvdCore::stop() {
  SDKWriteLog("CKvdCore::stop() start");
  const int result = static_cast<int>(m_container.stop());
  SDKWriteLog("CKvdCore::stop() end %d\r\n", result);
  return result;
}

int CKvdCore::abort() {
  SDKWriteLog("CKvdCore::abort() start");
  const int result = static_cast<int>(m_container.abort());
  SDKWriteLog("CKvdCore::abort() end %d\r\n", result);
  return result;
}

// Answers 0 for unknown ids and a null value too, without writing anything, so 0 alone does not
// show that value was filled.
int CKvdCore::get_passthru(long id, void* value) {
  if (id == KVD_PASSTHRU_VIRTUAL_SCANNER && value) {
    IVirtualScanner** out = static_cast<IVirtualScanner**>(value);
    *out = m_scanner;
    // The caller receives a reference of its own and must Release it. Before the first successful
    // probe the pointer handed out is null.
    if (m_scanner) m_scanner->AddRef();
  }
  return 0;
}

int CKvdCore::set_passthru(long, void*) { return 0; }

// settings changes hands only once the arguments pass: with KVD3_BADPARM it is untouched and stays
// the caller's, otherwise the core or the failure branch releases it.
long KvdSDKCreateKvdCore(IKvdCore** out, tagVSKVD_SDK_INIT_INFORMATION* info, IUnknown* settings) {
  if (!out || !info) {
    std::fprintf(stderr, "ppOut is NULL\r\n");
    return KVD3_BADPARM;
  }
  static char module_name[] = "kvdcore";
  zelsdk_set_module_name(module_name);
  // An empty field skips the setter, so a library path or scanner name set earlier in the process
  // stays in force.
  if (info->szLibraryPath[0] != '\0') zelsdk_set_library_path(info->szLibraryPath);
  if (info->szModelName[0] != '\0') zelsdk_set_scanner_name(info->szModelName);
  // Must follow the setters, since the log's file name is built from the module and scanner names.
  WriteLog_init();
  vs_register_stage_factories(product_stage_factories());
  CKvdCore* core = new (std::nothrow) CKvdCore(info, settings);
  if (!core) {
    SDKWriteLog("no memory L:%d F:%s", __LINE__, __FILE__);
    // No core exists to take over the reference, so it is given back here.
    if (settings) settings->Release();
    return KVD3_NOMEM;
  }
  *out = core;
  return 0;
}
