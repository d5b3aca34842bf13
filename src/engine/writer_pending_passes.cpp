// Passes of later subsystems in the writer's order. Each does nothing until its subsystem lands
// and replaces it here.
#include "engine/api_return_codes.h"
#include "engine/pdfdoc.h"
#include "engine/security_output.h"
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
  // The level depends on the output version, so it is chosen first (choosing again is a no-op).
  ChooseOutputVersion();
  ::SetupOutputEncryption(*this);
}
