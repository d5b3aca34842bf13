// Edits that the option strings make to the document before it is written: attaching a file,
// adding an image page, starting from an empty document, the owner password, the comment line
// after the header, and the metadata write-back of every write.
//
// AttachFile and AddImage read whatever file the process can open at the path they are given:
// a host that forwards user input into these options must vet the paths itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/pdfobj.h"

class PDFDOC;
class PDFOSTREAM;

// Longest texts kept of the AttachFile fields and of the owner password.
constexpr int kRelationshipNameMax = 127;
constexpr int kSubtypeNameMax = 127;
constexpr int kAttachedFileNameMax = 259;
constexpr int kPasswordTextMax = 255;

// A document holding only an empty page tree, a catalog and a trailer; password at most 255
// bytes, mode the profile code (bit 5: automatic tagging).
PDFDOC* NewDocument(const char* password, int mode);

// The whole file at the path, read into memory for a new stream. A file that cannot be opened is
// finding 34 and IOERROR: the save that asked for it fails.
PDFOSTREAM* ReadFileForDocument(PDFDOC* doc, const char* path);
// The AttachFile option: "relationship:subtype:file name:path" (the path may hold ":"). A path
// that cannot be opened is finding 34 and IOERROR. An existing key is replaced.
void AttachFileToDocument(PDFDOC* doc, const char* value);
// The OwnerPassword option (at most 255 bytes kept).
void SetOwnerPassword(PDFDOC* doc, const char* value);
// The MagicComment option: the text is kept as given; the header writer makes it one line.
void SetMagicComment(PDFDOC* doc, const char* value);
// MetaAdd, MetaRemove, MetaReplace: UNDEFINED until the metadata processor exists.
void MetaEdit(PDFDOC* doc, const char* value);

struct NAMETREEPAIR {
  PDFOBJ key;
  PDFOBJ value;
};
// Appends the key/value pairs of a name tree node (its /Kids depth-first, then its /Names).
// Every node is entered once; a node that is not a dictionary gives nothing.
void CollectNameTreeEntries(std::vector<NAMETREEPAIR>& pairs, const PDFOBJ& node);
// Name-tree key order: by type number across types; strings bytewise unsigned, a prefix first.
int CompareNameTreeKeys(const PDFOBJ& a, const PDFOBJ& b);
// UTF-8 text (bytes that are no UTF-8 taken as Latin-1) as a UTF-16BE text string with FE FF.
PDFOBJ Utf8ToUtf16Text(const char* text, size_t length);
// The Unicode value of a PDFDocEncoding byte (the three undefined codes keep their Latin-1 value).
uint16_t DocEncodingUnit(uint8_t byte);

// The metadata write-back before numbering: with the saving flag set, the newest trailer's
// /Info gets /ModDate := now (local time) and the flag is cleared.
void WriteXmpMetadata(PDFDOC* doc);
// "D:YYYYMMDDHHmmSS+HH'mm'" for the time in the process's local time zone.
constexpr int kPdfDateSize = 64;
void FormatPdfDate(int64_t seconds, char out[kPdfDateSize]);
// The time a save stamps: SOURCE_DATE_EPOCH when set, else now.
int64_t SaveTime();
