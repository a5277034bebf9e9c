// Result codes: names, the virtual scanner's errors, the C API translation.
#include <gtest/gtest.h>

#include <string>

#include "border/kvdsdk.h"
#include "src/base/kvdsdkmain_results.h"

namespace {

TEST(KvdResultCodes, every_named_code_reads_as_its_own_name) {
  struct Row {
    long code;
    const char* name;
  };
  const Row rows[] = {
      {0, "KVD3_OK"},          {1, "KVD3_NOPAGE"},           {5, "KVD3_BADPARM"},
      {6, "KVD3_NOPAPER"},     {12, "KVD3_COUNTONLY"},       {20, "KVD3_DOUBLEFEED"},
      {26, "KVD3_NOMEM"},      {27, "KVD3_UNKNOWN"},         {29, "KVD3_CANCEL"},
      {40, "KVD3_CONNECT_ERROR_USB"}, {1000, "KVD3_SOFTWARE"}, {1003, "KVD3_SEQUENCEERR"},
      {2000, "KVD3_BADPATH"},  {2002, "KVD3_DISKFULL"},
  };
  for (const Row& row : rows) EXPECT_STREQ(kvderr3Tostr(row.code), row.name) << row.code;
}

TEST(KvdResultCodes, unnamed_and_unknown_codes_read_as_truly_unknown) {
  for (long code : {41L, 42L, 49L, -1L, 43L, 999L, 1004L, 2003L, 0x80004005L}) {
    EXPECT_STREQ(kvderr3Tostr(code), "KVD3_UNKNOWN(truly)") << code;
  }
}

TEST(KvdResultCodes, virtual_scanner_errors_map_by_the_fixed_table) {
  const long table[][2] = {{1, 1}, {2, 7},   {3, 8},  {6, 20}, {11, 21},
                           {15, 41}, {17, 29}, {18, 49}, {7, 2}, {9, 17}};
  for (const auto& row : table) EXPECT_EQ(vserror2kvderr(row[0]), row[1]) << row[0];
}

TEST(KvdResultCodes, virtual_scanner_errors_without_a_row_give_unknown) {
  for (long vs_error : {0L, 4L, 5L, 8L, 10L, 12L, 100L, -1L}) {
    EXPECT_EQ(vserror2kvderr(vs_error), KVD3_UNKNOWN) << vs_error;
  }
}

TEST(KvdResultCodes, core_results_pass_the_c_api_translation_unchanged) {
  for (long code : {0L, 1L, 26L, 41L, 42L, 49L, 1002L, -1L, 2001L, 0x80004005L}) {
    EXPECT_EQ(kvdsdk_error2kvderr(code), code);
  }
}

TEST(KvdLastError, the_last_result_code_starts_at_zero_and_keeps_what_was_stored) {
  EXPECT_EQ(IpGetLastError(), 0);
  for (int code : {static_cast<int>(0x800C000A), -5, 0, 7}) {
    IpSetLastError(code);
    EXPECT_EQ(IpGetLastError(), code);
  }
}

}  // namespace
