/*
 * Splits the fake store's journal into writes and reads by line prefix, keeping the journal's
 * order.
 */
#include "tests/sane/fake_binding.h"

#include <sstream>

std::string journal_writes() {
  std::istringstream in(fakecore::store().journal());
  std::string line, out;
  // Searching backwards from position 0 matches a prefix only; "reset" must be the whole line.
  while (std::getline(in, line))
    if (line.rfind("set ", 0) == 0 || line == "reset") out += line + "\n";
  return out;
}

std::string journal_reads() {
  std::istringstream in(fakecore::store().journal());
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("get ", 0) == 0 || line.rfind("choice ", 0) == 0) out += line + "\n";
  return out;
}
