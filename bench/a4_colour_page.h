// An A4 300 dpi 24-bit page for the benchmarks, seen both as the image
// library's record and as an OpenCV matrix over the same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "border/zelip/zelip_records.h"

struct A4ColourPage {
  static constexpr int64_t kWidth = 2480, kHeight = 3508;
  std::vector<uint8_t> pixels;
  tagZELIMAGEINFO info{};
  A4ColourPage() : pixels(static_cast<size_t>(kWidth * kHeight * 3)) {
    info.cbSize = sizeof info;
    info.lpImage = pixels.data();
    info.lWidth = kWidth;
    info.lHeight = kHeight;
    info.lSync = kWidth * 3;
    info.tImageSize = pixels.size();
    info.lBps = 8;
    info.lSpp = 3;
    info.lXResolution = info.lYResolution = 300;
  }
  cv::Mat mat() {
    return cv::Mat(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_8UC3, pixels.data(),
                   static_cast<size_t>(info.lSync));
  }
};
