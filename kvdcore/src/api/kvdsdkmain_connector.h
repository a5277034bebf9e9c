// The command channel of the virtual scanner over the backend's transport.
#pragma once

#include "border/kvdsdk.h"
#include "src/vs/interface/virtual_scanner.h"

// Forwards every exchange to the IZelSti (borrowed; the backend owns it).
// Owned by the C layer, so AddRef and Release count nothing. The transport
// serialises its own exchanges; the virtual scanner's connector serialises
// the core's threads above this object.
class CScannerConnectorWrapper : public IScannerConnector {
 public:
  explicit CScannerConnectorWrapper(IZelSti* sti) : m_sti(sti) {}
  ~CScannerConnectorWrapper() override = default;

  long QueryInterface(long iid, void** object) override;
  long AddRef() override;
  long Release() override;

  long lock(long timeout) override;
  long unlock() override;
  // The command length is dropped: the transport takes it from the
  // operation code.
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_none(char* cdb, long cdb_length) override;

 private:
  IZelSti* m_sti;
};
