/*
 * Each exchange of the virtual scanner goes straight to the transport, whose answer is the result;
 * only the argument types are adapted.
 */
#include "kvdcore/src/api/kvdsdkmain_connector.h"

long CScannerConnectorWrapper::QueryInterface(long, void**) { return -1; }
long CScannerConnectorWrapper::AddRef() { return 1; }
long CScannerConnectorWrapper::Release() { return 1; }

long CScannerConnectorWrapper::lock(long timeout) {
  return m_sti->Lock(static_cast<unsigned long>(timeout));
}

long CScannerConnectorWrapper::unlock() { return m_sti->Unlock(); }

long CScannerConnectorWrapper::exec_write(char* cdb, long, char* data, long data_length) {
  return m_sti->ExecWrite(cdb, data, static_cast<unsigned long>(data_length));
}

long CScannerConnectorWrapper::exec_read(char* cdb, long, char* data, long data_length) {
  return m_sti->ExecRead(cdb, data, static_cast<unsigned long>(data_length));
}

// No data moves here, so the command length is passed on, unlike in the two transfers above.
long CScannerConnectorWrapper::exec_none(char* cdb, long cdb_length) {
  return m_sti->ExecNone(cdb, static_cast<unsigned int>(cdb_length));
}
