// The box walk of JPEG 2000 (JP2) data: signature, image header, bit depths and colour
// boxes (colr), read in order up to the codestream box. Reads never leave the data: a box
// longer than what holds it ends where its holder ends, a box that cannot be read ends the walk.
#pragma once

#include <cstdint>

class FILTER;
struct MESSAGESINK;

// Reads big-endian fields and box headers from a source it does not own.
struct JP2READER {
  FILTER* source = nullptr;
  int64_t consumed = 0;  // bytes read or skipped so far

  // n bytes (1 to 8) as a big-endian number; false at the end of the data.
  bool ReadBE(int n, uint64_t* value);
  // Skips to the absolute position; false when the data ends first.
  bool SkipTo(int64_t position);
  // A box header: length (LBox, or XLBox after LBox 1; 0 means "to the end of the holder"),
  // type and the header's size. False at the end of the data.
  bool ReadBoxHeader(uint64_t* length, uint32_t* type, int* headerSize);
};

constexpr uint32_t kRawCodestreamMark = 0xFF4FFF51;  // SOC and SIZ markers
constexpr int kJpxPerComponentDepths = 128;

// What the walk found; colour boxes are judged as they come (the lowest APPROX decides the CMYK
// mark).
struct JPXBOXES {
  bool rawCodestream = false;
  bool signature = false;  // "jP  " box with 0D 0A 87 0A
  int width = 0, height = 0, components = 0;
  int depth = 0;               // ihdr depth, kJpxPerComponentDepths for per-component depths
  int colourBoxes = 0;         // "colr" boxes
  int approxOneBoxes = 0;      // of them with APPROX 1
  int acceptedColourSpecs = 0; // enumerated spaces PDF/A accepts, and every ICC method
  bool cmyk = false;           // the preferred colr box names enumerated CMYK (12)
};

// Walks the data; traces the header and colour boxes to the sink's INFO lines when trace is set.
JPXBOXES ReadJpxBoxes(FILTER* data, MESSAGESINK* trace);
