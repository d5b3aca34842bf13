/* Zarvol: PDF post-processing library. The C interface of the shared library libzarvol.
 *
 * Every export runs on the caller's thread, serves one document and returns 0 on success,
 * -1 when the output cannot be written (or a check or PDF/A save leaves findings), or one of
 * the ZARVOL_RETURN_CODE values below. The library serves one call at a time per process:
 * concurrent calls are serialized, and a hook must not call an export. No C++ exception leaves an
 * export: exhausted memory returns LIMITCHECK, any other unexpected exception IOERROR.
 * SavePDFA and CheckPDFA given a null table return RANGECHECK.
 *
 * Paths of the exports ending in A are UTF-8. Paths of the exports ending in W are UTF-16
 * (char16_t); each must convert to at most 779 UTF-8 bytes, otherwise the export returns 1
 * before anything else happens (a surrogate pair counts as two three-byte sequences, which the
 * file layer joins into one four-byte character). Passwords are 8-bit text.
 */
#ifndef ZARVOL_H
#define ZARVOL_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
typedef char16_t zarvol_char16;
extern "C" {
#else
#include <uchar.h>
typedef char16_t zarvol_char16;
#endif

#if defined(ZARVOL_BUILDING)
#define ZARVOL_API __attribute__((visibility("default")))
#else
#define ZARVOL_API
#endif

/* Codes that stop processing; an export returns them. 12 is never returned. */
typedef enum ZARVOL_RETURN_CODE {
  ENCRYPTED = 1,
  INVALIDFONT = 2,
  IOERROR = 3,
  LIMITCHECK = 4,
  RANGECHECK = 5,
  STACKOVERFLOW = 6,
  STACKUNDERFLOW = 7,
  SYNTAXERROR = 8,
  TYPECHECK = 9,
  UNDEFINED = 10,
  UNDEFINEDRESULT = 11,
  UNMATCHEDMARK = 12,
  ABORT_ON_XFA = 13,
  ACCESS_RIGHTS = 14
} ZARVOL_RETURN_CODE;

/* One finding, given to the Report hook. It lives on the library's stack: copy what you keep.
 * Texts are NUL-terminated 8-bit bytes taken from the file (not necessarily UTF-8), or null. */
typedef struct REPORTREC {
  int kind; /* 1 informational/repaired, 3 repaired, 4 not repaired, 8 font, 9 font repaired */
  int code; /* finding number, 2 to 460 */
  int pageIndex;
  int itemIndex;
  int itemKind;
  int objectNumber;
  int generation;
  int itemPosition;
  const char* text1;
  const char* text2;
  const char* text3;
  const char* text4;
} REPORTREC;

/* Flags word of SavePDFA and CheckPDFA: a profile code in the top byte (ZARVOL_PROFILE_FLAGS),
 * optionally ZARVOL_FLAG_AUTO_TAG and ZARVOL_FLAG_FORCE_IDENTIFICATION, and trace bits below.
 * Bit 3 of the profile code clear takes the part and level stated in the file instead. */
#define ZARVOL_PROFILE_PDFA_1B 0x08
#define ZARVOL_PROFILE_PDFA_1A 0x09
#define ZARVOL_PROFILE_PDFUA_1 0x0B
#define ZARVOL_PROFILE_PDFA_2U 0x0C
#define ZARVOL_PROFILE_PDFA_2B 0x0D
#define ZARVOL_PROFILE_PDFA_2A 0x0E
#define ZARVOL_PROFILE_PDF20 0x0F
#define ZARVOL_PROFILE_PDFX_1A 0x1A
#define ZARVOL_PROFILE_PDFX_3 0x1B
#define ZARVOL_PROFILE_PDFA_3U 0x1C
#define ZARVOL_PROFILE_PDFA_3B 0x1D
#define ZARVOL_PROFILE_PDFA_3A 0x1E
#define ZARVOL_PROFILE_PDFX_4 0x1F
#define ZARVOL_PROFILE_PDFX_4P 0x4A
#define ZARVOL_PROFILE_PDFX_5G 0x4B
#define ZARVOL_PROFILE_PDFX_5PG 0x4F
#define ZARVOL_PROFILE_PDFVT_1 0x5A
#define ZARVOL_PROFILE_PDFVT_2 0x5B
#define ZARVOL_PROFILE_PDFE_1 0x5F
#define ZARVOL_PROFILE_NONE 0xDF

/* The profile code placed in the top byte of a flags word. */
#define ZARVOL_PROFILE_FLAGS(code) ((int)((uint32_t)(code) << 24))
/* Bit 5 of the profile byte: tag the document automatically (SavePDFA only; CheckPDFA clears it). */
#define ZARVOL_FLAG_AUTO_TAG 0x20000000
/* Write the identification even when findings remain. */
#define ZARVOL_FLAG_FORCE_IDENTIFICATION 0x10000

/* Trace bits: the low 16 bits of the flags word switch debug text to the Log hook. */
#define ZARVOL_TRACE_XMP_TRIPLES 0x1
#define ZARVOL_TRACE_OBJECT_LOADING 0x2
#define ZARVOL_TRACE_INLINE_IMAGES 0x4
#define ZARVOL_TRACE_STRUCTURE_TREE 0x8
#define ZARVOL_TRACE_RESOURCES 0x10
#define ZARVOL_TRACE_MARKED_CONTENT 0x20
#define ZARVOL_TRACE_PAINTING 0x40
#define ZARVOL_TRACE_FONTS 0x80
#define ZARVOL_TRACE_STREAM_LENGTHS 0x100
#define ZARVOL_TRACE_TOUNICODE 0x200
#define ZARVOL_TRACE_FONT_PROGRAMS 0x400
#define ZARVOL_TRACE_CONTENT_ITEMS 0x800
#define ZARVOL_TRACE_TAGGING 0x1000
/* Not a trace: the PDF/X and PDF/UA identification checks supply the title "No Title" where the
 * document has none instead of reporting the missing title. */
#define ZARVOL_FLAG_SUPPLY_TITLE 0x2000
#define ZARVOL_TRACE_ALL 0xFFFF

/* The request given to the FindFontFile hook for a font that has no usable program. The library
 * zeroes it, then fills it; texts and arrays stay valid only during the call. Text fields point to
 * the bytes of a PDF name (without the slash) or string, NUL-terminated, with their byte count;
 * a missing or empty value is a null pointer and 0. The host answers by writing a NUL-terminated
 * UTF-8 path of a TrueType (.ttf), TrueType collection (.ttc, with faceIndex) or Type 1 PFB file
 * into path (at most pathSize bytes, terminator included); an empty path means no file. */
#define ZARVOL_FONTFILEREQUEST_VERSION 1
#define ZARVOL_FONT_REQUEST_BUFFER 4096

typedef enum ZARVOL_FONT_KIND {
  ZARVOL_FONT_SIMPLE = 2,        /* simple font other than TrueType and Type 3 */
  ZARVOL_FONT_TYPE3 = 4,
  ZARVOL_FONT_TRUETYPE = 5,
  ZARVOL_FONT_CID_TYPE0 = 6,     /* Type 0 font whose descendant is a CIDFontType0 */
  ZARVOL_FONT_CID_OTHER = 7      /* Type 0 font with another descendant */
} ZARVOL_FONT_KIND;

typedef struct FONTFILEREQUEST {
  uint32_t size;     /* sizeof(FONTFILEREQUEST) of the library */
  uint32_t version;  /* ZARVOL_FONTFILEREQUEST_VERSION */
  int32_t kind;      /* a ZARVOL_FONT_KIND */
  int32_t faceIndex; /* -1 on entry; the host sets the face of a collection */
  /* /CIDSystemInfo of the descendant and of the /Encoding CMap (Type 0 fonts only). */
  const char* registry;
  size_t registryLength;
  const char* ordering;
  size_t orderingLength;
  const char* encodingRegistry;
  size_t encodingRegistryLength;
  const char* encodingOrdering;
  size_t encodingOrderingLength;
  const char* baseFont; /* /BaseFont of the font */
  size_t baseFontLength;
  const char* fontName; /* /FontName and /FontFamily of its FontDescriptor */
  size_t fontNameLength;
  const char* fontFamily;
  size_t fontFamilyLength;
  /* FontDescriptor values: integers as they are, reals rounded, anything else 0. */
  int32_t hasDescriptor; /* 1 when the font has a FontDescriptor dictionary */
  int32_t fontWeight;
  int32_t flags;
  int32_t hasFlags; /* 1 when /Flags is an integer */
  int32_t stemV;
  uint8_t panose[10]; /* bytes 2 to 11 of /Style /Panose when it has 12 bytes or more */
  uint8_t reserved0[2];
  const uint16_t* unicodes; /* ascending distinct UTF-16 units of the /ToUnicode map, or null */
  size_t unicodeCount;
  const uint16_t* widths; /* widths of the codes of "0"-"9", "A"-"Z", "a"-"z" */
  size_t widthCount;      /* 62 */
  char* scratch;          /* a buffer for the host, first byte 0; not read afterwards */
  size_t scratchSize;     /* ZARVOL_FONT_REQUEST_BUFFER */
  char* path;             /* the answer, first byte 0 on entry */
  size_t pathSize;        /* ZARVOL_FONT_REQUEST_BUFFER */
} FONTFILEREQUEST;

/* The pageStructure hook gives the logical layout of each page for automatic tagging (ReTag,
 * ZARVOL_FLAG_AUTO_TAG). It is called once per page, pageIndex counting from 0 in page-tree order;
 * out is the address of a const int32_t* that the host sets to the page's array (the library
 * sets it to null first), and the result is the number of int32_t values in that array. The array
 * stays the host's: the library only reads it, and only until the next pageStructure call. An
 * array left null, or a result below 1, is an empty page. After the last page (also when the
 * document has none) the hook is called once more with pageIndex -1 and a null out: the run is
 * over, and the result is not used.
 * The values: a pair t, n (both 0 to 9999999) is a paragraph fragment of n glyphs of shown string
 * t (strings count from 0 in content order: one per Tj, ' and ", one per string of a TJ array,
 * forms where they are drawn; a run of spaces counts as one glyph; a string's last fragment takes
 * the rest of it). -1 opens a Table, -2 a row in it, -3 a header cell, -4 a data cell; -5 returns
 * to page level; -6 ends the paragraph; -7 followed by image numbers (0 up, in painting order)
 * makes a Figure of them; -8 followed by UTF-16 code units is the last Figure's alternate text;
 * -9 followed by four values x0 y0 x1 y1 is its layout box (with fewer left it is ignored). A pair
 * with a value above 9999999 is ignored, as is a lone value before a negative one or the end. */

/* Value of HOSTCALLBACKS.marker that makes the file primitives valid. */
#define ZARVOL_FILE_HOOKS_MARKER ((uintptr_t)0x0369D038u)

/* The host's callback table: sixteen pointer-sized slots. A null hook selects its default
 * (does nothing, or returns 0). The file primitives (read ... close) are copied only when
 * marker holds ZARVOL_FILE_HOOKS_MARKER, and then stay in force for every later call of every
 * export until another table with the marker replaces them; a null primitive selects the
 * POSIX function. */
typedef struct HOSTCALLBACKS {
  int (*log)(const char* text);
  int (*progress)(int current, int total);
  int (*findFontFile)(void* request); /* request: a FONTFILEREQUEST */
  const char* (*getProfile)(int kind);
  const char* (*findCMapFile)(const char* cmapName);
  int (*lineSink)(const char* text);
  int (*report)(const REPORTREC* record);
  int (*pageStructure)(int pageIndex, void* out); /* out: a const int32_t** (see above) */
  uintptr_t marker;
  int (*read)(int fd, void* buffer, unsigned int count);
  int (*write)(int fd, const void* buffer, unsigned int count);
  int64_t (*seek)(int fd, int64_t offset, int origin);
  void* reserved;
  int64_t (*length)(int fd);
  int (*open)(const char* utf8Path, int flags, int mode);
  int (*close)(int fd);
} HOSTCALLBACKS;

/* Option strings of SaveZarvol: a keyword ("Linearize"), or a keyword, ":" and a value
 * ("ColorImages:JPEG:75", "Permissions:-4"), matched case-sensitively; an unknown string is logged
 * by its text before the first ":" and skipped. The keywords, their values and defaults are the
 * README's table of options (and `zarvol save --help`). Numbers are whole decimal texts (a sign
 * allowed, in the 64-bit range) of which the low 32 bits are kept, so "Permissions:4294967292"
 * gives -4; a Permissions value that is no number is logged as unknown and changes nothing. A
 * quality, limit or resolution that is missing, no number or out of its range is replaced by
 * its default or nearest bound, with a "WARNING: '...'" line to the LineSink hook naming the
 * option and the value used. */
ZARVOL_API int SaveZarvol(const HOSTCALLBACKS* callbacks, const char* inputPath, const char* outputPath,
                          const char* password, int optionCount, const char* const* options);
ZARVOL_API int SavePDFA(const HOSTCALLBACKS* callbacks, const char* inputPath, const char* outputPath,
                        const char* password, int flags);
ZARVOL_API int CheckPDFA(const HOSTCALLBACKS* callbacks, const char* inputPath, const char* password, int flags);
ZARVOL_API int LinearizePDFA(const char* inputPath, const char* outputPath, const char* password);
ZARVOL_API int LinearizePDFW(const zarvol_char16* inputPath, const zarvol_char16* outputPath,
                             const char* password);
ZARVOL_API int SplitPDFA(const char* inputPath, const char* outputBase, const char* password, int maxBytes,
                         int maxPages);
ZARVOL_API int SplitPDFW(const zarvol_char16* inputPath, const zarvol_char16* outputBase, const char* password,
                         int maxBytes, int maxPages);
ZARVOL_API int SplitPDFExA(const char* inputPath, const char* outputBase, const char* password, int maxBytes,
                           int maxPages, int argumentCount, const char* const* arguments);
ZARVOL_API int SplitPDFExW(const zarvol_char16* inputPath, const zarvol_char16* outputBase,
                           const char* password, int maxBytes, int maxPages, int argumentCount,
                           const char* const* arguments);

#ifdef __cplusplus
}
#endif

#endif /* ZARVOL_H */
