/*
 * Connects the conformance, font and image routines to three global tables, g_writerPasses,
 * g_contentChecks and g_checkPasses, through which the engine and the interpreter reach them. The
 * tables are shared by the whole process, and the exports change them while holding g_exportMutex.
 * The plain, linearizing, conforming and checking drivers install them before they open a
 * document, and SaveWithOptions does so before a split. Nothing is run here; control returns to
 * these routines later, through the slots.
 */
#include "api/driver_passes.h"

#include "conformance/actions.h"
#include "conformance/annotation_checks.h"
#include "conformance/annotation_tags.h"
#include "conformance/catalog_checks.h"
#include "conformance/check_passes.h"
#include "conformance/color_usage.h"
#include "conformance/icc_profiles.h"
#include "conformance/embedded_files.h"
#include "conformance/lzw_refilter.h"
#include "conformance/metadata_stream.h"
#include "conformance/object_pass.h"
#include "conformance/output_intents.h"
#include "conformance/page_pass.h"
#include "conformance/parent_tree_checks.h"
#include "conformance/resource_checks.h"
#include "conformance/structure_types.h"
#include "conformance/tag_checks.h"
#include "conformance/xmp_processor.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/cid_conversion.h"
#include "fonts/content_checks.h"
#include "fonts/font_embedding.h"
#include "fonts/font_widths.h"
#include "fonts/structure_lookup.h"
#include "fonts/truetype_subset_pass.h"
#include "image/tag_document.h"
#include "image/color_pass.h"
#include "image/inline_image_length.h"

// Each slot is assigned once and no old value is read, so the order of the lines is free and a
// repeated call ends in the same state. A slot without a line here keeps whatever it held before.
void InstallSubsystemPasses() {
  g_writerPasses.autoTag = AutoTag;
  g_writerPasses.removeTagging = RemoveTagging;
  g_writerPasses.passPageContents = PassPageContents;
  g_writerPasses.convertFontsToCID = ConvertFontsToCID;
  g_writerPasses.subsetTrueTypeFonts = SubsetTrueTypeFonts;
  g_contentChecks.checkResources = CheckResourceDictionary;
  g_contentChecks.checkDrawnForm = CheckDrawnFormXObject;
  g_contentChecks.checkImageXObject = CheckPaintedImage;
  g_contentChecks.checkRenderingIntent = AllowedRenderingIntent;
  g_contentChecks.loadParentTreeEntry = LoadParentTreeArray;
  g_checkPasses.fixWidths = FixQueuedWidths;
  g_checkPasses.fontsAwaitEmbedding = FontsQueuedForEmbedding;
  g_checkPasses.embedMissingFonts = EmbedQueuedFonts;
  g_checkPasses.prepareObjectWalk = MarkReachableFromTrailers;
  g_checkPasses.checkAllObjects = CheckEveryObject;
  g_checkPasses.readPdfaIdentification = ReadStatedPdfaIdentification;
  g_checkPasses.checkMetadataStream = CheckCatalogMetadata;
  g_checkPasses.checkIdentification = CheckStatedIdentification;
  g_checkPasses.updateIdentification = WriteIdentification;
  // The lines are not grouped by table, so look through the whole function before adding one: a
  // second assignment to the same slot would silently replace the first.
  g_writerPasses.writeXmpPacket = WriteXmpOnSave;
  g_writerPasses.replaceLZWStreams = ReplaceLZWStreams;
  g_contentChecks.checkInlineFilter = CheckInlineImageFilter;
  g_contentChecks.rewriteLZWInlineImages = RewriteInlineLZWImages;
  g_contentChecks.checkColorSpace = CheckColorSpaceUse;
  g_contentChecks.checkIccBasedSpace = RepairIccBasedSpace;
  g_checkPasses.checkOutputIntents = CheckOutputIntentArray;
  g_checkPasses.checkOutputIntentRefs = CheckOutputIntentProfileRefs;
  // The PDF/A, PDF/X and PDF/E slots take separate routines. Keep the suffixes paired, since
  // crossed lines could still compile where the signatures agree.
  g_checkPasses.ensureOutputIntentPdfA = EnsurePdfAOutputIntent;
  g_checkPasses.ensureOutputIntentPdfX = EnsurePdfXOutputIntent;
  g_checkPasses.ensureOutputIntentPdfE = EnsurePdfEOutputIntent;
  g_checkPasses.hasCmykIntentProfile = AnyIntentHasCmykProfile;
  g_checkPasses.checkTrailer = CheckFileTrailer;
  g_checkPasses.checkCatalog = CheckCatalogDictionary;
  g_checkPasses.checkUaDocument = CheckAccessibleDocument;
  g_checkPasses.checkAcroForm = CheckInteractiveForm;
  g_checkPasses.checkCatalogAF = AddUnassociatedFilesToCatalog;
  g_checkPasses.checkPageAssociatedFiles = RegisterAssociatedFiles;
  g_checkPasses.checkEmbeddedFile = CheckEmbeddedFileSpecification;
  // The same routine also fills checkPageAssociatedFiles in g_checkPasses, so a change to
  // RegisterAssociatedFiles affects both the page checks and the content checks.
  g_contentChecks.checkAssociatedFiles = RegisterAssociatedFiles;
  g_checkPasses.checkAnnotations = CheckPageAnnotationRules;
  g_checkPasses.checkPrintAnnotation = CheckPrintAnnotationPlacement;
  g_checkPasses.checkAnnotationTags = CheckAnnotationStructure;
  g_writerPasses.convertColors = ConvertColors;
  g_writerPasses.convertInlineImages = ConvertInlineImages;
  g_checkPasses.checkTags = CheckTaggedPdf;
  g_checkPasses.checkRoleMap = CheckRoleMapEntries;
  g_contentChecks.checkMarks = CheckMarkedContent;
  g_contentChecks.checkMarkedFigureAlt = CheckMarkedImageAlt;
}
