// What the page walk proves about the glyphs a font draws, for CID conversion and subsetting:
// the content streams the walk interpreted (forms, tiling patterns, annotation appearances),
// whether it saw every operator, and the fonts that content outside the walk may also use.
//
// A font is unprovable when a resource dictionary of content the walk did not interpret (a
// Type 3 font's glyph procedures, a form never drawn, an appearance not walked) holds it, or
// when the AcroForm /DR holds it (a viewer draws field text with it that no stream shows yet).
#pragma once

#include <unordered_set>

#include "engine/pdfobj.h"

class PDFDOC;

struct FONTUSAGE {
  std::unordered_set<const PDFDICT*> walkedContent;  // bodies of streams the walk interpreted
  int walkIncomplete = 0;  // operators went unseen (damage, skips, budget, nesting)
  std::unordered_set<const PDFDICT*> convertedFonts;  // simple fonts replaced by a Type0 font

  void Reset() {
    walkedContent.clear();
    walkIncomplete = 0;
    convertedFonts.clear();
  }
};

struct UNPROVABLEFONTS {
  std::unordered_set<const PDFDICT*> fonts;     // font dictionaries (descendants included)
  std::unordered_set<const PDFDICT*> programs;  // their FontFile2 streams
  bool all = false;                             // the walk proves nothing
};

// After the page's content was interpreted: records the forms and tiling patterns it drew and
// whether its operators were all seen.
void NoteWalkedContent(PDFDOC* doc, const PDFOBJ& page);
// Every appearance stream of the page's annotations (all of /N, /R and /D, every state) drawn as
// a form in a fresh graphics state, in the page's resource scope (the plain pre-pass under
// SubsetFonts and every profile's page pass). NoteWalkedContent follows.
void InterpretPageAppearances(PDFDOC* doc, const PDFOBJ& page);
// A walk over the document from its catalog.
UNPROVABLEFONTS FindUnprovableFonts(PDFDOC* doc);
// The FontFile2 stream body of a font (for a Type0 font, of its first descendant), or null.
const PDFDICT* TrueTypeProgramOf(const PDFOBJ& font);
