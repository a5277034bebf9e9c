// Whole-image 8-bit filters of the active-threshold binariser: work images,
// the 5 x 5 Gaussian pre-filter, half / quarter reduction and enlargement
// back, the Sobel magnitude and its 5 x 5 box sum, and the 7 x 7 max/min
// mid-range. Rows start at lpImage and follow at lSync; lXpos, lYpos and
// the order field are not used. Each filter with a vector twin picks it by
// the processor's SSE2 feature; the twins give the same bytes. Everything
// is call-local: no state, no threads.
#pragma once

#include <cstdint>
#include <memory>

#include "border/zelip/records/image_record.h"

namespace ithreshold {

// Row y of an image whose rows follow at lSync from lpImage.
inline const uint8_t* Row(const tagZELIMAGEINFO& image, int64_t y) { return image.lpImage + y * image.lSync; }
inline uint8_t* Row(tagZELIMAGEINFO& image, int64_t y) { return image.lpImage + y * image.lSync; }

// Saturating truncation toward zero; NaN becomes 0.
int32_t TruncToInt32(double v);

// Fills a zeroed record with an owned buffer: type 8 (8-bit gray), 24
// (8-bit x 3) or 1 (1-bit); rows exactly as long as the pixels need. False
// for a missing record, one that holds a buffer, another type or a failed
// allocation.
bool AllocateImageInfo(tagZELIMAGEINFO* image, int64_t width, int64_t height, int type,
                       int64_t resolution, uint8_t fill);
// An 8-bit work image whose pixels are left unset, for a filter that then
// writes every row whole.
bool AllocateWorkImageInfo(tagZELIMAGEINFO* image, int64_t width, int64_t height, int64_t resolution);
// Frees the buffer and zeroes the record but its size field.
void DeleteImageInfo(tagZELIMAGEINFO* image);

// A work image on the stack, freed when it goes out of scope.
struct WorkImage {
  tagZELIMAGEINFO info{};
  WorkImage() = default;
  WorkImage(const WorkImage&) = delete;
  WorkImage& operator=(const WorkImage&) = delete;
  ~WorkImage() { DeleteImageInfo(&info); }
};

void build_5x5_table_for_gaussian(uint32_t table[25], int32_t blur_level);
// 0, ZELIP_E_INVALID_ARG (missing image, sizes or depths differ) or
// ZELIP_E_UNSUPPORTED (not 8 bits).
uint32_t GaussianFilter(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int32_t blur_level);
void GaussianFilterCore_Normal(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst, const uint32_t table[25]);
void GaussianFilterCore_SSE_5x5(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst, const uint32_t table[25]);

// Allocate the destination (an empty record) at half / quarter size.
uint32_t GetHalfImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst);
uint32_t GetQuarterImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst);
void GetHalfImage_Normal(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst);
void GetHalfImage_SSE(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst);

// Enlarge a reduced image into a full-size destination.
uint32_t GetDoubleImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst);
uint32_t GetQuadrupleImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst);
void GetDoubleImage_Normal(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst);
void GetDoubleImage_wz_SSE(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst);

// (|gx| + |gy|) >> 3 with the 3 x 3 neighbourhood clamped at the edges.
uint32_t SobelImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst);
uint32_t SobelImage_wz_SSE(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst);

// Box sums of an odd window, edges clamped, rows packed at the width; null
// for an even size (the vector form: for any size but 5) or a failed
// allocation.
std::unique_ptr<uint16_t[]> GetSobelBuffer(const tagZELIMAGEINFO& image, int window);
std::unique_ptr<uint16_t[]> GetSobelBuffer_wz_SSE(const tagZELIMAGEINFO& image, int window);

// Rounded-up mean of the largest and smallest value of the n x n window,
// edges repeated. 0, ZELIP_E_INVALID_ARG (even size, mismatch) or
// ZELIP_E_OUT_OF_MEMORY.
uint32_t MaxMinImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int window);
uint32_t HorizontalMaxMinImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* max_dst,
                               tagZELIMAGEINFO* min_dst, int window);
uint32_t VerticalMaxMinImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, bool take_max, int window);
// 7 x 7 only; ZELIP_E_UNSUPPORTED for images lower than 7 rows.
uint32_t MaxMinImage_7x7_SSE(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst);
// b = (a + b + 1) >> 1; 0xFFFFFFFF for a missing record.
uint32_t AverageImage(const tagZELIMAGEINFO* a, tagZELIMAGEINFO* b);

// Same width, height, bits and samples and the same pixels.
bool ImageCompare(const tagZELIMAGEINFO* a, const tagZELIMAGEINFO* b);

}  // namespace ithreshold
