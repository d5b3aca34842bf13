// IMAGEPIPE: the row pipeline between an image's decoder chain and its encoder. Stages run one
// after another over one row: depth changes, the /Decode mapping, colour conversion, a threshold
// to one bit and horizontal resampling; vertical resampling keeps a window of converted rows.
//
// A pipeline holds as many stages as the image needs. Sizes are 64-bit and every buffer counts
// against a memory budget (ImageMemoryBudget() unless set lower); LIMITCHECK beyond it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/growarray.h"
#include "engine/pdfobj.h"
#include "image/image_limits.h"
#include "image/resampler.h"

struct COLORSTATE;
struct IMAGEPIPE;
struct IMAGESTAGE;

typedef void (*IMAGESTAGEFUNCTION)(IMAGESTAGE& stage, const uint8_t* input);

struct IMAGESTAGE {
  GROWARRAY<uint8_t> output;
  IMAGEPIPE* pipe = nullptr;
  int64_t count = 0;  // samples or pixels, as the stage function says
  IMAGESTAGEFUNCTION function = nullptr;
  int scale = 0;          // the expansions: the factor to 8 bits (1 for palette indexes)
  int64_t inputWidth = 0;  // the resamplers: source pixels
  int channels = 0;        // bytes per pixel of the resamplers; 0: packed bits (nearest)
};

// The fills of InitGrayTables: g[i] + r[i] + b[i] = i.
extern uint8_t grayTableR[256];
extern uint8_t grayTableG[256];
extern uint8_t grayTableB[256];
// RGB to gray weights 0.3, 0.59, 0.11, filled once per process.
void InitGrayTables();

struct IMAGEPIPE {
  IMAGEPIPE() = default;
  ~IMAGEPIPE();
  IMAGEPIPE(const IMAGEPIPE&) = delete;
  IMAGEPIPE& operator=(const IMAGEPIPE&) = delete;

  // Sets the source: the image value (its /Decode and /ColorSpace are read), W, H, C and B.
  // Output sizes start as the source's. RANGECHECK for sizes below 1, more than
  // kMaxImageComponents components or a depth other than 1, 2, 4, 8, 16; LIMITCHECK when a source
  // row exceeds the budget.
  void Setup(const PDFOBJ& image, int64_t width, int64_t height, int components, int bits);
  // Lowers the memory budget (never above the budget in force); before the first stage.
  void SetMemoryBudget(int64_t bytes);

  // Bytes of one source row: (C B W + 7) / 8.
  int64_t SourceRowBytes() const { return sourceRowBytes; }
  // The buffer the caller reads each source row into.
  uint8_t* SourceRow() { return sourceRow.ptr; }

  // Adds a stage at the end; its output buffer holds outputSize bytes rounded up to 8.
  IMAGESTAGE& Push(IMAGESTAGEFUNCTION function, int64_t count, int64_t outputSize);
  int StageCount() const { return int(stages.size()); }
  const IMAGESTAGE& Stage(int i) const { return *stages[size_t(i)]; }

  // Stage builders. Each works at the current depth B and component count.
  void AddNarrow16To8();
  void AddDepthExpand();
  // Adds the lookup when the /Decode tables (with the colour space's own ranges) are not the
  // identity; at most once. TYPECHECK for a /Decode element that is not a number.
  void AddDecodeLookup();
  // The colour stage over the state's transform, from C to the state's output channels. False,
  // with nothing added, without a transform or when its input channels are not C.
  bool AddColorTransform(COLORSTATE* state);
  // A threshold to one bit over the row's samples (count samples at the current width).
  void AddThreshold();
  // The horizontal stage to width W' (0 counts as 1) by method: nearest for Subsample and for
  // every method on palette images, linear or bicubic otherwise. Depth expansion and the /Decode
  // lookup come first where the method needs 8-bit samples.
  void AddScaleRow(int method, int64_t outputWidth);
  // The vertical resampler to height H' (0 counts as 1), after AddScaleRow. With threshold set,
  // each delivered row is thresholded to one bit.
  void SetVertical(int method, int64_t outputHeight, bool threshold);

  // Runs the stages over the source row; returns the last output (the source row without stages).
  const uint8_t* Run(const uint8_t* row);
  // Bytes of a row after the stages (and of each row the vertical resampler takes).
  int64_t RowBytes() const;
  // Bytes of one output row: (B' C' W' + 7) / 8.
  int64_t OutputRowBytes() const;

  // Vertical resampling. StoreRow keeps converted source row j (RowBytes bytes, rows in order);
  // VerticalRow gives output row k, or null while a source row it needs has not been stored. The
  // window holds the rows of one output: ask for the next output after every stored row (rows
  // stored beyond the window, or asked for again once dropped, are RANGECHECK).
  void StoreRow(int64_t j, const uint8_t* row);
  const uint8_t* VerticalRow(int64_t k);
  void BufferRows(int64_t first, int64_t last);
  const uint8_t* ScaleRowsLinear(int64_t k);
  const uint8_t* ScaleRowsBicubic(int64_t k);
  const uint8_t* ScaleRowsNearest(int64_t k);
  int64_t RowsRead() const { return rowsRead; }

  // Subsample row stepping: true when source row j is the next selected one (rows are asked in
  // order, each once); the selected rows are trunc((2k + 1) H / (2 H')).
  bool TakeRow(int64_t j);

  // Stage functions (each over one row).
  static void Narrow16To8(IMAGESTAGE& stage, const uint8_t* input);
  static void Threshold(IMAGESTAGE& stage, const uint8_t* input);
  static void Expand1To8(IMAGESTAGE& stage, const uint8_t* input);
  static void Expand2To8(IMAGESTAGE& stage, const uint8_t* input);
  static void Expand4To8(IMAGESTAGE& stage, const uint8_t* input);
  static void DecodeLookup(IMAGESTAGE& stage, const uint8_t* input);
  static void TransformRow(IMAGESTAGE& stage, const uint8_t* input);
  static void ScaleRowNearest(IMAGESTAGE& stage, const uint8_t* input);
  static void ScaleRowLinear(IMAGESTAGE& stage, const uint8_t* input);
  static void ScaleRowBicubic(IMAGESTAGE& stage, const uint8_t* input);

  // Source.
  PDFOBJ image;
  int64_t width = 0, height = 0;
  int components = 0;
  int bits = 0;        // the current sample depth while stages are added
  bool palette = false;  // an Indexed image: samples are palette indexes
  // Output.
  int64_t outWidth = 0, outHeight = 0;
  int outComponents = 0;
  int outBits = 0;
  bool decodeAdded = false;
  bool thresholdAfterVertical = false;
  // /Decode tables, 256 bytes per component.
  std::vector<uint8_t> decodeTables;

  // Colour stage.
  COLORSTATE* colorState = nullptr;
  int64_t colorInputSamples = 0, colorOutputSamples = 0;
  GROWARRAY<uint16_t> colorInput;
  GROWARRAY<uint16_t> colorOutput;

 private:
  void Reserve(int64_t bytes);
  int64_t CurrentWidth() const { return stages.empty() ? width : currentWidth; }

  void ExpandTo8();
  int64_t WindowStart(int64_t k) const;

  int64_t budget = ImageMemoryBudget();
  int sourceComponents = 0;
  int sourceBits = 0;
  int64_t used = 0;
  int64_t sourceRowBytes = 0;
  int64_t currentWidth = 0;  // pixels per row after the last stage
  GROWARRAY<uint8_t> sourceRow;
  std::vector<std::unique_ptr<IMAGESTAGE>> stages;

  RESAMPLEWEIGHTS horizontal;
  RESAMPLEWEIGHTS vertical;
  int verticalMethod = RESAMPLE_NONE;
  int64_t storedRowBytes = 0;
  // The window: rows firstBuffered .. firstBuffered + rowsHeld - 1 in rowBuffer.
  GROWARRAY<uint8_t> rowBuffer;
  int64_t rowCapacity = 0;  // rows the buffer holds
  int64_t firstBuffered = 0;
  int64_t rowsHeld = 0;
  int64_t rowsRead = 0;
  int64_t nextOutput = 0;  // the first output row not yet delivered
  std::vector<const uint8_t*> rowPointers;
  std::vector<double> accumulator;
  GROWARRAY<uint8_t> verticalOutput;
  GROWARRAY<uint8_t> thresholdOutput;

  NEARESTSTEP rowStep;
  bool rowStepStarted = false;
};
