#include "tests/ip/zelip_recorder.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace fake_zelip {
namespace {

std::mutex g_lock;
std::vector<Call> g_calls;
std::vector<std::string> g_events;
std::map<std::string, Behaviour> g_behaviours;

unsigned char* row(tagZELIMAGEINFO* image, int64_t y) { return image->lpImage + y * image->lSync; }

long resample(tagZELIMAGEINFO* destination, tagZELIMAGEINFO* source, void* record) {
  if (!destination || !source || !destination->lpImage || !source->lpImage) return ZELIP_E_INVALID_ARG;
  if (destination->lBps * destination->lSpp != source->lBps * source->lSpp) return ZELIP_E_INVALID_ARG;
  const int64_t depth = source->lBps * source->lSpp;
  for (int64_t y = 0; y < destination->lHeight; ++y) {
    const int64_t sy = y * source->lHeight / destination->lHeight;
    for (int64_t x = 0; x < destination->lWidth; ++x) {
      const int64_t sx = x * source->lWidth / destination->lWidth;
      if (depth == 1) {
        const bool black = row(source, sy)[sx / 8] & (0x80 >> (sx % 8));
        unsigned char& byte = row(destination, y)[x / 8];
        byte = black ? byte | (0x80 >> (x % 8)) : byte & ~(0x80 >> (x % 8));
      } else {
        const int64_t bytes = depth / 8;
        std::memcpy(row(destination, y) + x * bytes, row(source, sy) + sx * bytes, static_cast<std::size_t>(bytes));
      }
    }
  }
  if (record) {
    const uint32_t lines = static_cast<uint32_t>(destination->lHeight);
    std::memcpy(static_cast<unsigned char*>(record) + 4, &lines, 4);
  }
  return 0;
}

long to_gray(tagZELIMAGEINFO* destination, tagZELIMAGEINFO* source, void* record) {
  if (!destination || !source || !record || source->lSpp != 3) return ZELIP_E_INVALID_ARG;
  uint32_t mode = 0;
  uint16_t weights[3] = {};
  std::memcpy(&mode, static_cast<unsigned char*>(record) + 8, 4);
  std::memcpy(weights, static_cast<unsigned char*>(record) + 12, 6);
  for (int64_t y = 0; y < source->lHeight; ++y) {
    for (int64_t x = 0; x < source->lWidth; ++x) {
      const unsigned char* p = row(source, y) + 3 * x;
      unsigned value = mode == 1 ? std::min({p[0], p[1], p[2]})
                                 : (p[0] * weights[0] + p[1] * weights[1] + p[2] * weights[2]) / 256;
      row(destination, y)[x] = static_cast<unsigned char>(std::min(value, 255u));
    }
  }
  return 0;
}

long binarise(tagZELIMAGEINFO* destination, tagZELIMAGEINFO* source, unsigned slice) {
  if (!destination || !source || destination->lBps != 1 || source->lBps * source->lSpp != 8) return -1;
  for (int64_t y = 0; y < destination->lHeight; ++y) {
    std::memset(row(destination, y), 0, static_cast<std::size_t>(destination->lSync));
    const int64_t sy = y * source->lHeight / destination->lHeight;
    for (int64_t x = 0; x < destination->lWidth; ++x) {
      const int64_t sx = x * source->lWidth / destination->lWidth;
      if (row(source, sy)[sx] < slice) row(destination, y)[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
  }
  return 0;
}

long binalize_rect(tagZELIMAGEINFO* destination, tagZELIMAGEINFO* source, void* record) {
  uint32_t slice = 0;
  std::memcpy(&slice, static_cast<unsigned char*>(record) + 8, 4);
  return binarise(destination, source, slice);
}

void defaults() {
  g_behaviours.clear();
  g_behaviours["ResolutionConvert"] = resample;
  g_behaviours["ToGrayFunc"] = to_gray;
  g_behaviours["BinalizeRectEx"] = binalize_rect;
  g_behaviours["Binalize_iThreshold"] = [](tagZELIMAGEINFO* d, tagZELIMAGEINFO* s, void*) { return binarise(d, s, 128); };
}

struct Init {
  Init() { defaults(); }
} g_init;

}  // namespace

std::string whole_dir() { return FAKE_ZELIP_DIR "/whole/"; }
std::string partial_dir() { return FAKE_ZELIP_DIR "/partial/"; }
std::string missing_dir() { return FAKE_ZELIP_DIR "/missing/"; }
std::string bare_dir() { return FAKE_ZELIP_DIR "/bare/"; }
std::string product_dir() { return FAKE_ZELIP_DIR "/product/"; }

void reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.clear();
  g_events.clear();
  defaults();
}

std::vector<Call> calls() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_calls;
}

std::vector<std::string> call_names() {
  std::vector<std::string> names;
  for (const Call& call : calls()) names.push_back(call.name);
  return names;
}

std::vector<std::string> events() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_events;
}

std::vector<Call> calls_of(const std::string& name) {
  std::vector<Call> found;
  for (const Call& call : calls())
    if (call.name == name) found.push_back(call);
  return found;
}

void behave(const std::string& name, Behaviour behaviour) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_behaviours[name] = std::move(behaviour);
}

void answer(const std::string& name, long code) {
  behave(name, [code](tagZELIMAGEINFO*, tagZELIMAGEINFO*, void*) { return code; });
}

}  // namespace fake_zelip

extern "C" __attribute__((visibility("default"))) long fake_zelip_call(const char* name, void* first, void* second,
                                                                      void* record, std::size_t record_size) {
  using namespace fake_zelip;
  Call call;
  call.name = name;
  if (first) {
    call.first = *static_cast<tagZELIMAGEINFO*>(first);
    call.has_first = true;
  }
  if (second) {
    call.second = *static_cast<tagZELIMAGEINFO*>(second);
    call.has_second = true;
  }
  if (record && record_size) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    call.record.assign(bytes, bytes + record_size);
  }
  Behaviour behaviour;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls.push_back(call);
    g_events.push_back(call.name);
    auto found = g_behaviours.find(name);
    if (found != g_behaviours.end()) behaviour = found->second;
  }
  return behaviour ? behaviour(static_cast<tagZELIMAGEINFO*>(first), static_cast<tagZELIMAGEINFO*>(second), record) : 0;
}

extern "C" __attribute__((visibility("default"))) void fake_zelip_event(const char* what) {
  std::lock_guard<std::mutex> guard(fake_zelip::g_lock);
  fake_zelip::g_events.push_back(what);
}
