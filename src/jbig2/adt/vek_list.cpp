#include "adt/vek_list.h"

#include "err/vek_state.h"

namespace {

int TakeBlock(VekState* state, void** block) {
  if (!state) return VEK_ERR_NULL_POINTER;
  return state->allocate(state->poolSet, VEK_LIST_POOL, block);
}

void ReleaseBlock(VekState* state, void* block) { state->release(state->poolSet, VEK_LIST_POOL, block); }

}  // namespace

int VekAdt_liNew(VekAdt_List** out, VekState* state) {
  if (!out) return VEK_REPORT(state, "VekAdt_liNew", VEK_ERR_NULL_POINTER);
  void* block = nullptr;
  int code = TakeBlock(state, &block);
  if (code != VEK_OK) return VEK_REPORT(state, "VekAdt_liNew", code);
  auto* list = static_cast<VekAdt_List*>(block);
  list->head = nullptr;
  list->tail = nullptr;
  list->state = state;
  list->count = 0;
  *out = list;
  return VEK_OK;
}

int VekAdt_liAdd(VekAdt_List* list, void* data, VekAdt_Node** outNode) {
  if (!list) return VEK_ERR_NULL_POINTER;
  void* block = nullptr;
  int code = TakeBlock(list->state, &block);
  if (code != VEK_OK) return VEK_REPORT(list->state, "VekAdt_liAdd", code);
  auto* node = static_cast<VekAdt_Node*>(block);
  node->next = nullptr;
  node->prev = list->tail;
  node->list = list;
  node->data = data;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  list->count++;
  if (outNode) *outNode = node;
  return VEK_OK;
}

int VekAdt_liAddAfter(VekAdt_List* list, VekAdt_Node* after, void* data, VekAdt_Node** outNode) {
  if (!list) return VEK_ERR_NULL_POINTER;
  VEK_CHECK(list->state, "VekAdt_liAddAfter", after == nullptr || after->list == list);
  void* block = nullptr;
  int code = TakeBlock(list->state, &block);
  if (code != VEK_OK) return VEK_REPORT(list->state, "VekAdt_liAddAfter", code);
  auto* node = static_cast<VekAdt_Node*>(block);
  if (after) {
    node->next = after->next;
    node->prev = after;
    after->next = node;
    if (node->next)
      node->next->prev = node;
    else
      list->tail = node;
  } else {
    node->next = list->head;
    node->prev = nullptr;
    if (list->head)
      list->head->prev = node;
    else
      list->tail = node;
    list->head = node;
  }
  node->list = list;
  node->data = data;
  list->count++;
  if (outNode) *outNode = node;
  return VEK_OK;
}

int VekAdt_liAppendList(VekAdt_List* list, VekAdt_List* other) {
  if (!list || !other) return VEK_OK;
  for (VekAdt_Node* node = other->head; node; node = node->next) node->list = list;
  if (other->head) {
    if (list->tail) {
      list->tail->next = other->head;
      other->head->prev = list->tail;
    } else {
      list->head = other->head;
    }
    list->tail = other->tail;
  }
  list->count += other->count;
  ReleaseBlock(other->state, other);
  return VEK_OK;
}

int VekAdt_liRemove(VekAdt_Node* node) {
  if (!node) return VEK_OK;
  VekAdt_List* list = node->list;
  if (node == list->head)
    list->head = node->next;
  else
    node->prev->next = node->next;
  if (node == list->tail)
    list->tail = node->prev;
  else
    node->next->prev = node->prev;
  list->count--;
  ReleaseBlock(list->state, node);
  return VEK_OK;
}

int VekAdt_liFree(VekAdt_List* list) {
  if (!list) return VEK_OK;
  for (VekAdt_Node* node = list->head; node;) {
    VekAdt_Node* next = node->next;
    ReleaseBlock(list->state, node);
    node = next;
  }
  ReleaseBlock(list->state, list);
  return VEK_OK;
}
