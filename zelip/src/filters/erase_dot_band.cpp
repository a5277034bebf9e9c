// Isolated-dot removal on a 1-bit image that arrives in horizontal bands.
// The handle keeps the last lines of each band, which the 5 x 5 window of
// the next band can still change; the filter itself is the whole-image pass.
#include <cstring>
#include <new>
#include <vector>

#include "zelip/src/core/result.h"
#include "zelip/src/filters/erase_dot.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int64_t kWindowLinesAfter = 4;  // lines a 5-line window still reaches below a finished line

// Layout and contents of 1-bit lines; the band images are checked against it.
struct LineLayout {
  int64_t width = 0;
  int64_t sync = 0;
  int64_t bps = 0;
  int64_t spp = 0;
  uint32_t order = 0;

  static LineLayout Of(const tagZELIMAGEINFO& image) {
    return {image.lWidth, image.lSync, image.lBps, image.lSpp, image.dwRGBOrder};
  }
  bool operator==(const LineLayout& o) const {
    return width == o.width && sync == o.sync && bps == o.bps && spp == o.spp && order == o.order;
  }
};

// Lines held between band calls, in one contiguous buffer.
class KeptLines {
 public:
  virtual ~KeptLines() = default;

  int64_t lines() const { return lines_; }

  // Appends the image's lines below the kept ones; false when the layout
  // differs from that of the lines already kept.
  bool PushBack(const tagZELIMAGEINFO& image) {
    if (lines_ > 0 && !(layout_ == LineLayout::Of(image))) return false;
    if (lines_ == 0) layout_ = LineLayout::Of(image);
    const size_t bytes = static_cast<size_t>(image.lHeight * image.lSync);
    if (bytes > 0) bytes_.insert(bytes_.end(), image.lpImage, image.lpImage + bytes);
    lines_ += image.lHeight;
    return true;
  }

  // Moves the first `count` kept lines into `image` (count at most the
  // kept lines) and keeps the rest.
  void PopFront(tagZELIMAGEINFO& image, int64_t count) {
    const size_t bytes = static_cast<size_t>(count * layout_.sync);
    if (bytes > 0) std::memcpy(image.lpImage, bytes_.data(), bytes);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(bytes));
    lines_ -= count;
    if (lines_ == 0) std::vector<uint8_t>().swap(bytes_);
  }

  // The kept lines as an image record over the kept buffer.
  tagZELIMAGEINFO View() {
    tagZELIMAGEINFO view{};
    view.cbSize = sizeof view;
    view.lpImage = bytes_.data();
    view.lWidth = layout_.width;
    view.lHeight = lines_;
    view.lSync = layout_.sync;
    view.tImageSize = bytes_.size();
    view.lBps = layout_.bps;
    view.lSpp = layout_.spp;
    view.dwRGBOrder = layout_.order;
    return view;
  }

 private:
  LineLayout layout_;
  int64_t lines_ = 0;
  std::vector<uint8_t> bytes_;
};

class EraseDotBands : public KeptLines {
 public:
  uint32_t mode = 0;

  // Lines a call can finish: all but the last four while more bands follow,
  // everything at the end.
  int64_t Finishable(const tagZELIMAGEINFO& src, bool last) const {
    const int64_t n = lines() + src.lHeight - (last ? 0 : kWindowLinesAfter);
    return n < 0 ? 0 : n;
  }

  // Takes the band, filters the kept lines and moves dst's height of them
  // into dst. Answers n, or -1 for a refused band.
  int64_t Slice(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src, int64_t n) {
    if (!(LineLayout::Of(dst) == LineLayout::Of(src))) return -1;
    if (dst.lHeight < n) return -1;
    if (!PushBack(src)) return -1;
    if (n <= 0) return n;
    tagZELIMAGEINFO kept = View();
    EraseDotPass(kept, mode);
    const int64_t moved = dst.lHeight < lines() ? dst.lHeight : lines();
    PopFront(dst, moved);
    dst.lHeight = moved;
    return n;
  }
};

// A band image: 1 bit per sample, lines long enough for the width and a
// buffer of exactly height x bytes per line.
bool IsBandImage(const tagZELIMAGEINFO* image) {
  if (image == nullptr || image->lBps != 1 || image->lWidth <= 0 || image->lHeight < 0) return false;
  if (image->lSpp != 1 || image->dwRGBOrder != 0) return false;
  if (image->lSync < (image->lWidth + 7) / 8 || image->lSync > (int64_t{1} << 30)) return false;
  if (image->lHeight > (int64_t{1} << 30)) return false;
  if (image->tImageSize != static_cast<uint64_t>(image->lHeight * image->lSync)) return false;
  return image->tImageSize == 0 || image->lpImage != nullptr;
}

bool IsBandRecord(const tagERASEDOTINFO* info) {
  return info != nullptr && info->dwSize >= ZELIP_ERASEDOTINFO_SIZE;
}

EraseDotBands* HandleOf(const tagERASEDOTINFO* info) { return static_cast<EraseDotBands*>(info->hHandle); }

EraseDotBands* EnsureHandle(tagERASEDOTINFO* info) {
  if (info->hHandle == nullptr) info->hHandle = new (std::nothrow) EraseDotBands();
  return HandleOf(info);
}

void ReleaseHandle(tagERASEDOTINFO* info) {
  delete HandleOf(info);
  info->hHandle = nullptr;
}

// One band call: the null-dst query answers n alone.
long RunBand(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, EraseDotBands& bands, bool last) {
  if (!IsBandImage(src)) return -1;
  const int64_t n = bands.Finishable(*src, last);
  if (dst == nullptr) return static_cast<long>(n);
  if (!IsBandImage(dst)) return -1;
  return static_cast<long>(bands.Slice(*dst, *src, n));
}

}  // namespace

ZELIP_EXPORT void* CreateEraseDotHandle(tagERASEDOTINFO* info) {
  StoreLastError(0);
  return GuardExport([&]() -> void* { return info == nullptr ? nullptr : EnsureHandle(info); },
                     [](int64_t) -> void* { return nullptr; });
}

ZELIP_EXPORT void ReleaseEraseDotHandle(tagERASEDOTINFO* info) {
  StoreLastError(0);
  if (info != nullptr) ReleaseHandle(info);
}

ZELIP_EXPORT long EraseDotStart(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEDOTINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (!IsBandRecord(info)) return -1;
        EraseDotBands* bands = EnsureHandle(info);
        if (bands == nullptr) return -1;
        bands->mode = info->dwDot;
        return RunBand(dst, src, *bands, false);
      },
      [](int64_t) -> long { return -1; });
}

ZELIP_EXPORT long EraseDotCont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEDOTINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (!IsBandRecord(info) || HandleOf(info) == nullptr) return -1;
        return RunBand(dst, src, *HandleOf(info), false);
      },
      [](int64_t) -> long { return -1; });
}

ZELIP_EXPORT long EraseDotEnd(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEDOTINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (!IsBandRecord(info) || HandleOf(info) == nullptr) return -1;
        const long answer = RunBand(dst, src, *HandleOf(info), true);
        if (dst != nullptr) ReleaseHandle(info);
        return answer;
      },
      [info, dst](int64_t) -> long {
        if (dst != nullptr && IsBandRecord(info)) ReleaseHandle(info);
        return -1;
      });
}
