// The action rules the document, outline, form and annotation checks share, the note that a
// document uses JavaScript, and the PDF/A-3 record of associated files.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// True when the profile lets the action stay: every action is refused under PDF/X (127); under
// PDF 2.0 Launch loses /Win, /Mac and /Unix (437 to 439) and Movie and Sound go (430); under
// PDF/A and PDF/E the profile's table decides (127 to 130). context names where the action was
// found ("catalog", "outline", "annotation"); it is the findings' second text.
bool CheckAction(PDFDOC* doc, const char* context, const PDFOBJ& action);

// The action at container[key] (a dictionary and a name key, or an array and an index) and the
// chain behind it (/Next, and arrays of actions), under PDF 2.0, PDF/A, PDF/E and PDF/X: every
// refused action is replaced by its /Next. An action met twice in one walk ends it there (a
// refused one is cut out), an array met inside itself is cut there, and arrays nest as deep as
// the file makes them. Where only one action may stand (the container is not an action's
// /Next), an array left there is replaced by its first action.
void CheckActionChain(PDFDOC* doc, const char* context, const PDFOBJ& container, const PDFOBJ& key);

// Each entry of the dictionary's /AA walked as an action chain (PDF/A, PDF/E and PDF/X); an
// entry left empty is removed.
void CheckAdditionalActions(PDFDOC* doc, const char* context, const PDFOBJ& dictionary);

// usesJavaScript := 1 when an entry of the dictionary's /AA is a JavaScript action (or an array
// holding one); nothing once it is set.
void NoteJavaScriptActions(PDFDOC* doc, const PDFOBJ& dictionary);

// The file spec dictionary recorded with its owner (the object whose /AF names it; null when it
// is met as an embedded file). Files are the same when their /EF is; a file already recorded
// with another owner is finding 321.
void RegisterAssociatedFile(PDFDOC* doc, const PDFOBJ& fileSpecification, const PDFOBJ& owner);

// Every element of the owner's /AF registered with that owner. Installed as the page pass's and
// the content interpreter's associated-file slots.
void RegisterAssociatedFiles(PDFDOC* doc, const PDFOBJ& owner);

// PDF/A-3: the files nothing associates are appended to the catalogue's /AF (320).
void AddUnassociatedFilesToCatalog(PDFDOC* doc);
