// Layout blocks: the records of the block tree and the walks the caller uses
// over it, and from a text block down to its lines and components.
#include "tqd/layout/lbs_blocks.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_records.h"

namespace {

// Creates and links the nodes of the block tree and lets a caller walk it, then go from a text
// block to its lines, characters and components. Block walks follow first_child, next and parent,
// while the text walks read the region tree behind a block directly. The walks allocate nothing
// and keep no state of their own: the position is the pointer passed in, plus a state value in
// LBS_iterate_blocks.
constexpr uint16_t kMaxChildren = 65535;

LBS_Region* first_child_of(LBS_Region* region) {
  return region && lbs_is_group_kind(region->kind) ? lbs_as_group(region)->first_child : nullptr;
}

// The node after `node` in the depth-first walk below `top`, not entering
// `node` itself; null once the walk would leave `top`.
LBS_Region* next_after(LBS_Region* node, const LBS_Region* top) {
  // Climbs until an ancestor has a sibling. Reaching `top` ends the walk before its own sibling
  // could be taken.
  while (node && node != top) {
    if (node->next) return node->next;
    node = node->parent;
  }
  return nullptr;
}

}  // namespace

// Sets the parent pointer but does not link the block into the parent's child list;
// lbs_daof_add_child does that. Until then the block can be dropped without touching the tree.
LBS_Block* lbs_daof_new_block(LBS_Context* ctx, LBS_Region* region, LBS_Block* parent) {
  auto* block = static_cast<LBS_Block*>(
      lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_block), sizeof(LBS_Block)));
  if (!block) return nullptr;
  *block = {};
  block->region = region;
  block->parent = parent;
  block->x0 = region->x0;
  block->y0 = region->y0;
  block->x1 = region->x1;
  block->y1 = region->y1;
  block->attr = region->attr;
  block->type = region->region_class;
  // Orientation is carried over for text alone; blocks of other classes get 0.
  block->orient = region->region_class == CLASS_TEXT ? region->orient : 0;
  block->inverted = (region->flags & RGN_FLAG_INVERTED) ? 1 : 0;
  return block;
}

int32_t lbs_daof_add_child(LBS_Block* parent, LBS_Block* block) {
  // child_count has 16 bits, so one more child after 65535 would wrap it to 0.
  if (parent->child_count == kMaxChildren) return LBS_ERR_COUNT;
  block->parent = parent;
  block->next = parent->first_child;
  parent->first_child = block;
  ++parent->child_count;
  return LBS_OK;
}

// Steps through the tree depth first: child, then sibling, then the nearest ancestor's sibling. At
// the end it returns null and leaves `relation` untouched.
LBS_EXPORT LBS_Block* LBS_get_next_block(LBS_Block* block, int32_t* relation) {
  if (!block) return nullptr;
  LBS_Block* found = nullptr;
  int32_t how = BLOCK_ELSEWHERE;
  if (block->first_child) {
    found = block->first_child;
    how = BLOCK_CHILD;
  } else if (block->next) {
    found = block->next;
    how = BLOCK_SIBLING;
  } else {
    for (LBS_Block* up = block->parent; up && !found; up = up->parent) found = up->next;
  }
  if (found && relation) *relation = how;
  return found;
}

// The search starts behind `block`, so the block itself is not a match, and it runs on past its
// subtree. The relation is measured against the starting block, not the last step.
LBS_EXPORT LBS_Block* LBS_get_next_block_by_type(LBS_Block* block, int32_t* relation,
                                                 uint32_t type) {
  for (LBS_Block* at = LBS_get_next_block(block, nullptr); at; at = LBS_get_next_block(at, nullptr)) {
    if (at->type != type) continue;
    if (relation) {
      *relation = at->parent == block                               ? BLOCK_CHILD
                  : block->parent && at->parent == block->parent ? BLOCK_SIBLING
                                                                    : BLOCK_ELSEWHERE;
    }
    return at;
  }
  return nullptr;
}

// Walks down and back up, so a block with children is returned on entry and again after its last
// child. From A with children B and C and state 1 the answers are B (2), C (1), A (4). State 4
// must be passed back unchanged, or A's children would be entered again.
LBS_EXPORT LBS_Block* LBS_iterate_blocks(LBS_Block* block, int32_t* state) {
  if (!block || !state || *state <= 0 || *state > 4) return nullptr;
  if (*state != 4 && block->first_child) {
    *state = 2;
    return block->first_child;
  }
  if (block->next) {
    *state = 1;
    return block->next;
  }
  *state = 4;  // the parent is not to be entered again
  return block->parent;
}

LBS_EXPORT LBS_Region* LBS_get_first_text_line(LBS_Block* block) {
  if (!block || block->type != CLASS_TEXT || !block->region) return nullptr;
  LBS_Region* region = block->region;
  // A group or a lone component is its own single line; a paragraph holds its lines as children.
  switch (region->kind) {
    case KIND_GROUP:
    case KIND_CC:
      return region;
    case KIND_PARAGRAPH:
      return lbs_as_group(region)->first_child;
    default:
      return nullptr;
  }
}

LBS_EXPORT LBS_Region* LBS_get_next_text_line(LBS_Region* line) {
  // A group standing for a whole text block may have a neighbour in its region list, but that is
  // not a line of the same block.
  return line && line->kind == KIND_LINE ? line->next : nullptr;
}

LBS_EXPORT LBS_Region* LBS_get_first_character(LBS_Region* line) {
  if (!line) return nullptr;
  if (line->kind == KIND_GROUP) return lbs_as_group(line)->first_child;
  // A line holds groups and these hold the characters, so two steps down are needed.
  if (line->kind == KIND_LINE) return first_child_of(lbs_as_group(line)->first_child);
  return nullptr;
}

LBS_EXPORT LBS_Region* LBS_get_next_character(LBS_Region* character) {
  return character ? character->next : nullptr;
}

LBS_EXPORT LBS_Region* LBS_get_first_cc_from_character(LBS_Region* character) {
  if (!character) return nullptr;
  if (character->kind == KIND_CC) return character;
  if (character->kind == KIND_GROUP) return lbs_as_group(character)->first_child;
  return nullptr;
}

LBS_EXPORT LBS_Region* LBS_get_next_cc_from_character(LBS_Region* component) {
  // A component that is itself a character has the next character as its `next`; the flag on the
  // parent tells the two cases apart.
  if (!component || component->kind != KIND_CC || !component->parent ||
      !(component->parent->flags & RGN_FLAG_RATIONALISE))
    return nullptr;
  return component->next;
}

LBS_EXPORT LBS_Region* LBS_get_first_text_cc(LBS_Region* region) {
  LBS_Region* at = region;
  while (at && at->kind != KIND_CC) at = first_child_of(at);
  return at;
}

LBS_EXPORT LBS_Region* LBS_get_next_text_cc(LBS_Region* component) {
  if (!component || !component->parent) return nullptr;
  if (component->next) return component->next;
  LBS_Region* group = component->parent;
  // A group without a parent ends the walk, since its neighbour would belong to other text.
  if (!group->parent || !group->next) return nullptr;
  LBS_Region* following = group->next;
  return following->kind == KIND_CC ? following : first_child_of(following);
}

LBS_EXPORT LBS_Region* LBS_iterate_ccs(LBS_Region** top, LBS_Region* current) {
  if (!top || !*top) return nullptr;
  LBS_Region* root = *top;
  // A lone component is returned once, on the call without a current one.
  if (root->kind == KIND_CC) return current ? nullptr : root;
  LBS_Region* at = current ? next_after(current, root) : first_child_of(root);
  while (at) {
    if (at->kind == KIND_CC) return at;
    if (lbs_is_group_kind(at->kind)) {
      LBS_Region* child = lbs_as_group(at)->first_child;
      // An empty group is stepped over instead of ending the walk.
      at = child ? child : next_after(at, root);
    } else if (at->kind == KIND_TABLE || at->kind == 5) {  // passed over, not entered
      at = next_after(at, root);
    } else {
      return nullptr;
    }
  }
  return nullptr;
}
