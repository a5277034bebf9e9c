// Further exports of the recording image library (built together with
// tests/ip/fake_zelip.cpp): those the image-processing stage's own page
// operations bind. Each forwards to the test executable's recorder.
#include <dlfcn.h>

#include <cstddef>

namespace {

using CallHook = long (*)(const char* name, void* first, void* second, void* record, std::size_t record_size);

long forward(const char* name, void* first, void* second, void* record, std::size_t record_size) {
  auto hook = reinterpret_cast<CallHook>(dlsym(RTLD_DEFAULT, "fake_zelip_call"));
  return hook ? hook(name, first, second, record, record_size) : -1;
}

}  // namespace

#define MORE_EXPORT extern "C" __attribute__((visibility("default")))
#define MORE_IMAGE_EXPORT(name, size) \
  MORE_EXPORT long name(void* destination, void* source, void* record) { return forward(#name, destination, source, record, size); }
#define MORE_PAGE_EXPORT(name, size) \
  MORE_EXPORT long name(void* image, void* record) { return forward(#name, image, nullptr, record, size); }

MORE_PAGE_EXPORT(CountEdge, 64)
MORE_PAGE_EXPORT(DetectColorMode, 32)
MORE_IMAGE_EXPORT(ColorGapCorrect, 160)
MORE_PAGE_EXPORT(ColorSaturation, 104)
MORE_PAGE_EXPORT(DetectBackGround, 56)
MORE_IMAGE_EXPORT(EraseBackPage, 44)
MORE_IMAGE_EXPORT(CustomColorGamma, 72)
MORE_IMAGE_EXPORT(ColorGamma3D, 48)
MORE_IMAGE_EXPORT(RotateClockwise90, 8)
MORE_PAGE_EXPORT(DetectSlantAndSizeEx, 160)
MORE_IMAGE_EXPORT(IPCutOut, 32)
// RotateImage takes the source first.
MORE_IMAGE_EXPORT(RotateImage, 296)
