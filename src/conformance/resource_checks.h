// The checks of what content uses: resource dictionaries (graphics states, XObjects, fonts),
// form XObjects, painted images and rendering intents. Every save runs them through the page
// pass or the writer's page pre-pass; the rules of a profile apply only under it, and the
// transparency rules also when the output version has no transparency (noTransparency).
//
// Resource dictionaries, forms and fonts reached through a reference are handled once per page
// pass (the body's check stamp), so what a page records (its use of transparency) is found again
// on every page. A form is judged where content draws it, not where resources name it: a form no
// content draws is left as it is. Appearance forms are checked from their annotations.
#pragma once

#include "engine/pdfobj.h"
#include "fonts/content_state.h"

class PDFDOC;

// Appearance forms checked inside one another: as deep as the interpreter nests content.
constexpr int kMaxFormCheckNesting = kMaxContentNesting;

// True when the value is a reference to a dictionary already handled in this pass; otherwise a
// reference's dictionary takes the pass stamp.
bool AlreadyChecked(PDFDOC* doc, const PDFOBJ& value);
// A resource dictionary: /ExtGState, /XObject, and /Font under a profile (a plain save loads no
// fonts); /ProcSet removed under PDF 2.0 (433). Installed as g_contentChecks.checkResources.
void CheckResourceDictionary(PDFDOC* doc, const PDFOBJ& resources);
// The graphics-state rules of the profile (165 to 172, 238, 281 to 283, 440, 441).
void CheckExtGStates(PDFDOC* doc, const PDFOBJ& extGStates);
// Images counted (they are checked when painted), 149 for PostScript; forms are left to the
// content that draws them.
void CheckXObjects(PDFDOC* doc, const PDFOBJ& xobjects);
// An appearance form: its keys (36, 37, 150, 169, 392), its resources, and under a profile its
// content interpreted in a fresh graphics state; the enclosing content's state is kept. Images
// met there are not placed, so the recompressor decides them where a page draws them.
void CheckFormXObject(PDFDOC* doc, const PDFOBJ& form);
// A form that content draws ("Do" in page, form, glyph, pattern or appearance content), once per
// page pass: the keys and resources as CheckFormXObject checks them and, under PDF/A-3, its
// associated files; the drawing interprets the content. The enclosing content's state is kept.
// Installed as g_contentChecks.checkDrawnForm.
void CheckDrawnFormXObject(PDFDOC* doc, const PDFOBJ& form);
// An image that content paints (an XObject or an inline-image dictionary): offered to the
// recompressor, then the image rules (40 to 43, 171, 382, the JPEG 2000 data). Installed as
// g_contentChecks.checkImageXObject.
void CheckPaintedImage(PDFDOC* doc, const PDFOBJ& image);
// PDF/E: the image's /OC must be a dictionary (382).
void CheckImageOC(PDFDOC* doc, const PDFOBJ& image);
// A 1-bit soft mask made the image's stencil /Mask; anything else stays.
void ConvertSMaskToMask(const PDFOBJ& image);
// The JP2 boxes of a JPXDecode image (269 to 274); x4Rules: the PDF/X-4 bit depths and a single
// colr box.
void CheckJpxData(PDFDOC* doc, const PDFOBJ& image, int x4Rules);
// 1 when the intent is allowed: any intent without PDF/A, PDF/E or PDF/X-4 rules, else the four
// ICC intents or none. Installed as g_contentChecks.checkRenderingIntent.
int AllowedRenderingIntent(PDFDOC* doc, const PDFOBJ& intent);
