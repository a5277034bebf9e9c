// An in-process core binding over the fake core's parameter store, for the
// option tests (no library is loaded).
#pragma once

#include <string>

#include "sane/kvdcore_binding.h"
#include "tests/fakecore/fake_params.h"

class FakeBinding : public sanesdk::ISaneKvdCore {
 public:
  FakeBinding() { fakecore::store().reset_to_defaults(); }
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long KvdParGet(unsigned int id, void* value) override { return fakecore::store().get(id, value); }
  long KvdParSet(unsigned int id, long value) override { return fakecore::store().set(id, value); }
  long KvdParGetChoiceCount(unsigned int id, unsigned long* count) override {
    return fakecore::store().choice_count(id, count);
  }
  long KvdParGetChoice(unsigned int id, long index, void* value) override {
    return fakecore::store().choice(id, static_cast<int>(index), value);
  }
  long KvdStartScan() override { return 0; }
  long KvdReadPage(tagZELIMAGEINFO2*) override { return KVD3_NOPAGE; }
  long KvdReleaseImage(tagZELIMAGEINFO2*) override { return 0; }
  long KvdFlashScannedImage() override { return 0; }
  long KvdStopScan() override { return 0; }
  long KvdAbortScan() override { return 0; }
};

// The "set ..." and "reset" lines of the store's journal since the last clear.
std::string journal_writes();
// The "get ..." and "choice ..." lines.
std::string journal_reads();
