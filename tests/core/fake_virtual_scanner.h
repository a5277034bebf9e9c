// A virtual scanner for the core's tests: answers INQUIRY (standard and
// vital-product page), MODE SENSE, the READ(10) pages 0x84 and 0x8C and
// REQUEST SENSE from byte arrays the test fills, keeps what SEND(10)
// writes, and records every command it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/vs/interface/virtual_scanner.h"

struct CStageFactories;

namespace core_test {

struct SentCommand {
  enum Kind { kRead, kWrite, kNone };
  Kind kind;
  std::vector<unsigned char> cdb;
  std::vector<unsigned char> data;  // what a write carried

  unsigned char opcode() const { return cdb.empty() ? 0 : cdb[0]; }
};

void put_be16(unsigned char* bytes, long value);
void put_be32(unsigned char* bytes, long value);
long get_be16(const unsigned char* bytes);
long get_be32(const unsigned char* bytes);

class FakeVirtualScanner : public IVirtualScanner {
 public:
  FakeVirtualScanner();

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++references; }
  long Release() override { return --references; }  // owned by the test

  long scan_start(IScannedImageCtrl*) override { return 0; }
  long image(IZelImage**, IZelImageInformation**) override { return 1; }
  long scanning() override { return scanning_now ? 1 : 0; }
  long abort() override { return 0; }
  long stop() override { return 0; }
  long scan_end() override { return 0; }
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_none(char* cdb, long cdb_length) override;
  long set(long, void*) override { return 0; }
  // Answers the settings store's serial number (serial_in_store).
  long get(long id, void* value) override;

  // Sets the standard INQUIRY's product identification and revision.
  void identify(const char* product, const char* revision);

  long references = 1;
  bool scanning_now = false;
  std::string serial_in_store;              // VSVALUE_SERIAL_NUMBER
  long object_position_result = 0;  // answer of OBJECT POSITION
  unsigned char inquiry[64] = {};
  unsigned char vital_product[64] = {};
  unsigned char mode_page[12] = {};
  unsigned char counters[128] = {};         // 0x8C qualifier 0
  unsigned char device_settings[128] = {};  // 0x8C qualifier 1
  unsigned char keys[8] = {};               // 0x84
  unsigned char feeder[8] = {};             // 0x8B
  long feeder_read_result = 0;              // answer of READ (10) 0x8B
  unsigned char sense[64] = {};
  std::vector<SentCommand> sent;

 private:
  unsigned char* page_for(const unsigned char* cdb, long& size);
};

// The fake every CreateVirtualScanner of the test executable answers, and
// the record it was last given.
FakeVirtualScanner& fake_scanner();
const tagVSKVD_SDK_INIT_INFORMATION& last_create_record();
void fail_next_create(bool fail);
// The stage table last registered with the virtual scanner, or null.
const CStageFactories* registered_stage_factories();

}  // namespace core_test
