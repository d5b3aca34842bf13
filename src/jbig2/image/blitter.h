// Blits of packed 1-bit rows (32-bit words, leftmost pixel in the most significant bit) under the
// five JBIG2 combination operators. Pixel x of row r is bit 31 - x % 32 of word r * wordsPerRow + x / 32.
#pragma once

#include <cstdint>

struct VekState;
struct VekImage;

// Truth table of a raster operation: the result for source s and destination d is bit 2s + d.
enum VekBlitOp : int {
  VEK_BLIT_XOR = 6,
  VEK_BLIT_AND = 8,
  VEK_BLIT_XNOR = 9,
  VEK_BLIT_REPLACE = 12,
  VEK_BLIT_OR = 14,
};

// JBIG2 combination operators 0..4 (OR, AND, XOR, XNOR, REPLACE) as raster operations.
extern const int jb2CombOpToBlitOp[5];

// Unclipped blits: the caller has clipped (sourceX, destX, destY >= 0, width >= 1, the rectangle lies
// inside the destination). The source address is its first row to use; the destination's is row 0.
void VekBlat_blitBitsClipLR(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow,
                            int32_t sourceX, int32_t width, int32_t rows, int32_t destX, int32_t destY, VekState* state);
void VekBlat_blitBitsClipLRAND(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow,
                               int32_t sourceX, int32_t width, int32_t rows, int32_t destX, int32_t destY,
                               VekState* state);
void VekBlat_blitBitsClipLRXOR(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow,
                               int32_t sourceX, int32_t width, int32_t rows, int32_t destX, int32_t destY,
                               VekState* state);
void VekBlat_blitBitsClipLRXNOR(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow,
                                int32_t sourceX, int32_t width, int32_t rows, int32_t destX, int32_t destY,
                                VekState* state);
void VekBlat_blitBitsClipLRREPLACE(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src,
                                   int32_t srcWordsPerRow, int32_t sourceX, int32_t width, int32_t rows, int32_t destX,
                                   int32_t destY, VekState* state);
// OR of a whole source (from column 0) at (x, y), wholly inside the destination.
void VekBlat_blitBitsOr(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow,
                        int32_t width, int32_t rows, int32_t x, int32_t y, VekState* state);

// Clipped blits: the source rectangle width x rows at (x, y), either possibly negative, clipped to
// columns clipX0..clipX1-1 and rows clipY0..clipY1-1 of the destination. An unknown operator draws nothing.
void VekBlat_blitBitsClip(uint32_t* dest, int32_t destWordsPerRow, int32_t clipX0, int32_t clipY0, int32_t clipX1,
                          int32_t clipY1, const uint32_t* src, int32_t srcWordsPerRow, int32_t width, int32_t rows,
                          int32_t x, int32_t y, VekState* state);
void VekBlat_blitOp(uint32_t* dest, int32_t destWordsPerRow, int32_t clipX0, int32_t clipY0, int32_t clipX1,
                    int32_t clipY1, const uint32_t* src, int32_t srcWordsPerRow, int32_t width, int32_t rows, int32_t x,
                    int32_t y, int op, VekState* state);

// Blits between packed images, clipped to the destination.
void VekBlat_blitPacked(VekImage* dest, const VekImage* src, int32_t x, int32_t y);
// 10006 "bad blitop" for an operator outside the five; nothing drawn then.
int VekBlat_blitPackedOp(VekImage* dest, const VekImage* src, int32_t x, int32_t y, int op);
// Every pixel to 1; padding bits stay 0.
void VekBlat_setAllBits(VekImage* image);
