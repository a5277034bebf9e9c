/*
 * Keeps the records of one work area as linked lists inside a single memory pool: the block heads
 * a list of lines, and each line heads a list of pieces. The prev pointer of a list's first record
 * points up to the record heading that list, so following prev leads from a linked piece to its
 * line and on to the block. New records are cut from the pool unlinked, pieces upwards from
 * pool_front and lines downwards from pool_top, and an insert call then links them. Deletion
 * unlinks and clears a record but moves neither pool mark.
 */
#include "tqd/segment/seg_list.h"

#include <cstring>

#include "tqd/segment/seg_char_data.h"

using namespace tqd_seg;

namespace {

constexpr int32_t kListBadPair = 51;
constexpr int32_t kDeleteBadRecord = 30;

ocrseg_line* as_line(void* r) {
  return kind_of(r) == kKindLine ? static_cast<ocrseg_line*>(r) : nullptr;
}
ocrseg_char* as_char(void* r) {
  return kind_of(r) == kKindChar ? static_cast<ocrseg_char*>(r) : nullptr;
}
seg_blockdata* as_block(void* r) {
  return kind_of(r) == kKindBlock ? static_cast<seg_blockdata*>(r) : nullptr;
}

// The line of a line or of a piece.
ocrseg_line* line_of(void* r) {
  if (ocrseg_line* l = as_line(r)) return l;
  return ocrSetLineInfo(r);
}

// A division count below 1 still gets one entry: 0 and 1 both add 4 bytes, 5 adds 20.
uint64_t line_record_size(const seg_blockdata* b) {
  return kLineFixedSize + 4 * static_cast<uint64_t>(b->divisions < 1 ? 1 : b->divisions);
}
uint64_t char_record_size(const seg_blockdata* b) {
  return kCharFixedSize + 4 * static_cast<uint64_t>(b->param.piece_slots);
}

// Clears the fixed part only; the slot values behind it keep their contents.
void clear_char(ocrseg_char* c) { std::memset(c, 0, kCharFixedSize); }

}  // namespace

// Climbs the prev links until a block turns up. A record not yet linked has a null prev and gives
// null.
seg_blockdata* ocrSetBlockInfo(void* record) {
  void* r = record;
  while (r) {
    switch (kind_of(r)) {
      case kKindBlock:
        return static_cast<seg_blockdata*>(r);
      case kKindLine:
        r = static_cast<ocrseg_line*>(r)->prev;
        break;
      case kKindChar:
        r = static_cast<ocrseg_char*>(r)->prev;
        break;
      default:
        return nullptr;
    }
  }
  return nullptr;
}

ocrseg_line* ocrSetLineInfo(void* record) {
  if (ocrseg_line* l = as_line(record)) return l;
  ocrseg_char* c = as_char(record);
  while (c) {
    void* prev = c->prev;
    if (ocrseg_line* l = as_line(prev)) return l;
    c = as_char(prev);
  }
  return nullptr;
}

ocrseg_line* OCRSetTopLine(void* record) {
  seg_blockdata* b = ocrSetBlockInfo(record);
  return b ? b->first_line : nullptr;
}

// A block starts the walk at its first line, a line or piece at its own line. An empty block gives
// null, which ocrAddLastLine takes as the cue to insert at the head.
ocrseg_line* OCRSetLastLine(void* record) {
  ocrseg_line* l = nullptr;
  if (seg_blockdata* b = as_block(record))
    l = b->first_line;
  else
    l = line_of(record);
  if (!l) return nullptr;
  while (l->next) l = l->next;
  return l;
}

ocrseg_line* OCRSetNextLine(void* record) {
  ocrseg_line* l = line_of(record);
  return l ? l->next : nullptr;
}

// The prev of the first line is the block, which as_line turns into null.
ocrseg_line* OCRSetPrevLine(void* record) {
  ocrseg_line* l = line_of(record);
  return l ? as_line(l->prev) : nullptr;
}

ocrseg_char* OCRSetTopChar(void* record) {
  ocrseg_line* l = line_of(record);
  return l ? l->first_char : nullptr;
}

ocrseg_char* OCRSetLastChar(void* record) {
  ocrseg_char* c = OCRSetTopChar(record);
  if (!c) return nullptr;
  while (c->next) c = c->next;
  return c;
}

ocrseg_char* OCRSetNextChar(void* record) {
  ocrseg_char* c = as_char(record);
  return c ? c->next : nullptr;
}

ocrseg_char* OCRSetPrevChar(void* record) {
  ocrseg_char* c = as_char(record);
  return c ? as_char(c->prev) : nullptr;
}

ocrseg_line* OCRSeg_GetNewLineArea(void* record) {
  seg_blockdata* b = ocrSetBlockInfo(record);
  if (!b) return nullptr;
  const uint64_t size = line_record_size(b);
  // The first test keeps the unsigned subtraction from wrapping, the second keeps the line clear
  // of the pieces growing up from pool_front. With pool_top 1000, pool_front 900 and size 120, 880
  // is below 900, so the result is null and the pool is unchanged.
  if (b->pool_top < size || b->pool_top - size < b->pool_front) return nullptr;
  b->pool_top -= size;
  auto* l = reinterpret_cast<ocrseg_line*>(reinterpret_cast<unsigned char*>(b) + b->pool_top);
  std::memset(l, 0, size);
  l->kind = kKindLine;
  return l;
}

ocrseg_char* OCRSeg_GetNewCharArea(void* record) {
  seg_blockdata* b = ocrSetBlockInfo(record);
  if (!b) return nullptr;
  const uint64_t size = char_record_size(b);
  if (b->pool_front > b->pool_top || b->pool_top - b->pool_front < size) return nullptr;
  unsigned char* at = reinterpret_cast<unsigned char*>(b) + b->pool_front;
  b->pool_front += size;
  std::memset(at, 0, size);
  auto* c = reinterpret_cast<ocrseg_char*>(at);
  c->kind = kKindChar;
  // Both slot arrays lie right behind the fixed part: with piece_slots 3, slots_b starts 6 bytes
  // after slots_a and the record ends another 6 bytes on.
  c->slots_a = reinterpret_cast<int16_t*>(at + kCharFixedSize);
  c->slots_b = c->slots_a + b->param.piece_slots;
  return c;
}

// The line must not be linked anywhere yet, since its old neighbours are not updated. A block as
// place makes it the first line; a line as place puts it right behind that line.
int32_t OCRSeg_InsertLineArea(void* line, void* place) {
  ocrseg_line* l = as_line(line);
  if (!l) return kListBadPair;
  if (seg_blockdata* b = as_block(place)) {
    l->next = b->first_line;
    if (l->next) l->next->prev = l;
    l->prev = b;
    b->first_line = l;
    return 0;
  }
  ocrseg_line* after = as_line(place);
  if (!after) return kListBadPair;
  l->next = after->next;
  if (l->next) l->next->prev = l;
  l->prev = after;
  after->next = l;
  return 0;
}

int32_t OCRSeg_InsertCharArea(void* piece, void* place) {
  ocrseg_char* c = as_char(piece);
  if (!c) return kListBadPair;
  ocrseg_line* owner = nullptr;
  if (ocrseg_line* l = as_line(place)) {
    c->next = l->first_char;
    if (c->next) c->next->prev = c;
    c->prev = l;
    l->first_char = c;
    owner = l;
  } else if (ocrseg_char* after = as_char(place)) {
    c->next = after->next;
    if (c->next) c->next->prev = c;
    c->prev = after;
    after->next = c;
    // The piece is already linked at this point, so its line can be found through prev.
    owner = ocrSetLineInfo(c);
  } else {
    return kListBadPair;
  }
  if (owner) ++owner->piece_count;
  return 0;
}

ocrseg_line* ocrAddLastLine(void* record) {
  seg_blockdata* b = ocrSetBlockInfo(record);
  if (!b) return nullptr;
  ocrseg_line* l = OCRSeg_GetNewLineArea(b);
  if (!l) return nullptr;
  ocrseg_line* last = OCRSetLastLine(b);
  if (OCRSeg_InsertLineArea(l, last ? static_cast<void*>(last) : b) != 0) {
    OCRSeg_DeleteData(l);
    return nullptr;
  }
  return l;
}

ocrseg_line* ocrAddLine(void* place) {
  // Turns a piece away before pool space is spent; the allocator itself would accept one and climb
  // to its block.
  if (!as_block(place) && !as_line(place)) return nullptr;
  ocrseg_line* l = OCRSeg_GetNewLineArea(place);
  if (!l) return nullptr;
  if (OCRSeg_InsertLineArea(l, place) != 0) {
    OCRSeg_DeleteData(l);
    return nullptr;
  }
  return l;
}

ocrseg_char* ocrAddLastChar(void* place) {
  ocrseg_line* l = line_of(place);
  if (!l) return nullptr;
  ocrseg_char* c = OCRSeg_GetNewCharArea(l);
  if (!c) return nullptr;
  ocrseg_char* last = OCRSetLastChar(l);
  if (OCRSeg_InsertCharArea(c, last ? static_cast<void*>(last) : l) != 0) {
    OCRSeg_DeleteData(c);
    return nullptr;
  }
  return c;
}

ocrseg_char* ocrAddChar(void* place) {
  if (!as_line(place) && !as_char(place)) return nullptr;
  ocrseg_char* c = OCRSeg_GetNewCharArea(place);
  if (!c) return nullptr;
  if (OCRSeg_InsertCharArea(c, place) != 0) {
    OCRSeg_DeleteData(c);
    return nullptr;
  }
  return c;
}

ocrseg_char* OCRSeg_AddChar(void* place, int32_t x, int32_t y, int32_t w, int32_t h) {
  ocrseg_char* c = ocrAddChar(place);
  if (!c) return nullptr;
  seg_blockdata* b = ocrSetBlockInfo(c);
  const auto sx = static_cast<short>(x), sy = static_cast<short>(y);
  const auto sw = static_cast<short>(w), sh = static_cast<short>(h);
  if (b && vertical_writing(b))
    ocrvSetCharData(c, sx, sy, sw, sh);
  else
    ocrhSetCharData(c, sx, sy, sw, sh);
  return c;
}

int32_t OCRSeg_DeleteData(void* record) {
  if (ocrseg_char* c = as_char(record)) {
    // Looked up before the clearing, which wipes the prev link this search follows.
    ocrseg_line* owner = ocrSetLineInfo(c);
    void* prev = c->prev;
    if (ocrseg_char* pc = as_char(prev))
      pc->next = c->next;
    else if (ocrseg_line* pl = as_line(prev))
      pl->first_char = c->next;
    if (c->next) c->next->prev = prev;
    if (owner) --owner->piece_count;
    clear_char(c);
    return 0;
  }
  if (ocrseg_line* l = as_line(record)) {
    void* prev = l->prev;
    if (ocrseg_line* pl = as_line(prev))
      pl->next = l->next;
    else if (seg_blockdata* b = as_block(prev))
      b->first_line = l->next;
    if (l->next) l->next->prev = prev;
    for (ocrseg_char* c = l->first_char; c;) {
      // Read before the clearing, which zeroes next.
      ocrseg_char* next = c->next;
      if (c->kind == kKindChar) clear_char(c);
      c = next;
    }
    std::memset(l, 0, kLineFixedSize);
    return 0;
  }
  return kDeleteBadRecord;
}

// Exchanges what two lines hold while each record keeps its address and its place in the list.
// Both must belong to the same block, whose division count sets the bytes copied. Returns without
// a change or a signal when the free pool cannot hold one more line record.
void ocrSwapLineInfo(void* a, void* b) {
  ocrseg_line* la = as_line(a);
  ocrseg_line* lb = as_line(b);
  if (!la || !lb || la == lb) return;
  seg_blockdata* blk = ocrSetBlockInfo(la);
  if (!blk) return;
  const uint64_t size = line_record_size(blk);
  if (blk->pool_top < size || blk->pool_top - size < blk->pool_front) return;
  // Borrowed from the free space below pool_top without moving that mark, and zeroed again after
  // the copy.
  unsigned char* scratch = reinterpret_cast<unsigned char*>(blk) + blk->pool_top - size;

  // The copies overwrite next and prev as well, so the links are saved here and put back by
  // position. This also works for adjacent lines, where a_next is lb itself.
  ocrseg_line* const a_next = la->next;
  void* const a_prev = la->prev;
  ocrseg_line* const b_next = lb->next;
  void* const b_prev = lb->prev;
  std::memcpy(scratch, la, size);
  std::memcpy(la, lb, size);
  std::memcpy(lb, scratch, size);
  std::memset(scratch, 0, size);
  la->next = a_next;
  la->prev = a_prev;
  lb->next = b_next;
  lb->prev = b_prev;
  // The first piece points back at its line, so it must now name the line that has taken it over.
  // Later pieces point at pieces and need no change.
  if (la->first_char) la->first_char->prev = la;
  if (lb->first_char) lb->first_char->prev = lb;
}
