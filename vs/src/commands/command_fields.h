// Accessor generators for the named fields of a command's data block.
// Each command class lists its fields once, as rows of
//   F(kind, name, byte offset, mask)
// in an X-macro table, and expands the table with VKT_CMD_FIELD inside its
// class body; a wrong offset is then visible on one line. Kinds:
//   BIT   one-bit field: bool getter, bool setter
//   BITS  bit field: small number aligned at the mask's lowest bit
//   U8    whole byte, 0..255
//   S16 / U16   2 bytes big-endian, signed / unsigned reading
//   U24   3 bytes, 0..16777215
//   S32   4 bytes, signed 32-bit reading
//   U31K  4 bytes, low 31 bits; the setter keeps the top bit as it was
// A _GET suffix generates the getter only, _SET the setter only.
#pragma once

#include "vs/src/commands/command_bytes.h"

#define VKT_CMD_FIELD(kind, name, pos, mask) VKT_CMD_FIELD_##kind(name, pos, mask)
// Getter and setter of one kind.
#define VKT_CMD_FIELD_GET_SET(kind, name, pos, mask) \
  VKT_CMD_FIELD_##kind##_GET(name, pos, mask) VKT_CMD_FIELD_##kind##_SET(name, pos, mask)

#define VKT_CMD_FIELD_BIT_GET(name, pos, mask) \
  bool name() const { return bit(pos, mask) != 0; }
#define VKT_CMD_FIELD_BIT_SET(name, pos, mask) \
  void name(bool v) { bit(pos, v ? 1 : 0, mask); }
#define VKT_CMD_FIELD_BIT(name, pos, mask) VKT_CMD_FIELD_GET_SET(BIT, name, pos, mask)

#define VKT_CMD_FIELD_BITS_GET(name, pos, mask) \
  long name() const { return bit(pos, mask); }
#define VKT_CMD_FIELD_BITS_SET(name, pos, mask) \
  void name(long v) { bit(pos, v, mask); }
#define VKT_CMD_FIELD_BITS(name, pos, mask) VKT_CMD_FIELD_GET_SET(BITS, name, pos, mask)

#define VKT_CMD_FIELD_U8_GET(name, pos, mask) \
  long name() const { return byte1(pos); }
#define VKT_CMD_FIELD_U8_SET(name, pos, mask) \
  void name(long v) { byte1(pos, v); }
#define VKT_CMD_FIELD_U8(name, pos, mask) VKT_CMD_FIELD_GET_SET(U8, name, pos, mask)

#define VKT_CMD_FIELD_S16_GET(name, pos, mask) \
  long name() const { return byte2(pos); }
#define VKT_CMD_FIELD_U16_GET(name, pos, mask) \
  long name() const { return ubyte2(pos); }
#define VKT_CMD_FIELD_16_SET(name, pos, mask) \
  void name(long v) { byte2(pos, v); }
#define VKT_CMD_FIELD_S16_SET VKT_CMD_FIELD_16_SET
#define VKT_CMD_FIELD_U16_SET VKT_CMD_FIELD_16_SET
#define VKT_CMD_FIELD_S16(name, pos, mask) VKT_CMD_FIELD_GET_SET(S16, name, pos, mask)
#define VKT_CMD_FIELD_U16(name, pos, mask) VKT_CMD_FIELD_GET_SET(U16, name, pos, mask)

#define VKT_CMD_FIELD_U24_GET(name, pos, mask) \
  long name() const { return byte3(pos); }
#define VKT_CMD_FIELD_U24_SET(name, pos, mask) \
  void name(long v) { byte3(pos, v); }
#define VKT_CMD_FIELD_U24(name, pos, mask) VKT_CMD_FIELD_GET_SET(U24, name, pos, mask)

#define VKT_CMD_FIELD_S32_GET(name, pos, mask) \
  long name() const { return byte4(pos); }
#define VKT_CMD_FIELD_S32_SET(name, pos, mask) \
  void name(long v) { byte4(pos, v); }
#define VKT_CMD_FIELD_S32(name, pos, mask) VKT_CMD_FIELD_GET_SET(S32, name, pos, mask)

#define VKT_CMD_FIELD_U31K_GET(name, pos, mask) \
  long name() const { return ubyte4(pos) & 0x7FFFFFFFL; }
#define VKT_CMD_FIELD_U31K_SET(name, pos, mask)                                      \
  void name(long v) {                                                                \
    const long top = ubyte4(pos) & 0x80000000L;                   \
    byte4(pos, (v & 0x7FFFFFFFL) | top);                         \
  }
#define VKT_CMD_FIELD_U31K(name, pos, mask) VKT_CMD_FIELD_GET_SET(U31K, name, pos, mask)
