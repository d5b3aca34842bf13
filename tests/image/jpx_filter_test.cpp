// JPXDecode and JPXEncode against OpenJPEG's own tools (opj_compress, opj_decompress, opj_dump),
// ImageMagick and PIL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/process_state.h"
#include "image/codec_test_support.h"
#include "image/image_limits.h"
#include "image/jpx_filter.h"
#include "zarvol.h"

using codectest::MakePicture;
using codectest::PICTURE;
using codectest::ReadAll;
using codectest::ReadPnm;
using codectest::WritePnm;
using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The outcome of one decode. code stays 0 on success and otherwise holds the thrown return code.
// samples is then normally empty, because it is filled only once all the data has been read.
struct Decoded {
  IMAGEINFO info;
  std::vector<uint8_t> samples;
  int code = 0;
};

// Turns a thrown return code into a value so that tests can compare it. The decoder pointer starts
// as null and is deleted after the try block, which covers both a failed creation and a failure
// while reading.
Decoded Decode(const std::vector<uint8_t>& data, bool keepIndices = false) {
  Decoded d;
  JPXDecode* decoder = nullptr;
  try {
    decoder = NewJPXDecode(codectest::MemoryCopy(data));
    // The choice is made before the image information is requested, because it changes that
    // information: with indices kept, a palette image reports 1 component instead of 3.
    if (keepIndices) decoder->KeepPaletteIndices();
    decoder->GetImageInfo(d.info);
    d.samples = ReadAll(decoder);
    decoder->Close();
  } catch (ZARVOL_RETURN_CODE code) {
    d.code = code;
  }
  delete decoder;
  return d;
}

// Feeds the encoder one row per Write and closes it before the bytes are read from the output. The
// samples must be 8 bits each with the channels interleaved, as the row size is just width times
// channels.
std::vector<uint8_t> Encode(const PICTURE& p, int quality) {
  PDFOSTREAM out;
  JPXEncode* encoder = NewJPXEncode(&out, p.width, p.height, p.channels, quality);
  const size_t rowBytes = size_t(p.width) * size_t(p.channels);
  for (int y = 0; y < p.height; ++y) encoder->Write(p.samples.data() + size_t(y) * rowBytes, int64_t(rowBytes));
  encoder->Close();
  delete encoder;
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Size());
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// command the test therefore goes on, and later checks may fail as a consequence of the first one.
std::string MustRun(const std::string& command) {
  testsupport::CommandResult r = testsupport::Run(command);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
  return r.output;
}

class JpxFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZARVOL_REQUIRE_TOOL("opj_compress");
    ZARVOL_REQUIRE_TOOL("opj_decompress");
    // The budget is shared by the whole process. Setting it both before and after each test keeps
    // a value left by one test from deciding the outcome of another.
    SetImageMemoryBudget(kImageMemoryBudget);
  }
  void TearDown() override { SetImageMemoryBudget(kImageMemoryBudget); }
  // For building shell commands only, as the result is quoted. Functions that open a file
  // themselves need the plain dir.File(name).
  std::string In(const std::string& name) { return ShellQuote(dir.File(name)); }
  // opj_decompress's samples of a file, as PNM.
  PICTURE Reference(const std::string& file, const char* extension) {
    // The extension chooses the output format of opj_decompress: pgm for one channel, ppm for
    // three. Each call overwrites the previous ref file, so the result is read back at once.
    MustRun("opj_decompress -i " + In(file) + " -o " + In(std::string("ref.") + extension) + " >/dev/null");
    return ReadPnm(dir.File(std::string("ref.") + extension));
  }
  // GoogleTest builds a new fixture object for each test, so each one starts with a folder of its
  // own and file names can be reused between tests.
  TempDir dir;
};

// Codestreams and JP2 files of opj_compress decode to what opj_decompress gives (AE 0).
TEST_F(JpxFilterTest, DecodeEqualsOpjDecompress) {
  // output names the compressed file, and its extension decides whether opj_compress writes a bare
  // codestream (j2k) or a JP2 file. options is added to the command line as it stands.
  struct Case {
    const char* name;
    int width, height, channels;
    const char* output;
    const char* options;
  };
  const std::vector<Case> cases = {
      {"j2k lossless", 300, 200, 3, "a.j2k", ""},
      {"jp2 rate 20", 300, 200, 3, "a.jp2", "-r 20"},
      {"jp2 tiles 64", 190, 170, 3, "a.jp2", "-t 64,64 -r 10"},
      {"one resolution level", 120, 80, 3, "a.j2k", "-n 1"},
      {"two levels, RPCL", 120, 80, 3, "a.j2k", "-n 2 -p RPCL -I"},
      {"gray", 257, 65, 1, "a.j2k", "-r 5"},
      {"image offset", 100, 60, 3, "a.jp2", "-d 5,3 -t 32,32"},
      {"precincts and code blocks", 200, 150, 3, "a.jp2", "-c [64,64],[32,32] -b 16,16 -r 30,10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PICTURE source = MakePicture(c.width, c.height, c.channels);
    const char* extension = c.channels == 1 ? "pgm" : "ppm";
    WritePnm(dir.File(std::string("src.") + extension), source);
    MustRun("opj_compress -i " + In(std::string("src.") + extension) + " -o " + In(c.output) + " " + c.options +
            " >/dev/null");
    // The decoder is measured against opj_decompress and not against the source, so the rows with
    // a compression rate can also be required to match exactly.
    PICTURE ref = Reference(c.output, extension);
    Decoded d = Decode(ReadFileBytes(dir.File(c.output)));
    ASSERT_EQ(d.code, 0);
    EXPECT_EQ(d.info.width, c.width);
    EXPECT_EQ(d.info.height, c.height);
    EXPECT_EQ(d.info.components, c.channels);
    EXPECT_EQ(d.info.bitsPerComponent, 8);
    EXPECT_TRUE(d.samples == ref.samples);
  }
}

// 16-bit samples keep their high byte; 1-bit and 4-bit codestreams deliver packed rows.
TEST_F(JpxFilterTest, DepthsOtherThanEight) {
  PICTURE deep = MakePicture(33, 21, 1);
  deep.maxval = 65535;
  std::vector<uint8_t> wide;
  // Widens each sample to two bytes, high byte first as 16-bit PNM stores them. The low byte is i
  // * 37 modulo 256, for example 3 at i = 7 (259 - 256), so it is unrelated to the high byte and a
  // mix-up of the two would show.
  for (size_t i = 0; i < deep.samples.size(); ++i) {
    wide.push_back(deep.samples[i]);
    wide.push_back(uint8_t(i * 37));
  }
  deep.samples = wide;
  WritePnm(dir.File("deep.pgm"), deep);
  MustRun("opj_compress -i " + In("deep.pgm") + " -o " + In("deep.j2k") + " -n 3 >/dev/null");
  Decoded d = Decode(ReadFileBytes(dir.File("deep.j2k")));
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.info.bitsPerComponent, 8);
  PICTURE ref = Reference("deep.j2k", "pgm");
  // The loop below takes each second byte of the reference, which is right only if the tool wrote
  // two bytes per sample. This check makes sure of it first.
  ASSERT_EQ(ref.maxval, 65535);
  ASSERT_EQ(d.samples.size(), ref.samples.size() / 2);
  size_t differing = 0;
  for (size_t i = 0; i < d.samples.size(); ++i) differing += d.samples[i] != ref.samples[2 * i];
  EXPECT_EQ(differing, 0u);

  for (int bits : {1, 4}) {
    SCOPED_TRACE(bits);
    const int width = 29, height = 8;
    std::vector<uint8_t> values;
    // Values are taken modulo 2 or 16 to fit the depth. The i / 5 term breaks the plain
    // repetition, so a shifted row or column does not look like the right one.
    for (int i = 0; i < width * height; ++i) values.push_back(uint8_t((i * 7 + i / 5) % (1 << bits)));
    WriteFileBytes(dir.File("low.raw"), values);
    MustRun("opj_compress -i " + In("low.raw") + " -o " + In("low.j2k") + " -n 2 -F " + std::to_string(width) + "," +
            std::to_string(height) + ",1," + std::to_string(bits) + ",u >/dev/null");
    Decoded low = Decode(ReadFileBytes(dir.File("low.j2k")));
    ASSERT_EQ(low.code, 0);
    EXPECT_EQ(low.info.bitsPerComponent, bits);
    // Rows are padded to whole bytes: 29 samples take (29 + 7) / 8 = 4 bytes at 1 bit and (116 +
    // 7) / 8 = 15 bytes at 4 bits.
    const int rowBytes = (width * bits + 7) / 8;
    std::vector<uint8_t> packed(size_t(rowBytes) * height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // The first sample goes into the highest bits. At 4 bits, x = 3 starts at bit 12, which is
        // byte 1 with a shift of 8 - 4 - 4 = 0; at 1 bit, x = 10 is byte 1 with a shift of 8 - 1 -
        // 2 = 5.
        const int bit = x * bits;
        packed[size_t(y * rowBytes + bit / 8)] |= uint8_t(values[size_t(y * width + x)] << (8 - bits - bit % 8));
      }
    EXPECT_TRUE(low.samples == packed);
  }
}

// Components subsampled 2 x 2 are repeated up to the first component's grid; each component as
// opj_decompress writes it alone (PGX) is the oracle. Four components, so that opj_decompress
// does not take the data for subsampled sYCC and convert it.
TEST_F(JpxFilterTest, SubsampledComponentsAreRepeated) {
  const int width = 40, height = 30, count = 4;
  // The raw input is planar: one full plane of 40 x 30, then three of 20 x 15. The patterns differ
  // from plane to plane, so swapped components would be noticed.
  std::vector<uint8_t> raw;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) raw.push_back(uint8_t(x * 5 + y * 3));
  for (int c = 1; c < count; ++c)
    for (int y = 0; y < height / 2; ++y)
      for (int x = 0; x < width / 2; ++x) raw.push_back(uint8_t(c == 1 ? x * 9 : y * 11 + 40 * c));
  WriteFileBytes(dir.File("s.raw"), raw);
  MustRun("opj_compress -i " + In("s.raw") + " -o " + In("s.j2k") + " -n 3 -F 40,30,4,8,u@1x1:2x2:2x2:2x2 >/dev/null");
  MustRun("opj_decompress -i " + In("s.j2k") + " -o " + In("s.pgx") + " >/dev/null");
  std::vector<std::vector<uint8_t>> planes;
  std::vector<int> planeWidth;
  for (int c = 0; c < count; ++c) {
    std::vector<uint8_t> pgx = ReadFileBytes(dir.File("s_" + std::to_string(c) + ".pgx"));
    // A PGX file is one text line followed by the samples. Only that line is parsed, and the rest
    // is kept as the plane.
    auto lineEnd = std::find(pgx.begin(), pgx.end(), '\n');
    std::string head(pgx.begin(), lineEnd);
    int w = 0, h = 0, bits = 0;
    ASSERT_EQ(sscanf(head.c_str(), "PG ML + %d %d %d", &bits, &w, &h), 3) << head;
    planes.emplace_back(lineEnd + 1, pgx.end());
    planeWidth.push_back(w);
  }
  Decoded d = Decode(ReadFileBytes(dir.File("s.j2k")));
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.info.width, width);
  EXPECT_EQ(d.info.components, count);
  // Confirms that opj_decompress wrote the subsampled plane at its own size. If it had enlarged
  // it, the halved coordinates below would read the wrong samples.
  ASSERT_EQ(planeWidth[1], width / 2);
  size_t differing = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < count; ++c) {
        // Halves the coordinates for the three subsampled components. For x = 5, y = 3 and c = 1
        // the decoded sample is number (3 * 40 + 5) * 4 + 1 = 501, and it must equal sample 3 / 2
        // * 20 + 5 / 2 = 22 of plane 1.
        const int s = c ? 2 : 1;
        differing += d.samples[size_t((y * width + x) * count + c)] != planes[size_t(c)][size_t(y / s * planeWidth[size_t(c)] + x / s)];
      }
  EXPECT_EQ(differing, 0u);
}

// A JP2 file with an alpha channel (cdef) delivers its colour channels only.
TEST_F(JpxFilterTest, OpacityChannelIsLeftOut) {
  WritePnm(dir.File("rgb.ppm"), MakePicture(70, 50, 3));
  // The alpha channel is a gradient and not a constant, so a decoder that blended the colours with
  // it would change the samples and be found out.
  MustRun(std::string(testsupport::kSystemPython) +
          " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGBA'); "
          "im.putalpha(Image.linear_gradient('L').resize(im.size)); im.save(sys.argv[2])\" " + In("rgb.ppm") + " " +
          In("rgba.png"));
  MustRun("opj_compress -i " + In("rgba.png") + " -o " + In("rgba.jp2") + " >/dev/null");
  std::vector<uint8_t> jp2 = ReadFileBytes(dir.File("rgba.jp2"));
  // Makes sure that the file really declares its channels. Without a cdef box the test would not
  // exercise the case it is meant for.
  ASSERT_NE(std::string(jp2.begin(), jp2.end()).find("cdef"), std::string::npos);
  Decoded d = Decode(jp2);
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.info.components, 3);
  EXPECT_TRUE(d.samples == ReadPnm(dir.File("rgb.ppm")).samples);
}

// JP2 box structures: palettes, long and open-ended boxes, broken lengths.
TEST_F(JpxFilterTest, Jp2Boxes) {
  // A one-component codestream of palette indices.
  PICTURE indices = MakePicture(40, 30, 1);
  // Reduces the samples to indices 0 to 5, within the palette added further down. The file is
  // compressed without a rate, because a small coding error would turn an index into an unrelated
  // colour.
  for (uint8_t& v : indices.samples) v = uint8_t(v % 6);
  WritePnm(dir.File("idx.pgm"), indices);
  MustRun("opj_compress -i " + In("idx.pgm") + " -o " + In("idx.j2k") + " -n 4 >/dev/null");
  const std::vector<uint8_t> codestream = ReadFileBytes(dir.File("idx.j2k"));
  // Builds a box whose big-endian length counts its own 8 header bytes: the 14-byte ihdr body
  // gives 22. type must have four characters, since exactly four are copied.
  auto box = [](const char* type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    const uint32_t n = uint32_t(body.size() + 8);
    out = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<uint8_t> palette = {0, 6, 3, 7, 7, 7, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 90, 90, 90};
  const std::vector<uint8_t> ihdr = {0, 0, 0, 30, 0, 0, 0, 40, 0, 1, 7, 7, 0, 0};
  const std::vector<uint8_t> header = join({box("ihdr", ihdr), box("colr", {1, 0, 0, 0, 0, 0, 16}), box("pclr", palette),
                                            box("cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2})});
  const std::vector<uint8_t> signature = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  const std::vector<uint8_t> ftyp = box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
  const std::vector<uint8_t> file = join({signature, ftyp, box("jp2h", header), box("jp2c", codestream)});
  WriteFileBytes(dir.File("pal.jp2"), file);

  Decoded colours = Decode(file);
  ASSERT_EQ(colours.code, 0);
  EXPECT_EQ(colours.info.components, 3);
  EXPECT_TRUE(colours.samples == Reference("pal.jp2", "ppm").samples);
  // The same file read with the palette left unapplied must return the indices themselves, one
  // component wide.
  Decoded kept = Decode(file, true);
  ASSERT_EQ(kept.code, 0);
  EXPECT_EQ(kept.info.components, 1);
  EXPECT_EQ(kept.info.bitsPerComponent, 8);
  EXPECT_TRUE(kept.samples == indices.samples);

  // A length of 0 means that the box reaches to the end of the file, which is why the codestream
  // has to come last here.
  std::vector<uint8_t> openEnded = join({signature, ftyp, box("jp2h", header), {0, 0, 0, 0, 'j', 'p', '2', 'c'}, codestream});
  // A length of 1 says that the real length follows as 64 bits. The box of 20 bytes is 4 + 4 + 8
  // header bytes and 4 of content, and the reader has to step over it to find the rest. This file
  // also has no ftyp box and must still decode.
  std::vector<uint8_t> extended = join({signature, {0, 0, 0, 1, 'u', 'u', 'i', 'd', 0, 0, 0, 0, 0, 0, 0, 20, 1, 2, 3, 4},
                                        box("jp2h", header), box("jp2c", codestream)});
  // A length of 3 is less than the 8 bytes of the box header itself, so it cannot lead to a next
  // box.
  std::vector<uint8_t> badLength = join({signature, {0, 0, 0, 3, 'x', 'x', 'x', 'x'}, box("jp2c", codestream)});
  std::vector<uint8_t> noCodestream = join({signature, ftyp});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  const std::vector<Case> cases = {
      {"length 0: to the end", openEnded, 0},
      {"length 1: 64-bit length", extended, 0},
      {"length 3", badLength, IOERROR},
      {"no codestream", noCodestream, IOERROR},
      {"nothing", {}, IOERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.code, c.code);
    // The variants that decode share header and codestream with the first file, so they must give
    // the same colours. The others have no samples to compare.
    if (!c.code) {
      EXPECT_TRUE(d.samples == colours.samples);
    }
  }
}

// Damaged codestreams end in IOERROR (never a partial image); headers that would need more
// memory than the budget are refused before anything is decoded.
TEST_F(JpxFilterTest, DamagedCodestreams) {
  WritePnm(dir.File("src.ppm"), MakePicture(300, 200, 3));
  MustRun("opj_compress -i " + In("src.ppm") + " -o " + In("a.j2k") + " -r 10 >/dev/null");
  const std::vector<uint8_t> good = ReadFileBytes(dir.File("a.j2k"));
  std::vector<uint8_t> huge = good;
  // SIZ: Xsiz and Ysiz of 60000 x 60000, a single tile of that size.
  const uint8_t big[] = {0, 0, 0xEA, 0x60};
  // The image size begins at offset 8, after the start marker, the SIZ marker, its length and the
  // capabilities field of 2 bytes each. Offsets 24 and 28 hold the tile size, past the image
  // offsets at 16 and 20.
  memcpy(&huge[8], big, 4);
  memcpy(&huge[12], big, 4);
  memcpy(&huge[24], big, 4);
  memcpy(&huge[28], big, 4);
  // Tiles of 1 x 1 on the 300 x 200 image make 60000 tiles while the image size stays modest.
  std::vector<uint8_t> manyTiles = good;
  const uint8_t one[] = {0, 0, 0, 1};
  memcpy(&manyTiles[24], one, 4);
  memcpy(&manyTiles[28], one, 4);
  std::vector<uint8_t> garbage = good;
  // Looks for the first tile-part marker, FF 90, then overwrites the 10 bytes behind it, which are
  // the whole of the segment: length, tile index, tile-part length, part number and part count.
  // The marker itself stays, so the decoder still enters the segment.
  size_t sot = 0;
  while (sot + 1 < good.size() && !(good[sot] == 0xFF && good[sot + 1] == 0x90)) ++sot;
  ASSERT_LT(sot + 12, good.size());
  for (size_t i = sot + 2; i < sot + 12; ++i) garbage[i] = 0xFF;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
      {"60000 x 60000", huge},
      {"60000 tiles", manyTiles},
      {"tile-part header overwritten", garbage},
      {"not JPEG 2000", std::vector<uint8_t>(300, 0x41)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.code, IOERROR);
  }
}

// The encoder: lossless at 100, PSNR rising with the quality, tiles from 256 on, small images.
TEST_F(JpxFilterTest, EncodeCheckedByOpenJpegTools) {
  ZARVOL_REQUIRE_TOOL("opj_dump");
  struct Case {
    const char* name;
    int width, height, channels;
    // Whether the encoder should split the image into tiles. One side of at least 256 is enough,
    // as the 200 x 300 and 257 x 40 rows show.
    bool tiled;
  };
  const std::vector<Case> lossless = {
      {"300 x 200 RGB", 300, 200, 3, true}, {"200 x 200 RGB", 200, 200, 3, false}, {"200 x 300 gray", 200, 300, 1, true},
      {"16 x 16", 16, 16, 3, false},        {"1 x 1", 1, 1, 1, false},             {"CMYK 257 x 40", 257, 40, 4, true},
  };
  for (const Case& c : lossless) {
    SCOPED_TRACE(c.name);
    PICTURE source = MakePicture(c.width, c.height, c.channels);
    std::vector<uint8_t> j2k = Encode(source, 100);
    WriteFileBytes(dir.File("e.j2k"), j2k);
    std::string dump = MustRun("opj_dump -i " + In("e.j2k"));
    EXPECT_EQ(dump.find("tdx=256, tdy=256") != std::string::npos, c.tiled) << dump.substr(0, 600);
    Decoded back = Decode(j2k);
    ASSERT_EQ(back.code, 0);
    EXPECT_TRUE(back.samples == source.samples);
    // The PNM formats used for the reference hold one or three channels, so the four-channel image
    // is checked only through the decoder above.
    if (c.channels != 4) {
      EXPECT_TRUE(Reference("e.j2k", c.channels == 1 ? "pgm" : "ppm").samples == source.samples);
    }
  }
  PICTURE photo = MakePicture(320, 240, 3);
  // Both start at 0 and carry over from one quality to the next, so each step must improve on the
  // one before in PSNR and also grow in size.
  double previous = 0;
  size_t previousSize = 0;
  for (int quality : {40, 70, 90}) {
    SCOPED_TRACE(quality);
    std::vector<uint8_t> j2k = Encode(photo, quality);
    WriteFileBytes(dir.File("q.j2k"), j2k);
    // The file is decoded by opj_decompress, which keeps the measurement of the encoder
    // independent of JPXDecode.
    const double psnr = codectest::Psnr(photo.samples, Reference("q.j2k", "ppm").samples);
    EXPECT_GT(psnr, previous);
    EXPECT_GT(j2k.size(), previousSize);
    // Each quality has a target PSNR, and the result may fall short of it by at most 1.5 dB. There
    // is no upper limit.
    EXPECT_GE(psnr, JpxQualityPsnr(quality) - 1.5);
    previous = psnr;
    previousSize = j2k.size();
  }
}

}  // namespace

namespace {

// Kept at file level because the log hook is a plain function pointer without a place for caller
// data.
std::string g_logged;
int CaptureLog(const char* text) {
  // Text is appended and not stored call by call, so the line check works however the messages are
  // divided among the calls.
  g_logged += text;
  return 0;
}

// OpenJPEG's error messages reach the host log line by line behind "%KDU ! ".
TEST_F(JpxFilterTest, MessagesGoToTheLog) {
  WritePnm(dir.File("src.ppm"), MakePicture(64, 64, 3));
  MustRun("opj_compress -i " + In("src.ppm") + " -o " + In("a.j2k") + " >/dev/null");
  std::vector<uint8_t> cut = ReadFileBytes(dir.File("a.j2k"));
  cut.resize(cut.size() / 2);
  int (*saved)(const char*) = g_hooks.log;
  g_hooks.log = CaptureLog;
  g_logged.clear();
  Decoded d = Decode(cut);
  // The old hook is put back before the first assertion, since a failing ASSERT leaves the test at
  // once and would skip anything after it.
  g_hooks.log = saved;
  EXPECT_EQ(d.code, IOERROR);
  ASSERT_FALSE(g_logged.empty());
  size_t lineStart = 0;
  while (lineStart < g_logged.size()) {
    // The prefix is 7 characters long and must open each line, not just each message. A last line
    // without a line break is still checked before the loop ends.
    EXPECT_EQ(g_logged.compare(lineStart, 7, "%KDU ! "), 0) << g_logged;
    size_t next = g_logged.find('\n', lineStart);
    if (next == std::string::npos) break;
    lineStart = next + 1;
  }
}

}  // namespace
