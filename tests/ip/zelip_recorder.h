// The test side of the recording image library (fake_zelip.cpp): every
// call the fake receives is recorded here with copies of its image records
// and parameter record, interleaved with the library's loads and unloads,
// and answered by a behaviour the test may replace. The default behaviours
// do the pixel work plainly (nearest-neighbour resampling, weighted gray,
// fixed-slice binarisation) so that page geometry and levels are real.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "border/zelip/zelip_records.h"

namespace fake_zelip {

struct Call {
  std::string name;
  tagZELIMAGEINFO first{};   // destination (or the only image)
  tagZELIMAGEINFO second{};  // source
  bool has_first = false;
  bool has_second = false;
  std::vector<unsigned char> record;  // the parameter record as passed

  template <typename T>
  T field(std::size_t offset) const {
    T value{};
    if (offset + sizeof(T) <= record.size()) std::memcpy(&value, record.data() + offset, sizeof(T));
    return value;
  }
};

using Behaviour = std::function<long(tagZELIMAGEINFO* first, tagZELIMAGEINFO* second, void* record)>;

// Library directories: the whole fake, the fake without BoxFilter,
// YCbCrtoRGB and Binalize_iThreshold, and one without any library. Each
// holds the test product ini "vka220.ini".
std::string whole_dir();
std::string partial_dir();
std::string missing_dir();
// No library and no ini; and the installed product ini without a library.
std::string bare_dir();
std::string product_dir();

// Forgets calls and events and restores the default behaviours.
void reset();
std::vector<Call> calls();
// The calls' names in order.
std::vector<std::string> call_names();
// "load", "unload" and each call's name, in order.
std::vector<std::string> events();
// The calls of one export.
std::vector<Call> calls_of(const std::string& name);

// Replaces an export's behaviour; answer() makes it answer code, doing
// nothing.
void behave(const std::string& name, Behaviour behaviour);
void answer(const std::string& name, long code);

}  // namespace fake_zelip
