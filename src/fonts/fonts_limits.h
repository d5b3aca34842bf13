// Every bound the fonts layer keeps on hostile input, in one place: the content walk, CMaps,
// decoded font programs, the TrueType, CFF and Type 1 readers, and the font usage proof. Work
// and output of the font passes stay within these and within the size of their input.
#pragma once

#include <cstddef>
#include <cstdint>

// Content walk.
constexpr int kMaxSavedStates = 32;          // saved graphics states ("q" beyond saves nothing)
constexpr int kMaxFormNesting = 32;          // forms drawn inside forms; a deeper "Do" is skipped
constexpr int kMaxContentNesting = 64;       // content streams inside one another, patterns too
constexpr int64_t kMaxPageOperators = int64_t{1} << 24;  // operators of one page, all content in it
constexpr int kMaxMarkedContentNesting = 4096;  // open marked-content entries kept (more are counted)
constexpr size_t kMaxPreparedFonts = 4096;     // fonts kept prepared for text showing (then begun again)
// Decoded bytes of content streams kept for the document, so content drawn by many pages (a page
// stream or form shared by copies of a page) is inflated once.
constexpr int64_t kMaxKeptContentBytes = int64_t{1} << 26;
// The tokens of kept content streams read again, kept from their second reading on (the tokens'
// records and string bytes counted); past this, content is lexed as it is read.
constexpr int64_t kMaxKeptTokenBytes = int64_t{1} << 26;

// Decoded font data: one cap for CMap programs and font programs. A larger program is left whole
// (neither loaded, converted nor subset); a larger CMap is read to the cap.
constexpr int64_t kMaxDecodedFontBytes = int64_t{1} << 26;
// Host font files embedded in one document are kept deflated up to this many bytes (source and
// result together), so fonts given the same file again copy instead of deflating once more.
constexpr int64_t kMaxKeptDeflatedBytes = int64_t{1} << 26;

// CMaps.
constexpr int kMaxUseCMapDepth = 8;                   // nested usecmap and binary "uses" loads
constexpr int64_t kMaxCMapSteps = int64_t{1} << 24;   // codes set by the ranges of one CMap
constexpr int kMaxCidUnicodeCount = 65536;            // CIDs of a CID-to-Unicode file
constexpr int kMaxCMapOperands = 256;                 // operands a text CMap leaves on the stack

// TrueType programs.
constexpr int kMaxMetricsChain = 16;                  // USE_MY_METRICS steps of one advance
constexpr int64_t kMaxCmapSteps = int64_t{1} << 24;   // segments and codes of one cmap read
constexpr int kMaxCidToGidEntries = 65536;            // CIDToGIDMap entries read
// Component records the subsetter's closure reads in one program; a program that needs more is
// left whole. A rebuilt glyf is never larger than the source glyf.
constexpr int64_t kMaxSubsetComponentSteps = int64_t{1} << 24;

// CFF programs.
constexpr int kCffMaxRealText = 32;   // characters of a DICT real number
constexpr int kCffMaxSubrDepth = 10;  // nested callsubr/callgsubr, as the Type 2 format allows
constexpr int kCffStackRing = 128;    // operand slots, used as a ring
// Charstring bytes interpreted per program, subroutines included: a width is normally known after
// a few operators, so a program that needs more is damaged (or built to make us loop).
constexpr int64_t kCffMaxCharstringSteps = int64_t{1} << 24;

// Type 1 programs.
constexpr int kT1MaxEntries = 65535;      // CharStrings and Subrs entries
constexpr int kT1MaxCharstring = 65535;   // bytes of one binary entry
constexpr int kT1MaxTokenText = 510;      // characters of a token kept
constexpr int kT1MaxNumbers = 30;         // charstring operand stack
constexpr int kT1MaxTableEntries = 20;    // entries of each kept-text table
constexpr int kT1MaxSubrDepth = 10;       // nested callsubr on the way to hsbw
// Program bytes of the Type 1 reads kept for one document (each counted twice: the bytes and
// the parser's copy), so fonts sharing a program read it once.
constexpr int64_t kMaxKeptType1Bytes = int64_t{1} << 26;
// Charstring bytes interpreted per program, subroutines included (subroutines that call others
// many times over would otherwise take exponential time).
constexpr int64_t kT1MaxCharstringSteps = int64_t{1} << 24;

// Font usage proof.
constexpr size_t kMaxPatternScopes = 4096;  // resource dictionaries followed from one page for patterns
// Bytes of one Type 3 glyph procedure searched for a font selection; a longer one counts as one.
constexpr int64_t kMaxGlyphProcedureBytes = int64_t{1} << 20;

// Simple fonts have codes 0 to 255; CIDs and CID-keyed codes are 16-bit.
constexpr int kSimpleCodeCount = 256;
constexpr int kMaxCid = 65535;
