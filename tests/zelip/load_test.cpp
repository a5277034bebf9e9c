// The built library opens with dlopen and every entry point the core binds
// resolves by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

TEST(LoadLibrary, every_export_resolves_by_name) {
  const std::string path = std::string(VKT_LIB_OUTPUT_DIR) + "/libzelip.so";
  // RTLD_NOW binds every undefined function symbol during the load, so an unmet dependency fails
  // here and not at some later call. RTLD_LOCAL keeps the library's names out of the global scope,
  // which is why each lookup below goes through the handle. Because the path contains a slash,
  // dlopen opens exactly that file and searches no library directories.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, handle) << dlerror();
  const char* names[] = {
      "IpGetLastError",     "IpSetLastError",     "CreateBinalizeHandle", "BinalizeRectEx",
      "BinalizeLineEx",     "ReleaseBinalizeHandle", "BrightnessToSlicelevel",
      "ResolutionConvert",  "RotateClockwise90",  "IPCutOut",             "ReduceMoire",
      "MaskFilterH",        "MaskFilterV",        "ResolutionConvertH",   "ResolutionConvertV",
      "ToGrayFunc",         "ToGrayRect",         "GetCustomizedOption",  "RGBtoYCbCr",
      "YCbCrtoRGB",         "ColorGamma3D",       "save_bmp",
      "ColorGapCorrect",    "ReleaseColorGapHandle", "ColorSaturation",
      "DetectSlantAndSizeEx", "ReleaseSlantSizeExHandle", "DetectSlantAndSize", "DetectSlantAndSize2",
      "DetectSlantAndSize3",
      "ClipView",           "GetHistogram",       "IsBlankPageEx2",       "DetectPatchCode",
      "GetPatchSearchArea", "DetectWaku",         "DetectWidth",          "DetectLineWidth",
      "DetectLinesWidth",   "DetectOutline",      "DetectOutlineBin",     "ReleaseOutline",
      "ImageMask",
      "BinFilter",          "BinFilterStart",     "BinFilterCont",        "BinFilterEnd",
      "ReleaseBinFilterHandle", "CountEdge",
      "Binalize_iThreshold", "EraseDot",
      "CreateEraseDotHandle", "ReleaseEraseDotHandle", "EraseDotStart", "EraseDotCont", "EraseDotEnd",
      "RemoveShadow",       "DetectBackGround",   "EraseBackPage",        "BKCLR_BRIGHTNESS_TABLE",
      "IsColorImage",       "IsGrayImage",        "DetectColorMode",      "DetectResolution",
      "RotateImage",        "CreateRotateImageHandle", "ReleaseRotateImageHandle", "GetRotateImagePaperSize",
      "DetectTextSlant",
      "MinimumFilter",      "MedianFilter",       "MaximumFilter",        "AvgFilter",
      "CreateAvgFilterHandle", "ReleaseAvgFilterHandle", "AvgFilterStart", "AvgFilterCont",
      "AvgFilterEnd",       "ABCFilter",          "BackGroundToBlack",
      "ShadowHighlight",
      "CustomColorGamma",   "CustomColorDropOut2", "CreateCustomColorHandle", "CustomColorProcess",
      "ReleaseCustomColorHandle", "CreateFullColorDropHandle", "ReleaseFullColorDropHandle",
      "FullColorDropFilterImage", "SetFullColorDropInfo",
      "EdgeFuncEx2",        "BoxFilter",          "CreateEdgeFuncHandle", "ReleaseEdgeFuncHandle",
      "EdgeFuncStartEx",    "EdgeFuncContEx",     "EdgeFuncFinishEx",     "EdgeFuncEx"};
  // dlsym matches the raw symbol string, so a C++ function is found under its plain name only when
  // it is exported with C linkage. EXPECT lets the loop run on, so one run lists all the missing
  // names.
  for (const char* name : names) EXPECT_NE(nullptr, dlsym(handle, name)) << name;
  // Internal helpers stay hidden.
  EXPECT_EQ(nullptr, dlsym(handle, "_Z13IsUsableImagePK15tagZELIMAGEINFO10RowsNeeded8FirstRow"));
  // The helper above is asked for by its mangled name, which encodes its parameter types, and this
  // one by a plain name. Null is the passing answer for both.
  EXPECT_EQ(nullptr, dlsym(handle, "IsSSE2SupportedProc"));
  using GetLast = int (*)();
  using SetLast = void (*)(int);
  // dlsym returns an untyped pointer, so nothing checks these signatures against the library. They
  // have to be kept equal to the exported declarations by hand.
  auto set_last = reinterpret_cast<SetLast>(dlsym(handle, "IpSetLastError"));
  auto get_last = reinterpret_cast<GetLast>(dlsym(handle, "IpGetLastError"));
  // The value must survive from one export to the other, which shows that the setter and the
  // getter work on the same stored error.
  set_last(42);
  EXPECT_EQ(42, get_last());
  // dlclose returns 0 on success. It comes last because the two function pointers may not be used
  // once the library is unloaded.
  EXPECT_EQ(0, dlclose(handle));
}
