// Doubly linked list of data pointers, bound to a VekState and kept in its small pool 1. Callers walk
// it directly: from head through next, reading each node's data. The list never touches the data.
#pragma once

#include <cstdint>

#include "err/small_pool.h"

struct VekState;
struct VekAdt_List;

struct VekAdt_Node {
  VekAdt_Node* next;
  VekAdt_Node* prev;
  VekAdt_List* list;
  void* data;
};

struct VekAdt_List {
  VekAdt_Node* head;
  VekAdt_Node* tail;
  VekState* state;
  int32_t count;
};

constexpr int VEK_LIST_POOL = 1;
static_assert(sizeof(VekAdt_Node) <= VEK_LIST_RECORD_SIZE && sizeof(VekAdt_List) <= VEK_LIST_RECORD_SIZE,
              "the list pool's blocks must hold the list records");

int VekAdt_liNew(VekAdt_List** out, VekState* state);
int VekAdt_liAdd(VekAdt_List* list, void* data, VekAdt_Node** outNode);
int VekAdt_liAddAfter(VekAdt_List* list, VekAdt_Node* after, void* data, VekAdt_Node** outNode);
int VekAdt_liAppendList(VekAdt_List* list, VekAdt_List* other);
int VekAdt_liRemove(VekAdt_Node* node);
int VekAdt_liFree(VekAdt_List* list);
