// Automatic tagging and tag removal: the two document-wide passes over the page tree that the
// writers (ReTag, RemoveTags) and the check driver (autoTag) run before a document is written.
#pragma once

class PDFDOC;
class PDFOBJ;
class PDFOSTREAM;
struct TAGPAGE;
struct TAGGINGRUN;

// A new structure tree: /MarkInfo /Marked true, a /StructTreeRoot with a /Document element, per
// page the host's layout (the pageStructure hook), the annotations as /Link or /Annot elements,
// every shown string and image re-tagged, then the ParentTree. Without a host every shown string
// and image is an artifact.
void AutoTag(PDFDOC* doc);
// The structure tree, /MarkInfo /Marked, every /StructParent(s) and every MCID and artifact
// sequence of the page content and the forms it draws go; the option RemoveTags is cleared.
void RemoveTagging(PDFDOC* doc);

// Removes the annotations' /StructParent (and their appearance streams'); with a page table each
// one but a /Popup becomes an element with an /OBJR kid under the current element.
void TagAnnotations(PDFDOC* doc, const PDFOBJ& page, TAGPAGE* tp);
// Re-writes the page's content (its /Contents streams as one) and the forms it draws; with a page
// table new tags are given, without one MCID and artifact sequences are only removed. A page
// whose content is re-written gets a stream of its own.
void TagPageContents(PDFDOC* doc, const PDFOBJ& page, TAGPAGE* tp, TAGGINGRUN& run);
// The page's /Contents becomes a new stream of the data (Flate-compressed where that saves), which
// it takes over.
void SetPageContents(PDFDOC* doc, const PDFOBJ& page, PDFOSTREAM* data);
