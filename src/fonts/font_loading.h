// Font loading: the embedded program of a font (FontFile, FontFile2 or FontFile3) into the
// FONTREC of its font dictionary, and the CharSet, CIDSet and CIDToGIDMap checks that decide
// whether a program is loaded with a set to build or compare.
//
// A program that fails to parse is replaced by an empty record whose widths read as "no glyph".
// Under a conformance profile the failure is a finding and the descriptor loses its programs
// (a substitute is embedded later); without one the program stays and the failure is an INFO line.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;
struct PDFNAME;

// FontDescriptor /Flags bits.
constexpr int kSymbolicFlag = 4;
constexpr int kNonsymbolicFlag = 32;

// 1 when /BaseFont is a name of more than 7 characters: six capitals A-Z, then "+".
int HasSubsetTag(const PDFOBJ& font);
// Removes /FontFile, /FontFile2 and /FontFile3 from the font's /FontDescriptor.
void RemoveFontPrograms(const PDFOBJ& font);
// The /BaseFont text of a font, "NotAName" when missing or not a name.
const char* FontNameText(const PDFOBJ& font);

// Loads the first of /FontFile, /FontFile2 and /FontFile3 the descriptor holds; nothing without one.
void LoadFontProgram(PDFDOC* doc, const PDFOBJ& descriptor, const PDFOBJ& font, PDFNAME* buildKey,
                     PDFNAME* compareKey);
void LoadType1Program(PDFDOC* doc, const PDFOBJ& stream, PDFNAME* buildKey, const PDFOBJ& font);
// Also gives the program's PostScript name as a name value (null when it has none).
void LoadTrueTypeProgram(PDFDOC* doc, PDFOBJ* postScriptName, const PDFOBJ& stream, PDFNAME* buildKey,
                         PDFNAME* compareKey, const PDFOBJ& font);
void LoadCffProgram(PDFDOC* doc, const PDFOBJ& stream, PDFNAME* buildKey, PDFNAME* compareKey,
                    const PDFOBJ& font);

// Set presence checks (123/124 under PDF/A-1 and PDF/E, 443/444 under PDF 2.0), then the load
// when the font has no record yet.
void CheckCharSet(PDFDOC* doc, const PDFOBJ& font, PDFNAME* key, int subset);
// CheckCharSet with /CIDSet, then /CIDToGIDMap must be /Identity or a stream (134, set to Identity).
void CheckCidSet(PDFDOC* doc, const PDFOBJ& font, int subset);
