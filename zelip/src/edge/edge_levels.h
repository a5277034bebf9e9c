// The fixed edge levels of the edge-function handles: gray and pixel-order
// colour classes that give the 3x3 cross engine a fixed level table, the
// pass-through levels, and the line-order colour class that runs one gray
// object per colour plane.
#pragma once

#include <cstdint>
#include <memory>

#include "zelip/src/edge/edge_func.h"

// The fixed level tables; each is odd (T[-i] = -T[i]).
enum class EdgeTable {
  kIdentity, kZero, kD16, kT192, kT128, kT128S, kT64, kC16, kC8, kC4, kC2,
  // the smoothing tables: 0 up to 192 then i / 8; i / 8; i / 16 up to 192
  // then i / 8
  kS192D8, kD8, kD16T192D8
};

// T[i] of a table for i from -1024 to 1023.
int FixedEdgeLevel(EdgeTable table, int i);

template <EdgeTable kTable, typename Base>
class CEdgeFuncFixed : public Base {
 protected:
  int MakeLevelTable() override {
    if (!this->AllocateLevelTable()) return 0;
    for (int i = -1024; i < 1024; ++i) this->m_level[i] = FixedEdgeLevel(kTable, i);
    return 1;
  }
};

class CEdgeFunc1 : public CEdgeFuncNone {};
class CEdgeFunc2 : public CEdgeFuncFixed<EdgeTable::kT192, CEdgeFuncOn> {};
class CEdgeFunc3 : public CEdgeFuncFixed<EdgeTable::kT128, CEdgeFuncOn> {};
class CEdgeFunc4 : public CEdgeFuncFixed<EdgeTable::kT128S, CEdgeFuncOn> {};
class CEdgeFunc5 : public CEdgeFuncFixed<EdgeTable::kT64, CEdgeFuncOn> {};
class CEdgeFunc6 : public CEdgeFuncFixed<EdgeTable::kC16, CEdgeFuncOn> {};
class CEdgeFunc7 : public CEdgeFuncFixed<EdgeTable::kC8, CEdgeFuncOn> {};
class CEdgeFunc8 : public CEdgeFuncFixed<EdgeTable::kC4, CEdgeFuncOn> {};
class CEdgeFunc9 : public CEdgeFuncFixed<EdgeTable::kC2, CEdgeFuncOn> {};
class CEdgeFuncA : public CEdgeFuncOn {};

// Plane classes of the line-order colour class, one per level and plane.
class CEdgeFuncR1 : public CEdgeFuncFixed<EdgeTable::kD16, CEdgeFuncOn> {};
class CEdgeFuncG1 : public CEdgeFuncR1 {};
class CEdgeFuncB1 : public CEdgeFuncR1 {};
class CEdgeFuncR2 : public CEdgeFuncNone {};
class CEdgeFuncG2 : public CEdgeFuncR2 {};
class CEdgeFuncB2 : public CEdgeFuncR2 {};
class CEdgeFuncR3 : public CEdgeFuncFixed<EdgeTable::kT128, CEdgeFuncOn> {};
class CEdgeFuncG3 : public CEdgeFuncR3 {};
class CEdgeFuncB3 : public CEdgeFuncR3 {};
class CEdgeFuncR4 : public CEdgeFuncFixed<EdgeTable::kT128S, CEdgeFuncOn> {};
class CEdgeFuncG4 : public CEdgeFuncR4 {};
class CEdgeFuncB4 : public CEdgeFuncR4 {};
class CEdgeFuncR5 : public CEdgeFuncFixed<EdgeTable::kT64, CEdgeFuncOn> {};
class CEdgeFuncG5 : public CEdgeFuncR5 {};
class CEdgeFuncB5 : public CEdgeFuncR5 {};

class CEdgeFuncColorRGB1 : public CEdgeFuncFixed<EdgeTable::kZero, CEdgeFuncColorRGB> {};
class CEdgeFuncColorRGB2 : public CEdgeFuncFixed<EdgeTable::kT192, CEdgeFuncColorRGB> {};
class CEdgeFuncColorRGB3 : public CEdgeFuncFixed<EdgeTable::kT128, CEdgeFuncColorRGB> {};
class CEdgeFuncColorRGB4 : public CEdgeFuncFixed<EdgeTable::kT128S, CEdgeFuncColorRGB> {};
class CEdgeFuncColorRGB5 : public CEdgeFuncFixed<EdgeTable::kT64, CEdgeFuncColorRGB> {};
class CEdgeFuncColorV2RGB4 : public CEdgeFuncColorRGB1 {};
class CEdgeFuncColorV2RGB5 : public CEdgeFuncColorRGB3 {};

// The three planes of a line-order colour image as gray images (lSpp 1,
// lSync three times the colour's); a null colour record gives planes of 0
// lines.
void ZELIMAGEINFO_Color2Gray(const tagZELIMAGEINFO* color, tagZELIMAGEINFO* r, tagZELIMAGEINFO* g,
                             tagZELIMAGEINFO* b);

// Line-order colour: one gray object per plane, chosen by the level (1 to
// 5) at Start.
class CEdgeFuncColor : public CEdgeFunc {
 public:
  using CEdgeFunc::Finish;
  using CEdgeFunc::Start;
  long Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) override;
  void Finish(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) override;
  long Cont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO* info) override;

 private:
  std::unique_ptr<CEdgeFunc> m_plane[3];  // R, G, B
};

// The object a record asks for (image type at offset 16, parameters,
// level), or null when no class fits or memory runs out.
CEdgeFunc* NewEdgeFunc(const tagEDGEINFO& info);
