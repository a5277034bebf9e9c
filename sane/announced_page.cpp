#include "sane/announced_page.h"

#include <utility>

namespace sanesdk {
namespace {

constexpr unsigned int kImageWidthPixels = 180;
constexpr unsigned int kImageLengthPixels = 181;
constexpr unsigned int kRotation = 178;          // front side's angle with the window selector at 0
constexpr unsigned int kRotateByText = 300;

void read(ISaneKvdCore* core, unsigned int id, long* value) {
  long v = *value;
  if (core->KvdParGet(id, &v) == 0) *value = v;
}

}  // namespace

void announced_page_size(ISaneKvdCore* core, long* width, long* length) {
  read(core, kImageWidthPixels, width);
  read(core, kImageLengthPixels, length);
  // The turn by the text's direction is decided per page: not known before.
  long by_text = 0;
  read(core, kRotateByText, &by_text);
  if (by_text != 0) return;
  long angle = 0;
  read(core, kRotation, &angle);
  if (angle == 90 || angle == 270) std::swap(*width, *length);
}

}  // namespace sanesdk
