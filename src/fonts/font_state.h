// FONTSTATE: the fonts subsystem's block of document state, owned by the PDFDOC.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/pdfdoc.h"
#include "fonts/cid_conversion_list.h"
#include "fonts/codemap.h"
#include "fonts/content_state.h"
#include "fonts/font_usage.h"
#include "fonts/type1_reader.h"

class PDFOSTREAM;
class TEXTFONT;

// Data embedded from host files, each with what deflating it gave (font_embedding.cpp).
struct DEFLATEDDATA {
  struct ENTRY {
    std::vector<uint8_t> source;
    std::vector<uint8_t> deflated;
  };
  std::vector<ENTRY> entries;
  int64_t keptBytes = 0;  // at most kMaxKeptDeflatedBytes

  // What DeflateBytes gives for the bytes, copied from an entry when one holds them.
  PDFOSTREAM* Deflate(const uint8_t* bytes, int64_t n);
  void Clear() {
    entries.clear();
    keptBytes = 0;
  }
};

struct FONTSTATE {
  CMAPCACHE encodingCMaps;
  CMAPCACHE toUnicodeCMaps;
  FONTLIST fonts;
  FONTREC* currentFont = nullptr;
  CIDCONVERSIONLIST cidConversions;  // simple TrueType fonts queued for CID keying
  CONTENTSTATE content;
  std::vector<PDFOBJ> cmapSubsetQueue;  // Type0 fonts whose encoding CMaps are subset on save
  std::vector<PDFOBJ> cmapsLoading;     // keys of the CMaps being loaded (usecmap chains)
  std::vector<PDFOBJ> fontsToEmbed;     // fonts whose program is missing or unusable, once each
  std::vector<PDFOBJ> widthsToFix;      // fonts whose /Widths disagree with the program, once each
  std::vector<PDFOBJ> type3Checking;    // Type 3 fonts whose glyph procedures are being checked
  std::vector<PDFOBJ> generatedStreams; // programs and maps embedded from host files, shared when equal
  DEFLATEDDATA deflatedData;             // their data before and after deflating
  T1READS type1Reads;                    // Type 1 programs read, by their bytes
  FONTUSAGE usage;                      // what the page walk proves for conversion and subsetting
  // The last font prepared for text showing on a plain save, kept for the rest of the page.
  std::shared_ptr<TEXTFONT> shownFont;
  // Fonts prepared for text showing under a profile, by dictionary; each is used while the
  // FontFactsSerial it was read at holds (text_showing.cpp).
  std::unordered_map<const PDFDICT*, std::shared_ptr<TEXTFONT>> preparedFonts;

  // The document reset empties everything: the caches and the font list hold values of the
  // document that was read (Close keeps them until the document is destroyed).
  void ResetForDocument(PDFDOC* doc) {
    fonts.Clear();
    currentFont = nullptr;
    encodingCMaps.Clear();
    toUnicodeCMaps.Clear();
    cidConversions.entries.clear();
    cmapSubsetQueue.clear();
    cmapsLoading.clear();
    fontsToEmbed.clear();
    widthsToFix.clear();
    type3Checking.clear();
    generatedStreams.clear();
    deflatedData.Clear();
    type1Reads.Clear();
    usage.Reset();
    shownFont.reset();
    preparedFonts.clear();
    content.ResetForDocument(doc);
  }
};

// The document's block, made on first use.
inline FONTSTATE& FontState(PDFDOC* doc) { return doc->fontState.Get(doc); }
