// The encode pipeline of one embedded JBIG2 page (no file header, no end-of-file segment, no
// globals): page information, then one generic region or a symbol dictionary and text region from
// the text compressor's classes, then end of page. The quality chooses among these.
#pragma once

#include <cstdint>

struct VekState;
struct VekImage;
struct Jb2DataSink;
struct Jb2GenericRegionFields;

enum Jb2SymbolCoding : uint8_t {
  JB2_SYMBOLS_MQ = 0,
  JB2_SYMBOLS_HUFFMAN = 1,           // custom tables allowed
  JB2_SYMBOLS_HUFFMAN_STANDARD = 2,  // standard tables only
};

struct Jb2PageEncoding {
  // 100: one lossless generic region. 98, 99 (and above 100): exact symbols, key quality - 98, in a
  // lossless text region. 50 to 97: matched symbols with the extra check; below 50 without it.
  int quality;
  uint8_t symbolCoding;                   // a Jb2SymbolCoding
  const Jb2GenericRegionFields* generic;  // coding of the generic region; null: the encode filter's
  int32_t dpi;                            // written as pixels per metre in the page information; 0 unknown
};

// The generic coding of the encode filter: template 2, typical prediction, AT (2, -1).
Jb2GenericRegionFields jb2EncodeFilterGenericFields();

// Writes the page's segments to `sink` (a sequential stream). The state needs the image-processing
// context below quality 100 (it is made when missing). A lossy page whose symbols would take more
// bytes than its generic region is written as the generic region: lossy never costs bytes.
int jb2EncodePage(VekState* state, const VekImage* page, const Jb2PageEncoding* encoding, Jb2DataSink* sink);
