// The parsers of SaveZarvol's option strings into the option record.
#pragma once

#include <cstdint>

#include "engine/api_options.h"

// Fills the record from the option strings (first keyword match in table order; later options
// overwrite earlier ones), then derives the conformance word and the stream settings. Unknown
// strings are logged by their keyword part and skipped; null strings are skipped.
void ParseSaveOptions(SAVEOPTIONS* record, int count, const char* const* strings);

// Reads one image setting ("JPEG:75", "Bicubic:150:225", ...) into the image record.
void ParseImageOptions(IMAGEOPTIONS* record, const char* value);

// Decimal text to int as the options read it: strtoll, low 32 bits kept; empty or junk gives 0.
int32_t OptionNumber(const char* text);
