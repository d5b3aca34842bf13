// The object pass of the checks: reachability from every trailer, every current object's stream
// syntax, /Length repair, external-file keys, LZW, filters and file dictionaries (/Filespec) by profile,
// and the filter rules of streams and inline images.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// The writer state emptied, a new pass stamp, then PDFDOC::MarkReachable from every trailer,
// newest first (the profile's implementation limits are checked on the way); the highest object
// number covers every section, and the number for new objects starts there when unset.
void MarkReachableFromTrailers(PDFDOC* doc);

// The lexer's findings on the values of every object the last reachability walk stamped (run it
// just after MarkReachableFromTrailers): what a check of the written file reads again, which the
// recheck of a save, not lexing objects already loaded, would not see otherwise.
void CheckWrittenValues(PDFDOC* doc);

// Every current object once (the newest entry of each number; older revisions are not looked
// at). firstPass 1 also checks the bytes after each stream's data in the file and repairs /Length.
void CheckEveryObject(PDFDOC* doc, int firstPass);

// /Length of a stream whose data lies unencrypted in the document's file, set to the data's real
// extent: what the decoder consumed for ASCII85, ASCIIHex, Flate and LZW data, else the last
// "endstream" before twice the stated length (the line end before it excluded), never past the
// end of the file.
void FixStreamLength(PDFDOC* doc, const PDFOBJ& stream);

// The filter rules for one filter name of a stream or of an inline image and its parameters; a
// null name is allowed. Inline images are judged only under a conformance profile.
void CheckStreamFilter(PDFDOC* doc, const PDFOBJ& filter, const PDFOBJ& parms);
void CheckInlineImageFilter(PDFDOC* doc, const PDFOBJ& filter, const PDFOBJ& parms);
