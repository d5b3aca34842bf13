// JBIG2 segment writers: page information, end of page and generic regions (MQ with templates 0 to 3
// and typical prediction, or MMR), and the bitmap coders the symbol dictionary encoder reuses.
#pragma once

#include <cstdint>

struct VekState;
struct VekImage;
struct MqEncoder;
struct Jb2File;
struct Jb2DataSink;
struct Jb2Segment;
struct Jb2GenericCoding;
struct Jb2Symbol;
struct Jb2Instance;

// Called once with the sorted symbols or instances; a non-zero result aborts with that code.
using Jb2SortedSymbolsFn = int (*)(Jb2Symbol** symbols, int32_t count, void* data);
using Jb2SortedInstancesFn = int (*)(Jb2Instance** instances, int32_t count, void* data);

// Each writer takes the next segment number and writes header and data through the file's sinks.
// The caller sets the page association and the type's fields.
int jb2EncodePageInfo(Jb2File* file, Jb2Segment* segment);
int jb2EncodeEOPage(Jb2File* file, Jb2Segment* segment);
// The caller sets the type (36, 38 or 39), the region information, the region bitmap and the
// generic fields.
int jb2EncodeGenRegion(Jb2File* file, Jb2Segment* segment);

int jb2EncodeABParams(Jb2File* file, Jb2DataSink* sink, const Jb2GenericCoding* coding);
// Codes a packed bitmap with the block's template; `contexts` holds one cleared byte per context
// (65536 for template 0, 8192 for 1, 1024 for 2 and 3).
int jb2ArithEncodeImagePacked(const VekImage* image, const Jb2GenericCoding* coding, uint8_t* contexts,
                              MqEncoder* encoder, VekState* state);
// The same over caller pixels; null contexts are allocated cleared for the call.
int jb2ArithEncodeImage(uint32_t* pixels, int32_t width, int32_t height, int32_t wordsPerRow,
                        const Jb2GenericCoding* coding, uint8_t* contexts, Jb2File* file, MqEncoder* encoder);
// MMR into a buffer; 7 without a report when it is too small.
int jb2MMREncode(const uint32_t* pixels, int32_t width, int32_t height, int32_t wordsPerRow, uint8_t* buffer,
                 uint32_t* length, int endOfBlock, VekState* state);
// MMR into a growing buffer, then into the sink.
int jb2MMREncodeDS(Jb2File* file, Jb2DataSink* sink, const uint32_t* pixels, int32_t width, int32_t height,
                   int32_t wordsPerRow, int endOfBlock);
// Context bytes a template needs.
uint32_t jb2GenericContextCount(int templateId);

// A symbol dictionary (type 0) of the record's symbols, sorted into height classes; `referred` are the
// records of the input dictionaries the caller put into the referred-to list. With `reorder` the
// caller's array is rewritten in coding order. In Huffman mode (the file's coding parameters) custom
// DH and DW tables are written first as tables segments and appended to the referred-to list.
int jb2EncodeSymDict(Jb2File* file, Jb2Segment* segment, Jb2Segment* const* referred, Jb2SortedSymbolsFn callback,
                     void* callbackData, int reorder);
// A text region (type 6 or 7, set by the caller with the region information and the referred-to
// dictionaries) placing the record's instances. With `keepOrder` the instances are coded in the
// caller's order. In Huffman mode custom FS, DS and DT tables are written first, as above.
int jb2EncodeSymRegion(Jb2File* file, Jb2Segment* segment, Jb2Segment* const* referred,
                       Jb2SortedInstancesFn callback, void* callbackData, int keepOrder);
