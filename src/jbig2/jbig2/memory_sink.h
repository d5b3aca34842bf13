// Jb2MemoryDataSink: a Jb2DataSink that never runs out of room. It chains 16 KB buffers and hands
// them back as a list of Jb2MemoryBuffer records when closed.
#pragma once

#include <cstdint>

struct VekState;
struct VekAdt_List;
struct VekAdt_Node;
struct Jb2DataSink;

constexpr int32_t JB2_MEMORY_BUFFER_SIZE = 16384;

struct Jb2MemoryBuffer {
  uint8_t* buffer;  // a block of JB2_MEMORY_BUFFER_SIZE bytes
  int32_t length;   // bytes used
};

struct Jb2MemorySinkState {
  VekAdt_List* buffers;  // the full buffers, in order
  VekAdt_Node* markTail; // tail of the list when the mark was set, null for an empty list
  int32_t markOffset;    // write index in the buffer current at the mark
};

int jb2NewMemoryDataSink(VekState* state, Jb2DataSink** out);
// Ends the sink and hands back its buffers; the caller owns the list, its records and buffers.
int jb2CloseMemoryDataSink(Jb2DataSink* sink, VekAdt_List** buffers);

int mdsink_moredata(Jb2DataSink* sink);
int mdsinkMark(Jb2DataSink* sink);
int mdsinkFillMark(Jb2DataSink* sink, int32_t length, const uint8_t* bytes);
