// The text compressor: TcObject holds the classes of equal or similar components found on a page,
// the TcStream of instances being written, and the pools everything comes from. A page goes in
// through tcCompressPage; classes and instances come out through the export functions
// (tc_export.h).
#pragma once

#include <cstdint>

#include "tc/ipw_state.h"
#include "tc/pixr.h"
#include "tc/tc_memory.h"

struct TcGroup;    // merge group of classes (class merging)
struct TcFeature;  // outline feature node (matching mode); its first word is the next node

constexpr int32_t kTcSizeTableSide = 128;  // classes of width and height 1..127 live in the table
// The stream's 16-bit geometry: pages this wide or tall are refused (the caller falls back to a
// generic region).
constexpr int32_t kTcMaxPageSide = 16383;
constexpr int32_t kTcStreamLimit = 104857600;  // the stream buffer never grows beyond this

// One class of identical (exact mode) or similar (matching mode) components. Run coordinates are
// doubled and centred: a class of width w spans 1 - w to w - 1, one pixel being 2 units.
struct TcClass {
  TcClass* sizeNext;  // size-table bucket or large-class list
  TcClass* sizePrev;
  int32_t width;
  int32_t height;
  int32_t boxLeft;  // 1 - width
  int32_t boxTop;   // 1 - height
  int32_t boxRight;
  int32_t boxBottom;
  int32_t groupTotal;
  int32_t blackMeasure;  // twice the number of black pixels
  int32_t runCount;
  TcRun* runs;  // bottom row first, each row right to left; value = row kind
  TcFeature* rowFeatures[2];
  TcFeature* columnFeatures[2];
  int32_t instanceCount;
  TcGroup* group;
  TcClass* groupRing;
  TcClass* listNext;  // creation order, later the order of use
  TcClass* listPrev;
  TcClass* orderNext;
  int32_t orderIndex;
  int32_t classId;
  int32_t mark;

  // Matching mode: the allowed sizes of a component joining the class and its shape measures.
  int32_t minWidth;
  int32_t maxWidth;
  int32_t minHeight;
  int32_t maxHeight;
  int32_t largestSide;
  int32_t drift;
  int32_t stroke;  // eighths of a pixel
  int32_t rowOffset;
  int32_t columnOffset;
  int32_t longRowSum;
  int32_t longColumnSum;
  uint32_t leftSignature;  // bit 31 the bottom row
  uint32_t rightSignature;
  bool wide;
  bool tall;
};

// Instances waiting to be written (matching mode), sorted by row and column.
struct TcPending {
  TcPending* next;
  int16_t x;
  int16_t y;
  TcClass* cls;
};

// Class pointers indexed by class id; rebuilt when missing or stale.
struct TcClassTable {
  int32_t count;
  TcClass** classes;  // count entries, stored right after the record
};

struct TcObject {
  TcBlock ring;  // every block the object allocates is linked here
  IPWState* context;
  TcClass** sizeTable;  // kTcSizeTableSide * kTcSizeTableSide heads, width * 128 + height
  TcClassTable* classTable;
  TcClass* largeClasses;  // width or height above 127, ascending by height, then width
  TcClass* classHead;
  TcClass* classTail;
  TcClass* orderHead;
  int32_t newClassMark;
  int32_t pageWidth;
  int32_t pageHeight;

  TcPending pendingHead;
  TcPending pendingTail;
  int32_t firstUnwrittenRow;
  int32_t lastOpenRow;
  int32_t pendingCount;
  TcPending* pendingHint;

  // Stream state; the caller pointers are null while a stream is being rewritten.
  uint8_t** callerBuffer;
  int32_t* callerCapacity;
  uint8_t* write;
  int32_t capacity;
  int32_t used;
  int32_t lastX;
  int32_t currentRow;

  int32_t totalInstances;
  int32_t classCount;  // also the next class id

  TcRun** columnHeads;
  TcRun** columnTails;
  int32_t columnTableWidth;

  bool modeSet;
  bool exactMode;
  int32_t extraCheck;  // matching mode; -1 in exact mode
  int32_t key;         // exact mode; -1 in matching mode

  bool rematch;
  TcClass* rematchClass;
  int32_t mapEntries;  // class count before merging: entries of the class map

  TcPool smallPool;    // runs and pending instances
  TcPool featurePool;  // outline features
  TcPool classPool;    // classes and merge groups
};

int tcCreate(IPWState* context, TcObject** out);
int tcDestroy(IPWState* context, TcObject** object);

// Size estimate of the stream for a raster (validated as tcCompressPage does).
int tcGetBufferSize(IPWState* context, PIXR* raster, int32_t* size);
int tcEstimateSize(IPWState* context, const uint8_t* frameOrigin, int32_t framedWidth,
                   int32_t framedHeight, int32_t depth, int32_t bytesPerLine, int32_t* size);

// Compresses one 1-bit raster framed by 32 pixels. A null *buffer gets an estimated buffer of set B;
// the buffer grows through realloc B (so it must come from set B), and *buffer and *capacity follow.
// The first page fixes the mode: exact (lossless, key 0 shares identical shapes, non-zero gives one
// class per component) or matching (extraCheck).
int tcCompressPage(IPWState* context, PIXR* raster, TcObject* object, int32_t* capacity, int exactMode,
                   int extraCheck, int key, uint8_t** buffer, int32_t* length);

// Matching mode (similar shapes share a class).
int tcCompressMatching(IPWState* context, const uint8_t* frameOrigin, int32_t framedWidth,
                       int32_t framedHeight, int32_t bytesPerLine, TcObject* object, int extraCheck,
                       int reserved, uint8_t** buffer, int32_t* capacity, int32_t* length);

// Page start shared by both modes: mode check, stream state, header. 2 for a mode change or a page
// beyond kTcMaxPageSide.
int tcStartPage(TcObject* object, bool exactMode, int32_t modeValue, int32_t framedWidth,
                int32_t framedHeight, uint8_t** buffer, int32_t* capacity);

// Size-table bucket of a class size, or null when the size is outside the table.
TcClass** tcSizeBucket(TcObject* object, int32_t width, int32_t height);
// A cleared class from the class pool: its size and box, one instance and the new-class mark. Not
// linked yet: give it back to the class pool on failure.
int tcTakeClass(TcObject* object, int32_t width, int32_t height, TcClass** out);
// Links a new class into its size bucket or the large-class list, and at the class list's tail.
void tcLinkNewClass(TcObject* object, TcClass* cls);
// Unlinks a class from its size list and the class list and gives its memory back to the pools.
void tcDeleteClass(TcObject* object, TcClass* cls);
// Gives a run list back to the small-node pool.
void tcFreeRuns(TcObject* object, TcRun* runs);
// Copies a run list from the small-node pool; on failure nothing is kept and *out is null.
int tcCopyRuns(TcObject* object, const TcRun* runs, TcRun** out, int32_t* count);
// The class table, rebuilt when missing or stale; null without memory.
TcClassTable* tcClassTable(TcObject* object);
void tcDropClassTable(TcObject* object);
