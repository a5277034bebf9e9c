/*
 * Turns result codes into names and maps the virtual scanner's errors onto KVD3 codes by walking
 * small constant tables from the top. The first row that fits gives the answer, and a fixed
 * fallback after each loop covers values without a row, so every input gets a result. No mutable
 * state is involved, so calls from several threads need no lock.
 */
#include "src/base/kvdsdkmain_results.h"

#include <iterator>

#include "border/kvdsdk.h"

namespace {

// name points at a string literal that lives as long as the program, so callers may keep the
// pointer and must not free it.
struct CodeName {
  long code;
  const char* name;
};

// The # operator takes the argument as written, before macro expansion, so the text stays
// "KVD3_OK" even if KVD3_OK is itself a macro, while the first use of code still becomes its
// value.
#define VKT_KVD3_NAME(code) {code, #code}
constexpr CodeName kCodeNames[] = {
    VKT_KVD3_NAME(KVD3_OK),
    VKT_KVD3_NAME(KVD3_NOPAGE),
    VKT_KVD3_NAME(KVD3_NODEVICE),
    VKT_KVD3_NAME(KVD3_BADPARMNO),
    VKT_KVD3_NAME(KVD3_BADFILE),
    VKT_KVD3_NAME(KVD3_BADPARM),
    VKT_KVD3_NAME(KVD3_NOPAPER),
    VKT_KVD3_NAME(KVD3_JAM),
    VKT_KVD3_NAME(KVD3_COVEROPEN),
    VKT_KVD3_NAME(KVD3_POWERON),
    VKT_KVD3_NAME(KVD3_BADFILE0),
    VKT_KVD3_NAME(KVD3_BADFILE1),
    VKT_KVD3_NAME(KVD3_COUNTONLY),
    VKT_KVD3_NAME(KVD3_COUNTMISS),
    VKT_KVD3_NAME(KVD3_ABORTED),
    VKT_KVD3_NAME(KVD3_RESFAIL),
    VKT_KVD3_NAME(KVD3_NOTREADY),
    VKT_KVD3_NAME(KVD3_HARDERROR),
    VKT_KVD3_NAME(KVD3_NOTSELECTED),
    VKT_KVD3_NAME(KVD3_NEWFILE),
    VKT_KVD3_NAME(KVD3_DOUBLEFEED),
    VKT_KVD3_NAME(KVD3_SKEWFEED),
    VKT_KVD3_NAME(KVD3_FILMEND),
    VKT_KVD3_NAME(KVD3_NOCAMERA),
    VKT_KVD3_NAME(KVD3_BADLOGFILE),
    VKT_KVD3_NAME(KVD3_FILMERROR),
    VKT_KVD3_NAME(KVD3_NOMEM),
    VKT_KVD3_NAME(KVD3_UNKNOWN),
    VKT_KVD3_NAME(KVD3_ENDOFPAGE),
    VKT_KVD3_NAME(KVD3_CANCEL),
    VKT_KVD3_NAME(KVD3_NOCARTRIDGE),
    VKT_KVD3_NAME(KVD3_COUNTMISSTOOMANY),
    VKT_KVD3_NAME(KVD3_COUNTMISSTOOFEW),
    VKT_KVD3_NAME(KVD3_STAPLEDETECTED),
    VKT_KVD3_NAME(KVD3_DELIVERYFULL),
    VKT_KVD3_NAME(KVD3_DETECTED_BATCHSEP),
    VKT_KVD3_NAME(KVD3_COMM),
    VKT_KVD3_NAME(KVD3_SCANNER_NOMEM),
    VKT_KVD3_NAME(KVD3_FEEDERRORDETECTED),
    VKT_KVD3_NAME(KVD3_CONNECT_ERROR_WIFI),
    VKT_KVD3_NAME(KVD3_CONNECT_ERROR_USB),
    VKT_KVD3_NAME(KVD3_SOFTWARE),
    VKT_KVD3_NAME(KVD3_NOTFINDMODULE),
    VKT_KVD3_NAME(KVD3_DRIVERBUSY),
    VKT_KVD3_NAME(KVD3_SEQUENCEERR),
    VKT_KVD3_NAME(KVD3_BADPATH),
    VKT_KVD3_NAME(KVD3_BADACCESS),
    VKT_KVD3_NAME(KVD3_DISKFULL),
};
#undef VKT_KVD3_NAME

struct Translation {
  long from;
  long to;
};

// Searched in this order.
constexpr Translation kVsErrors[] = {
    {1, KVD3_NOPAGE},   {2, KVD3_JAM},      {3, KVD3_COVEROPEN},
    {6, KVD3_DOUBLEFEED}, {11, KVD3_SKEWFEED}, {15, KVD3_SCAN_LOCK_FAILED},
    {17, KVD3_CANCEL},  {18, KVD3_VS_ERROR_18}, {7, KVD3_NODEVICE},
    {9, KVD3_HARDERROR},
};

}  // namespace

const char* kvderr3Tostr(long code) {
  for (const CodeName& entry : kCodeNames) {
    if (entry.code == code) return entry.name;
  }
  // Differs from the plain "KVD3_UNKNOWN" that the table gives for the code of that name, so a log
  // reader can tell the two cases apart.
  return "KVD3_UNKNOWN(truly)";
}

long vserror2kvderr(long vs_error) {
  for (const Translation& row : kVsErrors) {
    // For example 6 stops at the fourth row and gives KVD3_DOUBLEFEED, while 4 runs through the
    // table to KVD3_UNKNOWN. The rows are not sorted (7 comes after 18), so a binary search would
    // miss some.
    if (row.from == vs_error) return row.to;
  }
  return KVD3_UNKNOWN;
}

long kvdsdk_error2kvderr(long code) {
  // Every code of the table (0-42, 1000-1003) maps onto itself and any
  // other value passes unchanged: the translation is the identity.
  return code;
}
