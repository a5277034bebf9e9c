// A recording stand-in for the text-direction library: the entry point
// forwards the page record to the test executable (fake_tqd_call), which
// records it and answers. Built twice: with both entry names, and with only
// the plain "OcrRecognizeDirection".
#include <dlfcn.h>

#include <cstdint>

namespace {

using CallHook = int (*)(const char* entry, const void* page, uint32_t* direction);

int forward(const char* entry, const void* page, uint32_t* direction) {
  auto hook = reinterpret_cast<CallHook>(dlsym(RTLD_DEFAULT, "fake_tqd_call"));
  return hook ? hook(entry, page, direction) : 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int OcrRecognizeDirection(const void* page, uint32_t* direction) {
  return forward("OcrRecognizeDirection", page, direction);
}

#ifndef FAKE_TQD_PLAIN_ONLY
extern "C" __attribute__((visibility("default"))) int OcrRecognizeDirection_CN(const void* page, uint32_t* direction) {
  return forward("OcrRecognizeDirection_CN", page, direction);
}
#endif
