// Passes of later subsystems in the writer's order. Each does nothing until its subsystem lands
// and replaces it here.
#include "engine/pdfdoc.h"
#include "engine/return_codes.h"
#include "engine/xref.h"

// Automatic tagging comes with the tagging subsystem.
void PDFDOC::AutoTag() {}
// Tag removal comes with the tagging subsystem.
void PDFDOC::RemoveTagging() {}
// Colour conversion comes with the colour subsystem.
void PDFDOC::ConvertColors() {}
// Inline-image conversion comes with the image subsystem.
void PDFDOC::ConvertInlineImages() {}
// LZW replacement comes with the conformance fixes.
void PDFDOC::ReplaceLZWStreams() {}
// The per-page pass comes with the conformance checks.
void PDFDOC::PassPageContents() {}
// CMap subsetting and ToUnicode come with the font subsystem.
void PDFDOC::SubsetCMapsAndAddToUnicode() {}
// CID conversion comes with the font subsystem.
void PDFDOC::ConvertFontsToCID() {}
// TrueType subsetting comes with the font subsystem.
void PDFDOC::SubsetTrueTypeFonts() {}

void PDFDOC::SetupOutputEncryption() {
  // Until the output side of the security handler lands, an encrypted output is refused rather
  // than written with the input's /Encrypt over plain data.
  const bool inputEncrypted = sections.head && sections.head->trailer.DictGet(Atom(N_Encrypt)).type != OBJ_NULL;
  if (inputEncrypted || options.security > 0) ThrowUndefined();
}
