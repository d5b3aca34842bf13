// The steps every segment writer follows: number, header with a data-length hole, data counted on
// the data sink, then the hole filled.
#pragma once

#include "err/vek_state.h"
#include "jbig2/data_sink.h"
#include "jbig2/jb2_file.h"
#include "jbig2/segment.h"

// Writes a segment with the record's referred-to list; writeData(sink) writes its data and returns a
// code.
template <typename WriteData>
int jb2WriteSegmentReferring(Jb2File* file, Jb2Segment* segment, uint8_t type, uint8_t retain, const char* name,
                             WriteData writeData) {
  segment->number = jb2NextSegmentNumber(file);
  segment->type = type;
  segment->retain = retain;
  segment->deferredNonRetain = 0;
  int code = jb2EncodeSegmentHeader(file, segment);
  Jb2DataSink* sink = jb2GetDataSink(file);
  if (!code) {
    dsResetCount(sink);
    code = writeData(sink);
  }
  if (!code) {
    segment->dataLength = uint32_t(dsGetCount(sink));
    code = jb2EncodeSegmentHeaderDataLength(file, segment);
  }
  return code ? VEK_REPORT(file->state, name, code) : VEK_OK;
}

// Writes a segment without referred-to segments.
template <typename WriteData>
int jb2WriteSegment(Jb2File* file, Jb2Segment* segment, uint8_t type, const char* name, WriteData writeData) {
  segment->referredCount = 0;
  return jb2WriteSegmentReferring(file, segment, type, 0, name, writeData);
}
