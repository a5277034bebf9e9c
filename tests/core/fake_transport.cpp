/*
 * Records each call as one line of text in calls and returns the preset answer, touching no data
 * buffer. The list keeps the order in which the exchanges arrived.
 */
#include "tests/core/fake_transport.h"

#include <cstdio>

namespace core_test {
namespace {
std::string describe(const char* what, const char* cdb, unsigned long n) {
  char line[64];
  // An 8-byte write of 0x2A gives "write 0x2a 8". Where char is signed, 0xC7 without the cast
  // would print as 0xffffffc7.
  std::snprintf(line, sizeof(line), "%s 0x%02x %lu", what, static_cast<unsigned char>(cdb[0]), n);
  return line;
}
}  // namespace

long FakeSti::Lock(unsigned long timeout) {
  calls.push_back("lock " + std::to_string(timeout));
  return answer;
}
long FakeSti::Unlock() {
  calls.push_back("unlock");
  return answer;
}
long FakeSti::ExecWrite(char* cdb, char*, unsigned long data_length) {
  calls.push_back(describe("write", cdb, data_length));
  return answer;
}
long FakeSti::ExecRead(char* cdb, char*, unsigned long data_length) {
  calls.push_back(describe("read", cdb, data_length));
  return answer;
}
long FakeSti::ExecNone(char* cdb, unsigned int cdb_length) {
  calls.push_back(describe("none", cdb, cdb_length));
  return answer;
}

}  // namespace core_test
