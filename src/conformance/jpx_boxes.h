// The JPEG 2000 data check's view of JP2 data: signature, image header, bit depths and colour
// boxes (colr), read in order up to the codestream box through the image layer's box reader.
#pragma once

#include <cstdint>

class FILTER;
struct MESSAGESINK;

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
