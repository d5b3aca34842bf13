// Matching mode: the page, the per-component matcher, candidate filters, outline comparison and
// new classes.
#include <algorithm>
#include <cstdlib>

#include "tc/tc_matching.h"
#include "tc/tc_stream.h"

static constexpr const char* kSourceName = "tc_match_classes.cpp";

// Size offsets searched around a component, nearest first.
static constexpr int8_t kSizeOffsets[25][2] = {
    {0, 0},   {-1, 0}, {1, 0},  {0, -1},  {0, 1},  {-1, -1}, {1, -1}, {-1, 1}, {1, 1},
    {-2, 0},  {2, 0},  {0, -2}, {0, 2},   {-2, -1}, {2, -1},  {-2, 1}, {2, 1},  {-1, -2},
    {1, -2},  {-1, 2}, {1, 2},  {-2, -2}, {2, -2},  {-2, 2},  {2, 2}};

static int EnsureColumnTables(TcObject* object) {
  const int32_t entries = object->pageWidth + 1;
  if (object->columnHeads && object->columnTableWidth >= entries) return IPW_OK;
  tcBlockFree(object->context, object->columnHeads);
  tcBlockFree(object->context, object->columnTails);
  object->columnTableWidth = 0;
  object->columnHeads =
      static_cast<TcRun**>(tcBlockAlloc(object->context, &object->ring, sizeof(TcRun*) * size_t(entries), true));
  object->columnTails =
      static_cast<TcRun**>(tcBlockAlloc(object->context, &object->ring, sizeof(TcRun*) * size_t(entries), true));
  if (!object->columnHeads || !object->columnTails) return IPW_ERR_NOMEM;
  object->columnTableWidth = entries;
  return IPW_OK;
}

int tcCompressMatching(IPWState* context, const uint8_t* frameOrigin, int32_t framedWidth,
                       int32_t framedHeight, int32_t bytesPerLine, TcObject* object, int extraCheck,
                       int reserved, uint8_t** buffer, int32_t* capacity, int32_t* length) {
  (void)reserved;
  int code = IPW_OK;
  if (!context || !frameOrigin || !object || !buffer || !*buffer || !capacity || *capacity <= 0 || !length)
    code = IPW_ERR_PARAM;
  if (code == IPW_OK)
    code = tcStartPage(object, false, extraCheck, framedWidth, framedHeight, buffer, capacity);
  if (code == IPW_OK) code = EnsureColumnTables(object);
  if (code == IPW_OK) {
    tcResetPending(object);
    int functionCode = IPW_OK;
    code = tcLabelComponents(context, frameOrigin, bytesPerLine, kPixrFrame, kPixrFrame, object->pageWidth,
                             object->pageHeight, 1, 1, 1, object, tcMatchComponent, &functionCode);
    if (code == IPW_ERR_CALLBACK) code = functionCode;
  }
  if (code == IPW_OK) code = tcFlushPending(context, object);
  if (code == IPW_OK && object->capacity - object->used < 1) code = IPW_ERR_BUFFER_OVERFLOW;
  if (code != IPW_OK) {
    IPW_REPORT(context, code);
    return code;
  }
  tcStreamPutByte(object, 0);
  *length = object->used;
  return IPW_OK;
}

static void FreeComponentLists(TcObject* object, TcComponent* c) {
  tcFreeCap(object, c->cappedRows, c->rows);
  tcFreeCap(object, c->cappedColumns, c->columns);
  tcFreeRuns(object, c->columns);
  c->cappedRows = c->cappedColumns = c->columns = nullptr;
}

// Capped rows, columns and capped columns of a component whose rows are set.
static int BuildComponentLists(IPWState* context, TcObject* object, TcComponent* c) {
  int code = tcCapList(object, c->rows, &c->cappedRows);
  if (code == IPW_OK) code = tcColumnRuns(context, object, c->width, c->height, c->rows, &c->columns);
  if (code == IPW_OK) code = tcCapList(object, c->columns, &c->cappedColumns);
  return code;
}

int tcMatchComponent(TcLabelledComponent* labelled) {
  IPWState* context = labelled->context;
  TcObject* object = labelled->object;
  int code = ipwYieldCheck(context);
  if (code != IPW_OK) return code;
  tcCentreRuns(labelled);
  TcComponent c{};
  c.left = labelled->left - kPixrFrame;
  c.top = labelled->top - kPixrFrame;
  c.width = c.minWidth = c.maxWidth = labelled->width;
  c.height = c.minHeight = c.maxHeight = labelled->height;
  c.blackMeasure = 2 * labelled->pixelCount;
  c.rows = labelled->runs;
  code = BuildComponentLists(context, object, &c);
  if (code == IPW_OK) code = tcShapeFeatures(context, &c);
  TcClass* found = nullptr;
  if (code == IPW_OK) code = tcFindCandidate(context, object, &c, &found);
  if (code == IPW_OK) code = tcAddInstance(context, object, found, &c, 0);
  FreeComponentLists(object, &c);
  return code;
}

int tcFindCandidate(IPWState* context, TcObject* object, TcComponent* component, TcClass** found) {
  *found = nullptr;
  bool largeSearched = false;
  for (const auto& offset : kSizeOffsets) {
    const int32_t w = component->width + offset[0];
    const int32_t h = component->height + offset[1];
    TcClass* candidates = nullptr;
    if (w >= 1 && h >= 1 && w < kTcSizeTableSide && h < kTcSizeTableSide) {
      candidates = object->sizeTable[w * kTcSizeTableSide + h];
    } else {
      if (largeSearched) continue;
      largeSearched = true;
      candidates = object->largeClasses;
    }
    if (!candidates) continue;
    int code = tcFindMatchingClass(context, object, component, candidates, found);
    if (code != IPW_OK || *found) return code;
  }
  return IPW_OK;
}

namespace {

// One outline comparison of a component against one class, penalties kept across both passes.
struct OutlinePass {
  bool strict;
  bool flip;
  int32_t penaltyLeft = 0;
  int32_t penaltyRight = 0;
  int32_t offsetLeft = 0, offsetRight = 0;
  int32_t changeLeft = 0, changeRight = 0;          // latest change of each offset
  int32_t prevChangeLeft = 0, prevChangeRight = 0;  // the change before it
  bool changedLeft = false, changedRight = false;

  intptr_t Kind(const TcRun* run) const { return flip ? 6 - run->value : run->value; }

  void Track(bool left, int32_t end, int32_t reference) {
    int32_t& offset = left ? offsetLeft : offsetRight;
    int32_t& change = left ? changeLeft : changeRight;
    int32_t& prev = left ? prevChangeLeft : prevChangeRight;
    bool& changed = left ? changedLeft : changedRight;
    const int32_t now = end - reference;
    changed = now != offset;
    if (changed) {
      prev = change;
      change = offset - now;
      offset = now;
    }
  }
  void Penalise(bool left, int32_t end, int32_t reference) {
    Track(left, end, reference);
    if (left ? changedLeft : changedRight) {
      if (left) {
        penaltyLeft += std::abs(changeLeft + prevChangeLeft);
      } else {
        penaltyRight += std::abs(changeRight + prevChangeRight);
      }
    }
  }

  // False when the class is rejected.
  bool Run(const TcFeature* nodes, const TcRun* runs) {
    offsetLeft = offsetRight = changeLeft = changeRight = prevChangeLeft = prevChangeRight = 0;
    const TcRun* cur = runs;
    for (const TcFeature* node = nodes; node; node = node->next) {
      const uint16_t kind = node->flags & 3;
      const intptr_t rowKind = (node->flags & kTcFeatureOtherRow) ? 4 : 2;
      const int32_t a = node->outerLeft, b = node->innerLeft, c = node->innerRight, d = node->outerRight;
      const bool inRow = cur && Kind(cur) == rowKind;
      if (kind == kTcPlain) {
        if (!inRow || cur->left > d || cur->right < a) continue;
        if (cur->left < a || cur->right > d) return false;
        if (node->flags & kTcFeatureTrackRight) Track(false, cur->right, node->refRight);
        if (cur->left < node->takeLeft) continue;
        const TcRun* last = cur;
        cur = cur->next;
        while (cur && Kind(cur) == rowKind && cur->left >= node->takeLeft) {
          last = cur;
          cur = cur->next;
        }
        if ((node->flags & kTcFeatureTrackLeft) && !(cur && Kind(cur) == rowKind))
          Track(true, last->left, node->refLeft);
        continue;
      }
      if (kind == kTcBridge) {
        if (!inRow || cur->left < a || cur->right > d || cur->left > b || cur->right < c) return false;
        continue;
      }
      if (!inRow) return false;
      if (kind == kTcSingle) {
        if (cur->left < a || cur->right > d) return false;
        const int32_t extent = cur->right - cur->left;
        const int32_t refExtent = node->refRight - node->refLeft;
        if (strict && (extent < 3 || refExtent <= 2) && extent != refExtent) return false;
        if (cur->left <= b && cur->right >= c) {
          if (node->flags & kTcFeatureTrackRight) Penalise(false, cur->right, node->refRight);
          if (node->flags & kTcFeatureTrackLeft) Penalise(true, cur->left, node->refLeft);
          cur = cur->next;
          continue;
        }
      }
      // Span (or a single that did not cover its inner bounds).
      if (cur->right < c || cur->right > d) return false;
      if (strict && !LengthOk(node->flags, cur, kTcFeatureRightLen1, kTcFeatureRightLen2, kTcFeatureRightLong))
        return false;
      if (node->flags & kTcFeatureTrackRight) Penalise(false, cur->right, node->refRight);
      const TcRun* last = cur;
      while (last->next && Kind(last->next) == rowKind && last->next->left >= a) last = last->next;
      if (last->left < a || last->left > b) return false;
      if (strict && !LengthOk(node->flags, last, kTcFeatureLeftLen1, kTcFeatureLeftLen2, kTcFeatureLeftLong))
        return false;
      if (node->flags & kTcFeatureTrackLeft) Penalise(true, last->left, node->refLeft);
      cur = last->next;
    }
    return cur == nullptr;
  }

  static bool LengthOk(uint16_t flags, const TcRun* run, uint16_t one, uint16_t two, uint16_t longer) {
    const int32_t extent = run->right - run->left;
    if ((flags & one) && extent != 0) return false;
    if ((flags & two) && extent != 2) return false;
    if ((flags & longer) && extent < 3) return false;
    return true;
  }
};

bool SameRuns(const TcRun* a, const TcRun* b) {
  for (; a && b; a = a->next, b = b->next)
    if (a->left != b->left || a->right != b->right || a->value != b->value) return false;
  return !a && !b;
}

bool InGroupOf(const TcClass* candidate, const TcClass* rematched) {
  if (candidate == rematched) return true;
  return rematched->group && candidate->group == rematched->group;
}

}  // namespace

static bool OutlinesMatch(TcObject* object, const TcComponent* comp, const TcClass* cls, bool extraCheck) {
  const bool strict = extraCheck && std::min(cls->width, cls->height) >= 3 && cls->largestSide > 4;
  OutlinePass pass{strict, false};
  (void)object;
  // Rows.
  const TcFeature* nodes = cls->rowFeatures[0];
  const TcRun* runs = comp->rows;
  pass.flip = false;
  if (comp->height >= cls->height && comp->columnOffset - cls->columnOffset > 3) {
    nodes = cls->rowFeatures[1];
    pass.flip = true;
  } else if (comp->height <= cls->height && cls->columnOffset - comp->columnOffset >= 4) {
    runs = comp->cappedRows;
    pass.flip = true;
  }
  if (!pass.Run(nodes, runs)) return false;
  if (pass.penaltyLeft > 3 * comp->height / 4 || pass.penaltyRight > 3 * comp->height / 4) return false;
  // Columns.
  nodes = cls->columnFeatures[0];
  runs = comp->columns;
  pass.flip = false;
  if (comp->width >= cls->width && comp->rowOffset - cls->rowOffset > 3) {
    nodes = cls->columnFeatures[1];
    pass.flip = true;
  } else if (comp->width <= cls->width && cls->rowOffset - comp->rowOffset >= 4) {
    runs = comp->cappedColumns;
    pass.flip = true;
  }
  if (!pass.Run(nodes, runs)) return false;
  return pass.penaltyLeft <= 3 * comp->width / 4 && pass.penaltyRight <= 3 * comp->width / 4;
}

int tcFindMatchingClass(IPWState*, TcObject* object, TcComponent* comp, TcClass* candidates, TcClass** found) {
  *found = nullptr;
  const int32_t smallSide = std::min(comp->width, comp->height);
  const bool extraCheck = object->extraCheck == 1 && smallSide >= 3 && comp->largestSide > 4;
  const int64_t compArea = int64_t(comp->width) * comp->height;
  for (TcClass* cls = candidates; cls; cls = cls->sizeNext) {
    if (smallSide < 15) {
      if (comp->rematched) {
        if (cls->width != comp->width || cls->height != comp->height) continue;
      } else if ((cls->width > comp->width && comp->width < 15) || (cls->height > comp->height && comp->height < 15)) {
        continue;
      }
    }
    const TcGroup* group = cls->group;
    const int32_t clsSmall = std::min(cls->width, cls->height);
    const int32_t clsLarge = std::max(cls->width, cls->height);
    if (!group && clsSmall > 10 && clsLarge <= 3 * clsSmall) {
      const int64_t clsArea = int64_t(cls->width) * cls->height;
      const int64_t diff = clsArea * comp->blackMeasure - compArea * cls->blackMeasure;
      if ((diff < 0 ? -diff : diff) > 7 * clsArea * compArea / 20) continue;
    }
    const int32_t minW = group ? group->allowedMinWidth : cls->minWidth;
    const int32_t maxW = group ? group->allowedMaxWidth : cls->maxWidth;
    const int32_t minH = group ? group->allowedMinHeight : cls->minHeight;
    const int32_t maxH = group ? group->allowedMaxHeight : cls->maxHeight;
    if (comp->minWidth < minW || comp->maxWidth > maxW || comp->minHeight < minH || comp->maxHeight > maxH) continue;
    if (std::abs(comp->stroke - (group ? group->stroke : cls->stroke)) > 4) continue;
    if (std::abs(comp->drift - cls->drift) > std::max(cls->width, cls->height) / 2) continue;
    if (comp->largestSide < 20) {
      if (comp->wide || cls->wide) {
        if ((comp->width < cls->width && cls->longRowSum < comp->longRowSum) ||
            (comp->width > cls->width && comp->longRowSum < cls->longRowSum))
          continue;
      }
      if (comp->tall || cls->tall) {
        if ((comp->height < cls->height && cls->longColumnSum < comp->longColumnSum) ||
            (comp->height > cls->height && comp->longColumnSum < cls->longColumnSum))
          continue;
      }
    }
    if (comp->rematched && InGroupOf(cls, comp->rematched)) continue;
    // The outline comparison can reject a shape's own copy (a bridge node whose current run does
    // not reach across the gap), so a copy is taken first.
    const bool copy = comp->width == cls->width && comp->height == cls->height &&
                      comp->blackMeasure == cls->blackMeasure && SameRuns(comp->rows, cls->runs);
    if (copy || OutlinesMatch(object, comp, cls, extraCheck)) {
      *found = cls;
      return IPW_OK;
    }
  }
  return IPW_OK;
}

static int NewClass(IPWState* context, TcObject* object, TcComponent* c, TcClass** out) {
  TcClass* cls = nullptr;
  if (tcTakeClass(object, c->width, c->height, &cls) != IPW_OK) return IPW_ERR_NOMEM;
  const int32_t t = std::min(std::max(c->width, c->height), 2);
  cls->minWidth = c->width - t;
  cls->maxWidth = c->width + t;
  cls->minHeight = c->height - t;
  cls->maxHeight = c->height + t;
  cls->largestSide = c->largestSide;
  cls->drift = c->drift;
  cls->stroke = c->stroke;
  cls->rowOffset = c->rowOffset;
  cls->columnOffset = c->columnOffset;
  cls->wide = c->wide;
  cls->tall = c->tall;
  cls->longRowSum = c->longRowSum;
  cls->longColumnSum = c->longColumnSum;
  cls->leftSignature = c->leftSignature;
  cls->rightSignature = c->rightSignature;
  cls->blackMeasure = c->blackMeasure;
  cls->orderIndex = -1;
  int code = tcOutlineFeatures(context, object, c, &cls->rowFeatures[0], &cls->rowFeatures[1], 1);
  if (code == IPW_OK)
    code = tcOutlineFeatures(context, object, c, &cls->columnFeatures[0], &cls->columnFeatures[1], 0);
  if (code == IPW_OK) code = tcCopyRuns(object, c->rows, &cls->runs, &cls->runCount);
  if (code != IPW_OK) {
    // Not linked yet: give the parts back directly.
    cls->sizeNext = cls->sizePrev = cls->listNext = cls->listPrev = nullptr;
    tcFreeRuns(object, cls->runs);
    for (TcFeature* list : {cls->rowFeatures[0], cls->rowFeatures[1], cls->columnFeatures[0], cls->columnFeatures[1]})
      while (list) {
        TcFeature* next = list->next;
        tcPoolGive(&object->featurePool, list);
        list = next;
      }
    tcPoolGive(&object->classPool, cls);
    return code;
  }
  cls->classId = object->classCount++;
  tcLinkNewClass(object, cls);
  *out = cls;
  return IPW_OK;
}

int tcAddInstance(IPWState* context, TcObject* object, TcClass* found, TcComponent* component, int share) {
  (void)share;
  if (object->rematch) {
    object->rematchClass = found;
    return IPW_OK;
  }
  TcClass* cls = found;
  if (cls) {
    cls->instanceCount++;
  } else {
    int code = NewClass(context, object, component, &cls);
    if (code != IPW_OK) return code;
  }
  object->totalInstances++;
  TcPlacementBox box{component->left, component->top, component->width, component->height,
                     component->leftSignature, component->rightSignature};
  return tcPlaceInstance(context, object, &box, cls);
}
