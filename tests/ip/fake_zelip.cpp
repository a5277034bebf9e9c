// A recording stand-in for the image library: every export forwards its
// arguments to the test executable (fake_zelip_call, exported by the test),
// which records them and decides the answer. Loading and unloading are
// reported too (fake_zelip_event), so a test sees each open and close.
// Built twice: whole, and with FAKE_ZELIP_PARTIAL missing BoxFilter,
// YCbCrtoRGB and Binalize_iThreshold.
#include <dlfcn.h>

#include <cstddef>

namespace {

using CallHook = long (*)(const char* name, void* first, void* second, void* record, std::size_t record_size);
using EventHook = void (*)(const char* what);

long forward(const char* name, void* first, void* second, void* record, std::size_t record_size) {
  auto hook = reinterpret_cast<CallHook>(dlsym(RTLD_DEFAULT, "fake_zelip_call"));
  return hook ? hook(name, first, second, record, record_size) : -1;
}

void report(const char* what) {
  auto hook = reinterpret_cast<EventHook>(dlsym(RTLD_DEFAULT, "fake_zelip_event"));
  if (hook) hook(what);
}

__attribute__((constructor)) void on_load() { report("load"); }
__attribute__((destructor)) void on_unload() { report("unload"); }

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#define IMAGE_EXPORT(name, size) \
  FAKE_EXPORT long name(void* destination, void* source, void* record) { return forward(#name, destination, source, record, size); }
#define PAGE_EXPORT(name, size) \
  FAKE_EXPORT long name(void* image, void* record) { return forward(#name, image, nullptr, record, size); }
#define RELEASE_EXPORT(name, size) \
  FAKE_EXPORT void name(void* record) { forward(#name, nullptr, nullptr, record, size); }

IMAGE_EXPORT(ResolutionConvert, 8)
IMAGE_EXPORT(ToGrayFunc, 24)
IMAGE_EXPORT(CustomColorDropOut2, 36)
IMAGE_EXPORT(EdgeFuncEx2, 264)
IMAGE_EXPORT(BinalizeRectEx, 32)
IMAGE_EXPORT(BinFilter, 32)
IMAGE_EXPORT(EraseDot, 16)
IMAGE_EXPORT(ReduceMoire, 136)
PAGE_EXPORT(RemoveShadow, 32)
PAGE_EXPORT(DetectResolution, 128)
RELEASE_EXPORT(ReleaseBinFilterHandle, 32)
FAKE_EXPORT long RGBtoYCbCr(void* destination, void* source) { return forward("RGBtoYCbCr", destination, source, nullptr, 0); }
RELEASE_EXPORT(ReleaseBinalizeHandle, 32)
#ifndef FAKE_ZELIP_PARTIAL
IMAGE_EXPORT(BoxFilter, 40)
IMAGE_EXPORT(Binalize_iThreshold, 120)
FAKE_EXPORT long YCbCrtoRGB(void* destination, void* source) { return forward("YCbCrtoRGB", destination, source, nullptr, 0); }
#endif
