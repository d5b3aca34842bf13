// The standard security handler, output side: the security level of a write, the new /Encrypt
// dictionary and its keys, and the encryption of strings and in-memory streams as they are
// written. Secrets (revision 5 and 6 file keys, the /Perms filler, every AES IV) come from the
// system's random source; the revision 5 and 6 salts follow from the /ID strings, so /O and /U
// repeat for the same input, passwords and options. Nothing here logs a password, key or salt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FILTER;
class PDFDOC;
class PDFOBJ;

// The level of the write: -1 none, 0 keep the input's encryption, 2 to 6 as the security
// option says. Reads the option record, the profile flags and the output version, which must
// already be chosen; a level the version lowers, or a profile drops, is told once as a WARNING
// line naming the option and what is written.
int OutputSecurityLevel(PDFDOC& doc);

// Once per write, after the output version is chosen and before numbering: sets the output
// crypt states, the trailer's /Encrypt (a new indirect dictionary for levels 2 to 6, the
// input's for level 0, none otherwise) and a valid trailer /ID whose first string the keys
// were derived from, and keys the IV generator. The output user password is the password that
// opened the input; the owner password is the OwnerPassword text, or the user password (with a
// WARNING line: the permissions then bind nobody who can open the file).
void SetupOutputEncryption(PDFDOC& doc);

// The bytes of one string of the output object doc.stringCryptObject, encrypted under
// outStringCrypt (unchanged while it is 0 or the method is 0); AES output is IV first.
void EncryptOutputString(PDFDOC& doc, const uint8_t* bytes, size_t length, std::vector<uint8_t>& out);
// EncryptOutputString, then the result as a literal string.
void WriteEncryptedString(PDFDOC& doc, const uint8_t* bytes, size_t length, FILTER* out);

// Encrypts the data of a stream held in a memory stream under outStreamCrypt with the key of
// the output object and sets /Length to the new size. The data is then final: the caller
// writes it as it is. Streams with another source, and methods other than 1 and 2, are left
// alone.
void EncryptStreamForOutput(PDFDOC& doc, const PDFOBJ& stream, int objectNumber);
