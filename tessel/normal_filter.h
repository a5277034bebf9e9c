// Stages of the calibration module: a stage processes a whole image or the
// pieces (first, middle, last) of one image; a controller holds one stage
// inside a filter and runs it for an image state.
#pragma once

#include <cstdint>
#include <new>

#include "tessel/img_edit.h"
#include "tessel/zel_img.h"

namespace Zel {
namespace Tessel {

class CIPBase {
 public:
  virtual ~CIPBase() = default;
  virtual const char* getName() const = 0;
  virtual RTN IP(CImg& image) = 0;
  virtual RTN IPFirst(CImg& image) = 0;
  virtual RTN IPMiddle(CImg& image) = 0;
  virtual RTN IPLast(CImg& image) = 0;
  virtual RTN setInfo(CImg& image, const void* record) = 0;
  virtual RTN setInfoFirst(CImg& image, const void* record) = 0;
  virtual RTN setInfoMiddle(CImg& image, const void* record) = 0;
  virtual RTN setInfoLast(CImg& image, const void* record) = 0;
};

// The do-nothing stage.
class CIPDummy : public CIPBase {
 public:
  const char* getName() const override { return "IPDummy"; }
  RTN IP(CImg&) override { return RTN_OK; }
  RTN IPFirst(CImg&) override { return RTN_OK; }
  RTN IPMiddle(CImg&) override { return RTN_OK; }
  RTN IPLast(CImg&) override { return RTN_OK; }
  RTN setInfo(CImg&, const void*) override { return RTN_OK; }
  RTN setInfoFirst(CImg&, const void*) override { return RTN_OK; }
  RTN setInfoMiddle(CImg&, const void*) override { return RTN_OK; }
  RTN setInfoLast(CImg&, const void*) override { return RTN_OK; }
};

template <class T>
struct CIPController {
  CIPController() = default;
  ~CIPController() { clear(); }
  CIPController(const CIPController&) = delete;
  CIPController& operator=(const CIPController&) = delete;

  // Creates the stage on first use; null when that fails.
  T* stage() {
    if (!m_stage) m_stage = new (std::nothrow) T();
    return m_stage;
  }
  void clear() {
    delete m_stage;
    m_stage = nullptr;
    m_list.PopAll();
  }

  T* m_stage = nullptr;
  int32_t m_mode = 0;  // 4: collect the pieces and process them as one image at the end
  bool m_first = true;
  CImgList m_list;
};

struct tagNORMALFILTERINFO {
  uint64_t ulSize;
  unsigned char body[152];
};
static_assert(sizeof(tagNORMALFILTERINFO) == 160, "tagNORMALFILTERINFO is 160 bytes");

struct tagSPECIALFILTERINFO {
  uint64_t ulSize;
  unsigned char body[72];
};
static_assert(sizeof(tagSPECIALFILTERINFO) == 80, "tagSPECIALFILTERINFO is 80 bytes");

struct tagFILTERSIMPLEXINFO {
  uint64_t ulSize;  // 456
  tagIMAGEINFO in;
  tagIMAGEINFO out;
  tagNORMALFILTERINFO normal;
  tagSPECIALFILTERINFO special;
};
static_assert(sizeof(tagFILTERSIMPLEXINFO) == 456, "tagFILTERSIMPLEXINFO is 456 bytes");

struct tagFILTERDUPLEXINFO {
  uint64_t ulSize;  // 704
  tagIMAGEINFO in;
  tagIMAGEINFO out;
  tagNORMALFILTERINFO normal[2];
  uint64_t ulReserved;  // the special-filter records start at 544
  tagSPECIALFILTERINFO special[2];
};
static_assert(sizeof(tagFILTERDUPLEXINFO) == 704, "tagFILTERDUPLEXINFO is 704 bytes");

// The normal-filter record: 376 bytes with one sub-record, 544 with two.
struct tagNORMALFILTERRECORD {
  uint64_t ulSize;
  tagIMAGEINFO in;
  tagIMAGEINFO out;
  tagNORMALFILTERINFO normal[2];
  uint64_t ulReserved;
};
static_assert(sizeof(tagNORMALFILTERRECORD) == 544, "normal-filter record is 544 bytes");

class CNormalFilter : public CIPBase {
 public:
  enum tagIMAGESTATE { STATE_WHOLE = 0, STATE_FIRST = 1, STATE_MIDDLE = 2, STATE_LAST = 3 };

  CNormalFilter();
  ~CNormalFilter() override;
  CNormalFilter(const CNormalFilter&) = delete;
  CNormalFilter& operator=(const CNormalFilter&) = delete;

  virtual void clear() {}
  virtual RTN cehckInfoSEQError(tagSIDE) { return RTN_OK; }
  RTN setInfo(CImg& image, const void* record) override;

  // Runs one stage for one image state; logs "%30s.IP[%d] return %d".
  template <class T>
  static RTN execIP(CIPController<T>& controller, CImg& image, const void* record, long state);

  int32_t modelIndex() const { return m_model; }
  void modelIndex(int32_t v) { m_model = v; }

 protected:
  tagNORMALFILTERRECORD m_normal;
  int32_t m_model = 0;
};

RTN exec_stage(CIPBase* stage, int32_t mode, bool& first, CImgList& list, CImg& image, const void* record, long state);

template <class T>
RTN CNormalFilter::execIP(CIPController<T>& controller, CImg& image, const void* record, long state) {
  CIPBase* stage = controller.stage();
  if (!stage) return RTN_MEM;
  return exec_stage(stage, controller.m_mode, controller.m_first, controller.m_list, image, record, state);
}

}  // namespace Tessel
}  // namespace Zel
