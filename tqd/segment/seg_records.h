// Records of the character segmenter: the area descriptor, the block record
// at the head of a work area (with its copy of the page record of
// border/tqd_direction.h), its slant divisions, and the line and piece
// records of the pool.
//
// Records inside a work area start on multiples of 4 bytes only, so every
// record the pool holds is declared with 4-byte packing; their sizes and the
// offsets of their leading fields are fixed and checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "border/tqd_direction.h"  // OCR_ImageInfo

#define TQD_SEG_EXPORT extern "C" __attribute__((visibility("default")))

#pragma pack(push, 4)

// A caller-owned memory area: the segmenter uses base + used (rounded up to
// a multiple of 4) up to base + size and never writes the descriptor.
struct OCR_AreaInfo {
  unsigned char* base;
  uint64_t used;
  uint64_t size;
};

struct OCR_RectInfo {
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
};

// Caller-built parameters; a zero byte asks for the default.
struct OCRSeg_PARAM {
  uint8_t writing_mode;    // 0 horizontal, 1 vertical, 2 vertical (_TQD)
  uint8_t slant_divisions; // 1 measured, 2..8 fixed, 255 one division
  uint8_t switches[7];     // bytes 2..8: 1 on, 255 off
  uint8_t piece_slots;     // m entries per piece array; 255 means 8
  uint8_t pitch_mode;      // 1, 2, 3 or 255
  uint8_t mode;            // 1, 2, 5 or 6
  uint8_t reserved1[4];
  int16_t smallest_size;   // points
  int16_t largest_size;    // points
  uint8_t reserved2[4];
};

// Sixteen limits; zero asks for the default of limits 0 to 8.
struct OCRSeg_THRESH {
  uint32_t limit[16];
};

enum : int {
  kLimitMinSize = 0,       // smallest character size in pixels
  kLimitMaxSize = 1,       // largest character size in pixels
  kLimitBlockLength = 2,   // one centimetre
  kLimitBlockThickness = 3,// five millimetres
  kLimitSeparator = 4,     // separator thickness
  kLimitMinPiece = 5,      // half the smallest character size
};

// One slant division of a block.
struct OCRSeg_CONDITION {
  int32_t start;
  int32_t run_start;
  int32_t end;
  int32_t run_end;
  int64_t proj_offset;
  int32_t scan_pos;
  uint8_t membership;
  uint8_t area_proj_valid;
  uint8_t pad[2];
};

// Column cache of a block's projection work.
struct OCRSeg_V_STAT {
  unsigned char* strip;    // eight bit-rows, one after the other
  int32_t capacity;        // bytes reserved per bit-row
  int32_t column;          // cached byte column
  int32_t first_row;
  int32_t row_count;
  int32_t row_bytes;       // length of one bit-row of the cached strip
  uint8_t column_or;
  uint8_t state;           // 0 nothing, 1 strip and OR, 2 OR only
  uint8_t pad[2];
};

struct ocrseg_line;
struct seg_blockdata;
using OCRSeg_LineStrategy = int (*)(seg_blockdata*);

struct seg_blockdata {
  uint8_t kind;            // 1
  uint8_t state;           // 1 built, 0 initialised or closed, 2 open
  uint8_t heap;            // 1 when allocated by OCRSeg_PrepareArea
  int8_t divisions;        // n, 1..8
  int64_t slant;
  OCR_ImageInfo image;
  OCR_RectInfo rect;
  OCRSeg_PARAM param;
  OCRSeg_THRESH thresh;
  unsigned char* storage_base;
  uint64_t storage_used;
  uint64_t storage_size;
  unsigned char* line_proj;
  unsigned char* area_proj;
  ocrseg_line* held_line;
  OCRSeg_V_STAT* proj_work;
  uint8_t extraction_started;
  uint8_t vertical_proj;
  uint8_t pad[2];
  uint64_t area_size;
  uint64_t pool_front;
  uint64_t pool_top;
  ocrseg_line* first_line;
  OCRSeg_LineStrategy strategy;
  uint64_t error;
  uint8_t reserved[8];
};
using OCRSeg_BLOCKDATA = seg_blockdata;

struct ocrseg_char;

struct ocrseg_line {
  uint8_t kind;            // 2
  uint8_t pad0;
  int16_t piece_count;
  int16_t position;        // top row, or rightmost column
  int16_t thickness;
  int16_t start;
  int16_t end;
  int16_t ruby;
  int16_t char_width;
  int16_t char_pitch;
  int16_t char_size;
  int16_t spacing;
  uint8_t pad1[2];
  ocrseg_char* first_char;
  ocrseg_line* next;
  void* prev;              // previous line, or the block for the first
  uint8_t reserved[16];
  // followed by n pairs of uint16_t (run start, run end - 1)
};
using OCRSeg_LINEDATA = ocrseg_line;

struct ocrseg_char {
  uint8_t kind;            // 3
  uint8_t cut;
  uint8_t cls;
  uint8_t wide_space;
  uint8_t gap;
  uint8_t pad0;
  int16_t x;
  int16_t y;
  int16_t w;
  int16_t h;
  int16_t length;
  int16_t space;
  int16_t centre_distance;
  int16_t ruby_boundary;
  uint16_t italic_shift;
  uint32_t join_pattern;
  ocrseg_char* next;
  void* prev;              // previous piece, or the line for the first
  ocrseg_char* void_list;
  int16_t* slots_a;
  int16_t* slots_b;
  int16_t group_size;
  int16_t other_group_size;
  uint8_t reserved[16];
  // followed by two arrays of m int16_t
};
using OCRSeg_CHARDATA = ocrseg_char;

// Position list filled by ocrGetPosList.
struct chopped_blk_run {
  int32_t first;
  int32_t last;
};
struct chopped_blk {
  int32_t count;
  chopped_blk_run* runs;
};

#pragma pack(pop)

namespace tqd_seg {

constexpr uint8_t kKindBlock = 1;
constexpr uint8_t kKindLine = 2;
constexpr uint8_t kKindChar = 3;

// Classes the line strategies give a piece (its cls).
enum : uint8_t {
  kRegular = 0,
  kLittleLong = 1,
  kShort = 2,
  kSmall = 3,
  kMark = 4,
  kFarLong = 5,
  kFixed = 6,
  kUnplaced = 7,
};

constexpr uint8_t kStateInitialised = 0;
constexpr uint8_t kStateBuilt = 1;
constexpr uint8_t kStateOpen = 2;

constexpr uint64_t kBlockRecordSize = 256;
constexpr uint64_t kConditionSize = 32;
constexpr uint64_t kLineFixedSize = 64;
constexpr uint64_t kCharFixedSize = 88;
constexpr uint64_t kProjWorkSize = 40;

inline OCRSeg_CONDITION* conditions(seg_blockdata* b) {
  return reinterpret_cast<OCRSeg_CONDITION*>(reinterpret_cast<unsigned char*>(b) +
                                             kBlockRecordSize);
}
inline uint16_t* line_pairs(ocrseg_line* l) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<unsigned char*>(l) + kLineFixedSize);
}
inline uint8_t kind_of(const void* record) {
  return record ? *static_cast<const uint8_t*>(record) : 0;
}
// The piece before `c` on its line; null for the line's first piece.
inline ocrseg_char* previous_piece(ocrseg_char* c) {
  return kind_of(c->prev) == kKindChar ? static_cast<ocrseg_char*>(c->prev) : nullptr;
}
inline const ocrseg_char* previous_piece(const ocrseg_char* c) {
  return kind_of(c->prev) == kKindChar ? static_cast<const ocrseg_char*>(c->prev) : nullptr;
}
// Fields read by value. The records are 4-packed, so a pointer or 64-bit
// field may lie on a 4-byte boundary, where no reference can be bound to it:
// code that takes its arguments by reference (assertions, templates) reads
// these fields through the accessors below, never through the field itself.
inline int64_t slant_of(const seg_blockdata* b) { return b->slant; }
inline uint64_t error_of(const seg_blockdata* b) { return b->error; }
inline uint64_t area_size_of(const seg_blockdata* b) { return b->area_size; }
inline uint64_t pool_front_of(const seg_blockdata* b) { return b->pool_front; }
inline uint64_t pool_top_of(const seg_blockdata* b) { return b->pool_top; }
inline ocrseg_line* first_line_of(const seg_blockdata* b) { return b->first_line; }
inline ocrseg_line* held_line_of(const seg_blockdata* b) { return b->held_line; }
inline unsigned char* line_proj_of(const seg_blockdata* b) { return b->line_proj; }
inline OCRSeg_LineStrategy strategy_of(const seg_blockdata* b) { return b->strategy; }
inline ocrseg_char* first_char_of(const ocrseg_line* l) { return l->first_char; }
inline ocrseg_line* next_of(const ocrseg_line* l) { return l->next; }
inline void* prev_of(const ocrseg_line* l) { return l->prev; }
inline ocrseg_char* next_of(const ocrseg_char* c) { return c->next; }
inline void* prev_of(const ocrseg_char* c) { return c->prev; }
inline unsigned char* base_of(const OCR_AreaInfo* a) { return a->base; }
inline uint64_t used_of(const OCR_AreaInfo* a) { return a->used; }
inline uint64_t size_of(const OCR_AreaInfo* a) { return a->size; }

inline bool vertical_writing(const seg_blockdata* b) {
  return b->param.writing_mode == 1 || b->param.writing_mode == 2;
}

}  // namespace tqd_seg

static_assert(sizeof(OCR_AreaInfo) == 24, "area descriptor");
static_assert(sizeof(OCRSeg_PARAM) == 24, "parameter record");
static_assert(offsetof(OCRSeg_PARAM, smallest_size) == 16, "parameter record");
static_assert(sizeof(OCRSeg_THRESH) == 64, "limits record");
static_assert(sizeof(OCRSeg_CONDITION) == tqd_seg::kConditionSize, "division entry");
static_assert(sizeof(OCRSeg_V_STAT) <= tqd_seg::kProjWorkSize, "projection work");
static_assert(sizeof(seg_blockdata) == tqd_seg::kBlockRecordSize, "block record");
static_assert(sizeof(ocrseg_line) == tqd_seg::kLineFixedSize, "line record");
static_assert(sizeof(ocrseg_char) == tqd_seg::kCharFixedSize, "piece record");
static_assert(alignof(seg_blockdata) == 4 && alignof(ocrseg_line) == 4 &&
              alignof(ocrseg_char) == 4, "pool records are 4-aligned");
