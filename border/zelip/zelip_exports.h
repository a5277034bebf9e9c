// The C entry points of libzelip.so, with the function types a caller binds
// them by (dlsym). Nothing thrown leaves any of them.
#pragma once

#include <cstdint>

#include "border/zelip/zelip_records.h"

#define ZELIP_EXPORT extern "C" __attribute__((visibility("default")))

// Last result code (process-wide).
ZELIP_EXPORT int IpGetLastError();
ZELIP_EXPORT void IpSetLastError(int code);

// Binarisation: 0, or -1 for a bad record, mode or handle.
ZELIP_EXPORT void* CreateBinalizeHandle(tagBINFUNCINFO* info);
ZELIP_EXPORT int BinalizeRectEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info);
ZELIP_EXPORT int BinalizeLineEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info);
ZELIP_EXPORT void ReleaseBinalizeHandle(tagBINFUNCINFO* info);
ZELIP_EXPORT int BrightnessToSlicelevel(int brightness);

// 1-bit pattern filter: BinFilter answers 0, the band calls 1; -1 for a
// refused record or image.
ZELIP_EXPORT long BinFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFILTERINFO* info);
ZELIP_EXPORT long BinFilterStart(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFILTERINFO* info);
ZELIP_EXPORT long BinFilterCont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFILTERINFO* info);
ZELIP_EXPORT long BinFilterEnd(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFILTERINFO* info);
ZELIP_EXPORT void ReleaseBinFilterHandle(tagBINFILTERINFO* info);

// Edge count: 0, or -1 with the cause in the last result code.
ZELIP_EXPORT long CountEdge(tagZELIMAGEINFO* page, tagCOUNT_EDGE_INFO* info);

// Active-threshold binarisation: 0 or a result code (ZELIP_E_*).
ZELIP_EXPORT int Binalize_iThreshold(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                     tagBINFUNC_ITHRESHOLD_INFO* info);
// Removes enclosed specks from a 1-bit image: 1, or -1 for a bad record or images.
ZELIP_EXPORT int EraseDot(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEDOTINFO* info);
// EraseDot on bands: the start and continue calls answer the lines they
// finish (all but the last four held back), the end call every kept line;
// with a null dst they only answer that count. -1 for a refused record,
// handle or image.
ZELIP_EXPORT void* CreateEraseDotHandle(tagERASEDOTINFO* info);
ZELIP_EXPORT void ReleaseEraseDotHandle(tagERASEDOTINFO* info);
ZELIP_EXPORT long EraseDotStart(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEDOTINFO* info);
ZELIP_EXPORT long EraseDotCont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEDOTINFO* info);
ZELIP_EXPORT long EraseDotEnd(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEDOTINFO* info);

// Clean-up of colour pages. RemoveShadow repaints the shadow at the leading
// or trailing edge in place: 0 (also when there is nothing to do) or a
// result code (ZELIP_E_*). DetectBackGround: 0 with the paper colour
// written, -1 for a missing record. EraseBackPage: 1, 0 for an order other
// than pixel or line order, -1 for a refused record or images.
ZELIP_EXPORT long RemoveShadow(tagZELIMAGEINFO* image, tagREMOVE_SHADOW_INFO* info);
ZELIP_EXPORT long DetectBackGround(tagZELIMAGEINFO* image, tagDETECTBACKGROUNDINFO* info);
ZELIP_EXPORT long EraseBackPage(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEBACKPAGEINFO* info);
// Paper-colour brightness per erase level 1..7.
ZELIP_EXPORT const int64_t BKCLR_BRIGHTNESS_TABLE[7];

// Edge emphasis and smoothing: EdgeFuncEx2 and BoxFilter answer 0 or a
// result code (ZELIP_E_*); the edge-function handle exports 0 or -1.
ZELIP_EXPORT int EdgeFuncEx2(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO2* info);
ZELIP_EXPORT int BoxFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBOXFILTERINFO* info);
ZELIP_EXPORT void* CreateEdgeFuncHandle(tagEDGEINFO* info);
ZELIP_EXPORT long ReleaseEdgeFuncHandle(tagEDGEINFO* info);
ZELIP_EXPORT long EdgeFuncStartEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info);
ZELIP_EXPORT long EdgeFuncContEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info);
ZELIP_EXPORT long EdgeFuncFinishEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info);
ZELIP_EXPORT long EdgeFuncEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info);

// Geometry: 0 or a result code (ZELIP_E_*).
ZELIP_EXPORT long ResolutionConvert(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                    tagRESOLUTIONCONVERTINFO* info);
ZELIP_EXPORT long RotateClockwise90(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                    tagROTATECLOCKWISE90INFO* info);
ZELIP_EXPORT long IPCutOut(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagIPCUTOUTINFO* info);
// Rotation and deskew (the source comes first); the release answers 0.
ZELIP_EXPORT long RotateImage(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec);
ZELIP_EXPORT long CreateRotateImageHandle(tagROTATEINFO* rec);
ZELIP_EXPORT long ReleaseRotateImageHandle(tagROTATEINFO* rec);
ZELIP_EXPORT long GetRotateImagePaperSize(tagROTATEINFO* rec);

// Moire reduction and its building blocks: 0, -1, -2 or -4.
ZELIP_EXPORT long ReduceMoire(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                              tagREDUCEMOIREFILTERINFO* info);
ZELIP_EXPORT long MaskFilterH(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                              tagREDUCEMOIREFILTERINFO* info);
ZELIP_EXPORT long MaskFilterV(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                              tagREDUCEMOIREFILTERINFO* info);
ZELIP_EXPORT long ResolutionConvertH(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                     tagREDUCEMOIREFILTERINFO* info);
ZELIP_EXPORT long ResolutionConvertV(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                     tagREDUCEMOIREFILTERINFO* info);

// Colour: 32-bit result codes (ColorGamma3D: 0, -1 or ZELIP_E_NOT_AVAILABLE).
ZELIP_EXPORT int ToGrayFunc(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagGRAYFUNCSTRUCT* info);
ZELIP_EXPORT int ToGrayRect(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagTOGRAYFUNCINFO* info);
ZELIP_EXPORT int GetCustomizedOption(const char* section, const char* key, int fallback);
ZELIP_EXPORT int RGBtoYCbCr(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src);
ZELIP_EXPORT int YCbCrtoRGB(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src);
ZELIP_EXPORT int ColorGamma3D(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagCOLORGAMMA3DINFO* info);
// Colour tables and drop-out: 0 or a result code (ZELIP_E_*).
ZELIP_EXPORT int CustomColorGamma(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagCUSTOMCOLORGAMMAINFO* info);
ZELIP_EXPORT int CustomColorDropOut2(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagDROPOUTINFO2* info);
ZELIP_EXPORT int CreateCustomColorHandle(tagCUSTOMCOLORSTRUCT* info);
ZELIP_EXPORT int CustomColorProcess(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagCUSTOMCOLORSTRUCT* info);
ZELIP_EXPORT int ReleaseCustomColorHandle(tagCUSTOMCOLORSTRUCT* info);
// Full colour drop: the creation answers the object (null without memory),
// the release 1 when it freed one, else 0.
ZELIP_EXPORT void* CreateFullColorDropHandle();
ZELIP_EXPORT int SetFullColorDropInfo(tagFULLCOLORDROPINFO* info);
ZELIP_EXPORT int FullColorDropFilterImage(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagFULLCOLORDROPINFO* info);
ZELIP_EXPORT int ReleaseFullColorDropHandle(tagFULLCOLORDROPINFO* info);

// Colour fringe correction and background repaint: 0 or a result code
// (ZELIP_E_*); the release ignores a null record.
ZELIP_EXPORT long ColorGapCorrect(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, COLORGAPINFO* info);
ZELIP_EXPORT void ReleaseColorGapHandle(COLORGAPINFO* info);
ZELIP_EXPORT long ColorSaturation(tagZELIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info);

// Colour-mode detection. IsColorImage: 0, -1, -2, -4 or -7; the others 0
// or a result code (DetectColorMode passes IsColorImage's codes through).
ZELIP_EXPORT int IsColorImage(tagZELIMAGEINFO* image, tagDETECT_COLOR_INFO* info);
ZELIP_EXPORT long IsGrayImage(tagZELIMAGEINFO* image, tagDETECT_GRAY_INFO* info);
ZELIP_EXPORT long DetectColorMode(tagZELIMAGEINFO* image, tagDETECTCOLORMODEINFO* info);

// Resolution detection: 0 or a result code.
ZELIP_EXPORT long DetectResolution(tagZELIMAGEINFO* image, tagDETECT_RESOLUTION_INFO* info);

// Files: 0, or -1 on failure.
ZELIP_EXPORT int save_bmp(const char* path, const unsigned char* pixels, long width, long height,
                          long xdpi, long ydpi, int bits, long stride);

// Slant and size detection: 0 or a result code (ZELIP_E_*); the release
// always answers 0.
ZELIP_EXPORT int DetectSlantAndSizeEx(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
ZELIP_EXPORT int ReleaseSlantSizeExHandle(tagDETECTSLANTSIZEEXBASIC* record);
// The older slant and size exports: 0 or a result code (ZELIP_E_*; the
// missing record, engine or operation: ZELIP_E_NOT_AVAILABLE);
// DetectSlantAndSize3 also 1, 3, 4 or 5 for an edge or corner not found.
ZELIP_EXPORT int DetectSlantAndSize(tagZELIMAGEINFO* image, LPSLANTSIZEINFO rec);
ZELIP_EXPORT int DetectSlantAndSize2(tagZELIMAGEINFO* image, tagSLANTSIZEINFO2* rec);
ZELIP_EXPORT long DetectSlantAndSize3(tagZELIMAGEINFO* image, tagSLANTSIZEINFO2* rec);

// Page analysis. ClipView: 1 or 0; GetHistogram: the total; IsBlankPageEx2:
// 1 blank by the measure, else 0; DetectPatchCode: 0 or ZELIP_E_INVALID_ARG;
// the frame and width functions: a pointer to the record's left field or
// null; the outline functions: 0, -1 or a result code.
ZELIP_EXPORT int ClipView(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagCLIPVIEWINFO* info);
ZELIP_EXPORT uint32_t GetHistogram(tagZELIMAGEINFO* img, tagHISTOGRAMINFO* info);
ZELIP_EXPORT int IsBlankPageEx2(tagZELIMAGEINFO* img, LPISBLANKINFO info);
ZELIP_EXPORT int DetectPatchCode(tagZELIMAGEINFO* img, tagDETECTPATCHINFO* info);
ZELIP_EXPORT int GetPatchSearchArea(int r1, int r2, int* out1, int* out2, int* out3);
ZELIP_EXPORT int64_t* DetectWaku(tagZELIMAGEINFO* img, tagDETWAKUINFO* info);
ZELIP_EXPORT int64_t* DetectWidth(tagZELIMAGEINFO* img, tagDETWAKUINFO* info);
ZELIP_EXPORT int64_t* DetectLineWidth(tagZELIMAGEINFO* img, tagDETWAKUINFO* info);
ZELIP_EXPORT int64_t* DetectLinesWidth(tagZELIMAGEINFO* img, tagDETWAKUINFO* info);
ZELIP_EXPORT long DetectOutline(tagZELIMAGEINFO* img, tagDETOUTLINEINFO* info);
ZELIP_EXPORT long DetectOutlineBin(tagZELIMAGEINFO* img, tagDETOUTLINEINFO* info);
ZELIP_EXPORT void ReleaseOutline(tagDETOUTLINEINFO* info);
ZELIP_EXPORT long ImageMask(tagZELIMAGEINFO* img, tagDETOUTLINEINFO* info);
// Text slant of an upright page: 0 with the angle written, or a result code
// (ZELIP_E_*, or the binarisation's non-zero answer).
ZELIP_EXPORT long DetectTextSlant(tagZELIMAGEINFO* img, tagDETECTTEXTSLANTINFO* info);

// Function types for dlsym.
typedef int (*PFN_IpGetLastError)();
typedef void (*PFN_IpSetLastError)(int);
typedef void* (*PFN_CreateBinalizeHandle)(tagBINFUNCINFO*);
typedef int (*PFN_BinalizeRectEx)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagBINFUNCINFO*);
typedef int (*PFN_BinalizeLineEx)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagBINFUNCINFO*);
typedef void (*PFN_ReleaseBinalizeHandle)(tagBINFUNCINFO*);
typedef int (*PFN_BrightnessToSlicelevel)(int);
typedef long (*PFN_BinFilter)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagBINFILTERINFO*);
typedef void (*PFN_ReleaseBinFilterHandle)(tagBINFILTERINFO*);
typedef long (*PFN_CountEdge)(tagZELIMAGEINFO*, tagCOUNT_EDGE_INFO*);
typedef int (*PFN_Binalize_iThreshold)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagBINFUNC_ITHRESHOLD_INFO*);
typedef int (*PFN_EraseDot)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagERASEDOTINFO*);
typedef long (*PFN_ResolutionConvert)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagRESOLUTIONCONVERTINFO*);
typedef long (*PFN_RotateClockwise90)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagROTATECLOCKWISE90INFO*);
typedef long (*PFN_IPCutOut)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagIPCUTOUTINFO*);
typedef long (*PFN_RotateImage)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagROTATEINFO*);
typedef long (*PFN_GetRotateImagePaperSize)(tagROTATEINFO*);
typedef long (*PFN_ReduceMoire)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagREDUCEMOIREFILTERINFO*);
typedef int (*PFN_ToGrayFunc)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagGRAYFUNCSTRUCT*);
typedef int (*PFN_ToGrayRect)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagTOGRAYFUNCINFO*);
typedef int (*PFN_RGBtoYCbCr)(tagZELIMAGEINFO*, tagZELIMAGEINFO*);
typedef int (*PFN_YCbCrtoRGB)(tagZELIMAGEINFO*, tagZELIMAGEINFO*);
typedef int (*PFN_ColorGamma3D)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagCOLORGAMMA3DINFO*);
typedef int (*PFN_DetectSlantAndSizeEx)(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*);
typedef int (*PFN_ReleaseSlantSizeExHandle)(tagDETECTSLANTSIZEEXBASIC*);
typedef int (*PFN_DetectSlantAndSize)(tagZELIMAGEINFO*, LPSLANTSIZEINFO);
typedef int (*PFN_DetectSlantAndSize2)(tagZELIMAGEINFO*, tagSLANTSIZEINFO2*);
typedef long (*PFN_DetectSlantAndSize3)(tagZELIMAGEINFO*, tagSLANTSIZEINFO2*);
typedef int (*PFN_IsColorImage)(tagZELIMAGEINFO*, tagDETECT_COLOR_INFO*);
typedef long (*PFN_IsGrayImage)(tagZELIMAGEINFO*, tagDETECT_GRAY_INFO*);
typedef long (*PFN_DetectColorMode)(tagZELIMAGEINFO*, tagDETECTCOLORMODEINFO*);
typedef long (*PFN_DetectResolution)(tagZELIMAGEINFO*, tagDETECT_RESOLUTION_INFO*);
typedef long (*PFN_DetectTextSlant)(tagZELIMAGEINFO*, tagDETECTTEXTSLANTINFO*);

// Peripheral filters (no caller in the system). Rank filters, ABCFilter and
// ShadowHighlight: 0 or a result code (ShadowHighlight also -1 for a level
// out of range); AvgFilter, its band calls and BackGroundToBlack: 0 or -1.
// MaximumFilter takes the destination first, the other two the source.
ZELIP_EXPORT int MinimumFilter(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int size);
ZELIP_EXPORT int MedianFilter(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int size);
ZELIP_EXPORT int MaximumFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, int size);
ZELIP_EXPORT int AvgFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info);
ZELIP_EXPORT void* CreateAvgFilterHandle(tagAVGFILTERINFO* info);
ZELIP_EXPORT int ReleaseAvgFilterHandle(tagAVGFILTERINFO* info);
ZELIP_EXPORT int AvgFilterStart(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info);
ZELIP_EXPORT int AvgFilterCont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info);
ZELIP_EXPORT int AvgFilterEnd(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info);
ZELIP_EXPORT int ABCFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagABCINFO* info);
ZELIP_EXPORT int BackGroundToBlack(tagZELIMAGEINFO* front, tagZELIMAGEINFO* back,
                                   tagBACKGROUND_TO_BLACK_INFO* info);
ZELIP_EXPORT int ShadowHighlight(tagZELIMAGEINFO* image, tagSHADOWHIGHLIGHTINFO* info);
