// Matching mode: placing instances and writing finished rows of the stream.
#include "tc/tc_matching.h"
#include "tc/tc_stream.h"

static int PopCount(uint32_t v) { return __builtin_popcount(v); }

// The list stays sorted by x between two sentinels: the head's -1 lies left of column 0, and the
// tail's 32767 stops the search in tcPlaceInstance without a null test.
void tcResetPending(TcObject* object) {
  object->pendingHead = TcPending{&object->pendingTail, -1, -2, nullptr};
  object->pendingTail = TcPending{nullptr, 32767, -2, nullptr};
  object->pendingHint = &object->pendingHead;
  object->pendingCount = 0;
  object->firstUnwrittenRow = -1;
  object->lastOpenRow = 1;
}

// Unlinks one row's nodes and writes them left to right, as the list is sorted by x. A row without
// nodes writes nothing and leaves currentRow alone, so the next y step spans it.
int tcEmitRow(IPWState*, TcObject* object, int32_t row) {
  int code = tcStreamReserve(object, 7 * object->pendingCount + 7);
  if (code != IPW_OK) return code;
  bool first = true;
  for (TcPending* prev = &object->pendingHead; prev->next != &object->pendingTail;) {
    TcPending* node = prev->next;
    if (node->y != row) {
      prev = node;
      continue;
    }
    const int32_t x = node->x;
    if (first) {
      tcStreamPutNumber(object, row - object->currentRow, false);
      object->currentRow = row;
      tcStreamPutNumber(object, x, true);
      first = false;
    } else {
      tcStreamPutNextX(object, x);
    }
    tcStreamPutClass(object, node->cls->classId);
    object->lastX = x;
    // prev stays put because its new successor is still untested, and the hint must let go of the
    // node before the pool takes it back.
    prev->next = node->next;
    if (object->pendingHint == node) object->pendingHint = &object->pendingHead;
    tcPoolGive(&object->smallPool, node);
    object->pendingCount--;
  }
  if (!first) tcStreamPutByte(object, 0);
  return IPW_OK;
}

int tcFlushPending(IPWState* context, TcObject* object) {
  if (object->pendingCount == 0) return IPW_OK;
  for (int32_t row = object->firstUnwrittenRow; row <= object->lastOpenRow && object->pendingCount > 0; ++row) {
    int code = tcEmitRow(context, object, row);
    if (code != IPW_OK) return code;
  }
  object->pendingHint = &object->pendingHead;
  return IPW_OK;
}

int tcPlaceInstance(IPWState* context, TcObject* object, const TcPlacementBox* box, TcClass* cls) {
  const int32_t bottom = box->top + box->height - 1;
  if (object->pendingCount > 0) {
    // This instance lands on bottom - 1 at the earliest, so rows up to bottom - 2 are complete,
    // provided bottoms never decrease between calls. Going from bottom 20 to 21 writes row 19
    // only.
    const int32_t last = bottom - 2 < object->lastOpenRow ? bottom - 2 : object->lastOpenRow;
    for (int32_t row = object->firstUnwrittenRow; row <= last; ++row) {
      int code = tcEmitRow(context, object, row);
      if (code != IPW_OK) return code;
      object->pendingHint = &object->pendingHead;
    }
  }
  object->firstUnwrittenRow = bottom - 1;
  object->lastOpenRow = bottom + 1;

  // Right column of the class centred on the box: left 10, box width 5 and class width 8 give 10 +
  // 7 - 1 = 16.
  const int32_t x = box->left + (cls->width + box->width + 1) / 2 - 1;
  int32_t y = bottom;
  const uint32_t cl = box->leftSignature, cr = box->rightSignature;
  const uint32_t kl = cls->leftSignature, kr = cls->rightSignature;
  const int a1 = PopCount(cl ^ kl), a2 = PopCount(cr ^ kr);
  const int d1 = PopCount((cl >> 1) ^ kl), d2 = PopCount((cr >> 1) ^ kr);
  const int u1 = PopCount(cl ^ (kl >> 1)), u2 = PopCount(cr ^ (kr >> 1));
  // A one-row shift must improve one side's count of differing bits and worsen neither; the
  // opposite shift must improve neither. With a 3/2, u 1/2 and d 4/2, the instance may move up.
  const bool downBetter = d1 <= a1 && d2 <= a2 && (d1 < a1 || d2 < a2);
  const bool upBetter = u1 <= a1 && u2 <= a2 && (u1 < a1 || u2 < a2);
  const bool moveUp = upBetter && d1 >= a1 && d2 >= a2 && y > 0;
  const bool moveDown = downBetter && u1 >= a1 && u2 >= a2 && bottom + 1 < object->pageHeight;
  if (box->height > cls->height) {
    if (moveUp) y--;
  } else if (box->height < cls->height) {
    if (moveDown) y++;
  } else if (upBetter) {
    if (moveUp) y--;
  } else if (moveDown) {
    y++;
  }

  TcPending* node = nullptr;
  if (tcPoolTakeAs(&object->smallPool, &node) != IPW_OK) return IPW_ERR_NOMEM;
  node->x = int16_t(x);
  node->y = int16_t(y);
  node->cls = cls;
  // The hint saves walking from the head when x is not left of the last insertion.
  TcPending* at = object->pendingHint->x <= x ? object->pendingHint : &object->pendingHead;
  while (at->next->x < x) at = at->next;
  node->next = at->next;
  at->next = node;
  object->pendingHint = node;
  object->pendingCount++;
  return IPW_OK;
}
