// Checks one named data-block field of a command against its place in the
// device's layout: the setter must change exactly the bytes of that place,
// and the getter must read them back with the stated width and sign.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

enum class Kind { BIT, BITS, U8, S16, U16, U24, S32, U31K };

template <class C>
struct FieldCase {
  const char* name;
  Kind kind;
  int pos;
  int mask;
  std::function<long(C&)> get;        // null: no getter
  std::function<void(C&, long)> set;  // null: no setter
};

#define FIELD_RW(C, name, kind, pos, mask)                                            \
  FieldCase<C> {                                                                      \
    #name, Kind::kind, pos, mask, [](C& c) { return static_cast<long>(c.name()); },   \
        [](C& c, long v) { c.name(v); }                                               \
  }
#define FIELD_RO(C, name, kind, pos, mask) \
  FieldCase<C> { #name, Kind::kind, pos, mask, [](C& c) { return static_cast<long>(c.name()); }, nullptr }
#define FIELD_WO(C, name, kind, pos, mask) \
  FieldCase<C> { #name, Kind::kind, pos, mask, nullptr, [](C& c, long v) { c.name(v); } }

inline int lowest_bit(int mask) {
  for (int i = 0; i < 8; ++i)
    if (mask & (1 << i)) return i;
  return 8;
}

// Bytes the field's place should hold for a probe value, and the probe.
struct Probe {
  long value;
  std::vector<unsigned char> bytes;
  long read_back;
};

inline std::vector<Probe> probes_for(Kind kind, int mask) {
  switch (kind) {
    case Kind::BIT:
      return {{1, {static_cast<unsigned char>(mask)}, 1}};
    case Kind::BITS: {
      const long top = (mask & 0xFF) >> lowest_bit(mask);
      return {{top, {static_cast<unsigned char>(mask)}, top},
              {1, {static_cast<unsigned char>(1 << lowest_bit(mask))}, 1}};
    }
    case Kind::U8:
      return {{0xA5, {0xA5}, 0xA5}};
    case Kind::S16:
      return {{-2, {0xFF, 0xFE}, -2}, {0x1234, {0x12, 0x34}, 0x1234}};
    case Kind::U16:
      return {{65534, {0xFF, 0xFE}, 65534}, {0x1234, {0x12, 0x34}, 0x1234}};
    case Kind::U24:
      return {{0xFEDCBA, {0xFE, 0xDC, 0xBA}, 0xFEDCBA}};
    case Kind::S32:
      return {{-2147483648L, {0x80, 0x00, 0x00, 0x00}, -2147483648L},
              {0x01020304, {0x01, 0x02, 0x03, 0x04}, 0x01020304}};
    case Kind::U31K:
      return {{1000000, {0x00, 0x0F, 0x42, 0x40}, 1000000}};
  }
  return {};
}

// block: the command's data block, size bytes.
template <class C>
void check_field(C& command, unsigned char* block, size_t size, const FieldCase<C>& f) {
  SCOPED_TRACE(std::string("field ") + f.name);
  for (const Probe& p : probes_for(f.kind, f.mask)) {
    std::memset(block, 0, size);
    if (f.set) {
      f.set(command, p.value);
      for (size_t i = 0; i < size; ++i) {
        const long at = static_cast<long>(i) - f.pos;
        const unsigned char expected =
            (at >= 0 && at < static_cast<long>(p.bytes.size())) ? p.bytes[static_cast<size_t>(at)] : 0;
        ASSERT_EQ(block[i], expected) << "data byte " << i << " after setting " << p.value;
      }
    } else {
      std::memcpy(block + f.pos, p.bytes.data(), p.bytes.size());
    }
    if (f.get) {
      EXPECT_EQ(f.get(command), p.read_back);
    }
  }
  if (f.kind == Kind::U31K && f.set) {
    // The top bit of the first byte is kept as it was.
    std::memset(block, 0, size);
    block[f.pos] = 0x80;
    f.set(command, 1000000);
    EXPECT_EQ(block[f.pos], 0x80);
    EXPECT_EQ(block[f.pos + 1], 0x0F);
    EXPECT_EQ(block[f.pos + 2], 0x42);
    EXPECT_EQ(block[f.pos + 3], 0x40);
    if (f.get) {
      EXPECT_EQ(f.get(command), 1000000);
    }
  }
  if ((f.kind == Kind::BIT || f.kind == Kind::BITS) && f.set) {
    // Bits outside the mask are left alone.
    std::memset(block, 0, size);
    block[f.pos] = static_cast<unsigned char>(~f.mask);
    f.set(command, 1);
    EXPECT_EQ(block[f.pos] & ~f.mask & 0xFF, ~f.mask & 0xFF);
    f.set(command, 0);
    EXPECT_EQ(block[f.pos], static_cast<unsigned char>(~f.mask));
  }
}

template <class C>
void check_fields(C& command, size_t size, const std::vector<FieldCase<C>>& fields) {
  auto* block = reinterpret_cast<unsigned char*>(command.data());
  ASSERT_NE(block, nullptr);
  for (const auto& f : fields) check_field(command, block, size, f);
}

inline std::vector<unsigned char> bytes_of(const char* p, long n) {
  return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(p),
                                    reinterpret_cast<const unsigned char*>(p) + n);
}
