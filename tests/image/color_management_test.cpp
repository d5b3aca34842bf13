// Colour management: profiles from colour-space values, the caches and COLORSTATE conversions,
// checked against Little CMS's own transicc and the CIE formulas.
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "image/color_cache.h"
#include "image/image_state.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::Run;
using testsupport::ShellQuote;
using testsupport::TempDir;

const char kSrgbProfile[] = "/usr/share/color/icc/sRGB.icc";                        // icc-profiles-free
const char kGsCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";  // ghostscript
const char kGsPsCmykProfile[] = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";     // ghostscript
// One step of an 8-bit channel, in the normalised 0..1 range that COLORSTATE works in.
constexpr double kTolerance = 1.0 / 255;

PDFOBJ Name(PredefinedName name) {
  PDFOBJ value;
  value.SetName(Atom(name));
  return value;
}
PDFOBJ Real(double x) {
  PDFOBJ value;
  value.SetReal(x);
  return value;
}
PDFOBJ Int(int x) {
  PDFOBJ value;
  value.SetInt(x);
  return value;
}
PDFOBJ Numbers(const std::vector<double>& numbers) {
  PDFOBJ array;
  array.InitArray(static_cast<int>(numbers.size()));
  for (size_t i = 0; i < numbers.size(); ++i) array.SetAt(i, Real(numbers[i]));
  return array;
}
PDFOBJ Array2(const PDFOBJ& first, const PDFOBJ& second) {
  PDFOBJ array;
  array.InitArray(2);
  // The body is shared, not copied: an entry put into a dictionary later shows through the array
  // as well, which the self-referring stream further down depends on.
  array.SetAt(0, first);
  array.SetAt(1, second);
  return array;
}

// A stream << /N n >> holding the bytes (Flate-compressed when that saves room).
PDFOBJ IccStream(const std::vector<uint8_t>& bytes, int n) {
  PDFOBJ dict;
  dict.InitDict(4);
  dict.DictPut(Atom(N_N), Int(n));
  auto* data = new PDFOSTREAM;
  // With no bytes the stream stays empty, which the fallback test uses as a damaged profile. data
  // is handed on below and not deleted here.
  if (!bytes.empty()) data->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  FlateCompressStream(dict, data, 0);
  return dict;
}

std::vector<uint8_t> ProfileBytes(const char* path) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  EXPECT_FALSE(bytes.empty()) << path << " is missing (./test.sh installs icc-profiles-free and ghostscript)";
  return bytes;
}

// The host's GetProfile answer for the tests, and how often it was asked.
const char* g_cmykPath = nullptr;
// Counts requests of every kind, so a test that expects 1 also notices a question for some other
// profile.
int g_profileAsks = 0;
const char* AnswerProfile(int kind) {
  ++g_profileAsks;
  return kind == 1 ? g_cmykPath : nullptr;
}

// Every test gets a fixture of its own, so doc and its caches start fresh. The hook, the counter
// and the operand stack are global and have to be set up and put back by hand. A test must set the
// target before it calls Convert or Written.
class ColorManagement : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(kSrgbProfile)) << "icc-profiles-free is not installed (./test.sh installs it)";
    ASSERT_TRUE(FileExists(kGsCmykProfile)) << "ghostscript's ICC profiles are not installed (./test.sh installs them)";
    savedHook = g_hooks.getProfile;
    g_hooks.getProfile = AnswerProfile;
    g_cmykPath = kGsCmykProfile;
    g_profileAsks = 0;
    OPSTACK::Clear();
  }
  void TearDown() override {
    g_hooks.getProfile = savedHook;
    OPSTACK::Clear();
  }

  // Sets the space and converts the components; the outputs (as many as the transform has).
  std::vector<double> Convert(const PDFOBJ& space, const std::vector<double>& components) {
    COLORSTATE& state = ImageState(&doc).imageColor;
    state.SetSpace(space);
    // The values go in as they are, normalised to 0..1, without the range handling that
    // WriteConverted applies to operands. The result is empty when the space has no transform to
    // the target.
    for (size_t i = 0; i < components.size() && i < 4; ++i) state.input[i] = components[i];
    state.Convert();
    return std::vector<double>(state.output, state.output + state.outputChannels);
  }

  // The text WriteConverted writes for the operands.
  std::string Written(const PDFOBJ& space, const std::vector<PDFOBJ>& operands, int skip = 0) {
    COLORSTATE& state = ImageState(&doc).imageColor;
    state.SetSpace(space);
    // The count check below needs an empty stack to start from; a call that threw earlier may have
    // left its operands.
    OPSTACK::Clear();
    for (const PDFOBJ& operand : operands) OPSTACK::Push(operand);
    PDFOSTREAM out;
    // skip is the number of operands on top of the stack that are not components.
    state.WriteConverted(&out, skip);
    EXPECT_EQ(opp, static_cast<int>(operands.size())) << "operands stay on the stack";
    return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Size()));
  }

  PDFDOC doc;
  const char* (*savedHook)(int) = nullptr;
};

// transicc in its float mode: RGB and gray 0..255, CMYK 0..100, Lab as is.
std::vector<std::vector<double>> Transicc(const std::string& input, const std::string& output,
                                          const std::vector<std::vector<double>>& colours) {
  std::ostringstream lines;
  for (const auto& colour : colours) {
    for (double c : colour) lines << c << ' ';
    lines << '\n';
  }
  // -t1 selects relative colorimetric rendering and -n prints bare numbers, which the parser below
  // needs. Messages are thrown away, so a failure shows in the exit status and the row count.
  std::string command = "printf %s " + ShellQuote(lines.str()) + " | transicc -t1 -n -i" + ShellQuote(input) + " -o" +
                        ShellQuote(output) + " 2>/dev/null";
  testsupport::CommandResult result = Run(command);
  EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
  std::vector<std::vector<double>> values;
  std::istringstream text(result.output);
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream numbers(line);
    std::vector<double> row;
    double x;
    while (numbers >> x) row.push_back(x);
    if (!row.empty()) values.push_back(row);
  }
  EXPECT_EQ(values.size(), colours.size()) << result.output;
  return values;
}

// The profile stays open, and the caller must still close it.
std::string SaveProfile(cmsHPROFILE profile, const TempDir& dir, const char* name) {
  std::string path = dir.File(name);
  EXPECT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
  return path;
}

TEST_F(ColorManagement, AgreesWithTransicc) {
  ZARVOL_REQUIRE_TOOL("transicc");
  TempDir dir;
  // transicc gets the engine's own gray target from a file, so both sides convert to the same gray
  // and only the conversion is compared.
  cmsHPROFILE gray = MakeGrayTargetProfile();
  std::string grayPath = SaveProfile(gray, dir, "gray.icc");
  cmsCloseProfile(gray);
  PDFOBJ srgb = Array2(Name(N_ICCBased), IccStream(ProfileBytes(kSrgbProfile), 3));
  PDFOBJ lab = Array2(Name(N_Lab), PDFOBJ());
  {
    PDFOBJ parameters;
    parameters.InitDict(2);
    parameters.DictPut(Atom(N_WhitePoint), Numbers({0.9642, 1, 0.8249}));
    lab.SetAt(1, parameters);
  }
  const std::vector<std::vector<double>> rgbColours = {{1, 0, 0}, {0, 1, 0},       {0, 0, 1},       {1, 1, 1},
                                                       {0, 0, 0}, {0.5, 0.5, 0.5}, {0.2, 0.7, 0.4}, {0.9, 0.3, 0.05}};
  const std::vector<std::vector<double>> labColours = {{50, 0, 0}, {75, 20, -30}, {30, -40, 25}, {90, 5, 60}};

  struct Row {
    const char* label;
    PDFOBJ target;
    PDFOBJ source;
    std::string transiccIn, transiccOut;
    const std::vector<std::vector<double>>* colours;
    // For sRGB to CMYK, 0.2 is sent as 0.2 * 255 = 51, and an answer of 40 is compared as 40 / 100
    // = 0.4. Lab is sent unscaled.
    double inScale, outScale;  // transicc units per normalised unit
  };
  const std::vector<Row> rows = {
      {"sRGB to the gray target", Name(N_DeviceGray), srgb, kSrgbProfile, grayPath, &rgbColours, 255, 255},
      {"sRGB to Ghostscript's CMYK", Name(N_DeviceCMYK), srgb, kSrgbProfile, kGsCmykProfile, &rgbColours, 255, 100},
      {"Lab to sRGB", IccStream(ProfileBytes(kSrgbProfile), 3), lab, "*Lab", kSrgbProfile, &labColours, 1, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ImageState(&doc).imageColor.SetTarget(row.target);
    std::vector<std::vector<double>> scaled;
    for (const auto& colour : *row.colours) {
      std::vector<double> c;
      for (double x : colour) c.push_back(x * row.inScale);
      scaled.push_back(c);
    }
    auto expected = Transicc(row.transiccIn, row.transiccOut, scaled);
    ASSERT_EQ(expected.size(), row.colours->size());
    for (size_t i = 0; i < row.colours->size(); ++i) {
      std::vector<double> components = (*row.colours)[i];
      // Convert would take the numbers as normalised input, but these are in Lab's own ranges,
      // such as 75 20 -30.
      if (row.source.GetAt(0).NameSerial() == N_Lab) {
        // Lab operands go through WriteConverted, which normalises them.
        std::vector<PDFOBJ> operands;
        for (double x : components) operands.push_back(Real(x));
        std::istringstream written(Written(row.source, operands));
        components.clear();
        double x;
        while (written >> x) components.push_back(x);
      } else {
        components = Convert(row.source, components);
      }
      ASSERT_EQ(components.size(), expected[i].size()) << "colour " << i;
      for (size_t k = 0; k < components.size(); ++k)
        EXPECT_NEAR(components[k], expected[i][k] / row.outScale, kTolerance) << "colour " << i << " component " << k;
    }
  }
}

// CalRGB against the CIE formulas: XYZ = sum of A^GR, B^GG, C^GB times the matrix rows; Lab
// relative to the (D50) white point that is also the target Lab space's.
TEST_F(ColorManagement, CalRgbFollowsTheCieFormulas) {
  const double white[3] = {0.9642, 1.0, 0.8249};
  const double red[3] = {0.4361, 0.2225, 0.0139};
  const double green[3] = {0.3851, 0.7169, 0.0971};
  double blue[3];
  // This gives 0.1430 0.0606 0.7139. With this sum the input 1 1 1 lands on the white point, so
  // its Lab value must be 100 0 0.
  for (int i = 0; i < 3; ++i) blue[i] = white[i] - red[i] - green[i];  // rows sum to the white point
  // Three different exponents, so that swapping the channels or using one curve for all changes
  // the result.
  const double gamma[3] = {1.8, 2.2, 1.0};

  PDFOBJ cal;
  cal.InitDict(4);
  cal.DictPut(Atom(N_WhitePoint), Numbers({white[0], white[1], white[2]}));
  cal.DictPut(Atom(N_Gamma), Numbers({gamma[0], gamma[1], gamma[2]}));
  cal.DictPut(Atom(N_Matrix),
              Numbers({red[0], red[1], red[2], green[0], green[1], green[2], blue[0], blue[1], blue[2]}));
  PDFOBJ calRgb = Array2(Name(N_CalRGB), cal);
  PDFOBJ labParameters;
  labParameters.InitDict(2);
  labParameters.DictPut(Atom(N_WhitePoint), Numbers({white[0], white[1], white[2]}));
  // Lab output is not limited to the gamut of a device, so the formulas can be compared without
  // clipping.
  ImageState(&doc).imageColor.SetTarget(Array2(Name(N_Lab), labParameters));

  // The CIE Lab function: a cube root above 216/24389, about 0.008856, and a straight line below.
  // Both give 6/29 at the joint, so there is no jump.
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  const std::vector<std::vector<double>> colours = {{1, 1, 1}, {0.5, 0.5, 0.5}, {1, 0, 0},      {0, 1, 0},
                                                    {0, 0, 1}, {0.3, 0.6, 0.9}, {0.8, 0.2, 0.4}};
  for (const auto& abc : colours) {
    double xyz[3] = {};
    for (int i = 0; i < 3; ++i)
      xyz[i] = std::pow(abc[0], gamma[0]) * red[i] + std::pow(abc[1], gamma[1]) * green[i] +
               std::pow(abc[2], gamma[2]) * blue[i];
    double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
    // The output is normalised: L is divided by 100, a and b are shifted by 128 and divided by
    // 255. White has f = 1 three times and becomes 1, 128/255, 128/255, the last two about 0.502.
    double expected[3] = {(116 * fy - 16) / 100, (500 * (fx - fy) + 128) / 255, (200 * (fy - fz) + 128) / 255};
    std::vector<double> lab = Convert(calRgb, abc);
    ASSERT_EQ(lab.size(), 3u);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(lab[k], expected[k], kTolerance) << abc[0] << " " << abc[1] << " " << abc[2] << " component " << k;
  }
  // The three gammas give three different curves: equal inputs, channels weighted unequally.
  std::vector<double> mid = Convert(calRgb, {0.5, 0.5, 0.5});
  ASSERT_EQ(mid.size(), 3u);
  // By the formulas X is about 0.291 and Y about 0.250 of the white point, so a is near 16 and the
  // second output lies about 0.06 above neutral, well clear of the 0.01 asked for.
  EXPECT_GT(std::fabs(mid[1] - 128.0 / 255), 0.01) << "a neutral input must not stay neutral";
}

// The gray target renders with the source's luminance: gray = Y^(1/2.2), Y from the sRGB
// formulas (D50-adapted primaries, as the profile connection space has them).
TEST_F(ColorManagement, GrayTargetKeepsLuminance) {
  ImageState(&doc).imageColor.SetTarget(Name(N_DeviceGray));
  PDFOBJ srgb = Array2(Name(N_ICCBased), IccStream(ProfileBytes(kSrgbProfile), 3));
  auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const std::vector<std::vector<double>> colours = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0.5}, {0.2, 0.7, 0.4}};
  for (const auto& rgb : colours) {
    // The weights add up to 1, so white keeps Y = 1. Full red gives Y = 0.2225 and a gray of
    // 0.2225^(1/2.2), about 0.505.
    double y = 0.2225 * linear(rgb[0]) + 0.7169 * linear(rgb[1]) + 0.0606 * linear(rgb[2]);
    std::vector<double> gray = Convert(srgb, rgb);
    ASSERT_EQ(gray.size(), 1u);
    EXPECT_NEAR(gray[0], std::pow(y, 1 / 2.2), kTolerance) << rgb[0] << " " << rgb[1] << " " << rgb[2];
  }
}

TEST_F(ColorManagement, OutOfRangeValuesAreClamped) {
  ImageState(&doc).imageColor.SetTarget(Name(N_DeviceGray));
  struct Row {
    PredefinedName space;
    // operands holds values outside 0..1 and clamped the values they must be equal to: 1e30 goes
    // to 1, -1e30 and NaN go to 0.
    std::vector<PDFOBJ> operands, clamped;
  };
  const std::vector<Row> rows = {
      {N_DeviceRGB, {Real(1.2), Int(0), Int(0)}, {Int(1), Int(0), Int(0)}},
      {N_DeviceRGB, {Real(-0.5), Real(0.5), Int(7)}, {Int(0), Real(0.5), Int(1)}},
      {N_DeviceRGB, {Real(1e30), Real(-1e30), Real(NAN)}, {Int(1), Int(0), Int(0)}},
      {N_DeviceCMYK, {Real(1.5), Int(0), Real(-2), Int(0)}, {Int(1), Int(0), Int(0), Int(0)}},
  };
  for (const Row& row : rows) {
    std::string written = Written(Name(row.space), row.operands);
    // Two empty strings would compare equal below and prove nothing.
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, Written(Name(row.space), row.clamped));
  }
  // 1.2 0 0 rg converts as 1 0 0 rg: full red's gray, not a wrapped 16-bit value.
  std::istringstream red(Written(Name(N_DeviceRGB), {Real(1.2), Int(0), Int(0)}));
  double gray = 0;
  red >> gray;
  // By the luminance formula full red is about 0.505. A 16-bit wrap would turn 1.2 into 78642 -
  // 65536 = 13106, about 0.2, whose gray is near 0.11 and outside these limits.
  EXPECT_GT(gray, 0.45);
  EXPECT_LT(gray, 0.55);
}

TEST_F(ColorManagement, WriteConvertedReadsTheOperandsBelowSkip) {
  ImageState(&doc).imageColor.SetTarget(Name(N_DeviceGray));
  PDFOBJ pattern;
  pattern.SetName(PDFNAME::Intern("P1"));
  // scn with a pattern name on top: the three components below it are converted.
  std::string withSkip = Written(Name(N_DeviceRGB), {Int(1), Int(1), Int(1), pattern}, 1);
  // White is gray 1, and the number is followed by a space, so an operator can be appended
  // directly.
  EXPECT_EQ(withSkip, "1 ");
  // Too few operands: nothing.
  EXPECT_EQ(Written(Name(N_DeviceRGB), {Int(1), Int(1)}), "");
  // A non-number among them.
  EXPECT_THROW(Written(Name(N_DeviceRGB), {Int(1), pattern, Int(1)}), ZARVOL_RETURN_CODE);
}

TEST_F(ColorManagement, TransformsAreBuiltOncePerPair) {
  COLORSTATE& state = ImageState(&doc).imageColor;
  COLORCACHE& cache = ImageState(&doc).colorCache;
  state.SetTarget(Name(N_DeviceGray));
  cmsHTRANSFORM first = state.SetSpace(Name(N_DeviceRGB));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(state.inputChannels, 3);
  EXPECT_EQ(state.outputChannels, 1);
  state.SetSpace(Name(N_DeviceCMYK));
  // Selecting another space in between must not drop the first transform: the same handle comes
  // back.
  EXPECT_EQ(state.SetSpace(Name(N_DeviceRGB)), first);
  // RGB to gray and CMYK to gray; the third SetSpace built nothing.
  EXPECT_EQ(cache.BuiltTransforms(), 2u);

  // The target itself: no transform, no channels, nothing written.
  EXPECT_EQ(state.SetSpace(Name(N_DeviceGray)), nullptr);
  EXPECT_EQ(state.inputChannels, 0);
  EXPECT_EQ(Written(Name(N_DeviceGray), {Real(0.3)}), "");

  // Two equal but separately written CalRGB arrays are two keys; a shared body is one.
  auto calRgb = [] {
    PDFOBJ cal;
    cal.InitDict(3);
    cal.DictPut(Atom(N_WhitePoint), Numbers({0.9505, 1, 1.089}));
    cal.DictPut(Atom(N_Matrix), Numbers({0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505}));
    return Array2(Name(N_CalRGB), cal);
  };
  size_t profiles = cache.BuiltProfiles();
  PDFOBJ a = calRgb(), b = calRgb();
  PDFOBJ sharedA = a;
  state.SetSpace(a);
  state.SetSpace(b);
  state.SetSpace(sharedA);
  // a and b have equal contents but separate bodies and cost one profile each. sharedA is a copy
  // of a with the same body and finds the profile built for a.
  EXPECT_EQ(cache.BuiltProfiles(), profiles + 2);
}

TEST_F(ColorManagement, OutputIntentReplacesTheCmykProfile) {
  ZARVOL_REQUIRE_TOOL("transicc");
  COLORSTATE& state = ImageState(&doc).imageColor;
  // Returns an empty vector when transicc gives no values, which the size check in expectNear then
  // reports.
  auto transiccOne = [](const char* in, const char* out, std::vector<double> colour, double inScale, double outScale) {
    for (double& c : colour) c *= inScale;
    auto values = Transicc(in, out, {colour});
    std::vector<double> result;
    if (!values.empty())
      for (double v : values[0]) result.push_back(v / outScale);
    return result;
  };
  auto expectNear = [](const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], kTolerance) << "component " << i;
  };
  const std::vector<double> cyanish = {0.7, 0.1, 0.2, 0.05};

  // Before the intent: DeviceCMYK is the host's profile, both as target and as source.
  state.SetTarget(Name(N_DeviceCMYK));
  expectNear(Convert(Name(N_DeviceRGB), {1, 0, 0}), transiccOne(kSrgbProfile, kGsCmykProfile, {1, 0, 0}, 255, 100));
  state.SetTarget(Name(N_DeviceRGB));
  expectNear(Convert(Name(N_DeviceCMYK), cyanish), transiccOne(kGsCmykProfile, "*sRGB", cyanish, 100, 255));

  // The intent's CMYK profile becomes DeviceCMYK's, and the old transforms are not used again.
  PDFOBJ intent = IccStream(ProfileBytes(kGsPsCmykProfile), 4);
  // A stream as the target installs its profile for the device space of its /N, and state.target
  // becomes that device name.
  state.SetTarget(intent);
  EXPECT_TRUE(PDFOBJ::IsName(state.target, Atom(N_DeviceCMYK)));
  // The spaces are the same pair as before the intent, so a transform cached for their names alone
  // would give the old profile's result here.
  expectNear(Convert(Name(N_DeviceRGB), {1, 0, 0}), transiccOne(kSrgbProfile, kGsPsCmykProfile, {1, 0, 0}, 255, 100));
  state.SetTarget(Name(N_DeviceRGB));
  expectNear(Convert(Name(N_DeviceCMYK), cyanish), transiccOne(kGsPsCmykProfile, "*sRGB", cyanish, 100, 255));
  // A Pattern space converts by its base, and the short name CMYK counts as DeviceCMYK.
  PDFOBJ cmykPattern = Array2(Name(N_Pattern), Name(N_CMYK));
  expectNear(Convert(cmykPattern, cyanish), transiccOne(kGsPsCmykProfile, "*sRGB", cyanish, 100, 255));
  state.SetTarget(intent);
  EXPECT_TRUE(PDFOBJ::IsName(state.target, Atom(N_DeviceCMYK)));

  // An RGB intent maps to DeviceRGB.
  state.SetTarget(IccStream(ProfileBytes(kSrgbProfile), 3));
  EXPECT_TRUE(PDFOBJ::IsName(state.target, Atom(N_DeviceRGB)));
  // The host was asked once, before the intent; later uses of DeviceCMYK were served by the
  // intent's profile.
  EXPECT_EQ(g_profileAsks, 1);
}

TEST_F(ColorManagement, MissingCmykProfileIsAskedForOnce) {
  g_cmykPath = nullptr;
  std::vector<std::string> lines;
  // lineSink takes a plain function pointer, so the lambda cannot capture; it reaches the vector
  // through a static pointer, which is set anew on each run.
  static std::vector<std::string>* sinkLines;
  sinkLines = &lines;
  doc.messages.lineSink = [](const char* text) {
    sinkLines->push_back(text);
    return 0;
  };
  COLORSTATE& state = ImageState(&doc).imageColor;
  state.SetTarget(Name(N_DeviceGray));
  // Alternating the two spaces shows that the failed CMYK look-up is remembered and does not
  // disturb RGB conversion.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(Written(Name(N_DeviceCMYK), {Real(0.1), Real(0.2), Real(0.3), Real(0.4)}), "");
    EXPECT_EQ(Written(Name(N_DeviceRGB), {Real(0.1), Real(0.2), Real(0.3)}).empty(), false);
  }
  EXPECT_EQ(g_profileAsks, 1);
  bool noted = false;
  for (const std::string& line : lines) noted |= line.find("No CMYK profile") != std::string::npos;
  EXPECT_TRUE(noted) << "an INFO line says why DeviceCMYK is not converted";
  // A CMYK target without a profile converts nothing either.
  state.SetTarget(Name(N_DeviceCMYK));
  // Even DeviceRGB finds no transform now, since the target side has no profile.
  EXPECT_EQ(state.SetSpace(Name(N_DeviceRGB)), nullptr);
  EXPECT_EQ(state.outputChannels, 0);
  EXPECT_EQ(g_profileAsks, 1);
  // lines ends with the test body while doc, a fixture member, lives on, so the sink must be gone
  // before then.
  doc.messages.lineSink = nullptr;
}

TEST_F(ColorManagement, ImageSpacesOverOneIccStreamShareOneProfile) {
  COLORCACHE& cache = ImageState(&doc).colorCache;
  COLORSTATE& state = ImageState(&doc).imageColor;
  state.SetTarget(Name(N_DeviceGray));
  state.SetSpace(Name(N_DeviceRGB));  // builds the target's and DeviceRGB's profiles
  // Counts taken after the first conversion is set up; the later checks then measure only what the
  // ICC streams add.
  size_t profiles = cache.BuiltProfiles(), transforms = cache.BuiltTransforms();
  std::vector<uint8_t> srgb = ProfileBytes(kSrgbProfile);
  PDFOBJ stream = IccStream(srgb, 3);
  std::vector<double> firstGray;
  for (int i = 0; i < 500; ++i) {
    // Every round makes a new array, so the array's own identity cannot be what the cache finds;
    // the shared stream is.
    std::vector<double> gray = Convert(Array2(Name(N_ICCBased), stream), {1, 0, 0});
    ASSERT_EQ(gray.size(), 1u);
    if (i == 0) firstGray = gray;
    EXPECT_EQ(gray, firstGray);
  }
  EXPECT_EQ(cache.BuiltProfiles(), profiles + 1);
  EXPECT_EQ(cache.BuiltTransforms(), transforms + 1);
  // Separate streams with the same data: one profile by content.
  for (int i = 0; i < 50; ++i) Convert(Array2(Name(N_ICCBased), IccStream(srgb, 3)), {0, 1, 0});
  EXPECT_EQ(cache.BuiltProfiles(), profiles + 1);
  EXPECT_EQ(cache.BuiltTransforms(), transforms + 1);
}

// Profiles that do not fit the space's /N, and damaged or hostile data: the space falls back to
// its /Alternate or to the device space of /N, every buffer sized from the transform.
TEST_F(ColorManagement, UnusableProfilesFallBack) {
  std::vector<uint8_t> srgb = ProfileBytes(kSrgbProfile);
  std::vector<uint8_t> cmyk = ProfileBytes(kGsCmykProfile);
  auto withSize = [&](uint32_t size) {
    std::vector<uint8_t> bytes = srgb;
    // An ICC profile begins with its own size as four bytes, most significant first.
    bytes[0] = size >> 24;
    bytes[1] = size >> 16 & 0xFF;
    bytes[2] = size >> 8 & 0xFF;
    bytes[3] = size & 0xFF;
    return bytes;
  };
  auto withTagCount = [&](uint32_t count) {
    std::vector<uint8_t> bytes = srgb;
    // The tag count follows the 128-byte header, in the same byte order.
    for (int i = 0; i < 4; ++i) bytes[128 + i] = count >> (24 - 8 * i) & 0xFF;
    return bytes;
  };
  auto withTagOffsets = [&](uint32_t offset) {
    std::vector<uint8_t> bytes = srgb;
    uint32_t tags = bytes[128] << 24 | bytes[129] << 16 | bytes[130] << 8 | bytes[131];
    // Tag entries take 12 bytes each from byte 132 on: signature, offset, size. Only the offset, 4
    // bytes in, is overwritten; the loop stops at the end of the data whatever the count says.
    for (uint32_t t = 0; t < tags && 132 + 12 * t + 12 <= bytes.size(); ++t)
      for (int i = 0; i < 4; ++i) bytes[132 + 12 * t + 4 + i] = offset >> (24 - 8 * i) & 0xFF;
    return bytes;
  };
  // Half the data under an unchanged size field, so the profile claims more than is there.
  std::vector<uint8_t> truncated(srgb.begin(), srgb.begin() + srgb.size() / 2);
  std::vector<uint8_t> headerOnly(srgb.begin(), srgb.begin() + 100);
  std::vector<uint8_t> noise(4096);
  // Computed from the index rather than drawn at random, so every run tests the same bytes.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  // Declares 1 GB and is a deflate bomb; the declared size alone refuses it.
  std::vector<uint8_t> bomb = withSize(0x40000000);
  bomb.resize(8 << 20, 0);

  struct Row {
    const char* label;
    std::vector<uint8_t> data;
    int n;
    PDFOBJ alternate;
    PredefinedName behaves;  // the device space the result must equal
  };
  // The expected space follows from n alone, or from an /Alternate with n components. In the
  // second row /DeviceGray has one component under /N 3, so it is passed over for DeviceRGB.
  const std::vector<Row> rows = {
      {"CMYK profile under /N 3", cmyk, 3, PDFOBJ(), N_DeviceRGB},
      {"CMYK profile under /N 3, /Alternate /DeviceGray (wrong count)", cmyk, 3, Name(N_DeviceGray), N_DeviceRGB},
      {"RGB profile under /N 1, /Alternate /DeviceGray", srgb, 1, Name(N_DeviceGray), N_DeviceGray},
      {"RGB profile under /N 4", srgb, 4, PDFOBJ(), N_DeviceCMYK},
      {"truncated", truncated, 3, PDFOBJ(), N_DeviceRGB},
      {"header only", headerOnly, 3, PDFOBJ(), N_DeviceRGB},
      {"empty", {}, 3, PDFOBJ(), N_DeviceRGB},
      {"noise", noise, 3, PDFOBJ(), N_DeviceRGB},
      {"size 0", withSize(0), 3, PDFOBJ(), N_DeviceRGB},
      {"size 131", withSize(131), 3, PDFOBJ(), N_DeviceRGB},
      {"size past the data", withSize(static_cast<uint32_t>(srgb.size() + 1)), 3, PDFOBJ(), N_DeviceRGB},
      {"size 2^31-1", withSize(0x7FFFFFFF), 3, PDFOBJ(), N_DeviceRGB},
      {"size 2^32-1", withSize(0xFFFFFFFF), 3, PDFOBJ(), N_DeviceRGB},
      {"deflate bomb", bomb, 3, PDFOBJ(), N_DeviceRGB},
      {"tag count 2^32-1", withTagCount(0xFFFFFFFF), 3, PDFOBJ(), N_DeviceRGB},
      {"tag offsets past the end", withTagOffsets(0xFFFFFF00), 3, PDFOBJ(), N_DeviceRGB},
      {"tag offsets into the header", withTagOffsets(4), 3, PDFOBJ(), N_DeviceRGB},
  };
  COLORSTATE& state = ImageState(&doc).imageColor;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    for (PredefinedName target : {N_DeviceGray, N_DeviceRGB, N_DeviceCMYK}) {
      if (target == row.behaves) continue;  // a space equal to the target has no transform to compare
      state.SetTarget(Name(target));
      PDFOBJ stream = IccStream(row.data, row.n);
      if (row.alternate.type != OBJ_NULL) stream.DictPut(PDFNAME::Intern("Alternate"), row.alternate);
      std::vector<double> in = {0.9, 0.4, 0.1, 0.3};
      std::vector<double> got = Convert(Array2(Name(N_ICCBased), stream), in);
      // The channel count has to come from /N and not from the rejected profile: a CMYK profile
      // under /N 3 reads three inputs.
      EXPECT_EQ(state.inputChannels, state.transform ? row.n : 0);
      std::vector<double> want = Convert(Name(row.behaves), in);
      // Exact equality, with no tolerance: the fallback has to use the device space's own profile.
      EXPECT_EQ(got, want);
      // As an output intent: the device space keeps its own profile.
      state.SetTarget(stream);
      // Even with a refused profile the target is the device space of /N, so the RGB profile under
      // /N 4 gives DeviceCMYK.
      EXPECT_TRUE(PDFOBJ::IsName(state.target, Atom(row.n == 4   ? N_DeviceCMYK
                                                    : row.n == 3 ? N_DeviceRGB
                                                                 : N_DeviceGray)));
    }
  }
}

TEST_F(ColorManagement, CalibratedSpacesWithBadParameters) {
  COLORSTATE& state = ImageState(&doc).imageColor;
  state.SetTarget(Name(N_DeviceRGB));
  // A null argument leaves the entry out of the dictionary.
  auto calGray = [](const PDFOBJ& whitePoint, const PDFOBJ& gamma) {
    PDFOBJ dict;
    dict.InitDict(2);
    if (whitePoint.type != OBJ_NULL) dict.DictPut(Atom(N_WhitePoint), whitePoint);
    if (gamma.type != OBJ_NULL) dict.DictPut(Atom(N_Gamma), gamma);
    return Array2(Name(N_CalGray), dict);
  };
  PDFOBJ notANumber;
  notANumber.SetName(Atom(N_DeviceGray));
  PDFOBJ mixed = Numbers({0.9505, 1, 1.089});
  mixed.SetAt(1, notANumber);
  // Non-numeric or missing white points are type errors; degenerate numbers count as D50.
  EXPECT_THROW(state.SetSpace(calGray(mixed, PDFOBJ())), ZARVOL_RETURN_CODE);
  EXPECT_THROW(state.SetSpace(calGray(PDFOBJ(), PDFOBJ())), ZARVOL_RETURN_CODE);
  EXPECT_THROW(state.SetSpace(calGray(Numbers({1, 1}), PDFOBJ())), ZARVOL_RETURN_CODE);
  // A bad gamma is tolerated where a white point of the wrong type is not: each of these, even the
  // name, must still yield a one-channel transform.
  for (const PDFOBJ& gamma : {Real(-1), Real(0), Real(INFINITY), notANumber, Real(1e6)}) {
    EXPECT_NE(state.SetSpace(calGray(Numbers({0, 0, 0}), gamma)), nullptr);
    EXPECT_EQ(state.inputChannels, 1);
    state.input[0] = 0.5;
    state.Convert();
  }
  // CalRGB primaries that Little CMS cannot use: no conversion, no crash.
  PDFOBJ cal;
  cal.InitDict(3);
  cal.DictPut(Atom(N_WhitePoint), Numbers({0.9505, 1, 1.089}));
  // Nine proper numbers, so nothing throws; the profile just cannot be built, and the space has no
  // transform.
  cal.DictPut(Atom(N_Matrix), Numbers({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(state.SetSpace(Array2(Name(N_CalRGB), cal)), nullptr);
  EXPECT_EQ(state.inputChannels, 0);
  // Replaces the matrix in the same dictionary. Three numbers instead of nine are a type error and
  // throw, unlike the unusable matrix above.
  cal.DictPut(Atom(N_Matrix), Numbers({1, 0, 0}));
  EXPECT_THROW(state.SetSpace(Array2(Name(N_CalRGB), cal)), ZARVOL_RETURN_CODE);
}

// Cache keys see two values as one exactly when PDFOBJ::Equals does.
TEST_F(ColorManagement, CacheKeysFollowEquals) {
  PDFOBJ array = Array2(Name(N_ICCBased), PDFOBJ());
  // sameBody shares the body of array; equalArray has the same contents in a body of its own.
  PDFOBJ sameBody = array;
  PDFOBJ equalArray = Array2(Name(N_ICCBased), PDFOBJ());
  PDFOBJ dict;
  dict.InitDict(1);
  PDFOBJ ref1, ref1Again, ref2, ref1Gen1, ref1OtherDoc;
  // The references differ from the first in object number, generation or document, one at a time,
  // so each part is tested for its effect on the key.
  ref1.SetRef(7, 0, &doc);
  ref1Again.SetRef(7, 0, &doc);
  ref2.SetRef(8, 0, &doc);
  ref1Gen1.SetRef(7, 1, &doc);
  ref1OtherDoc.SetRef(7, 0, nullptr);
  PDFOBJ dynamicName;
  dynamicName.SetName(PDFNAME::Intern("SomeSpace"));
  PDFOBJ dynamicNameAgain;
  dynamicNameAgain.SetName(PDFNAME::Intern("SomeSpace"));
  const std::vector<PDFOBJ> values = {Name(N_DeviceRGB),
                                      Name(N_DeviceGray),
                                      dynamicName,
                                      dynamicNameAgain,
                                      array,
                                      sameBody,
                                      equalArray,
                                      dict,
                                      ref1,
                                      ref1Again,
                                      ref2,
                                      ref1Gen1,
                                      ref1OtherDoc};
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); ++j) {
      COLORKEY a, b;
      ASSERT_TRUE(COLORKEY::Of(values[i], &a));
      ASSERT_TRUE(COLORKEY::Of(values[j], &b));
      EXPECT_EQ(a == b, PDFOBJ::Equals(values[i], values[j])) << values[i].DebugText() << " " << values[j].DebugText();
      // Equal keys must hash alike or a hash table would miss them; unequal keys may share a hash,
      // so nothing is checked for them.
      if (a == b) {
        EXPECT_EQ(COLORKEYHASH()(a), COLORKEYHASH()(b));
      }
    }
  }
  COLORKEY key;
  EXPECT_FALSE(COLORKEY::Of(Int(3), &key));
  EXPECT_FALSE(COLORKEY::Of(PDFOBJ(), &key));
}

TEST_F(ColorManagement, NestedSpacesEndAtTheNestingBound) {
  // A stream whose /Alternate is an ICCBased array over itself, and deep Pattern bases.
  COLORSTATE& state = ImageState(&doc).imageColor;
  state.SetTarget(Name(N_DeviceGray));
  // Three bytes are no profile, which sends the look-up to /Alternate.
  PDFOBJ stream = IccStream({1, 2, 3}, 3);
  PDFOBJ self = Array2(Name(N_ICCBased), stream);
  // /Alternate now leads back to the same stream, so without a nesting bound the look-up would
  // never end.
  stream.DictPut(PDFNAME::Intern("Alternate"), self);
  std::vector<double> got = Convert(self, {1, 0, 0});
  // At the bound the device space of /N 3 takes over.
  EXPECT_EQ(got, Convert(Name(N_DeviceRGB), {1, 0, 0}));
  PDFOBJ deep = Name(N_DeviceRGB);
  for (int i = 0; i < 50; ++i) deep = Array2(Name(N_Pattern), deep);
  // Unlike the ICC stream, a Pattern chain has no /N to fall back on, so it ends without a
  // transform.
  EXPECT_EQ(state.SetSpace(deep), nullptr);
  stream.DictRemove(PDFNAME::Intern("Alternate"));  // break the cycle of bodies
}

// A space cut by the nesting bound leaves nothing cached that a shallower use would find: the
// fallback of an unreadable stream at every depth leaves DeviceRGB converting.
TEST(ColorNesting, CutLookUpsAreNotCached) {
  // Each wrapper pushes the ICC array one level deeper, so over the twelve rounds the bound can
  // fall at different points of the look-up.
  for (int wrappers = 0; wrappers < 12; ++wrappers) {
    SCOPED_TRACE(wrappers);
    // A new document each round, so that nothing cached by a shorter chain can help.
    PDFDOC doc;
    COLORSTATE& state = ImageState(&doc).imageColor;
    state.SetTarget(Name(N_DeviceGray));
    PDFOBJ chain = Array2(Name(N_ICCBased), IccStream({1, 2, 3}, 3));
    for (int i = 0; i < wrappers; ++i) chain = Array2(Name(N_Pattern), chain);
    // The result is left unchecked, because a deep chain may have no transform; what matters is
    // what the call leaves in the cache.
    state.SetSpace(chain);
    // DeviceRGB is what the fallback of /N 3 looks up, so a failure cached for it at the bound
    // would show here.
    EXPECT_NE(state.SetSpace(Name(N_DeviceRGB)), nullptr);
    EXPECT_EQ(state.inputChannels, 3);
  }
}

}  // namespace
