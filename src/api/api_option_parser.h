// The parsers of SaveZarvol's option strings into the option record.
#pragma once

#include <cstdint>

#include "engine/api_options.h"

// Fills the record from the option strings (first keyword match in table order; later options
// overwrite earlier ones), then derives the conformance word and the stream settings. Unknown
// strings are logged by their keyword part and skipped; null strings are skipped. A Permissions
// value that is no decimal number is logged as unknown and changes nothing. A number the grammar
// needs that is missing, no number or out of its range is replaced by its default or nearest
// bound, and the host hears of it as a WARNING line naming the option and the value used; so
// does a cross-reference stream that the profile or the version leaves out.
void ParseSaveOptions(SAVEOPTIONS* record, int count, const char* const* strings);

// Reads one image setting ("JPEG:75", "Bicubic:150:225", ...) into the image record: qualities
// 1 to 100 for JPEG and JPEG 2000 (75 by default), 0 to 100 for JBIG2 (99, lossless, by
// default); a resampling setting without a resolution of 1 or more is left out. option is the
// whole option string for the WARNING lines (the value when null).
void ParseImageOptions(IMAGEOPTIONS* record, const char* value, const char* option = nullptr);

// The keywords in table order: the keyword at the index, null past the last.
const char* SaveOptionKeyword(int index);
