// A virtual scanner that answers INQUIRY with the vital-product page and
// MODE SENSE from the values given, and records every command it sees.
#pragma once

#include <vector>

#include "src/vs/interface/virtual_scanner.h"

struct FakeScannerGeometry {
  long basic_xdpi = 600;
  long basic_ydpi = 600;
  long window_width = 5100;
  long window_length = 8400;
  long mud = 1200;
};

class FakeScanner : public IVirtualScanner {
 public:
  explicit FakeScanner(FakeScannerGeometry g = {}) : m_geometry(g) {}

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long scan_start(IScannedImageCtrl*) override { return 0; }
  long image(IZelImage**, IZelImageInformation**) override { return VS3_NOPAPER; }
  long scanning() override { return 0; }
  long abort() override { return 0; }
  long stop() override { return 0; }
  long scan_end() override { return 0; }
  long exec_write(char* cdb, long, char*, long) override;
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_none(char* cdb, long) override;
  long set(long, void*) override { return 0; }
  long get(long, void*) override { return -1; }

  // Operation codes in the order sent.
  std::vector<int> operations;

 private:
  FakeScannerGeometry m_geometry;
};
