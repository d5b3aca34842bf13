// The option record that SaveZarvol builds from its option strings (api/api_option_parser.h) and
// the document keeps for its passes.
#pragma once

#include <cstdint>

// Settings of one image class (colour, gray or bilevel) for the image recompressor.
struct IMAGEOPTIONS {
  int32_t compression = 0;  // 0 keep, 1 ZIP, 2 CCITTFax, 3 JPEG, 4 JBIG2, 5 JPEG2000
  int32_t quality = 0;      // JPEG, JBIG2 and JPEG2000 only
  int32_t resample_method = 0;  // 0 none, 1 Subsample, 2 Average, 3 Bicubic
  int32_t resample_dpi = 0;
  int32_t resample_limit_dpi = 0;
};

// Version codes are (major - 1) * 10 + minor: 3 to 7 for 1.3 to 1.7, 10 for 2.0.
struct SAVEOPTIONS {
  int32_t createNew = 0;
  int32_t compressObjects = 0;
  int32_t linearize = 0;
  int32_t reTag = 0;
  int32_t removeTags = 0;
  int32_t xrefStream = 0;
  int32_t minVersion = 3;
  int32_t maxVersion = 7;
  int32_t conformance = 0;  // profile code in the top byte, 0 for none
  int32_t subsetFonts = 0;
  int32_t debug = 0;        // trace bits; only the low 16 join the conformance word
  int32_t imagesToBW = 0;
  int32_t imagesToCmyk = 0;  // no keyword: the colour conversion pass sets it for its own run
  int32_t imagesToGray = 0;
  int32_t fixMetadata = 0;   // recorded; nothing reads it
  int32_t zipStreams = 0;
  int32_t security = 0;  // 0 keep, -1 none, 2 RC4-40, 3 RC4-128, 4 AES-128, 5 AES-256 r5, 6 AES-256 r6
  int32_t permissions = 0;
  int32_t convertToGray = 0;
  int32_t abortOnXfa = 0;
  int32_t splitPages = 0;
  int32_t splitSize = 0;
  const char* splitList = nullptr;  // points into the caller's option string
  int32_t optionCount = 0;
  const char* const* options = nullptr;  // the caller's strings, valid for the call
  IMAGEOPTIONS colorImages;
  IMAGEOPTIONS grayImages;
  IMAGEOPTIONS bwImages;
};
