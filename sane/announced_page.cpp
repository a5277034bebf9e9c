#include "sane/announced_page.h"

#include <utility>

#include "border/kvd_parameter_ids.h"

namespace sanesdk {
namespace {

void read(ISaneKvdCore* core, unsigned int id, long* value) {
  long v = *value;
  if (core->KvdParGet(id, &v) == 0) *value = v;
}

}  // namespace

void announced_page_size(ISaneKvdCore* core, long* width, long* length) {
  read(core, KVDP_ID_IMAGEWIDTH_PIXELS, width);
  read(core, KVDP_ID_IMAGELENGTH_PIXELS, length);
  // The turn by the text's direction is decided per page: not known before.
  long by_text = 0;
  read(core, KVDP_ID_ROTATE_BYCHARDIRECTION, &by_text);
  if (by_text != 0) return;
  long angle = 0;
  read(core, KVDP_ID_PAPER_ORIENTATION, &angle);  // the front side's, with the window selector at 0
  if (angle == 90 || angle == 270) std::swap(*width, *length);
}

}  // namespace sanesdk
