#include "api/driver_passes.h"

#include "conformance/check_passes.h"
#include "conformance/page_pass.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/cid_conversion.h"
#include "fonts/content_checks.h"
#include "fonts/font_checks.h"
#include "fonts/font_widths.h"
#include "fonts/structure_lookup.h"
#include "fonts/truetype_subset_pass.h"

namespace {

// The font branch of the resource checks, for check runs and PDF/A saves; a plain save neither
// loads nor judges fonts. The XObject and graphics-state branches come later.
void CheckResourcesOfProfile(PDFDOC* doc, const PDFOBJ& resources) {
  if (doc->profile.anyConformance) CheckResourceFonts(doc, resources);
}

}  // namespace

void InstallSubsystemPasses() {
  g_writerPasses.passPageContents = PassPageContents;
  g_writerPasses.convertFontsToCID = ConvertFontsToCID;
  g_writerPasses.subsetTrueTypeFonts = SubsetTrueTypeFonts;
  g_contentChecks.checkResources = CheckResourcesOfProfile;
  g_contentChecks.loadParentTreeEntry = LoadParentTreeArray;
  g_checkPasses.fixWidths = FixQueuedWidths;
}
