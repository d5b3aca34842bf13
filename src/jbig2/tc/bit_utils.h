// Bit utilities of the image-processing core: the row alignment rule, black-pixel counting and the
// run finder that feeds the component labeller. Rows are native 32-bit words, pixel 0 in the most
// significant bit.
#pragma once

#include <cstdint>

#include "tc/ipw_state.h"
#include "tc/tc_memory.h"

// 8 (x86-64 always allows 8-byte rows) unless the context's wide-row flag is 0, then 4.
int iRowAlignment(IPWState* context, int32_t* alignment);

// Number of 1 bits in the rectangle of width x depth bits starting at bit x x depth of row y.
int iCountBits(IPWState* context, const uint8_t* rows, int32_t x, int32_t y, int32_t width,
               int32_t height, int32_t depth, int32_t bytesPerLine, int64_t* count);

// Replaces the runs after the head node `runList` with the black runs of one 1-bit row between
// pixels firstX and lastX inclusive, left to right, followed by an end node (left = right =
// kTcRunEnd). Nodes already in the list are reused, others come from the pool, leftovers go back.
// Positions are 16-bit: lastX must stay below kTcRunEnd.
int iFindRuns(IPWState* context, const uint8_t* row, int32_t lastX, int32_t firstX, TcRun* runList,
              TcPool* nodePool);
