/*
 * Expands short span lists into three 256-entry threshold tables at compile time and hands out the
 * one asked for. Each table begins as its own index and then follows its spans. The tables have
 * static lifetime, so a returned pointer stays valid and needs no release.
 */
#include "zelip/src/colordetect/color_tables.h"

#include <array>
#include <cstddef>

namespace COLORDETECT {

namespace {

// Both ends are included: {73, 74, 25} sets entries 73 and 74 to 25.
struct Span {
  int first, last, value;
};

// Entries below `identity_up_to` + 1 equal their index; the spans give the rest.
template <size_t N>
constexpr std::array<uint8_t, 256> Build(int identity_up_to, const Span (&spans)[N]) {
  // An index covered neither by the identity part nor by a span would keep 0, and there the
  // slightest tint would count as colour. The spans must therefore run from identity_up_to + 1 to
  // 255 without a hole; an index above 255 does not compile.
  std::array<uint8_t, 256> table{};
  // An entry equal to its index rules colour out there, because the spread between the channels
  // cannot exceed the largest one.
  for (int i = 0; i <= identity_up_to; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  for (const Span& s : spans) {
    for (int i = s.first; i <= s.last; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(s.value);
  }
  return table;
}

constexpr Span kSpans1[] = {
    {61, 61, 55},   {62, 62, 49},   {63, 63, 44},   {64, 64, 40},   {65, 65, 37},
    {66, 66, 35},   {67, 67, 33},   {68, 68, 31},   {69, 69, 29},   {70, 70, 28},
    {71, 71, 27},   {72, 72, 26},   {73, 74, 25},   {75, 75, 24},   {76, 77, 23},
    {78, 80, 22},   {81, 83, 21},   {84, 87, 20},   {88, 95, 19},   {96, 152, 18},
    {153, 174, 19}, {175, 192, 20}, {193, 210, 21}, {211, 227, 22}, {228, 243, 23},
    {244, 255, 24}};

constexpr Span kSpans2[] = {
    {61, 61, 60},   {62, 62, 54},   {63, 63, 49},   {64, 64, 45},   {65, 65, 42},
    {66, 66, 40},   {67, 67, 38},   {68, 68, 36},   {69, 69, 35},   {70, 70, 34},
    {71, 71, 33},   {72, 72, 32},   {73, 74, 31},   {75, 75, 30},   {76, 78, 29},
    {79, 81, 28},   {82, 88, 27},   {89, 109, 26},  {110, 123, 27}, {124, 133, 28},
    {134, 142, 29}, {143, 150, 30}, {151, 159, 31}, {160, 166, 32}, {167, 174, 33},
    {175, 182, 34}, {183, 189, 35}, {190, 197, 36}, {198, 204, 37}, {205, 211, 38},
    {212, 218, 39}, {219, 225, 40}, {226, 233, 41}, {234, 240, 42}, {241, 247, 43},
    {248, 254, 44}, {255, 255, 45}};

constexpr Span kSpans3[] = {
    {63, 63, 57},   {64, 64, 53},   {65, 65, 51},   {66, 66, 48},   {67, 67, 47},
    {68, 68, 45},   {69, 69, 44},   {70, 70, 43},   {71, 71, 42},   {72, 73, 41},
    {74, 75, 40},   {76, 79, 39},   {80, 95, 38},   {96, 102, 39},  {103, 108, 40},
    {109, 113, 41}, {114, 118, 42}, {119, 123, 43}, {124, 127, 44}, {128, 131, 45},
    {132, 136, 46}, {137, 140, 47}, {141, 144, 48}, {145, 148, 49}, {149, 152, 50},
    {153, 156, 51}, {157, 160, 52}, {161, 164, 53}, {165, 168, 54}, {169, 171, 55},
    {172, 175, 56}, {176, 179, 57}, {180, 183, 58}, {184, 187, 59}, {188, 190, 60},
    {191, 194, 61}, {195, 198, 62}, {199, 202, 63}, {203, 205, 64}, {206, 209, 65},
    {210, 213, 66}, {214, 217, 67}, {218, 220, 68}, {221, 224, 69}, {225, 228, 70},
    {229, 231, 71}, {232, 235, 72}, {236, 239, 73}, {240, 242, 74}, {243, 246, 75},
    {247, 250, 76}, {251, 253, 77}, {254, 255, 78}};

constexpr std::array<uint8_t, 256> kTable1 = Build(60, kSpans1);
constexpr std::array<uint8_t, 256> kTable2 = Build(60, kSpans2);
constexpr std::array<uint8_t, 256> kTable3 = Build(62, kSpans3);

}  // namespace

// For a pixel with largest channel 96 and smallest 66 the spread is 30: tables 1 and 2 (18 and 26
// at 96) call it colour, table 3 (39) does not.
const uint8_t* BuiltInThresholdTable(uint64_t choice) {
  if (choice == 1) return kTable1.data();
  if (choice == 3) return kTable3.data();
  return kTable2.data();
}

}  // namespace COLORDETECT
