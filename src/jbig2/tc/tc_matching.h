// Matching mode of the text compressor: components join a class of similar shape. A component is
// described by measures of its rows and columns and by outline features; candidate classes of
// nearby sizes are filtered by the cheap measures, then compared outline against outline. Placed
// instances wait in a list sorted by x until their row is final. After the page, classes are
// matched against each other, merged, sorted by use and renumbered, and the stream is rewritten.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tc/tc_components.h"
#include "tc/tc_object.h"

// Outline feature node; bounds are doubled centred coordinates.
struct TcFeature {
  TcFeature* next;
  int16_t outerLeft;   // A
  int16_t innerLeft;   // B
  int16_t innerRight;  // C
  int16_t outerRight;  // D
  int16_t refLeft;     // E
  int16_t refRight;    // F
  int16_t takeLeft;    // G: left limit of the runs a plain node takes
  uint16_t flags;
};

enum : uint16_t {
  kTcFeatureKindMask = 0x7,  // 0 plain, 1 single, 2 span, 3 bridge; +4 for the other row parity
  kTcFeatureOtherRow = 0x4,
  kTcFeatureTrackLeft = 0x8,
  kTcFeatureTrackRight = 0x10,
  kTcFeatureLeftLen1 = 0x20,
  kTcFeatureLeftLen2 = 0x40,
  kTcFeatureRightLen1 = 0x80,
  kTcFeatureRightLen2 = 0x100,
  kTcFeatureLeftLong = 0x200,
  kTcFeatureRightLong = 0x400,
};

enum TcFeatureKind : uint16_t { kTcPlain = 0, kTcSingle = 1, kTcSpan = 2, kTcBridge = 3 };

// A merge group of classes; the members form a ring through TcClass::groupRing.
struct TcGroup {
  int32_t minWidth;  // of the members
  int32_t maxWidth;
  int32_t minHeight;
  int32_t maxHeight;
  int32_t tolerance;
  int32_t allowedMinWidth;
  int32_t allowedMaxWidth;
  int32_t allowedMinHeight;
  int32_t allowedMaxHeight;
  int32_t stroke;       // mean of the members'
  int32_t largestSide;  // smallest of the members'
};

// One entry per class id before merging.
struct TcClassMap {
  int32_t width;
  int32_t height;
  uint32_t leftSignature;
  uint32_t rightSignature;
  int32_t newId;
};

// A component (or a class being re-matched) as the matcher sees it.
struct TcComponent {
  int32_t minWidth;  // size limits: its own size, or the merge group's
  int32_t maxWidth;
  int32_t minHeight;
  int32_t maxHeight;
  int32_t left;  // page coordinates
  int32_t top;
  int32_t width;
  int32_t height;
  uint32_t leftSignature;
  uint32_t rightSignature;
  int32_t largestSide;
  int32_t stroke;
  int32_t blackMeasure;  // twice the black pixels
  bool wide;
  bool tall;
  int32_t longRowSum;
  int32_t longColumnSum;
  int32_t drift;
  int32_t rowOffset;
  int32_t columnOffset;
  TcClass* rematched;  // null for page components
  // Doubled centred coordinates, `value` the row (column) kind 2, 4, 2, ...
  TcRun* rows;  // bottom row first, each row right to left
  TcRun* cappedRows;
  TcRun* columns;  // leftmost column first, each bottom-up; left = top end, right = bottom end
  TcRun* cappedColumns;
};

int tcMatchComponent(TcLabelledComponent* component);
int tcShapeFeatures(IPWState* context, TcComponent* component);
// Column runs of a shape given by its row runs; 12 when the rows are inconsistent.
int tcColumnRuns(IPWState* context, TcObject* object, int32_t width, int32_t height, const TcRun* rows,
                 TcRun** columns);
// Zero-width nodes at the midpoints of the first row's runs (kind 4) in front of `list`.
int tcCapList(TcObject* object, TcRun* list, TcRun** capped);
// Gives back the cap nodes of a capped list (those before `list`).
void tcFreeCap(TcObject* object, TcRun* capped, const TcRun* list);
// One pair of feature lists from the rows (rowsFlag 1) or the columns (0).
int tcOutlineFeatures(IPWState* context, TcObject* object, TcComponent* component, TcFeature** first,
                      TcFeature** second, int rowsFlag);
int tcFindMatchingClass(IPWState* context, TcObject* object, TcComponent* component, TcClass* candidates,
                        TcClass** found);
// Searches the 25 size buckets around the component (or the large-class list) for a match.
int tcFindCandidate(IPWState* context, TcObject* object, TcComponent* component, TcClass** found);
int tcAddInstance(IPWState* context, TcObject* object, TcClass* found, TcComponent* component, int share);

// Placement and row output.
struct TcPlacementBox {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  uint32_t leftSignature;
  uint32_t rightSignature;
};
int tcPlaceInstance(IPWState* context, TcObject* object, const TcPlacementBox* box, TcClass* cls);
int tcEmitRow(IPWState* context, TcObject* object, int32_t row);
void tcResetPending(TcObject* object);
int tcFlushPending(IPWState* context, TcObject* object);

// Class merging, class map and stream rewriting.
int tcGetClassMapSize(IPWState* context, TcObject* object, int32_t* bytes);
int tcBuildClassMap(IPWState* context, TcObject* object, TcClassMap* map);
int tcMergeSortClasses(IPWState* context, TcObject* object, TcClassMap* map);
int tcJoinClasses(TcObject* object, TcClass* a, TcClass* b);
// 7 when the output is too small; *length then holds the length needed when it is known.
int tcRemapStream(IPWState* context, TcObject* object, uint8_t* stream, int32_t length, const TcClassMap* map,
                  uint8_t* output, int32_t capacity, int32_t* outLength);
int tcRewriteStream(IPWState* context, TcObject* object, const TcClassMap* map, const uint8_t* input,
                    int32_t length, uint8_t* output, int32_t capacity, int32_t* outLength);
