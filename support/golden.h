// Golden files: snapshots of the product's own output kept under tests/.
// One switch rewrites them all: with VKT_REGENERATE_GOLDEN=1 in the
// environment, each test that owns a golden file writes what it produced
// into it (and its comparison then passes); review the change with git diff
// before committing it. Without the switch the file is read and compared.
// Where a golden file can be checked against something independent of the
// code that made it, the owning test does that too (see trace_form_faults).
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vkt_test {

inline bool regenerating_golden() {
  const char* value = std::getenv("VKT_REGENERATE_GOLDEN");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// The text of the golden file at `relative` (from the source tree's root),
// first rewritten with `actual` when the switch is on.
inline std::string golden_text(const std::string& relative, const std::string& actual) {
  const std::string path = std::string(VKT_SOURCE_DIR) + "/" + relative;
  if (regenerating_golden()) std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of an emulator trace that break its documented form: one
// "exchange phase=... cdb=... len=... status=... sense=..." line per command,
// the command block as long as its operation code says (10 bytes for 0x24,
// 0x25, 0x28, 0x2A, 0x31, 0x3B and 0xE0 to 0xFF, 6 otherwise), reads in
// phase data_in and writes in data_out, and no violation line.
inline std::vector<std::string> trace_form_faults(const std::string& text) {
  static const std::regex line_form(
      "exchange phase=(none|data_out|data_in) cdb=((?:[0-9a-f]{2})+) len=[0-9]+ status=[0-9a-f]{2} sense=(-|\\S+)");
  std::vector<std::string> faults;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch parts;
    if (!std::regex_match(line, parts, line_form)) {
      faults.push_back(line);
      continue;
    }
    const std::string phase = parts[1];
    const std::string cdb = parts[2];
    const unsigned op = static_cast<unsigned>(std::stoul(cdb.substr(0, 2), nullptr, 16));
    const bool ten = op == 0x24 || op == 0x25 || op == 0x28 || op == 0x2A || op == 0x31 || op == 0x3B || op >= 0xE0;
    const bool reads = op == 0x03 || op == 0x12 || op == 0x1A || op == 0x25 || op == 0x28;
    const bool writes = op == 0x15 || op == 0x24 || op == 0x2A;
    if (cdb.size() != (ten ? 20u : 12u) || (reads && phase != "data_in") || (writes && phase != "data_out"))
      faults.push_back(line);
  }
  return faults;
}

}  // namespace vkt_test
