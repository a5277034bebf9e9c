/*
 * Creates the filter object that an edge record asks for and supplies the fixed level curves.
 * NewEdgeFunc chooses by image type first, then by explicit parameters or level. Line-order colour
 * goes to an object that splits each band into three gray views and drives one gray object per
 * plane through Start, Cont and Finish. Start has to succeed first, because it creates the plane
 * objects the other two work on. The B plane's line counts are reported for the whole image.
 */
#include "zelip/src/edge/edge_levels.h"

#include "zelip/src/edge/edge_five_column.h"
#include "zelip/src/edge/edge_smoothing.h"

#include <algorithm>
#include <new>

namespace {

// Takes a response without its sign. The kC tables cap the response before dividing, while the
// others cap the result or leave it uncapped: 400 gives 63 with kC4 but 200 with kT128S.
int Magnitude(EdgeTable table, int i) {
  switch (table) {
    case EdgeTable::kIdentity: return std::min(i, 255);
    case EdgeTable::kZero: return 0;
    case EdgeTable::kD16: return i / 16;
    case EdgeTable::kT192: return i <= 192 ? 0 : i <= 255 ? i / 16 : i / 8;
    case EdgeTable::kT128: return i <= 128 ? 0 : i <= 255 ? i / 16 : i / 8;
    case EdgeTable::kT128S: return i <= 128 ? 0 : i <= 255 ? i / 4 : std::min(i / 2, 255);
    case EdgeTable::kT64: return i <= 64 ? 0 : i <= 192 ? i / 2 : std::min(i, 255);
    case EdgeTable::kC16: return std::min(i, 255) / 16;
    case EdgeTable::kC8: return std::min(i, 255) / 8;
    case EdgeTable::kC4: return std::min(i, 255) / 4;
    case EdgeTable::kC2: return std::min(i, 255) / 2;
    case EdgeTable::kS192D8: return i <= 192 ? 0 : i / 8;
    case EdgeTable::kD8: return i / 8;
    case EdgeTable::kD16T192D8: return i <= 192 ? i / 16 : i / 8;
  }
  return 0;
}

// The plane object of a line-order colour level (1 .. 5) for plane 0, 1, 2.
CEdgeFunc* NewPlane(uint32_t level, int plane) {
  // Level and plane fold into one case number: level 4, plane 1 is 13. Level 0 yields 0 to 2 and
  // so no object.
  switch (level * 3 + static_cast<uint32_t>(plane)) {
    case 3: return new (std::nothrow) CEdgeFuncR1;
    case 4: return new (std::nothrow) CEdgeFuncG1;
    case 5: return new (std::nothrow) CEdgeFuncB1;
    case 6: return new (std::nothrow) CEdgeFuncR2;
    case 7: return new (std::nothrow) CEdgeFuncG2;
    case 8: return new (std::nothrow) CEdgeFuncB2;
    case 9: return new (std::nothrow) CEdgeFuncR3;
    case 10: return new (std::nothrow) CEdgeFuncG3;
    case 11: return new (std::nothrow) CEdgeFuncB3;
    case 12: return new (std::nothrow) CEdgeFuncR4;
    case 13: return new (std::nothrow) CEdgeFuncG4;
    case 14: return new (std::nothrow) CEdgeFuncB4;
    case 15: return new (std::nothrow) CEdgeFuncR5;
    case 16: return new (std::nothrow) CEdgeFuncG5;
    case 17: return new (std::nothrow) CEdgeFuncB5;
    default: return nullptr;
  }
}

CEdgeFunc* NewGray(uint32_t level) {
  switch (level) {
    case 1: return new (std::nothrow) CEdgeFunc1;
    case 2: return new (std::nothrow) CEdgeFunc2;
    case 3: return new (std::nothrow) CEdgeFunc3;
    case 4: return new (std::nothrow) CEdgeFunc4;
    case 5: return new (std::nothrow) CEdgeFunc5;
    case 6: return new (std::nothrow) CEdgeFunc6;
    case 7: return new (std::nothrow) CEdgeFunc7;
    case 8: return new (std::nothrow) CEdgeFunc8;
    case 9: return new (std::nothrow) CEdgeFunc9;
    case 10: return new (std::nothrow) CEdgeFuncA;
    // Levels outside 1 to 10, 0 included, are left to the five-column factory.
    default: return NewFiveColumnEdgeFunc(level);
  }
}

CEdgeFunc* NewPixelOrderColour(uint32_t level) {
  switch (level) {
    case 1: return new (std::nothrow) CEdgeFuncColorRGB1;
    case 2: return new (std::nothrow) CEdgeFuncColorRGB2;
    case 3: return new (std::nothrow) CEdgeFuncColorRGB3;
    case 4: return new (std::nothrow) CEdgeFuncColorRGB4;
    case 5: return new (std::nothrow) CEdgeFuncColorRGB5;
    case 0x201: return new (std::nothrow) CEdgeFuncColorV2RGB1;
    case 0x202: return new (std::nothrow) CEdgeFuncColorV2RGB2;
    case 0x203: return new (std::nothrow) CEdgeFuncColorV2RGB3;
    case 0x204: return new (std::nothrow) CEdgeFuncColorV2RGB4;
    case 0x205: return new (std::nothrow) CEdgeFuncColorV2RGB5;
    // Levels 6 to 10, which gray images accept, have no class here and give null.
    default: return nullptr;
  }
}

// The size is tested first, so bUseParam counts only in a record long enough to hold it.
bool UseParameter(const tagEDGEINFO& info) { return info.dwSize >= ZELIP_EDGEINFO_SIZE && info.bUseParam != 0; }

// The colour class's outcome: the B plane's lines written and progress.
void TakeBPlane(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO& b_dst, tagEDGEINFO* info, const tagEDGEINFO& copy) {
  info->dwLinesDone = copy.dwLinesDone;
  dst->lHeight = b_dst.lHeight;
}

}  // namespace

int FixedEdgeLevel(EdgeTable table, int i) { return i < 0 ? -Magnitude(table, -i) : Magnitude(table, i); }

// The caller owns the object. For types 0, 1 and 5, parameters in use take precedence and dwLevel
// plays no part in the choice.
CEdgeFunc* NewEdgeFunc(const tagEDGEINFO& info) {
  switch (info.hEdge) {
    case 0:
    case 1:
      return UseParameter(info) ? new (std::nothrow) CEdgeFuncV3(info) : NewGray(info.dwLevel);
    case 3:
      // Neither parameters nor level are looked at here; a level without plane classes shows up
      // later, when Start answers 0.
      return new (std::nothrow) CEdgeFuncColor;
    case 5:
      return UseParameter(info) ? new (std::nothrow) CEdgeFuncColorV3RGB(info) : NewPixelOrderColour(info.dwLevel);
    default:
      return nullptr;
  }
}

void ZELIMAGEINFO_Color2Gray(const tagZELIMAGEINFO* color, tagZELIMAGEINFO* r, tagZELIMAGEINFO* g,
                             tagZELIMAGEINFO* b) {
  tagZELIMAGEINFO* planes[3] = {r, g, b};
  for (int p = 0; p < 3; ++p) {
    if (color == nullptr) {
      *planes[p] = tagZELIMAGEINFO{};
      planes[p]->lHeight = 0;
      continue;
    }
    *planes[p] = *color;
    planes[p]->lSpp = 1;
    // Tripling the step skips the other two planes: with lSync 100, plane 2 starts at byte 200 and
    // its next line is at 500.
    planes[p]->lSync = 3 * color->lSync;
    planes[p]->lpImage = color->lpImage + p * color->lSync;
  }
}

long CEdgeFuncColor::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  tagZELIMAGEINFO dst_planes[3], src_planes[3];
  ZELIMAGEINFO_Color2Gray(dst, &dst_planes[0], &dst_planes[1], &dst_planes[2]);
  ZELIMAGEINFO_Color2Gray(src, &src_planes[0], &src_planes[1], &src_planes[2]);
  tagEDGEINFO copy = *info;
  for (int p = 0; p < 3; ++p) {
    // Each Start makes new plane objects, so no stored lines carry over from an earlier image.
    m_plane[p].reset(NewPlane(info->dwLevel, p));
    if (!m_plane[p]) return 0;
    // Every plane starts from the caller's record, so progress noted by one plane does not reach
    // the next.
    copy = *info;
    if (m_plane[p]->Start(&dst_planes[p], &src_planes[p], &copy) == 0) return 0;
  }
  TakeBPlane(dst, dst_planes[2], info, copy);
  return 1;
}

long CEdgeFuncColor::Cont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  // After a failed Start there is nothing to run.
  if (!m_plane[0] || !m_plane[1] || !m_plane[2]) return 0;
  tagZELIMAGEINFO dst_planes[3], src_planes[3];
  ZELIMAGEINFO_Color2Gray(dst, &dst_planes[0], &dst_planes[1], &dst_planes[2]);
  ZELIMAGEINFO_Color2Gray(src, &src_planes[0], &src_planes[1], &src_planes[2]);
  tagEDGEINFO copy = *info;
  for (int p = 0; p < 3; ++p) {
    copy = *info;
    m_plane[p]->Cont(&dst_planes[p], &src_planes[p], &copy);
  }
  TakeBPlane(dst, dst_planes[2], info, copy);
  // The planes' own answers are dropped; the count is the B plane's lHeight, just copied into dst.
  return static_cast<long>(dst->lHeight);
}

void CEdgeFuncColor::Finish(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) {
  if (!m_plane[0] || !m_plane[1] || !m_plane[2]) return;
  tagZELIMAGEINFO dst_planes[3], src_planes[3];
  ZELIMAGEINFO_Color2Gray(dst, &dst_planes[0], &dst_planes[1], &dst_planes[2]);
  ZELIMAGEINFO_Color2Gray(src, &src_planes[0], &src_planes[1], &src_planes[2]);
  tagEDGEINFO copy = *info;
  for (int p = 0; p < 3; ++p) {
    copy = *info;
    // A null src is passed on as null and not as a view of 0 lines, so the plane object can tell
    // that no source was given.
    m_plane[p]->Finish(&dst_planes[p], src ? &src_planes[p] : nullptr, &copy);
  }
  TakeBPlane(dst, dst_planes[2], info, copy);
}
