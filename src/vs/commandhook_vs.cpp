/*
 * Implements the hooks that let the settings store stand in for the device. A read wraps the
 * caller's buffers in a command object and fills them from the stored reply; a write wraps them
 * the same way and hands the object to the store. Only CSetScanParameter goes on to the connector,
 * when the store declines the page. The factory at the end picks the class by operation code and
 * gives the hooks the same store, so what one command stores is there for the others.
 */
#include "src/vs/commandhook_vs.h"

#include <algorithm>
#include <cstring>

#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/settings/settings_framework.h"

namespace {

// Copies a stored reply into the caller's data block: at most the caller's
// allocation length (CDB byte 4), the caller's data length and what the
// stored command holds.
void answer_from_store(CCommand& caller, long caller_data_length, const CCommand& stored) {
  // With no data block on either side nothing is copied, and the calling hook still answers 0.
  if (!caller.data() || !stored.data()) return;
  // The smallest limit wins: an allocation length of 96, a caller block of 36 and a stored reply
  // of 64 bytes copy 36. A zero or negative limit copies nothing, which also keeps a negative
  // count from turning into a huge size_t.
  const long n = std::min({caller.allocation_length(), caller_data_length, stored.data_size(),
                           stored.data_capacity()});
  if (n > 0) std::memcpy(caller.data(), stored.data(), static_cast<size_t>(n));
}

}  // namespace

long CInquieryFramework::exec_read(char* cdb, long cdb_length, char* data, long data_length) {
  CInquiryCmd caller(cdb, cdb_length, data, data_length);
  // The EVPD bit of the caller's own CDB chooses between the two stored inquiry replies.
  answer_from_store(caller, data_length, caller.evpd() ? m_settings->inquiry_ex() : m_settings->inquiry());
  return 0;
}

long CModeSense::exec_read(char* cdb, long cdb_length, char* data, long data_length) {
  CMode caller(cdb, cdb_length, data, data_length);
  answer_from_store(caller, data_length, m_settings->mode());
  return 0;
}

long CScanCmdFramework::exec_write(char* cdb, long cdb_length, char* data, long data_length) {
  CScanCmd command(cdb, cdb_length, data, data_length);
  m_settings->store(command);
  return 0;
}

long CSetwindowFramework::exec_write(char* cdb, long cdb_length, char* data, long data_length) {
  CWindow command(cdb, cdb_length, data, data_length);
  m_settings->store(command);
  return 0;
}

long CSetScanParameter::exec_write(char* cdb, long cdb_length, char* data, long data_length) {
  CScanParam command(cdb, cdb_length, data, data_length);
  // Zero means the store kept the page. Otherwise the untouched original buffers go to the device,
  // and the connector's result becomes the answer.
  if (m_settings->store(command) == 0) return 0;
  if (!m_connector) return -1;
  return m_connector->exec_write(cdb, cdb_length, data, data_length);
}

ICommandHook* commandhook(unsigned char operation_code, IScannerConnector* connector, IUnknown* settings_store) {
  // Gives null for a null store as well as for one of another type. No code then gets a hook, and
  // the router sends everything to the connector.
  auto* settings = dynamic_cast<CSettingsFramework*>(settings_store);
  if (!settings) return nullptr;
  switch (operation_code) {
    case 0x12:
      return new CInquieryFramework(connector, settings);
    case 0x1A:
      return new CModeSense(connector, settings);
    case 0x1B:
      return new CScanCmdFramework(connector, settings);
    case 0x24:
      return new CSetwindowFramework(connector, settings);
    case 0xE5:
      return new CSetScanParameter(connector, settings);
    default:
      return nullptr;
  }
}
