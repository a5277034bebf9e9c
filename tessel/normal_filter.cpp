/*
 * Checks and stores the normal-filter record, and runs one stage over a whole image or over its
 * first, middle and last pieces. exec_stage is driven by the image state and by two variables that
 * live on with the caller between calls: first, true until a piece of the current image has been
 * taken, and list, the pieces gathered in mode 4. Whole and last calls reset both, so the next
 * image starts fresh. A stage's image operation runs after its matching setInfo call and is
 * skipped when that fails.
 */
#include "tessel/normal_filter.h"

#include <cstring>
#include <typeinfo>

namespace Zel {
namespace Tessel {

CNormalFilter::CNormalFilter() : m_normal{} { ZelLogger::createGlobalLogger("Tessel.log"); }

CNormalFilter::~CNormalFilter() { ZelLogger::releaseGlobalLogger(); }

// The record is read by byte offset because its length varies: the fixed part ends at byte 216 and
// sub-records start at 216 and 376. m_normal is zeroed first, so a record with one sub-record
// leaves the second slot zero.
RTN CNormalFilter::setInfo(CImg&, const void* record) {
  if (!record) return RTN_PAR;
  std::memset(&m_normal, 0, sizeof m_normal);
  uint64_t size;
  std::memcpy(&size, record, sizeof size);
  if (size != 376 && size != 544) return RTN_PAR;
  const auto* bytes = static_cast<const unsigned char*>(record);
  m_normal.ulSize = size;
  std::memcpy(&m_normal.in, bytes + 8, sizeof m_normal.in);
  std::memcpy(&m_normal.out, bytes + 112, sizeof m_normal.out);
  const int subrecords = size == 544 ? 2 : 1;
  for (int i = 0; i < subrecords; ++i) {
    const unsigned char* sub = bytes + 216 + 160 * i;
    uint64_t sub_size;
    std::memcpy(&sub_size, sub, sizeof sub_size);
    if (sub_size > sizeof(tagNORMALFILTERINFO)) return RTN_PAR;  // larger than its slot
    std::memcpy(&m_normal.normal[i], sub, static_cast<size_t>(sub_size));
  }
  RTN r = cehckInfoSEQError(SIDE_FRONT);
  if (r == RTN_OK && subrecords == 2) r = cehckInfoSEQError(SIDE_BACK);
  return r;
}

namespace {

// Needs a non-null stage, which execIP ensures. The types must match exactly: a class derived from
// CIPDummy is not a dummy here.
bool is_dummy(CIPBase* stage) { return typeid(*stage) == typeid(CIPDummy); }

RTN run_whole(CIPBase* stage, CImg& image, const void* record) {
  RTN r = stage->setInfo(image, record);
  if (r == RTN_OK) r = stage->IP(image);
  return r;
}

}  // namespace

RTN exec_stage(CIPBase* stage, int32_t mode, bool& first, CImgList& list, CImg& image, const void* record,
               long state) {
  const bool dummy = is_dummy(stage);
  RTN result = RTN_OK;
  switch (state) {
    case CNormalFilter::STATE_WHOLE:
      first = true;
      list.PopAll();
      if (!dummy) result = run_whole(stage, image, record);
      break;
    case CNormalFilter::STATE_FIRST:
    case CNormalFilter::STATE_MIDDLE:
      if (state == CNormalFilter::STATE_FIRST) {
        first = true;
        list.PopAll();
      }
      if (first) list.PopAll();
      if (mode == 4) {
        result = list.PushBack(image) ? RTN_OK : RTN_PAR;
        first = false;
      } else if (image.isNull()) {
        // An empty piece leaves first set, so the next piece with data still gets setInfoFirst and
        // IPFirst.
        result = RTN_OK;
      } else if (first) {
        if (!dummy) {
          result = stage->setInfoFirst(image, record);
          if (result == RTN_OK) result = stage->IPFirst(image);
        }
        first = false;
      } else if (!dummy) {
        result = stage->setInfoMiddle(image, record);
        if (result == RTN_OK) result = stage->IPMiddle(image);
      }
      break;
    case CNormalFilter::STATE_LAST:
      if (first) list.PopAll();
      if (mode == 4) {
        if (!list.PushBack(image)) {
          result = RTN_PAR;
        } else {
          try {
            list.SpliceAndPopAll(image);
          } catch (const std::bad_alloc&) {
            result = RTN_MEM;
          }
          if (result == RTN_OK && !dummy) result = run_whole(stage, image, record);
        }
      } else if (first) {
        // No earlier piece had data, so this last one is handled as the whole image.
        if (!dummy) result = run_whole(stage, image, record);
      } else if (!image.isNull() || mode == 2 || mode == 3) {
        if (!dummy) {
          result = stage->setInfoLast(image, record);
          if (result == RTN_OK) result = stage->IPLast(image);
        }
      }
      list.PopAll();
      first = true;
      break;
    default:
      result = RTN_SEQ;
      break;
  }
  ZelLogger::writeLog("%30s.IP[%d] return %d", dummy ? "IPDummy" : stage->getName(), static_cast<int>(state),
                      static_cast<int>(result));
  return result;
}

}  // namespace Tessel
}  // namespace Zel
