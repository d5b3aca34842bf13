// JPEG 2000 (JPX) filters over the OpenJPEG adapter (jpx_adapter.h).
//
// JPXDecode finds the codestream in a JP2 file or takes a raw one, holds it in memory, and hands
// out bands of rows: components interleaved, each 8 bits (deeper samples keep their high 8 bits,
// signed ones are offset to unsigned), or packed at the depth when every delivered channel is
// shallower than 8 bits (GetImageInfo says which). Subsampled components are repeated up to the
// first component's grid. From the JP2 header it applies a palette (unless told to keep the
// indices) and leaves out opacity channels (which /SMaskInData describes).
//
// JPXEncode writes a raw codestream of 8-bit components: 256 x 256 tiles once the width or height
// reaches 256; quality 100 is reversible and lossless, lower qualities aim at a PSNR that rises
// with the quality (JpxQualityPsnr).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/filter.h"
#include "image/jpx_adapter.h"

class JPXDecode : public DECODINGFILTER {
 public:
  // Owns the source; Open reads it.
  explicit JPXDecode(FILTER* source);
  ~JPXDecode() override;

  // Reads the codestream into memory and its size header, without decoding. IOERROR when there is
  // no codestream, its header is invalid, or decoding it would pass ImageMemoryBudget.
  void Open();
  // For an image whose /ColorSpace is Indexed: deliver a JP2 palette's indices, not its colours.
  // Called before the first Fill or GetImageInfo.
  void KeepPaletteIndices();
  // For the soft mask of an image with /SMaskInData: deliver the first opacity channel (cdef) in
  // place of the colours. False, with nothing changed, when the data has none. Called before the
  // first Fill or GetImageInfo.
  bool DeliverOpacity();
  // Why the data was refused, or null while it was not.
  const char* Refusal() const { return refusal; }
  // The next band of rows; the end of the data after the last. IOERROR when OpenJPEG fails.
  void Fill() override;
  int Close() override;
  // The first component's width and height, the delivered depth (8, or the packed depth below 8),
  // the delivered channels, 96 dpi.
  void GetImageInfo(IMAGEINFO& info) override;

 private:
  struct CHANNEL {
    int component = 0;
    int paletteColumn = -1;  // -1: the component's own samples
    int precision = 8;
  };
  void FindCodestream();
  void ReadHeaderBox(uint32_t type, const std::vector<uint8_t>& content);
  void Layout();
  void DecodeBand();
  void PlaceTile(const JPXTILE& tile);
  void Release();
  [[noreturn]] void Refuse(const char* why);

  std::vector<uint8_t> codestream;
  JPXSIZE size;
  JpxCodestreamDecoder* decoder = nullptr;
  // JP2 header boxes.
  int enumeratedSpace = 0;
  int paletteEntries = 0;
  std::vector<int> paletteDepth;          // per column
  std::vector<int32_t> palette;           // entries x columns
  std::vector<int> mapComponent, mapType, mapColumn;  // cmap
  std::vector<int> opacityChannel;        // cdef: 1 for an opacity channel
  int keepIndices = 0;
  int deliverOpacity = 0;
  const char* refusal = nullptr;
  // Delivery.
  int laidOut = 0;
  std::vector<CHANNEL> channels;
  int outWidth = 0;
  int outHeight = 0;
  int depth = 8;  // 8, or the packed depth below 8
  int rowBytes = 0;
  uint32_t nextTileRow = 0;
  std::vector<uint8_t> band;
  std::map<uint32_t, JPXTILE> laterTiles;  // by tile index, for tile rows after nextTileRow
  int64_t laterTilesBytes = 0;
};

class JPXEncode : public ENCODINGFILTER {
 public:
  explicit JPXEncode(FILTER* target);
  ~JPXEncode() override;

  // 1 to 4 components of 8 bits. RANGECHECK for other sizes, IOERROR when OpenJPEG refuses.
  void Init(int width, int height, int components, int quality);
  // Codes each full band of rows (one tile row) as it fills.
  void Flush() override;
  // Codes the last band (missing rows repeat the last whole row), ends the codestream and writes
  // it to the target, which is neither flushed nor closed.
  int Close() override;

 private:
  void EncodeBand(int rows);

  JpxCodestreamEncoder* encoder = nullptr;
  std::vector<uint8_t> band;
  std::vector<uint8_t> planes;
  int width = 0;
  int height = 0;
  int components = 0;
  int tileSize = 0;
  int bandRows = 0;
  int rowBytes = 0;
  int rowsDone = 0;
  uint32_t nextTile = 0;
};

// Factories for the image decoder chain and the recompressor. The decoder owns the source and is
// opened (deleted, with its source, when that fails); the encoder's target is not owned.
JPXDecode* NewJPXDecode(FILTER* source);
JPXEncode* NewJPXEncode(FILTER* target, int width, int height, int components, int quality);
