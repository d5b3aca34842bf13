// Hand-over of a compressed page to the JBIG2 encoder: classes become Jb2Symbol records with
// bitmaps drawn from their runs, and the TcStream's instances become Jb2Instance records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig2/jb2_symbols.h"
#include "tc/tc_object.h"

// Kind 0: all classes; 1: used more than once; 2: used once with mark == key; 3: mark == key or
// used more than once.
int tcdGetClassCount(IPWState* context, TcObject* object, int kind, int key, int32_t* count);

// An array of class-count symbol pointers indexed by class id (set B).
int tcAllocClassIndex(IPWState* context, TcObject* object, Jb2Symbol*** index);
int tcFreeClassIndex(IPWState* context, Jb2Symbol*** index);
// Fills one record per class (no bitmap yet) and points index[id] at it; *count becomes the number
// filled. 2 when the array is too short or there are no classes.
int tcGetClassRecords(IPWState* context, Jb2Symbol** index, TcObject* object, Jb2Symbol* symbols,
                      int32_t* count);
int tcIndexClassRecords(IPWState* context, Jb2Symbol** index, Jb2Symbol* symbols, int32_t count);

// Asks the callback for each symbol's bitmap (it sets `bitmap`; a non-zero result ends rendering
// with that code), clears it, draws the class and deletes the class.
typedef int (*TcBitmapFn)(void* callerData, Jb2Symbol* symbol);
int tcRenderClasses(IPWState* context, Jb2Symbol** index, TcObject* object, Jb2Symbol* symbols, int32_t count,
                    void* callerData, TcBitmapFn callback);
// Draws a class into a bitmap of bytesPerRow-byte rows at (xOffset, yOffset).
void tcDrawClassRuns(uint32_t* bitmap, int32_t bytesPerRow, int32_t xOffset, int32_t yOffset, const TcClass* cls);

// Instances of a stream of `length` bytes.
int tcCountInstances(IPWState* context, Jb2Symbol** index, TcObject* object, const uint8_t* stream,
                     size_t length, int32_t* count);
// Decodes the stream into at most `count` instances; 2 when it holds more, or names a class
// without a record.
int tcGetInstances(IPWState* context, Jb2Symbol** index, Jb2Symbol* symbols, TcObject* object,
                   const uint8_t* stream, size_t length, Jb2Instance* instances, int32_t count);
