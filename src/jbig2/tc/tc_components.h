// Components of a page and the exact-mode classes. Labelling cuts a 1-bit framed page into 8-connected components of black pixels
// (tolerance 1; 0 gives 4-connectivity) and hands each to a per-component function when it ends,
// ordered by bottom row and, within a bottom row, by the position of the rightmost run of that row.
#pragma once

#include <cstdint>

#include "tc/tc_object.h"

struct TcLabelledComponent {
  IPWState* context;
  TcObject* object;
  int32_t left;  // absolute columns and rows of the framed page
  int32_t top;
  int32_t width;
  int32_t height;
  int32_t pixelCount;
  int32_t runCount;
  // Bottom row first, each row right to left, in absolute columns; `value` holds the run's row.
  // The function may rewrite the nodes' coordinates and values in place, but not their links, and
  // must copy what it keeps.
  TcRun* runs;
};

typedef int (*TcComponentFn)(TcLabelledComponent* component);

// 13 when the function failed; its code then goes to *functionCode.
int tcLabelComponents(IPWState* context, const uint8_t* frameOrigin, int32_t bytesPerLine, int32_t firstX,
                      int32_t firstRow, int32_t width, int32_t height, int32_t minimumWidth,
                      int32_t minimumHeight, int32_t tolerance, TcObject* object, TcComponentFn function,
                      int* functionCode);

// Turns a component's runs into class coordinates: doubled and centred on the component
// (centre 2 x left + width - 1), `value` the row kind (2 for the bottom row, then 4, 2, ...).
void tcCentreRuns(TcLabelledComponent* component);

// Exact mode: components join a class only when identical (key 0), or each makes its own class
// (non-zero key); every instance is written at once.
int tcCompressExact(IPWState* context, const uint8_t* frameOrigin, int32_t framedWidth, int32_t framedHeight,
                    int32_t bytesPerLine, TcObject* object, int key, int reserved, uint8_t** buffer,
                    int32_t* capacity, int32_t* length);
int tcExactComponent(TcLabelledComponent* component);
// The first class of the size list starting at `candidates` identical to the component (whose runs
// are in class coordinates); null when none is.
void tcFindIdenticalClass(TcClass* candidates, const TcLabelledComponent* component, TcClass** found);
int tcExactAddInstance(IPWState* context, TcObject* object, TcClass* found, TcLabelledComponent* component,
                       int shareRuns);
