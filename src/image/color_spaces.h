// Colour spaces, palettes and colour arrays converted in place to the target of the document's
// colour state (ImageState(doc).imageColor): gray (the target is DeviceGray) or CMYK (an output
// intent's profile made the target DeviceCMYK). Colour-space arrays are shared bodies, so the
// array found in a resource or image dictionary is the document's object.
//
// Every space, function and shading is converted at most once per save (the record is the
// document's IMAGESTATE). One that already is in the target space (DeviceGray, or a CalGray equal
// by value to the gray target; DeviceCMYK) and one for which no transform can be made stays as it
// is, so converting a converted document again changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "engine/pdfobj.h"

class PDFDOC;

// The space converted objects name in gray mode: the document's CalGray (D65 white point, gamma
// 2.2, the profile of DeviceGray) as one indirect object made on first use; the name DeviceGray
// under PDF/X-1a.
PDFOBJ GrayTargetSpace(PDFDOC* doc);
// True when the document's colour target is DeviceCMYK (output-intent mode), false for gray.
bool ColorTargetIsCmyk(PDFDOC* doc);
// The space written into converted objects: GrayTargetSpace, or the name DeviceCMYK.
PDFOBJ ConvertedSpaceValue(PDFDOC* doc);
// True when a space needs no conversion to the target: DeviceGray, G or a CalGray equal by value
// to the gray target in gray mode; DeviceCMYK or CMYK in CMYK mode.
bool IsTargetSpace(PDFDOC* doc, const PDFOBJ& space);

// Converts an Indexed, Separation, DeviceN or Pattern array in place (nested spaces and
// /Colorants at most kMaxColorSpaceNesting deep); other values stay. RANGECHECK for a Separation
// or DeviceN array of fewer than 3 elements, TYPECHECK for an Indexed hival that is no number.
void ConvertColorSpace(PDFDOC* doc, const PDFOBJ& space);

// The lookup of hival + 1 entries converted through the current transform: a string of
// (hival + 1) x m bytes (m the transform's outputs), each input byte widened to 16 bits and each
// output's high byte kept. A lookup shorter than (hival + 1) x n bytes reads as padded with
// zeros. Null without a transform or for hival outside 0..255.
PDFOBJ ConvertIndexedPalette(PDFDOC* doc, int hival, const uint8_t* lookup, int64_t length);

// The lookup bytes of an Indexed space's element 3 (a string, or a stream read whole up to
// limit bytes); false when it is neither.
bool ReadIndexedLookup(const PDFOBJ& lookup, int64_t limit, std::string* bytes);

// Replaces the dictionary's colour array under key by its conversion through the current
// transform (m reals). Nothing without a transform, for a missing entry or for an array whose
// length is not the transform's input count; TYPECHECK for a non-number.
void ConvertColorEntry(PDFDOC* doc, const PDFOBJ& dictionary, PDFNAME* key);

// An annotation colour made gray without a profile: 3 numbers (RGB) give y = 0.3 r + 0.59 g +
// 0.11 b, 4 (CMYK) give y = 1 - min(1, 0.3 c + 0.59 m + 0.11 y + k), each clamped to 0..1 and
// rounded to 4 decimals; the entry becomes [y y y]. Other arrays stay; TYPECHECK for a
// non-number.
void GrayRgbColorEntry(const PDFOBJ& dictionary, PDFNAME* key);

// The record of converted objects: true when the body of the value (an array or dictionary) is
// met for the first time in this save, and then recorded; false when it was recorded before.
bool RecordConverted(PDFDOC* doc, const PDFOBJ& value);
// True when the body of the value was recorded.
bool WasConverted(PDFDOC* doc, const PDFOBJ& value);
// Forgets the record (the start of a colour conversion pass).
void ResetColorRecord(PDFDOC* doc);
