/* Zarvol: PDF post-processing library. The C interface of the shared library libzarvol.
 *
 * Every export runs on the caller's thread, serves one document and returns 0 on success,
 * -1 when the output cannot be written (or a check or PDF/A save leaves findings), or one of
 * the ZARVOL_RETURN_CODE values below. The library serves one call at a time per process:
 * concurrent calls are serialized.
 *
 * Paths of the exports ending in A are UTF-8. Paths of the exports ending in W are UTF-16
 * (char16_t); each must convert to at most 779 UTF-8 bytes, otherwise the export returns 1
 * before anything else happens. Passwords are 8-bit text.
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
  int (*findFontFile)(void* request);
  const char* (*getProfile)(int kind);
  const char* (*findCMapFile)(const char* cmapName);
  int (*lineSink)(const char* text);
  int (*report)(const REPORTREC* record);
  int (*pageStructure)(int pageIndex, void* out);
  uintptr_t marker;
  int (*read)(int fd, void* buffer, unsigned int count);
  int (*write)(int fd, const void* buffer, unsigned int count);
  int64_t (*seek)(int fd, int64_t offset, int origin);
  void* reserved;
  int64_t (*length)(int fd);
  int (*open)(const char* utf8Path, int flags, int mode);
  int (*close)(int fd);
} HOSTCALLBACKS;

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
