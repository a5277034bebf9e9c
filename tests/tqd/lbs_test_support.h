// Buffers and tiny 1-bit pages for the layout analyser's tests.
#pragma once

#include "tqd/lbs/lbs_records.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lbs_test {

constexpr size_t kMiB = 1048576;

// An anonymous mapping, so even a 1 GiB arena costs only the pages touched.
class Mapping {
 public:
  explicit Mapping(size_t size) : size_(size) {
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                    -1, 0);
    data_ = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
  }
  ~Mapping() {
    if (data_) munmap(data_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_;
  size_t size_;
};

// A context in its own buffer.
class Arena {
 public:
  explicit Arena(size_t size = kMiB) : buffer_(size) {
    if (LBS_init(&ctx_, buffer_.data(), size) != LBS_OK) ctx_ = nullptr;
  }
  LBS_Context* ctx() const { return ctx_; }
  LBS_Context* operator->() const { return ctx_; }

 private:
  Mapping buffer_;
  LBS_Context* ctx_ = nullptr;
};

// A 1-bit page drawn from text rows: '#' is ink, anything else background.
// Rows are padded with background to `width`; the stride is a multiple of 4.
class Page {
 public:
  Page(uint32_t width, uint32_t height, uint32_t dpi = 75)
      : stride_(((width + 31) / 32) * 4), bits_(static_cast<size_t>(stride_) * height, 0) {
    image_ = {};
    image_.stride = stride_;
    image_.width = width;
    image_.height = height;
    image_.xdpi = image_.ydpi = dpi;
    image_.format = LBS_FORMAT_1BIT;
    image_.bits = bits_.data();
  }
  Page(const std::vector<std::string>& rows, uint32_t dpi = 75)
      : Page(static_cast<uint32_t>(rows.empty() ? 0 : rows[0].size()),
             static_cast<uint32_t>(rows.size()), dpi) {
    for (uint32_t y = 0; y < rows.size(); ++y)
      for (uint32_t x = 0; x < rows[y].size(); ++x)
        if (rows[y][x] == '#') set(x, y);
  }
  void set(uint32_t x, uint32_t y, bool ink = true) {
    uint8_t& byte = bits_[static_cast<size_t>(y) * stride_ + x / 8];
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    byte = ink ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
  }
  void fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, bool ink = true) {
    for (uint32_t y = y0; y <= y1; ++y)
      for (uint32_t x = x0; x <= x1; ++x) set(x, y, ink);
  }
  LBS_InputImage& image() { return image_; }

 private:
  uint32_t stride_;
  std::vector<uint8_t> bits_;
  LBS_InputImage image_;
};

}  // namespace lbs_test
