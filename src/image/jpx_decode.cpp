// JPXDecode: the box walk to the codestream, the JP2 colour boxes, and bands of rows assembled
// from OpenJPEG's tiles, one tile row at a time.
#include <algorithm>
#include <cstring>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "image/image_limits.h"
#include "image/jp2_reader.h"
#include "image/jpx_filter.h"

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t CeilDiv(uint32_t a, uint32_t b) { return static_cast<uint32_t>((uint64_t(a) + b - 1) / b); }

}  // namespace

JPXDecode::JPXDecode(FILTER* source) : DECODINGFILTER(source) { start = get = put = end = nullptr; }

JPXDecode::~JPXDecode() { Release(); }

// Can be called repeatedly, and at any stage. The colour data and size stay; just the decoder,
// waiting tiles and buffers go.
void JPXDecode::Release() {
  delete decoder;
  decoder = nullptr;
  laterTiles.clear();
  laterTilesBytes = 0;
  // Must come before the swap, while band.data() is still the address that start may hold.
  if (start == band.data()) start = get = put = end = nullptr;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<uint8_t>().swap(band);
  std::vector<uint8_t>().swap(codestream);
}

// The callback returns false to end the walk at the first codestream, so header boxes count when
// they come before it.
void JPXDecode::FindCodestream() {
  JP2READER reader;
  reader.source = source;
  const int64_t budget = ImageMemoryBudget();
  WalkJp2Boxes(reader, [&](const JP2BOX& box) {
    if (box.type == kJp2RawCodestream) {
      // Puts back the SOC and SIZ markers, which JpxReadSize expects as the first four bytes.
      codestream = {0xFF, 0x4F, 0xFF, 0x51};
      if (!reader.ReadContent(box, budget, &codestream)) Refuse("codestream larger than the memory budget");
      return false;
    }
    if (box.type == kJp2Codestream) {
      if (!reader.ReadContent(box, budget, &codestream)) Refuse("codestream larger than the memory budget");
      return false;
    }
    if (box.depth > 0) {
      std::vector<uint8_t> content;
      // A header box that cannot be read is passed over and the walk goes on, whereas an
      // unreadable codestream is refused.
      if (reader.ReadContent(box, kMaxJpxHeaderBox, &content)) ReadHeaderBox(box.type, content);
    }
    return true;
  });
}

// The first usable box of each kind wins, as the member tests in the conditions show. A malformed
// palette or channel definition returns before any member is changed.
void JPXDecode::ReadHeaderBox(uint32_t type, const std::vector<uint8_t>& content) {
  const uint8_t* p = content.data();
  const size_t n = content.size();
  // Method 1 means an enumerated colour space, whose 4-byte number follows the method, precedence
  // and approximation bytes; hence at least 7 bytes.
  if (type == kJp2Colour && n >= 7 && p[0] == 1 && !enumeratedSpace) {
    enumeratedSpace = int(U32(p + 3));
  } else if (type == kJp2Palette && n >= 3 && paletteEntries == 0) {
    // Two bytes of entry count, one of column count, one depth byte per column, then the entries
    // row by row. With 256 entries of three 8-bit columns that is 6 + 768 = 774 bytes.
    const int entries = int(U16(p));
    const int columns = p[2];
    if (entries < 1 || entries > 1024 || columns < 1 || size_t(3 + columns) > n) return;
    std::vector<int> depths(columns), sizes(columns);
    size_t rowSize = 0;
    for (int c = 0; c < columns; ++c) {
      depths[c] = (p[3 + c] & 0x7F) + 1;
      if (depths[c] > 32) return;
      // Whole bytes per value: a 12-bit column takes 2.
      sizes[c] = (depths[c] + 7) / 8;
      rowSize += size_t(sizes[c]);
    }
    // Checked before the loops, so that the running pointer e stays within content.
    if (size_t(3 + columns) + rowSize * size_t(entries) > n) return;
    std::vector<int32_t> values(size_t(entries) * size_t(columns));
    const uint8_t* e = p + 3 + columns;
    for (int i = 0; i < entries; ++i) {
      for (int c = 0; c < columns; ++c) {
        uint32_t v = 0;
        for (int b = 0; b < sizes[c]; ++b) v = v << 8 | *e++;
        values[size_t(i) * size_t(columns) + size_t(c)] = int32_t(v);
      }
    }
    paletteEntries = entries;
    paletteDepth = depths;
    palette.swap(values);
  } else if (type == kJp2ComponentMap && mapComponent.empty()) {
    // Four bytes per channel: component, mapping type, palette column. An incomplete last group is
    // ignored.
    for (size_t k = 0; k + 4 <= n; k += 4) {
      mapComponent.push_back(int(U16(p + k)));
      mapType.push_back(p[k + 2]);
      mapColumn.push_back(p[k + 3]);
    }
  } else if (type == kJp2ChannelDefinition && n >= 2 && opacityChannel.empty()) {
    const size_t count = U16(p);
    if (2 + count * 6 > n) return;
    for (size_t k = 0; k < count; ++k) {
      const size_t channel = U16(p + 2 + k * 6);
      const uint32_t kind = U16(p + 4 + k * 6);
      // Bounds the resize below, as the channel number comes straight from the box.
      if (channel >= 16384) continue;
      if (opacityChannel.size() <= channel) opacityChannel.resize(channel + 1, 0);
      // Kinds 1 and 2 are plain and premultiplied opacity.
      opacityChannel[channel] = kind == 1 || kind == 2;
    }
  }
}

// Estimates the memory needed from SIZ alone and refuses before OpenJPEG sees the data; the
// decoder is created by the first Fill.
void JPXDecode::Open() {
  FindCodestream();
  if (!JpxReadSize(codestream.data(), codestream.size(), size)) {
    Release();
    Refuse("no JPEG 2000 codestream");
  }
  const uint64_t tiles = uint64_t(size.tilesAcross) * size.tilesDown;
  const JPXCOMPONENT& first = size.components[0];
  // The biggest tile, clipped to the image, and one band of output rows.
  const uint64_t tileWidth = std::min<uint64_t>(size.tileWidth, size.x1 - size.x0);
  const uint64_t tileHeight = std::min<uint64_t>(size.tileHeight, size.y1 - size.y0);
  double samplesPerTile = 0;
  // In double, so large dimensions cannot overflow. A 256 by 256 tile with one full and two 2x2
  // subsampled components has 65536 + 2 * 16384 = 98304 samples.
  for (const JPXCOMPONENT& k : size.components) samplesPerTile += double(tileWidth) * double(tileHeight) / (k.dx * k.dy);
  // One byte per sample is enough, since Layout limits the output depth to 8 bits.
  const double bandBytes = double(first.width) * double(size.components.size()) * (double(tileHeight) / first.dy + 1);
  const double need = double(codestream.size()) + double(tiles) * double(kJpxTileOverhead) +
                      samplesPerTile * double(kJpxBytesPerDecodedSample) + bandBytes;
  if (tiles > uint64_t(kMaxJpxTiles) || need > double(ImageMemoryBudget())) {
    Release();
    Refuse("image too large to decode");
  }
  // Component 0 sets the output size; PlaceTile maps the others onto its grid.
  outWidth = first.width;
  outHeight = first.height;
}

// Does not return. The reason is stored before the throw, so that Fill does not replace it with
// its general one.
void JPXDecode::Refuse(const char* why) {
  refusal = why;
  LogPrintf("%%KDU ! %s\n", why);
  ThrowIoError();
}

// Forces a new Layout, which may change the row size, so call it before rows are read.
void JPXDecode::KeepPaletteIndices() {
  keepIndices = 1;
  laidOut = 0;
}

// Decides which channels are delivered, their common depth and the row size. The result is kept
// until laidOut is cleared.
void JPXDecode::Layout() {
  if (laidOut) return;
  laidOut = 1;
  channels.clear();
  const int count = int(size.components.size());
  // The palette takes effect through the component map; without one the components are delivered
  // as they are.
  if (paletteEntries && !keepIndices && !mapComponent.empty()) {
    for (size_t k = 0; k < mapComponent.size(); ++k) {
      CHANNEL ch;
      // A component number outside the codestream falls back to 0, which keeps later indexing in
      // range.
      ch.component = mapComponent[k] < count ? mapComponent[k] : 0;
      if (mapType[k] == 1 && mapColumn[k] < int(paletteDepth.size())) {
        ch.paletteColumn = mapColumn[k];
        ch.precision = paletteDepth[size_t(ch.paletteColumn)];
      } else {
        ch.precision = size.components[size_t(ch.component)].precision;
      }
      channels.push_back(ch);
    }
  } else {
    for (int c = 0; c < count; ++c) {
      CHANNEL ch;
      ch.component = c;
      ch.precision = size.components[size_t(c)].precision;
      channels.push_back(ch);
    }
  }
  // Opacity channels belong to the soft mask, not to the image's colours.
  std::vector<CHANNEL> colours;
  for (size_t k = 0; k < channels.size(); ++k) {
    const bool opacity = k < opacityChannel.size() && opacityChannel[k];
    // Normally keeps the channels that are not opacity; with deliverOpacity set it keeps the first
    // opacity channel and stops.
    if (opacity == (deliverOpacity != 0)) colours.push_back(channels[k]);
    if (opacity && deliverOpacity) break;
  }
  // PlaceTile and the depth choice need at least one channel, even if all were marked as opacity.
  if (colours.empty()) colours.push_back(channels[0]);
  // Colour count by enumerated space: 17 is grey, 16 sRGB, 18 sYCC, 12 CMYK. Without a channel
  // definition, surplus channels are dropped: four channels in sRGB become three.
  const size_t wanted = enumeratedSpace == 17 ? 1 : enumeratedSpace == 16 || enumeratedSpace == 18 ? 3
                        : enumeratedSpace == 12 ? 4 : 0;
  if (opacityChannel.empty() && wanted && colours.size() > wanted && !deliverOpacity) colours.resize(wanted);
  channels.swap(colours);
  depth = channels[0].precision;
  // Mixed precisions are all scaled to 8 bits, so 5, 6, 5 gives 8, while three times 4 stays 4 and
  // is packed.
  for (const CHANNEL& ch : channels)
    if (ch.precision != depth) depth = 8;
  if (depth > 8) depth = 8;
  // Rows are padded to a whole byte: 10 one-bit samples take 2 bytes.
  rowBytes = int((int64_t(outWidth) * int64_t(channels.size()) * depth + 7) / 8);
}

// Without an opacity channel it returns false and changes nothing. Otherwise Layout runs again, so
// call it before rows are read.
bool JPXDecode::DeliverOpacity() {
  bool any = false;
  for (int opacity : opacityChannel) any = any || opacity;
  if (!any) return false;
  deliverOpacity = 1;
  laidOut = 0;
  return true;
}

void JPXDecode::GetImageInfo(IMAGEINFO& info) {
  info = IMAGEINFO();
  if (size.components.empty()) return;
  Layout();
  info.width = outWidth;
  info.height = outHeight;
  info.bitsPerComponent = depth;
  info.components = int(channels.size());
}

// Copies one tile into the band, converting each sample to the output depth. Needs a finished
// Layout and a band allocated for nextTileRow.
void JPXDecode::PlaceTile(const JPXTILE& tile) {
  const JPXCOMPONENT& first = size.components[0];
  const uint32_t originX = CeilDiv(size.x0, first.dx), originY = CeilDiv(size.y0, first.dy);
  // Must match rowFrom in DecodeBand, which is why nextTileRow is advanced after all tiles of the
  // row are placed.
  const uint32_t bandTop = CeilDiv(std::max(size.y0, size.tileY0 + nextTileRow * size.tileHeight), first.dy) - originY;
  const uint32_t xFrom = CeilDiv(tile.x0, first.dx) - originX, xTo = CeilDiv(tile.x1, first.dx) - originX;
  const uint32_t yFrom = CeilDiv(tile.y0, first.dy) - originY, yTo = CeilDiv(tile.y1, first.dy) - originY;
  const int channelCount = int(channels.size());
  const size_t bandRows = band.size() / size_t(rowBytes);
  for (uint32_t y = yFrom; y < yTo && y < uint32_t(outHeight); ++y) {
    // Keeps writes inside the band.
    if (y < bandTop || size_t(y - bandTop) >= bandRows) continue;
    uint8_t* out = band.data() + size_t(y - bandTop) * size_t(rowBytes);
    const uint64_t gridY = uint64_t(y + originY) * first.dy;
    for (int k = 0; k < channelCount; ++k) {
      const CHANNEL& ch = channels[size_t(k)];
      const JPXCOMPONENT& comp = size.components[size_t(ch.component)];
      const int c = ch.component;
      // Goes from the output row to the reference grid and down to this component's own grid,
      // taking the sample at or before it. With first.dy 1 and comp.dy 2, row 5 of the first tile
      // reads sample row 2.
      int sy = int(gridY / comp.dy) - int(CeilDiv(tile.y0, comp.dy));
      // Rounding down can land one before the tile's first sample: tile.y0 5 and dy 2 give 2 - 3 =
      // -1, which becomes 0.
      sy = std::clamp(sy, 0, tile.planeHeight[c] - 1);
      // The shift is capped at 30 to stay within int32_t.
      const int32_t top = (int32_t(1) << std::min(comp.precision, 30)) - 1;
      for (uint32_t x = xFrom; x < xTo && x < uint32_t(outWidth); ++x) {
        const uint64_t gridX = uint64_t(x + originX) * first.dx;
        int sx = int(gridX / comp.dx) - int(CeilDiv(tile.x0, comp.dx));
        sx = std::clamp(sx, 0, tile.planeWidth[c] - 1);
        int32_t v = tile.Sample(c, sx, sy);
        // Moves signed samples to an unsigned range: at 8 bits, -128 to 127 becomes 0 to 255.
        if (comp.isSigned) v += int32_t(1) << std::min(comp.precision - 1, 30);
        v = std::clamp(v, 0, top);
        if (ch.paletteColumn >= 0) {
          // Indices past the palette's end use the last entry.
          const int index = std::min(int(v), paletteEntries - 1);
          v = palette[size_t(index) * paletteDepth.size() + size_t(ch.paletteColumn)];
        }
        const int p = ch.precision;
        if (depth == 8) {
          uint32_t u = uint32_t(v);
          // High precisions lose their low bits, 12-bit 4095 becoming 255; low ones are stretched,
          // 5-bit 16 becoming 16 * 255 / 31 = 131.
          if (p > 8) u >>= std::min(p - 8, 31);
          else if (p < 8) u = u * 255u / ((1u << p) - 1);
          out[size_t(x) * size_t(channelCount) + size_t(k)] = uint8_t(std::min<uint32_t>(u, 255));
        } else {
          const uint64_t bit = (uint64_t(x) * uint64_t(channelCount) + uint64_t(k)) * uint64_t(depth);
          const uint32_t u = uint32_t(v) & ((1u << depth) - 1);
          // Aligns the sample in a 16-bit window that starts at its byte. With depth 5 at bit 5
          // the shift is 6: three bits go to the first byte and two to the next.
          const int shift = int(16 - depth - int(bit & 7));
          const uint16_t bits = uint16_t(u << shift);
          // ORs into the byte, relying on DecodeBand having zeroed the band.
          out[bit >> 3] |= uint8_t(bits >> 8);
          if ((bit & 7) + uint64_t(depth) > 8) out[(bit >> 3) + 1] |= uint8_t(bits);
        }
      }
    }
  }
}

// Produces the output rows of one tile row, first from tiles kept earlier, then from the decoder,
// until tilesAcross tiles have been placed.
void JPXDecode::DecodeBand() {
  const JPXCOMPONENT& first = size.components[0];
  const uint32_t originY = CeilDiv(size.y0, first.dy);
  const uint32_t top = std::max(size.y0, size.tileY0 + nextTileRow * size.tileHeight);
  // Clipped to the image: with tiles 256 high and y1 600, the third band covers 512 to 600.
  const uint32_t bottom = uint32_t(std::min<uint64_t>(size.y1, uint64_t(size.tileY0) + uint64_t(nextTileRow + 1) * size.tileHeight));
  const uint32_t rowFrom = CeilDiv(top, first.dy) - originY, rowTo = CeilDiv(bottom, first.dy) - originY;
  const size_t rows = rowTo - rowFrom;
  band.assign(rows * size_t(rowBytes), 0);
  // Tiles come in the order their last tile-parts come: those of later tile rows wait here.
  uint32_t received = 0;
  for (auto waiting = laterTiles.begin(); waiting != laterTiles.end();) {
    // Relies on laterTiles being ordered by index: the first tile of another row ends the search.
    if (waiting->first / size.tilesAcross != nextTileRow) break;
    PlaceTile(waiting->second);
    laterTilesBytes -= int64_t(waiting->second.data.size());
    waiting = laterTiles.erase(waiting);
    ++received;
  }
  while (received < size.tilesAcross) {
    JPXTILE tile;
    if (!decoder->NextTile(tile)) Refuse("a tile is missing");
    const uint32_t row = tile.index / size.tilesAcross;
    // A row already delivered, or an index already waiting, shows a repeated tile.
    if (row < nextTileRow || laterTiles.count(tile.index)) Refuse("a tile comes twice");
    if (row > nextTileRow) {
      laterTilesBytes += int64_t(tile.data.size());
      // Tiles held back for later rows are counted against the budget, as their number depends on
      // the order in the codestream.
      if (laterTilesBytes > ImageMemoryBudget()) Refuse("tiles out of order beyond the memory budget");
      laterTiles.emplace(tile.index, std::move(tile));
      continue;
    }
    PlaceTile(tile);
    ++received;
  }
  ++nextTileRow;
  start = get = band.data();
  put = end = band.data() + band.size();
}

void JPXDecode::Fill() {
  pending = 0;
  savedPut = nullptr;
  // Empties the buffer first, so a failure below leaves no old rows to be read again.
  get = put = start;
  if (eof || size.components.empty()) {
    eof = 1;
    return;
  }
  Layout();
  try {
    if (!decoder) {
      decoder = new JpxCodestreamDecoder(codestream.data(), codestream.size());
      // The decoder holds its own copy by now, so this one is freed before decoding.
      std::vector<uint8_t>().swap(codestream);
      decoder->Start();
    }
    // One band per tile row; after the last one everything is released.
    if (nextTileRow >= size.tilesDown) {
      Release();
      eof = 1;
      return;
    }
    DecodeBand();
  } catch (ZARVOL_RETURN_CODE) {
    // Keeps a reason that Refuse has set.
    if (!refusal) refusal = "OpenJPEG refused the codestream";
    Release();
    eof = 1;
    throw;
  } catch (...) {
    Release();
    eof = 1;
    throw;
  }
}

int JPXDecode::Close() {
  // May come before all bands are read; with eof set, a later Fill delivers nothing.
  Release();
  eof = 1;
  return DECODINGFILTER::Close();
}

JPXDecode* NewJPXDecode(FILTER* source) {
  JPXDecode* decoder = new JPXDecode(source);
  try {
    decoder->Open();
  } catch (...) {
    // If Open throws, the caller gets no object, so the filter is deleted here.
    delete decoder;
    throw;
  }
  return decoder;
}
