// Matching mode after the page: classes re-matched against each other and merged, survivors sorted
// by use and renumbered (the class map), and the stream rewritten with the new numbers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "tc/tc_matching.h"
#include "tc/tc_stream.h"

static constexpr const char* kSourceName = "tc_merge.cpp";

static constexpr int32_t kRematchLimit = 300;      // larger classes are never re-matched
static constexpr int32_t kVariantMinimum = 15;     // classes this large also try taller and wider shapes
static constexpr int32_t kRewriteSlack = 256;
static_assert(sizeof(TcGroup) <= sizeof(TcClass), "groups come from the class pool");

int tcGetClassMapSize(IPWState* context, TcObject* object, int32_t* bytes) {
  if (!object || !bytes || object->exactMode) {
    IPW_REPORT(context, IPW_ERR_PARAM);
    return IPW_ERR_PARAM;
  }
  *bytes = object->classCount * int32_t(sizeof(TcClassMap));
  return IPW_OK;
}

int tcBuildClassMap(IPWState* context, TcObject* object, TcClassMap* map) {
  if (!object || !map || object->exactMode) {
    IPW_REPORT(context, IPW_ERR_PARAM);
    return IPW_ERR_PARAM;
  }
  int code = tcMergeSortClasses(context, object, map);
  if (code != IPW_OK) IPW_REPORT(context, code);
  return code;
}

static void AllowedRanges(TcGroup* g) {
  g->allowedMinWidth = std::min(g->maxWidth - g->tolerance, g->minWidth);
  g->allowedMaxWidth = std::max(g->minWidth + g->tolerance, g->maxWidth);
  g->allowedMinHeight = std::min(g->maxHeight - g->tolerance, g->minHeight);
  g->allowedMaxHeight = std::max(g->minHeight + g->tolerance, g->maxHeight);
}

static void TakeSize(TcGroup* g, const TcClass* cls) {
  g->minWidth = std::min(g->minWidth, cls->width);
  g->maxWidth = std::max(g->maxWidth, cls->width);
  g->minHeight = std::min(g->minHeight, cls->height);
  g->maxHeight = std::max(g->maxHeight, cls->height);
}

int tcJoinClasses(TcObject* object, TcClass* a, TcClass* b) {
  if (a == b || (a->group && a->group == b->group)) return IPW_OK;
  const int32_t together = a->instanceCount + b->instanceCount;
  if (!a->group && !b->group) {
    void* node = nullptr;
    if (tcPoolTake(&object->classPool, &node) != IPW_OK) return IPW_ERR_NOMEM;
    auto* g = static_cast<TcGroup*>(node);
    *g = TcGroup{};
    g->minWidth = std::min(a->width, b->width);
    g->maxWidth = std::max(a->width, b->width);
    g->minHeight = std::min(a->height, b->height);
    g->maxHeight = std::max(a->height, b->height);
    g->tolerance = std::min(std::max(g->minWidth, g->maxHeight), 2);
    AllowedRanges(g);
    g->stroke = (a->stroke + b->stroke) / 2;
    g->largestSide = std::min(a->largestSide, b->largestSide);
    a->group = b->group = g;
    a->groupRing = b;
    b->groupRing = a;
  } else if (!a->group || !b->group) {
    TcClass* member = a->group ? a : b;
    TcClass* joining = a->group ? b : a;
    TcGroup* g = member->group;
    joining->groupRing = member->groupRing;
    member->groupRing = joining;
    joining->group = g;
    TakeSize(g, joining);
    g->tolerance = std::min(g->tolerance, std::max(g->maxWidth, g->maxHeight));
    AllowedRanges(g);
  } else {
    TcGroup* ga = a->group;
    TcGroup* gb = b->group;
    ga->minWidth = std::min(ga->minWidth, gb->minWidth);
    ga->maxWidth = std::max(ga->maxWidth, gb->maxWidth);
    ga->minHeight = std::min(ga->minHeight, gb->minHeight);
    ga->maxHeight = std::max(ga->maxHeight, gb->maxHeight);
    ga->tolerance = std::min(ga->tolerance, gb->tolerance);
    ga->stroke = (ga->stroke + gb->stroke) / 2;
    ga->largestSide = std::min(ga->largestSide, gb->largestSide);
    AllowedRanges(ga);
    TcClass* m = b;
    do {
      m->group = ga;
      m = m->groupRing;
    } while (m != b);
    std::swap(a->groupRing, b->groupRing);
    tcPoolGive(&object->classPool, gb);
  }
  a->groupTotal += together;
  b->groupTotal += together;
  return IPW_OK;
}

namespace {

enum class Variant { kPlain, kTaller, kWider };

// The class's runs as they are, one row taller (a one-pixel bottom row) or one column wider.
int ShapeRuns(TcObject* object, const TcClass* cls, Variant variant, TcRun** out) {
  *out = nullptr;
  TcRun** tail = out;
  auto add = [&](int32_t left, int32_t right, intptr_t kind) {
    TcRun* node = nullptr;
    if (tcPoolTakeAs(&object->smallPool, &node) != IPW_OK) return false;
    node->left = int16_t(left);
    node->right = int16_t(right);
    node->value = kind;
    node->next = nullptr;
    *tail = node;
    tail = &node->next;
    return true;
  };
  bool ok = true;
  if (variant == Variant::kTaller && cls->runs) {
    // The midpoint column of the bottom row's rightmost run, on the pixel grid.
    int32_t column = ((cls->runs->left - cls->boxLeft) / 2 + (cls->runs->right - cls->boxLeft) / 2) / 2;
    int32_t x = cls->boxLeft + 2 * column;
    ok = add(x, x, 2);
  }
  for (const TcRun* run = cls->runs; run && ok; run = run->next) {
    int32_t left = run->left, right = run->right;
    intptr_t kind = run->value;
    if (variant == Variant::kTaller) kind = 6 - kind;
    if (variant == Variant::kWider) {
      right += 1;
      left += left == cls->boxLeft ? -1 : 1;
    }
    ok = add(left, right, kind);
  }
  if (!ok) {
    tcFreeRuns(object, *out);
    *out = nullptr;
    return IPW_ERR_NOMEM;
  }
  return IPW_OK;
}

// Matches a class (as it is, taller or wider) against the others; joins on a match.
int Rematch(IPWState* context, TcObject* object, TcClass* cls, Variant variant) {
  TcComponent c{};
  c.width = cls->width + (variant == Variant::kWider ? 1 : 0);
  c.height = cls->height + (variant == Variant::kTaller ? 1 : 0);
  if (const TcGroup* g = cls->group) {
    c.minWidth = g->minWidth;
    c.maxWidth = g->maxWidth;
    c.minHeight = g->minHeight;
    c.maxHeight = g->maxHeight;
  } else {
    c.minWidth = c.maxWidth = c.width;
    c.minHeight = c.maxHeight = c.height;
  }
  c.blackMeasure = cls->blackMeasure;
  c.leftSignature = cls->leftSignature;
  c.rightSignature = cls->rightSignature;
  c.largestSide = cls->largestSide;
  c.stroke = cls->group ? cls->group->stroke : cls->stroke;
  c.wide = cls->wide;
  c.tall = cls->tall;
  c.longRowSum = cls->longRowSum;
  c.longColumnSum = cls->longColumnSum;
  c.drift = cls->drift;
  c.rowOffset = cls->rowOffset;
  c.columnOffset = cls->columnOffset;
  c.rematched = cls;
  object->rematchClass = cls;
  int code = ShapeRuns(object, cls, variant, &c.rows);
  if (code == IPW_OK) code = tcCapList(object, c.rows, &c.cappedRows);
  if (code == IPW_OK) code = tcColumnRuns(context, object, c.width, c.height, c.rows, &c.columns);
  if (code == IPW_OK) code = tcCapList(object, c.columns, &c.cappedColumns);
  TcClass* found = nullptr;
  if (code == IPW_OK) code = tcFindCandidate(context, object, &c, &found);
  if (code == IPW_OK && found && found != cls) code = tcJoinClasses(object, cls, found);
  tcFreeCap(object, c.cappedRows, c.rows);
  tcFreeCap(object, c.cappedColumns, c.columns);
  tcFreeRuns(object, c.columns);
  tcFreeRuns(object, c.rows);
  object->rematchClass = nullptr;
  return code;
}

}  // namespace

int tcMergeSortClasses(IPWState* context, TcObject* object, TcClassMap* map) {
  tcDropClassTable(object);
  object->rematch = true;
  object->mapEntries = object->classCount;
  if (!object->classHead) return IPW_OK;

  for (TcClass* cls = object->classTail; cls; cls = cls->listPrev) {
    if (cls->width > kRematchLimit || cls->height > kRematchLimit) continue;
    int code = ipwYieldCheck(context);
    if (code == IPW_OK) code = Rematch(context, object, cls, Variant::kPlain);
    if (code == IPW_OK && cls->width >= kVariantMinimum && cls->height >= kVariantMinimum) {
      code = Rematch(context, object, cls, Variant::kTaller);
      if (code == IPW_OK) code = Rematch(context, object, cls, Variant::kWider);
    }
    if (code != IPW_OK) return code;
  }

  // One representative per group takes the instances of the others.
  for (TcClass* cls = object->classHead; cls; cls = cls->listNext) {
    if (!cls->group || cls->instanceCount == 0) continue;
    TcClass* best = cls;
    for (TcClass* m = cls->groupRing; m != cls; m = m->groupRing)
      if (m->groupTotal > best->groupTotal ||
          (m->groupTotal == best->groupTotal && m->instanceCount > best->instanceCount))
        best = m;
    tcPoolGive(&object->classPool, cls->group);
    TcClass* m = cls;
    do {
      m->group = nullptr;
      if (m != best) {
        best->instanceCount += m->instanceCount;
        m->instanceCount = 0;
      }
      m = m->groupRing;
    } while (m != cls);
  }

  // Order index: ascending height, then width, then creation.
  std::vector<TcClass*> all;
  std::vector<TcClass*> used;
  for (TcClass* cls = object->classHead; cls; cls = cls->listNext) {
    all.push_back(cls);
    if (cls->instanceCount > 0) used.push_back(cls);
  }
  std::stable_sort(all.begin(), all.end(), [](const TcClass* a, const TcClass* b) {
    return a->height != b->height ? a->height < b->height : a->width < b->width;
  });
  for (size_t i = 0; i < all.size(); ++i) all[i]->orderIndex = int32_t(i);
  std::sort(used.begin(), used.end(), [](const TcClass* a, const TcClass* b) {
    return a->instanceCount != b->instanceCount ? a->instanceCount > b->instanceCount
                                                : a->orderIndex > b->orderIndex;
  });

  auto entry = [](const TcClass* cls, int32_t n) {
    return TcClassMap{cls->width, cls->height, cls->leftSignature, cls->rightSignature, n};
  };
  std::vector<TcClass*> members;
  for (size_t n = 0; n < used.size(); ++n) {
    TcClass* cls = used[n];
    members.clear();
    if (cls->groupRing)
      for (TcClass* m = cls->groupRing; m != cls; m = m->groupRing) members.push_back(m);
    for (TcClass* m : members) {
      map[m->classId] = entry(m, int32_t(n));
      tcDeleteClass(object, m);
    }
    cls->groupRing = nullptr;
    map[cls->classId] = entry(cls, int32_t(n));
  }
  // The class list in sorted order.
  for (size_t n = 0; n < used.size(); ++n) {
    TcClass* cls = used[n];
    cls->classId = int32_t(n);
    cls->listPrev = n > 0 ? used[n - 1] : nullptr;
    cls->listNext = n + 1 < used.size() ? used[n + 1] : nullptr;
    cls->orderNext = cls->listNext;
  }
  object->classHead = used.empty() ? nullptr : used.front();
  object->classTail = used.empty() ? nullptr : used.back();
  object->orderHead = object->classHead;
  object->classCount = int32_t(used.size());
  return IPW_OK;
}

int tcRewriteStream(IPWState* context, TcObject* object, const TcClassMap* map, const uint8_t* input,
                    int32_t length, uint8_t* output, int32_t capacity, int32_t* outLength) {
  TcStreamReader reader;
  if (tcStreamOpen(&reader, input, size_t(length)) != IPW_OK || reader.version != kTcStreamVersion)
    return IPW_ERR_PARAM;
  TcClassTable* table = tcClassTable(object);
  if (!table) return IPW_ERR_NOMEM;
  object->callerBuffer = nullptr;
  object->callerCapacity = nullptr;
  object->write = output;
  object->capacity = capacity;
  object->used = 0;
  object->lastX = 0;
  object->currentRow = -1;
  int code = tcStreamReserve(object, kTcStreamHeaderSize);
  if (code != IPW_OK) return code;
  std::memcpy(object->write, input, 10);
  std::memset(object->write + 10, 0, kTcStreamHeaderSize - 10);
  object->write += kTcStreamHeaderSize;
  object->used += kTcStreamHeaderSize;
  tcResetPending(object);
  for (;;) {
    int32_t x = 0, y = 0, oldId = 0;
    bool done = false;
    code = tcStreamNext(&reader, &x, &y, &oldId, &done);
    if (code != IPW_OK) return code;
    if (done) break;
    if (oldId < 0 || oldId >= object->mapEntries) return IPW_ERR_PARAM;
    const TcClassMap& old = map[oldId];
    if (old.newId < 0 || old.newId >= table->count || !table->classes[old.newId]) return IPW_ERR_PARAM;
    TcPlacementBox box{x - old.width + 1, y - old.height + 1, old.width, old.height, old.leftSignature,
                       old.rightSignature};
    code = tcPlaceInstance(context, object, &box, table->classes[old.newId]);
    if (code != IPW_OK) return code;
  }
  code = tcFlushPending(context, object);
  if (code != IPW_OK) return code;
  if (object->capacity - object->used < 1) return IPW_ERR_BUFFER_OVERFLOW;
  tcStreamPutByte(object, 0);
  *outLength = object->used;
  return IPW_OK;
}

int tcRemapStream(IPWState* context, TcObject* object, uint8_t* stream, int32_t length, const TcClassMap* map,
                  uint8_t* output, int32_t capacity, int32_t* outLength) {
  if (!object || !stream || !map || !output || !outLength || object->exactMode || length < 0 || capacity < 0) {
    IPW_REPORT(context, IPW_ERR_PARAM);
    return IPW_ERR_PARAM;
  }
  int code = IPW_OK;
  int32_t written = 0;
  if (stream == output) {
    const int32_t scratchSize = capacity + kRewriteSlack;
    auto* scratch = static_cast<uint8_t*>(ipwMallocB(context, size_t(scratchSize)));
    if (!scratch) {
      code = IPW_ERR_NOMEM;
    } else {
      code = tcRewriteStream(context, object, map, stream, length, scratch, scratchSize, &written);
      if (code == IPW_ERR_BUFFER_OVERFLOW) {
        // More than the scratch holds: at least one byte more is needed.
        *outLength = scratchSize + 1;
      } else if (code == IPW_OK && written > capacity) {
        code = IPW_ERR_BUFFER_OVERFLOW;
        *outLength = written;
      } else if (code == IPW_OK) {
        std::memcpy(output, scratch, size_t(written));
        *outLength = written;
      }
      ipwFreeB(context, scratch);
    }
  } else if (capacity < length + kRewriteSlack) {
    code = IPW_ERR_BUFFER_OVERFLOW;
  } else {
    code = tcRewriteStream(context, object, map, stream, length, output, capacity, &written);
    if (code == IPW_OK) *outLength = written;
  }
  object->write = nullptr;
  object->capacity = 0;
  object->used = 0;
  if (code != IPW_OK && code != IPW_ERR_BUFFER_OVERFLOW) IPW_REPORT(context, code);
  return code;
}
