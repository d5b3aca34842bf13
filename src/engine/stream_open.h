// The decoded data of the streams the cross-reference reader itself needs (cross-reference
// streams and object streams), until the document-wide OpenStream takes over this seam.
#pragma once

#include "engine/filter.h"

class PDFOBJ;

// A new reading chain over the stream's data: the stored bytes (cut to /Length, or up to
// "endstream" when /Length is wrong) with the /Filter chain applied. The caller closes and
// deletes it. TYPECHECK when the value is not a stream. Decryption is not applied: encrypted
// files are refused before any stream is read.
FILTER* OpenReaderStream(const PDFOBJ& stream);
