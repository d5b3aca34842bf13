// Passes of later subsystems in the writer's order: each runs the routine its subsystem put in
// g_writerPasses (process_state.h), and does nothing while the slot is empty.
#include "engine/api_return_codes.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/security_output.h"
#include "engine/writer.h"
#include "engine/xref.h"

namespace {

void RunPass(void (*pass)(PDFDOC* doc), PDFDOC* doc) {
  if (pass) pass(doc);
}

}  // namespace

void PDFDOC::AutoTag() { RunPass(g_writerPasses.autoTag, this); }
void PDFDOC::RemoveTagging() { RunPass(g_writerPasses.removeTagging, this); }
void PDFDOC::ConvertColors() { RunPass(g_writerPasses.convertColors, this); }
void PDFDOC::ConvertInlineImages() { RunPass(g_writerPasses.convertInlineImages, this); }
void PDFDOC::ReplaceLZWStreams() { RunPass(g_writerPasses.replaceLZWStreams, this); }
void PDFDOC::PassPageContents() { RunPass(g_writerPasses.passPageContents, this); }
void PDFDOC::SubsetCMapsAndAddToUnicode() { RunPass(g_writerPasses.subsetCMapsAndAddToUnicode, this); }
void PDFDOC::ConvertFontsToCID() { RunPass(g_writerPasses.convertFontsToCID, this); }
void PDFDOC::SubsetTrueTypeFonts() { RunPass(g_writerPasses.subsetTrueTypeFonts, this); }

void RunInPlacePasses(PDFDOC& doc, INPLACEWRITER writer) {
  if (writer != INPLACEWRITER::kPdfA) {
    // The reset clears the PDF 2.0 profile; the output it asked for still gets the pass.
    const bool pdf20Output = doc.profile.pdf20 || doc.options.minVersion >= 10;
    doc.SetProfileFlags(223);
    if (writer == INPLACEWRITER::kPlain && doc.options.reTag) {
      doc.AutoTag();
    } else if (doc.options.removeTags) {
      doc.RemoveTagging();
    }
    if (doc.options.convertToGray) doc.ConvertColors();
    if (pdf20Output) doc.ConvertInlineImages();
  }
  doc.ClearWriterState();
  doc.PrepareObjectsForWrite();
  if (writer != INPLACEWRITER::kPdfA) {
    doc.ReplaceLZWStreams();
    doc.PassPageContents();
  }
  doc.SubsetCMapsAndAddToUnicode();
  doc.ConvertFontsToCID();
  if (doc.options.subsetFonts) doc.SubsetTrueTypeFonts();
}

void PDFDOC::SetupOutputEncryption() {
  // The level depends on the output version, so it is chosen first (choosing again is a no-op).
  ChooseOutputVersion();
  ::SetupOutputEncryption(*this);
}
