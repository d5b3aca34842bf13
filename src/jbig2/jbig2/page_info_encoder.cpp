/*
 * Builds the data of page information and end-of-page segments in callbacks handed to
 * jb2WriteSegment. The page fields go out in the order jb2DecodePageInfo reads them back.
 */
#include <cstring>

#include "err/vek_state.h"
#include "jbig2/data_sink.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/segment.h"
#include "jbig2/segment_writer.h"

namespace {

}  // namespace

int jb2EncodePageInfo(Jb2File* file, Jb2Segment* segment) {
  return jb2WriteSegment(file, segment, JB2_PAGE_INFORMATION, "jb2EncodePageInfo", [&](Jb2DataSink* sink) {
    const Jb2PageInfo& p = segment->area.pageInfo;
    int code = dsPutBE(sink, p.width, 4);
    if (!code) code = dsPutBE(sink, p.height, 4);
    if (!code) code = dsPutBE(sink, p.xResolution, 4);
    if (!code) code = dsPutBE(sink, p.yResolution, 4);
    // Masking each field before its shift keeps an oversized value out of its neighbours. Lossless
    // 1, pixel 1 and operator 2 give 1 | 4 | 16 = 0x15. Bit 7 stays 0, as the decoder demands.
    uint8_t flags = uint8_t((p.eventuallyLossless & 1) | (p.mightContainRefinements & 1) << 1 |
                            (p.defaultPixel & 1) << 2 | (p.defaultOperator & 3) << 3 |
                            (p.requiresAuxiliaryBuffers & 1) << 5 | (p.operatorOverridden & 1) << 6);
    if (!code) code = dsPutc(sink, flags);
    // A striped page with a limit of 256 writes 0x81 0x00.
    uint16_t striping = p.striped ? uint16_t(0x8000 | (uint16_t(p.maxStripeSize) & 0x7FFF)) : 0;
    if (!code) code = dsPutc(sink, uint8_t(striping >> 8));
    if (!code) code = dsPutc(sink, uint8_t(striping));
    return code;
  });
}

int jb2EncodeEOPage(Jb2File* file, Jb2Segment* segment) {
  return jb2WriteSegment(file, segment, JB2_END_OF_PAGE, "jb2EncodeEOPage", [](Jb2DataSink*) { return VEK_OK; });
}
