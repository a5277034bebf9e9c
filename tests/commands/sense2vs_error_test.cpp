// Sense data to the virtual scanner's error codes.
#include <gtest/gtest.h>

#include <vector>

#include "src/vs/interface/virtual_scanner.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/sense2vs_error.h"

namespace {

// Feeds sense key, ASC and ASCQ triples to sense2vs3_error and compares the code that comes back.
// The two table tests go through map, which fills a fresh CSenseCmd for each row, so no row
// depends on an earlier one. The last test lets the command's own marking methods write the sense
// bytes instead, then checks both the code and that the mapping left those bytes alone.
struct SenseRow {
  long key, asc, ascq, code;
};

long map(long key, long asc, long ascq) {
  CSenseCmd s;
  s.set_error(key, asc, ascq);
  return sense2vs3_error(s);
}

TEST(SenseMapping, every_table_row) {
  // The expected codes are literal numbers, so a renumbered constant fails here. ASC alone does
  // not decide the code: 3/80/00 gives 2 while 3/80/01 gives 3.
  const std::vector<SenseRow> rows = {
      {1, 0x37, 0x00, 9},  {2, 0x04, 0x01, 9},  {2, 0x80, 0x00, 9},  {3, 0x36, 0x00, 12}, {3, 0x3A, 0x00, 1},
      {3, 0x80, 0x00, 2},  {3, 0x80, 0x01, 3},  {3, 0x81, 0x01, 6},  {3, 0x81, 0x02, 11}, {3, 0x81, 0x04, 10},
      {3, 0x81, 0x08, 18}, {3, 0x60, 0x00, 9},  {4, 0x80, 0x01, 9},  {4, 0x80, 0x02, 9},  {4, 0x80, 0x03, 9},
      {4, 0x80, 0x04, 9},  {5, 0x1A, 0x00, 9},  {5, 0x20, 0x00, 9},  {5, 0x24, 0x00, 9},  {5, 0x25, 0x00, 9},
      {5, 0x26, 0x00, 9},  {5, 0x2C, 0x00, 9},  {5, 0x2C, 0x01, 9},  {5, 0x3A, 0x00, 1},  {5, 0x3D, 0x00, 9},
      {5, 0x55, 0x00, 5},  {6, 0x29, 0x00, 9},  {6, 0x2A, 0x00, 9},  {7, 0x09, 0x01, 17}, {7, 0x03, 0x00, 7},
      {11, 0x00, 0x00, 9}, {11, 0x45, 0x00, 9}, {11, 0x47, 0x00, 9}, {11, 0x48, 0x00, 9}, {11, 0x49, 0x00, 9},
      {11, 0x80, 0x00, 9}, {14, 0x3B, 0x0D, 9}, {14, 0x3B, 0x0E, 9},
  };
  for (const SenseRow& r : rows) {
    // std::hex stays in force once set, so the key prints in decimal and the two values after it
    // in hex.
    EXPECT_EQ(map(r.key, r.asc, r.ascq), r.code)
        << "key " << r.key << " " << std::hex << r.asc << "/" << r.ascq;
  }
}

TEST(SenseMapping, senses_without_a_row_are_unknown) {
  // Some rows are near misses: 3A/00 has a row under keys 3 and 5 but not under 4, and 1/37/01
  // differs from a known row by its ASCQ alone.
  const std::vector<SenseRow> rows = {
      {4, 0x3A, 0x00, VS3_UNKNOWN},  // not in key 4's table
      {5, 0x3A, 0x01, VS3_UNKNOWN},  {0, 0x3A, 0x00, VS3_UNKNOWN}, {0, 0x00, 0x00, VS3_UNKNOWN},
      {8, 0x00, 0x00, VS3_UNKNOWN},  {9, 0x80, 0x00, VS3_UNKNOWN}, {10, 0x00, 0x00, VS3_UNKNOWN},
      {12, 0x00, 0x00, VS3_UNKNOWN}, {13, 0x3B, 0x0D, VS3_UNKNOWN}, {15, 0x00, 0x00, VS3_UNKNOWN},
      {3, 0x81, 0x03, VS3_UNKNOWN},  {14, 0x3B, 0x0C, VS3_UNKNOWN}, {1, 0x37, 0x01, VS3_UNKNOWN},
  };
  for (const SenseRow& r : rows) {
    EXPECT_EQ(map(r.key, r.asc, r.ascq), r.code) << "key " << r.key << " " << std::hex << r.asc << "/" << r.ascq;
  }
}

TEST(SenseMapping, the_sequences_own_markings) {
  struct Row {
    void (*mark)(CSenseCmd&);
    long code;
  };
  const std::vector<Row> rows = {
      {[](CSenseCmd& s) { s.nopaper(); }, VS3_NOPAPER},      {[](CSenseCmd& s) { s.jam(); }, VS3_JAM},
      {[](CSenseCmd& s) { s.cover_open(); }, VS3_COVEROPEN}, {[](CSenseCmd& s) { s.doublefeed(); }, VS3_DOUBLEFEED},
      {[](CSenseCmd& s) { s.nomemory(); }, VS3_NOMEM},       {[](CSenseCmd& s) { s.cancel(); }, VS3_CANCEL},
      {[](CSenseCmd& s) { s.set_error(7, 0x03, 0x00); }, VS3_NODEVICE},
      {[](CSenseCmd& s) { s.clear(); }, VS3_UNKNOWN},
      {[](CSenseCmd& s) { s.information_bytes(10); }, VS3_UNKNOWN},  // only ILI
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    CSenseCmd s;
    rows[i].mark(s);
    // Copied after the marking and before the mapping, so a difference can only come from
    // sense2vs3_error.
    const std::vector<char> before(s.data(), s.data() + 64);
    EXPECT_EQ(sense2vs3_error(s), rows[i].code) << "row " << i;
    EXPECT_EQ(std::vector<char>(s.data(), s.data() + 64), before);
  }
}

}  // namespace
