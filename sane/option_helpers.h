// Small helpers shared by the option classes.
#pragma once

#include <sane/sane.h>

#include <cstring>

#include "border/kvdsdk.h"

namespace sanesdk {

constexpr SANE_Int kCapsSelectable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;  // 5
constexpr SANE_Int kCapsReadOnly = SANE_CAP_SOFT_DETECT;                          // 4
constexpr SANE_Int kStringSize = 256;
// Every text the core writes fits, with its terminator.
constexpr size_t kCoreTextSize = KVD_TEXT_SIZE;

inline SANE_Option_Descriptor make_descriptor(const char* name, const char* title, const char* desc,
                                              SANE_Value_Type type, SANE_Unit unit, SANE_Int size,
                                              SANE_Int cap) {
  SANE_Option_Descriptor d;
  memset(&d, 0, sizeof d);
  d.name = name;
  d.title = title;
  d.desc = desc;
  d.type = type;
  d.unit = unit;
  d.size = size;
  d.cap = cap;
  d.constraint_type = SANE_CONSTRAINT_NONE;
  return d;
}

// Copies text into a frontend's string value of kStringSize bytes, cut to fit.
inline void put_string(void* value, const char* text) {
  char* out = static_cast<char*>(value);
  size_t length = strnlen(text, kStringSize - 1);
  memcpy(out, text, length);
  out[length] = '\0';
}

inline bool is_named(const char* name, const char* expected) {
  return name != nullptr && strcmp(name, expected) == 0;
}

}  // namespace sanesdk
