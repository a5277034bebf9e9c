// Buffers and tiny 1-bit pages for the layout analyser's tests.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tqd/layout/lbs_records.h"

namespace lbs_test {

constexpr size_t kMiB = 1048576;

// Sets a region's box and the size that goes with it.
inline void set_box(LBS_Region* r, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  r->x0 = x0;
  r->y0 = y0;
  r->x1 = x1;
  r->y1 = y1;
  r->width = static_cast<uint16_t>(x1 - x0 + 1);
  r->height = static_cast<uint16_t>(y1 - y0 + 1);
}

// Sets a region's box from its top left corner and its size.
inline void set_extent(LBS_Region* r, uint16_t x0, uint16_t y0, uint16_t w, uint16_t h) {
  r->x0 = x0;
  r->y0 = y0;
  r->x1 = static_cast<uint16_t>(x0 + w - 1);
  r->y1 = static_cast<uint16_t>(y0 + h - 1);
  r->width = w;
  r->height = h;
}

// Links `member` as the last of `container`'s members; counts, sums and
// box are left to the caller.
inline void link_member(LBS_Group* container, LBS_Region* member) {
  member->parent = container;
  member->prev = container->last_child;
  member->next = nullptr;
  if (container->last_child)
    container->last_child->next = member;
  else
    container->first_child = member;
  container->last_child = member;
}

// The regions of a list in order.
inline std::vector<LBS_Region*> items(const LBS_RegionList& list) {
  std::vector<LBS_Region*> out;
  for (LBS_Region* at = list.head; at; at = at->next) out.push_back(at);
  return out;
}

// The members of a container in order.
inline std::vector<LBS_Region*> members(const LBS_Region* container) {
  std::vector<LBS_Region*> out;
  for (LBS_Region* at = static_cast<const LBS_Group*>(container)->first_child; at; at = at->next)
    out.push_back(at);
  return out;
}

// An anonymous mapping, so even a 1 GiB arena costs only the pages touched.
class Mapping {
 public:
  explicit Mapping(size_t size) : size_(size) {
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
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

// A foreground component drawn from text rows ('#' ink), its box the ink's,
// with its runs stored row by row and an empty extra record.
class Shape {
 public:
  explicit Shape(const std::vector<std::string>& rows, uint16_t ox = 10, uint16_t oy = 20) {
    cc_ = {};
    extra_ = {};
    uint16_t x0 = 65535, x1 = 0, y0 = 65535, y1 = 0;
    for (size_t y = 0; y < rows.size(); ++y)
      for (size_t x = 0; x < rows[y].size(); ++x)
        if (rows[y][x] == '#') {
          x0 = std::min<uint16_t>(x0, static_cast<uint16_t>(ox + x));
          x1 = std::max<uint16_t>(x1, static_cast<uint16_t>(ox + x));
          y0 = std::min<uint16_t>(y0, static_cast<uint16_t>(oy + y));
          y1 = std::max<uint16_t>(y1, static_cast<uint16_t>(oy + y));
        }
    runs_.resize(rows.size());
    for (size_t y = 0; y < rows.size(); ++y) {
      const std::string& row = rows[y];
      for (size_t x = 0; x < row.size(); ++x) {
        if (row[x] != '#' || (x > 0 && row[x - 1] == '#')) continue;
        size_t end = x;
        while (end + 1 < row.size() && row[end + 1] == '#') ++end;
        runs_[y].push_back({static_cast<uint16_t>(ox + x), static_cast<uint16_t>(ox + end)});
        ++cc_.run_count;
      }
    }
    for (uint16_t y = y0; y <= y1; ++y) {
      std::vector<LBS_StoredRun>& r = runs_[y - oy];
      table_.push_back({r.data(), static_cast<int16_t>(r.size() - 1)});
    }
    cc_.kind = KIND_CC;
    cc_.colour = 1;
    cc_.x0 = x0;
    cc_.y0 = y0;
    cc_.x1 = x1;
    cc_.y1 = y1;
    cc_.width = static_cast<uint16_t>(x1 - x0 + 1);
    cc_.height = static_cast<uint16_t>(y1 - y0 + 1);
    cc_.row_runs = table_.data();
    cc_.extra = &extra_;
  }
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;

  LBS_Component* cc() { return &cc_; }
  LBS_CcExtra& extra() { return extra_; }

 private:
  LBS_Component cc_;
  LBS_CcExtra extra_;
  std::vector<std::vector<LBS_StoredRun>> runs_;
  std::vector<LBS_RowRuns> table_;
};

}  // namespace lbs_test
