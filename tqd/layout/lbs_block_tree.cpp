// Building the block tree from the finished region tree, in the ground form
// (the default) or the paragraph form (option flag 0x400).
#include "tqd/layout/lbs_block_tree.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_blocks.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <initializer_list>

namespace {

// Turns a finished region tree into blocks, built on the first request and kept in the context's
// block_root. Both forms walk a level's ground, make blocks for its pictures, tables, rules and
// text, and recurse into the grounds nested inside them. Children are prepended, so the region
// lists are walked from tail to head to come out in list order, and whatever is added later stands
// earlier. The paragraph form also carries a switch that can suppress the blocks of non-text
// regions, and gathers the mixed children of a table under a container block.
LBS_Ground* ground_of(LBS_Region* region) {
  if (!region || region->kind != KIND_CC) return nullptr;
  LBS_CcExtra* extra = lbs_as_cc(region)->extra;
  return extra ? extra->ground : nullptr;
}

bool is_rule_class(uint8_t c) {
  return c == CLASS_HRULE || c == CLASS_VRULE || c == CLASS_SLANTED_RULE;
}

// A new block for `region` added as the first child of `parent`.
int32_t add_block(LBS_Context* ctx, LBS_Region* region, LBS_Block* parent, LBS_Block** out) {
  LBS_Block* block = lbs_daof_new_block(ctx, region, parent);
  if (!block) return LBS_ERR_NO_MEMORY;
  // The block enters the parent's list only when this succeeds. With a full parent it goes back to
  // the pool, so the caller has nothing to release.
  const int32_t code = lbs_daof_add_child(parent, block);
  if (code != LBS_OK) {
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_block), block);
    return code;
  }
  if (out) *out = block;
  return LBS_OK;
}

// A text region's block; one without an orientation gets one first.
int32_t add_text_block(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* text, LBS_Block* parent) {
  // lbs_daof_new_block copies the region's orientation into the block, so it must be settled
  // before add_block. The longer side decides and a tie is horizontal: 90 by 30 and 40 by 40 are
  // horizontal, 30 by 90 is vertical.
  if (text->orient == ORIENT_NONE) {
    const uint8_t orient = text->width >= text->height ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
    const int32_t code = lbs_rgn_set_orientation(ctx, ground, text, orient);
    if (code != LBS_OK) return code;
  }
  LBS_Block* block = nullptr;
  const int32_t code = add_block(ctx, text, parent, &block);
  if (code != LBS_OK) return code;
  // For a text region that is not a paragraph line_pitch stays 0, as a new block starts cleared.
  if (text->kind == KIND_PARAGRAPH) block->line_pitch = static_cast<LBS_Paragraph*>(text)->line_pitch;
  return LBS_OK;
}

// Calls `visit` on the members of a non-text region from the last to the
// first: the region itself when it is a component, else its children.
template <typename Visit>
int32_t for_each_member(LBS_Region* region, Visit visit) {
  if (region->kind == KIND_CC) return visit(region);
  // A kind that is neither a component nor a group has no members to visit, which counts as
  // success.
  if (!lbs_is_group_kind(region->kind)) return LBS_OK;
  for (LBS_Region* m = lbs_as_group(region)->last_child; m; m = m->prev) {
    const int32_t code = visit(m);
    if (code != LBS_OK) return code;
  }
  return LBS_OK;
}

// Walks the two lists as one, `first` then `second`, from the last element
// of `second` to the first of `first`.
template <typename Visit>
int32_t for_each_backwards(const LBS_RegionList& first, const LBS_RegionList& second, Visit visit) {
  // With A, B in `first` and C, D in `second` the visits run D, C, B, A. A visitor that prepends
  // one block per region therefore leaves them as A, B, C, D.
  for (const LBS_RegionList* list : {&second, &first}) {
    for (LBS_Region* at = list->tail; at;) {
      LBS_Region* before = at->prev;
      const int32_t code = visit(at);
      if (code != LBS_OK) return code;
      at = before;
    }
  }
  return LBS_OK;
}

// Sides in the order x0, y0, x1, y1, the order that contains and lbs_daof_widen_block index by.
struct Box {
  uint16_t v[4];
};

Box box_of(const LBS_Region* r) { return {{r->x0, r->y0, r->x1, r->y1}}; }
Box box_of(const LBS_Block* b) { return {{b->x0, b->y0, b->x1, b->y1}}; }

// Equal sides count as inside, so a block widened to exactly its child's box passes and ends the
// climb in lbs_daof_widen_block.
bool contains(const LBS_Block* block, const uint16_t box[4]) {
  return block->x0 <= box[0] && block->y0 <= box[1] && block->x1 >= box[2] &&
         block->y1 >= box[3];
}

// The levels inside the ground components of one member (the holes of a
// picture, the cells of a table, the inside of a frame, the inverted bands of
// a black region), each built by `build` (ground component, parent block).
// Without a block of the region's own they join `parent` directly; otherwise
// each gets a block of its own under the region's block, kept when it
// received children or the region is a table (an empty cell), else released.
template <typename Build>
int32_t gen_member_levels(LBS_Context* ctx, LBS_Region* member, LBS_Block* parent, LBS_Block* own,
                          Build build) {
  if (member->kind != KIND_CC) return LBS_OK;
  LBS_Component* y = lbs_as_cc(member);
  // A component barred from inner grounds, or one without an extra record, has no levels to build.
  // That is a normal end, not an error.
  if ((y->cc_flags & CC_NO_INNER_GROUND) || !y->extra) return LBS_OK;
  for (LBS_Region* z = y->extra->inner_grounds.tail; z; z = z->prev) {
    if (z->region_class != CLASS_CONTAINER || z->kind != KIND_CC) continue;
    if (!own) {
      const int32_t code = build(lbs_as_cc(z), parent);
      if (code != LBS_OK) return code;
      continue;
    }
    // The new block knows its parent but is not yet in that parent's child list. This is why it
    // can simply go back to the pool below if `build` leaves it without children.
    LBS_Block* block = lbs_daof_new_block(ctx, z, own);
    if (!block) return LBS_ERR_NO_MEMORY;
    int32_t code = build(lbs_as_cc(z), block);
    if (code != LBS_OK) return code;
    if (block->first_child || own->type == CLASS_TABLE_OR_FRAME) {
      code = lbs_daof_add_child(own, block);
      if (code != LBS_OK) return code;
    } else {
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_block), block);
    }
  }
  return LBS_OK;
}

// Derives the switch for the levels inside a region from the block that holds them. Zero stays
// zero all the way down, a picture block turns the switch off, and a structured block keeps it on
// only with attribute bit 0x100. Another type, such as a table, leaves it at 1.
uint8_t member_switch(uint32_t pictures, const LBS_Block* block) {
  if (pictures == 0 || block->type == CLASS_PICTURE) return 0;
  if (block->type != CLASS_STRUCTURED) return 1;
  return (block->attr & 0x100) ? 1 : 0;
}

}  // namespace

void lbs_daof_widen_block(LBS_Block* block, const uint16_t box[4]) {
  Box want = {{box[0], box[1], box[2], box[3]}};
  // Sides move outwards only. A block from 100 to 200 given a box from 90 to 150 becomes 90 to
  // 200, and its parent is then tested against 90 to 200, not against the original box.
  for (LBS_Block* at = block; at && !contains(at, want.v); at = at->parent) {
    if (want.v[0] < at->x0) at->x0 = want.v[0];
    if (want.v[1] < at->y0) at->y0 = want.v[1];
    if (want.v[2] > at->x1) at->x1 = want.v[2];
    if (want.v[3] > at->y1) at->y1 = want.v[3];
    if (at->region) at->region->flags |= RGN_FLAG_WRITTEN;
    want = box_of(at);  // the parent must now hold this block's box
  }
}

// Adds one level to `parent` in the ground form. Non-text is added first and text second, so
// prepending leaves the level's text blocks ahead of its non-text ones. A level without a ground
// adds nothing and succeeds.
int32_t lbs_daof_gen_ground_blocks_binary(LBS_Context* ctx, LBS_Component* level,
                                          LBS_Block* parent) {
  LBS_Ground* ground = ground_of(level);
  if (!ground) return LBS_OK;
  int32_t code = for_each_backwards(ground->nontext_rgns, ground->nontext_ccs, [&](LBS_Region* x) -> int32_t {
    const uint8_t c = x->region_class;
    // A container gets no block of its own here: the blocks of its level join the same parent.
    if (c == CLASS_CONTAINER)
      return x->kind == KIND_CC ? lbs_daof_gen_ground_blocks_binary(ctx, lbs_as_cc(x), parent)
                                : LBS_OK;
    if (c != CLASS_PICTURE && c != CLASS_STRUCTURED && !is_rule_class(c) &&
        c != CLASS_TABLE_OR_FRAME)
      return LBS_OK;
    LBS_Block* own = nullptr;
    // An inverted region gets no block. `own` then stays null, and gen_member_levels hangs the
    // inner levels straight on `parent`.
    if (!(x->flags & RGN_FLAG_INVERTED)) {
      const int32_t added = add_block(ctx, x, parent, &own);
      if (added != LBS_OK) return added;
    }
    // A rule keeps its block but is not searched for inner levels.
    if (is_rule_class(c)) return LBS_OK;
    return for_each_member(x, [&](LBS_Region* y) -> int32_t {
      return gen_member_levels(ctx, y, parent, own, [&](LBS_Component* z, LBS_Block* into) {
        return lbs_daof_gen_ground_blocks_binary(ctx, z, into);
      });
    });
  });
  if (code != LBS_OK) return code;
  return for_each_backwards(ground->text_groups, ground->text_rgns, [&](LBS_Region* t) -> int32_t {
    return add_text_block(ctx, ground, t, parent);
  });
}

int32_t lbs_daof_gen_text_blocks_apaf(LBS_Context* ctx, LBS_Ground* ground, LBS_Block* parent) {
  // Leaving early keeps a table without text from receiving an empty wrapper.
  if (!ground->text_groups.tail && !ground->text_rgns.tail) return LBS_OK;
  if (parent->type == CLASS_TABLE_OR_FRAME) {
    LBS_Block* wrapper = nullptr;
    // Text directly in a table goes under a container made from the table's own region. The type
    // and orientation must be overwritten because the new block copied the table's class; left as
    // a table, it would make lbs_daof_regroup_table_block see a mixed child list.
    const int32_t code = add_block(ctx, parent->region, parent, &wrapper);
    if (code != LBS_OK) return code;
    wrapper->type = CLASS_CONTAINER;
    wrapper->orient = 0;
    parent = wrapper;
  }
  return for_each_backwards(ground->text_groups, ground->text_rgns, [&](LBS_Region* t) -> int32_t {
    return add_text_block(ctx, ground, t, parent);
  });
}

// Adds the non-text regions of one level in the paragraph form. With `pictures` at 1 they get
// blocks; with 0 they are still descended into, and what is found inside lands in `parent`.
int32_t lbs_daof_gen_nontext_blocks_apaf(LBS_Context* ctx, LBS_Ground* ground,
                                         LBS_Component* level, LBS_Block* parent,
                                         uint32_t pictures) {
  (void)level;
  return for_each_backwards(ground->nontext_rgns, ground->nontext_ccs, [&](LBS_Region* x) -> int32_t {
    const uint8_t c = x->region_class;
    if (c == CLASS_CONTAINER) {
      // As in the ground form a container passes its contents on to the same parent, and here the
      // switch goes along unchanged.
      if (!ground_of(x)) return LBS_OK;
      return lbs_daof_gen_ground_blocks_apaf(ctx, lbs_as_cc(x), parent, pictures);
    }
    const bool picture = c == CLASS_PICTURE || c == CLASS_STRUCTURED;
    if (!picture && !is_rule_class(c) && c != CLASS_TABLE_OR_FRAME) return LBS_OK;
    LBS_Block* own = nullptr;
    if (pictures == 1) {
      const int32_t code = add_block(ctx, x, parent, &own);
      if (code != LBS_OK) return code;
    }
    if (is_rule_class(c)) return LBS_OK;
    // The holder receives everything found inside the region, and its type also decides the switch
    // for those levels. When no block was made, that is the parent's type.
    LBS_Block* holder = own ? own : parent;
    const uint32_t inner_switch = member_switch(pictures, holder);
    int32_t code = for_each_member(x, [&](LBS_Region* y) -> int32_t {
      if (y->kind == KIND_CC && y->region_class == CLASS_PICTURE &&
          (lbs_as_cc(y)->cc_flags & CC_NO_INNER_GROUND))
        return LBS_OK;
      // A member's own ground is built into the holder first, then the levels nested inside the
      // member. In the ground form only the nested levels are visited.
      if (ground_of(y)) {
        const int32_t own_level =
            lbs_daof_gen_ground_blocks_apaf(ctx, lbs_as_cc(y), holder, inner_switch);
        if (own_level != LBS_OK) return own_level;
      }
      return gen_member_levels(ctx, y, holder, own, [&](LBS_Component* z, LBS_Block* into) {
        return lbs_daof_gen_ground_blocks_apaf(ctx, z, into, inner_switch);
      });
    });
    // The steps below are for a table or frame that is not part of a larger region: its holder is
    // first widened to cover the tables listed for it, and then its children are regrouped.
    if (code != LBS_OK || c != CLASS_TABLE_OR_FRAME || x->parent) return code;
    void** tables = lbs_rgn_get_table_list(x);
    if (!tables || !*tables) return LBS_OK;
    // Tables keep the common region head, linked through next.
    for (auto* table = static_cast<LBS_Region*>(*tables); table; table = table->next)
      lbs_daof_widen_block(holder, box_of(table).v);
    return lbs_daof_regroup_table_block(ctx, holder, level);
  });
}

// Makes the children of a table block containers throughout, moving the others under one new
// container. Once that is done a further call finds only containers and returns, so it may run
// more than once on the same block.
int32_t lbs_daof_regroup_table_block(LBS_Context* ctx, LBS_Block* block, LBS_Component* level) {
  if (block->type != CLASS_TABLE_OR_FRAME || !block->first_child) return LBS_OK;
  bool all_containers = true;
  for (LBS_Block* c = block->first_child; c; c = c->next)
    if (c->type != CLASS_CONTAINER) all_containers = false;
  if (all_containers) return LBS_OK;

  // The wrapper is made from the outermost region above `level`, so its box starts as that
  // region's box.
  LBS_Region* top = level;
  while (top->parent) top = top->parent;
  LBS_Block* wrapper = lbs_daof_new_block(ctx, top, block);
  if (!wrapper) return LBS_ERR_NO_MEMORY;
  wrapper->type = CLASS_CONTAINER;
  wrapper->orient = 0;

  // Reverse the old children so that prepending them keeps their order.
  LBS_Block* reversed = nullptr;
  for (LBS_Block* c = block->first_child; c;) {
    LBS_Block* following = c->next;
    c->next = reversed;
    reversed = c;
    c = following;
  }
  // The children are now held by `reversed` alone. The count must restart at 0 because
  // lbs_daof_add_child counts every one of them again.
  block->first_child = nullptr;
  block->child_count = 0;
  // The wrapper goes in first, so containers prepended afterwards stand before it. Children T1,
  // C1, T2, with C1 a container, are reversed to T2, C1, T1 and end as C1, wrapper, with T1, T2
  // inside the wrapper.
  int32_t code = lbs_daof_add_child(block, wrapper);
  if (code != LBS_OK) return code;
  for (LBS_Block* c = reversed; c;) {
    // lbs_daof_add_child overwrites `next`, so the successor has to be read beforehand.
    LBS_Block* following = c->next;
    LBS_Block* to = c->type == CLASS_CONTAINER ? block : wrapper;
    code = lbs_daof_add_child(to, c);
    if (code != LBS_OK) return code;
    const Box box = box_of(c);
    if ((c->region && (c->region->flags & RGN_FLAG_WRITTEN)) || !contains(wrapper, box.v))
      lbs_daof_widen_block(to, box.v);
    c = following;
  }
  return LBS_OK;
}

// Builds one level in the paragraph form. Regrouping must come last, when text and non-text
// children are both in place, and it does nothing unless `parent` is a table or frame.
int32_t lbs_daof_gen_ground_blocks_apaf(LBS_Context* ctx, LBS_Component* level,
                                        LBS_Block* parent, uint32_t pictures) {
  LBS_Ground* ground = ground_of(level);
  if (!ground) return LBS_OK;
  int32_t code = lbs_daof_gen_text_blocks_apaf(ctx, ground, parent);
  if (code == LBS_OK) code = lbs_daof_gen_nontext_blocks_apaf(ctx, ground, level, parent, pictures);
  if (code == LBS_OK) code = lbs_daof_regroup_table_block(ctx, parent, level);
  return code;
}

int32_t lbs_daof_generate_intermediate_blocks(LBS_Context* ctx) {
  // An existing tree is kept as it is, so later calls do not build a second one.
  if (ctx->block_root) return LBS_OK;
  if (!ctx->root) return LBS_ERR_NO_LAYOUT;
  LBS_Block* root = lbs_daof_new_block(ctx, ctx->root, nullptr);
  if (!root) return LBS_ERR_NO_MEMORY;
  // The root is a container whatever class its region has, so the values copied from the region
  // are replaced.
  root->type = CLASS_CONTAINER;
  root->orient = 0;
  ctx->block_root = root;
  // The paragraph form starts with the switch at 1, so outer non-text regions get blocks.
  if (ctx->option_flags & OPT_PARAGRAPH_FORM)
    return lbs_daof_gen_ground_blocks_apaf(ctx, ctx->root, root, 1);
  return lbs_daof_gen_ground_blocks_binary(ctx, ctx->root, root);
}

LBS_EXPORT LBS_Block* LBS_get_first_block(LBS_Context* ctx) {
  if (!ctx) return nullptr;
  if (ctx->block_root) return ctx->block_root;
  constexpr uint8_t kAnalysed = STATE_INITIALISED | STATE_INPUT | STATE_ANALYSED;
  // All three state bits must be set before a tree is built; with input but no completed analysis
  // the answer is null.
  if ((ctx->api_state & kAnalysed) != kAnalysed) return nullptr;
  return lbs_daof_generate_intermediate_blocks(ctx) == LBS_OK ? ctx->block_root : nullptr;
}
