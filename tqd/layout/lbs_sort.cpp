// Region sorting: stable ascending sorts of region lists and null-terminated
// arrays by a box edge or a composite of edges, as byte-wise radix sorts
// over the context's bucket tables or as insertion sorts; and the edge
// comparisons.
#include "tqd/layout/lbs_sort.h"
#include "tqd/layout/lbs_records.h"

#include <cstring>

namespace {

using KeyOf = uint64_t (*)(const LBS_Region*);

uint64_t key_l(const LBS_Region* r) { return r->x0; }
uint64_t key_r(const LBS_Region* r) { return r->x1; }
uint64_t key_t(const LBS_Region* r) { return r->y0; }
uint64_t key_b(const LBS_Region* r) { return r->y1; }
// The bottom edge decides and the right edge breaks ties: y1 = 2, x1 = 5 gives 2 * 65536 + 5 =
// 131077. The widening to 64 bits comes before the shift.
uint64_t key_yx(const LBS_Region* r) { return (uint64_t{r->y1} << 16) | r->x1; }
uint64_t key_xy(const LBS_Region* r) { return (uint64_t{r->x1} << 16) | r->y1; }
uint64_t key_ltrb(const LBS_Region* r) {
  // From most to least significant: bottom, right, top, left.
  return (uint64_t{r->y1} << 48) | (uint64_t{r->x1} << 32) | (uint64_t{r->y0} << 16) | r->x0;
}

// A sort key and the number of its low bytes that can be non-zero, which is also the number of
// radix passes.
struct Key {
  KeyOf of;
  uint32_t bytes;
};

constexpr Key kL{key_l, 2}, kR{key_r, 2}, kT{key_t, 2}, kB{key_b, 2};
constexpr Key kYX{key_yx, 4}, kXY{key_xy, 4}, kLTRB{key_ltrb, 8};

uint32_t byte_of(const Key& key, const LBS_Region* region, uint32_t pass) {
  return static_cast<uint32_t>(key.of(region) >> (8 * pass)) & 0xFF;
}

// Appending at the tail keeps regions with equal bytes in arrival order, which the later passes
// rely on. It overwrites region->scratch, so a caller walking a bucket must read that link first.
void bucket_append(LBS_Region** heads, LBS_Region** tails, uint32_t bucket, LBS_Region* region) {
  region->scratch = nullptr;
  // An empty bucket is known by its null head alone; the tail table is never cleared, and a stale
  // tail is not read.
  if (heads[bucket])
    tails[bucket]->scratch = region;
  else
    heads[bucket] = region;
  tails[bucket] = region;
}

// Distributes `regions` (visited by `each`) and runs the further passes;
// answers the head table holding the final order.
template <typename Visit>
LBS_Region** radix_passes(LBS_Context* ctx, const Key& key, Visit each) {
  // Both head tables must be all null on entry. Each pass empties the table it reads and
  // radix_collect empties the last one, so they are null again for the next sort.
  LBS_Region** from = ctx->sort_heads_a;
  LBS_Region** to = ctx->sort_heads_b;
  LBS_Region** tails = ctx->sort_tails;
  each([&](LBS_Region* region) { bucket_append(from, tails, byte_of(key, region, 0), region); });
  // Least significant byte first. Keys 0x0102 and 0x0201 come out of pass 0 as 0x0201, 0x0102, and
  // pass 1 on the high byte puts 0x0102 in front. Because every pass is stable, earlier order
  // survives among equal bytes.
  for (uint32_t pass = 1; pass < key.bytes; ++pass) {
    for (uint32_t bucket = 0; bucket < 256; ++bucket) {
      LBS_Region* at = from[bucket];
      // Cleared while reading, since this table receives the regions of the next pass.
      from[bucket] = nullptr;
      while (at) {
        LBS_Region* following = at->scratch;
        bucket_append(to, tails, byte_of(key, at, pass), at);
        at = following;
      }
    }
    LBS_Region** swap = from;
    from = to;
    to = swap;
  }
  return from;
}

// Empties the final table in order, handing each region to `take`.
template <typename Take>
void radix_collect(LBS_Region** heads, Take take) {
  for (uint32_t bucket = 0; bucket < 256; ++bucket) {
    LBS_Region* at = heads[bucket];
    heads[bucket] = nullptr;
    while (at) {
      LBS_Region* following = at->scratch;
      // No scratch link outlives the sort, so later users do not find an old bucket chain.
      at->scratch = nullptr;
      take(at);
      at = following;
    }
  }
}

// Lets one sort serve lists chained through different fields: the offset is that of the forward
// link in bytes.
LBS_Region*& next_at(LBS_Region* region, size_t offset) {
  return *reinterpret_cast<LBS_Region**>(reinterpret_cast<uint8_t*>(region) + offset);
}

// The backward link must lie directly behind the forward link in the record, for any offset passed
// in.
LBS_Region*& prev_at(LBS_Region* region, size_t offset) {
  return next_at(region, offset + sizeof(LBS_Region*));
}

void radix_sort_list(LBS_Context* ctx, LBS_RegionList* list, size_t offset, const Key& key) {
  LBS_Region** heads = radix_passes(ctx, key, [&](auto add) {
    for (LBS_Region* at = list->head; at;) {
      LBS_Region* following = next_at(at, offset);
      add(at);
      at = following;
    }
  });
  // All regions hang in the buckets now, so the list is rebuilt from nothing. An empty list stays
  // empty, with both ends null.
  list->head = list->tail = nullptr;
  radix_collect(heads, [&](LBS_Region* region) {
    // The newest region always ends the chain; its forward link is filled only when another one
    // follows.
    next_at(region, offset) = nullptr;
    prev_at(region, offset) = list->tail;
    if (list->tail)
      next_at(list->tail, offset) = region;
    else
      list->head = region;
    list->tail = region;
  });
}

// The array must end in a null entry. As many regions are written back as were read, so that entry
// stays where it was.
void radix_sort_array(LBS_Context* ctx, LBS_Region** array, const Key& key) {
  LBS_Region** heads = radix_passes(ctx, key, [&](auto add) {
    for (LBS_Region** at = array; *at; ++at) add(*at);
  });
  LBS_Region** out = array;
  radix_collect(heads, [&](LBS_Region* region) { *out++ = region; });
}

// Stable insertion sort of a doubly linked list: each region goes after the
// last region already placed whose key is not larger.
void insert_sort_list(LBS_RegionList* list, size_t offset, const Key& key) {
  LBS_Region* rest = list->head;
  if (!rest) return;
  LBS_Region* head = rest;
  LBS_Region* tail = rest;
  // The first region forms the sorted part by itself. The rest is read before its links are
  // cleared.
  rest = next_at(rest, offset);
  head->scratch = nullptr;
  prev_at(head, offset) = nullptr;
  next_at(head, offset) = nullptr;
  while (rest) {
    LBS_Region* region = rest;
    rest = next_at(rest, offset);
    region->scratch = nullptr;
    const uint64_t k = key.of(region);
    // The search runs backward from the tail, so input that is nearly in order costs few steps. It
    // stops at an equal key, which makes the sort stable: with 3, 5, 5 placed, a 4 passes both
    // fives and lands behind the 3.
    LBS_Region* after = tail;
    while (after && k < key.of(after)) after = prev_at(after, offset);
    prev_at(region, offset) = after;
    if (after) {
      next_at(region, offset) = next_at(after, offset);
      next_at(after, offset) = region;
    } else {
      // No placed key is small enough, so the region becomes the new head.
      next_at(region, offset) = head;
      head = region;
    }
    if (LBS_Region* following = next_at(region, offset))
      prev_at(following, offset) = region;
    else
      tail = region;
  }
  list->head = head;
  list->tail = tail;
}

// Negative when a's edge is smaller, zero when equal: edges 3 and 10 give -7. Working in signed 32
// bits covers the full range of -65535 to 65535.
int32_t compare(const LBS_Region* a, const LBS_Region* b, uint16_t LBS_Region::*field) {
  return static_cast<int32_t>(a->*field) - static_cast<int32_t>(b->*field);
}

}  // namespace

void lbs_region_radix_sort_l(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset) {
  radix_sort_list(ctx, list, link_offset, kL);
}
void lbs_region_radix_sort_r(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset) {
  radix_sort_list(ctx, list, link_offset, kR);
}
void lbs_region_radix_sort_t(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset) {
  radix_sort_list(ctx, list, link_offset, kT);
}
void lbs_region_radix_sort_b(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset) {
  radix_sort_list(ctx, list, link_offset, kB);
}
void lbs_region_radix_sort_yx(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset) {
  radix_sort_list(ctx, list, link_offset, kYX);
}
// The right edge decides here and the bottom edge breaks ties.
void lbs_region_sort_xy(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset) {
  radix_sort_list(ctx, list, link_offset, kXY);
}
void lbs_region_radix_sort_ltrb(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset) {
  radix_sort_list(ctx, list, link_offset, kLTRB);
}

// The insertion sorts do not touch the bucket tables, which is why the context is unused.
void lbs_region_insert_sort_l(LBS_Context*, LBS_RegionList* list) {
  insert_sort_list(list, LBS_NEXT_LINK, kL);
}
void lbs_region_insert_sort_r(LBS_Context*, LBS_RegionList* list) {
  insert_sort_list(list, LBS_NEXT_LINK, kR);
}
void lbs_region_insert_sort_t(LBS_Context*, LBS_RegionList* list) {
  insert_sort_list(list, LBS_NEXT_LINK, kT);
}
void lbs_region_insert_sort_b(LBS_Context*, LBS_RegionList* list) {
  insert_sort_list(list, LBS_NEXT_LINK, kB);
}

void lbs_region_insert_sort_yx(LBS_Context*, LBS_Region** head, LBS_Region** tail) {
  // The sort works on a local list, so both ends are written back afterwards. A null head leaves
  // them as they were.
  LBS_RegionList list{*head, *tail};
  insert_sort_list(&list, offsetof(LBS_Region, link), kYX);
  *head = list.head;
  *tail = list.tail;
}

void lbs_region_radix_sort_array_yx(LBS_Context* ctx, LBS_Region** array) {
  radix_sort_array(ctx, array, kYX);
}
void lbs_region_sort_array_xy(LBS_Context* ctx, LBS_Region** array) {
  radix_sort_array(ctx, array, kXY);
}

void lbs_region_insert_sort_array_yx(LBS_Context*, LBS_Region** array) {
  for (size_t i = 0; array[i]; ++i) {
    LBS_Region* region = array[i];
    region->scratch = nullptr;
    const uint64_t k = key_yx(region);
    size_t j = i;
    // Testing j > 0 first keeps array[j - 1] inside the array. The strict comparison leaves equal
    // regions in their order.
    for (; j > 0 && k < key_yx(array[j - 1]); --j) array[j] = array[j - 1];
    array[j] = region;
  }
}

int32_t lbs_region_compar_l(const LBS_Region* a, const LBS_Region* b) {
  return compare(a, b, &LBS_Region::x0);
}
int32_t lbs_region_compar_r(const LBS_Region* a, const LBS_Region* b) {
  return compare(a, b, &LBS_Region::x1);
}
int32_t lbs_region_compar_t(const LBS_Region* a, const LBS_Region* b) {
  return compare(a, b, &LBS_Region::y0);
}
int32_t lbs_region_compar_b(const LBS_Region* a, const LBS_Region* b) {
  return compare(a, b, &LBS_Region::y1);
}
