// JPEG files read whole into an image and written whole from one.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "src/pipeline/sdk_image.h"
#include "src_ip/sdk_jpeg.h"

namespace {

constexpr long kDefaultSide = 100;
// Recorded as compinfo for files read from disk; it is a fixed value, not one measured from the
// stream.
constexpr long kFileQuality = 80;

struct FileCloser {
  // unique_ptr calls this only for a non-null pointer, so fclose never receives null.
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

long zelsdk_read_jpeg_file(const char* path, IZelImage** out) {
  if (!path || !out) return EINVAL;
  struct stat status {};
  if (stat(path, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode) || status.st_size <= 0) return errno != 0 ? errno : EINVAL;
  const long size = static_cast<long>(status.st_size);
  std::FILE* raw = std::fopen(path, "rb");
  if (!raw) return errno;
  std::unique_ptr<std::FILE, FileCloser> file(raw);
  // The eight extra bytes stay zero and are not counted in the size handed on.
  auto* buffer = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(size) + 8, 1));
  if (!buffer) return ENOMEM;
  if (std::fread(buffer, 1, static_cast<std::size_t>(size), file.get()) != static_cast<std::size_t>(size)) {
    std::fprintf(stderr, "fread() error %s\r\n", std::strerror(errno));
    std::free(buffer);
    return errno != 0 ? errno : EIO;
  }
  CVSKVDSDKImage* image = create_vskvdsdk_image();
  if (!image) {
    std::free(buffer);
    return ENOMEM;
  }
  // Both lookups answer -1 when no frame header is found, and the image then gets a side of 100. A
  // height field of 0 is not negative and is kept as 0.
  const long width = jpeg_frame_width(buffer, size);
  const long height = jpeg_frame_height(buffer, size);
  image->width(width < 0 ? kDefaultSide : width);
  image->xdpi(get_xdpi_from_jpg(buffer, size));
  image->ydpi(get_ydpi_from_jpg(buffer, size));
  image->spp(3);
  image->bps(8);
  // Three samples of eight bits make three bytes a pixel: a width of 1000 gives 3000 bytes a line.
  image->sync(image->width() * 3);
  image->comptype(1);
  image->compinfo(kFileQuality);
  // From here on this function no longer frees the buffer; the failure exits above each do so
  // themselves.
  image->attach(reinterpret_cast<char*>(buffer), size, true);
  image->height(height < 0 ? kDefaultSide : height);
  *out = image;
  return 0;
}

long zelsdk_write_jpeg_file(const char* path, IZelImage* image) {
  if (!path || !image || image->comptype() == 0) return -1;
  std::FILE* raw = std::fopen(path, "wb");
  if (!raw) return 0;
  std::unique_ptr<std::FILE, FileCloser> file(raw);
  // Opening with "wb" has already emptied the file, so an image without data leaves it with zero
  // bytes.
  if (image->img() && image->size() > 0) std::fwrite(image->img(), 1, static_cast<std::size_t>(image->size()), file.get());
  return 0;
}
