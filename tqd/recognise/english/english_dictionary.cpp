/*
 * Points an English context at the compiled-in reference tables and classifies character codes by
 * how they behave when turned by 180 degrees. EM_dic_setup must run before a context is searched,
 * since it supplies the table pointers and the context's own candidate and mark buffers. The class
 * table is built at compile time; the recogniser consults it through rotation_class to decide
 * whether a match may count.
 */
#include "tqd/recognise/english/english_dictionary.h"

#include <array>
#include <cstring>

#include "tqd/recognise/english/english_recogniser.h"

namespace tqd::recog {
namespace {

constexpr uint32_t kFirstClassCode = 0x2100;
constexpr uint32_t kClassCodes = 2680;

constexpr uint8_t kAlwaysDrop = 255;
constexpr uint16_t kAlwaysDropCodes[] = {
    0x2124, 0x2125, 0x2127, 0x2129, 0x212A, 0x2130, 0x2132, 0x2141, 0x2143, 0x2144,
    0x2146, 0x2148, 0x2149, 0x214A, 0x214B, 0x214E, 0x214F, 0x2150, 0x2151, 0x2152,
    0x2153, 0x2154, 0x2155, 0x215C, 0x215F, 0x2160, 0x2161, 0x216B, 0x2173, 0x2174,
    0x2176, 0x2178, 0x2235, 0x2242, 0x2243, 0x2244, 0x2270, 0x2278, 0x2330, 0x2348,
    0x2349, 0x2358, 0x2628, 0x262E, 0x2635, 0x2648, 0x272A, 0x292C,
};

struct HalfTurnMember {
  uint16_t code;
  uint8_t rotation;
};
// 6/9, V/Lambda, b/q, d/p, h/Che (both cases).
constexpr HalfTurnMember kHalfTurnPairs[] = {
    {0x2336, 1}, {0x2339, 65}, {0x2356, 2}, {0x262B, 66}, {0x2362, 3}, {0x2371, 67},
    {0x2364, 4}, {0x2370, 68}, {0x2368, 5}, {0x2739, 69}, {0x2769, 69},
};

// Codes named in neither list keep the zero from the initialiser. The two sides of a pair differ
// by 64, so 0x2336 with 1 and 0x2339 with 65 stay distinct yet share their low six bits.
constexpr std::array<uint8_t, kClassCodes> make_rotation_classes() {
  std::array<uint8_t, kClassCodes> classes{};
  for (uint16_t code : kAlwaysDropCodes) classes[code - kFirstClassCode] = kAlwaysDrop;
  for (const HalfTurnMember& member : kHalfTurnPairs)
    classes[member.code - kFirstClassCode] = member.rotation;
  return classes;
}

constexpr std::array<uint8_t, kClassCodes> kRotationClasses = make_rotation_classes();

}  // namespace

uint8_t rotation_class(uint32_t code) {
  if (code < kFirstClassCode || code >= kFirstClassCode + kClassCodes) return 0;
  return kRotationClasses[code - kFirstClassCode];
}

}  // namespace tqd::recog

namespace data = tqd::recog::english_data;

// The record points into its own context, so a context copied after setup would still refer to the
// original's buffers.
TQD_RECOG_EXPORT int32_t EM_dic_setup(alldata* context) {
  context->dic = &context->dicrec;
  EM_DICREC& record = context->dicrec;
  // The clearing also supplies the name's final zero, as strncpy stops one byte short.
  std::memset(&record, 0, sizeof record);
  std::strncpy(record.name, "EMLDIC.4", sizeof record.name - 1);
  record.count = kEnglishCategories;
  record.masks = data::masks;
  record.centres = data::centres;
  record.matrix = data::matrix;
  record.codes = data::codes;
  record.vectors = data::vectors;
  record.candidates = context->candidates;
  record.marks = context->marks;
  return 1;
}

// The dictionary is compiled in; there is nothing to read.
TQD_RECOG_EXPORT int32_t EM_dic_read() { return 1; }
