// ICC profiles of real files (the veraPDF corpus's output-intent and ICCBased folders): each
// profile stream converts as transicc converts with the profile qpdf extracts, or, where transicc
// cannot use it or it does not fit /N, as the device space of /N.
#include <dirent.h>
#include <lcms2.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/api_return_codes.h"
#include "engine/xref.h"
#include "image/color_cache.h"
#include "image/image_state.h"

namespace {

using testsupport::CorpusDir;
using testsupport::ReadFileBytes;
using testsupport::Run;
using testsupport::ShellQuote;
using testsupport::TempDir;

const char kGsCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

const char* CmykAnswer(int kind) { return kind == 1 ? kGsCmykProfile : nullptr; }

// A name that does not end in .pdf is tried as a folder; for a plain file opendir fails and the
// call returns at once, so no file type is looked up. The filter searches the whole path, so a
// match in a folder's name takes every PDF below it.
void ListPdfs(const std::string& folder, std::vector<std::string>* files) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) {
      if (path.find("Output intent") != std::string::npos || path.find("ICCBased") != std::string::npos ||
          path.find("Uncalibrated") != std::string::npos)
        files->push_back(path);
    } else {
      ListPdfs(path, files);
    }
  }
  closedir(dir);
}

// Stream objects that look like ICC profile streams: /N 1, 3 or 4 and no /Type or /Subtype.
std::vector<std::pair<int, int>> IccStreamObjects(PDFDOC* doc) {
  std::vector<std::pair<int, int>> found;
  // An updated file has several sections, and an object may be listed in more than one, which is
  // why the list is sorted and made unique at the end.
  for (XREFSECTION* section = doc->sections.head; section; section = section->next) {
    for (int32_t i = 0; i < section->count; ++i) {
      const XREFENTRY& entry = section->entries[i];
      PDFOBJ value;
      value.SetRef(entry.objectNumber, static_cast<int32_t>(entry.generation), doc);
      try {
        if (value.Deref() != OBJ_DICT || !value.IsStream()) continue;
      } catch (ZARVOL_RETURN_CODE) {
        // An object that cannot be read is no candidate; what the interrupted parse left on the
        // stack must go before the next one.
        OPSTACK::Clear();
        continue;
      }
      int n = value.DictGetInt(Atom(N_N), 0);
      if ((n == 1 || n == 3 || n == 4) && value.DictGet(Atom(N_Type)).type == OBJ_NULL &&
          value.DictGet(Atom(N_Subtype)).type == OBJ_NULL)
        found.push_back({entry.objectNumber, static_cast<int>(entry.generation)});
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// transicc's sRGB values (0..1) for the colours, or nothing when it cannot use the profile.
std::vector<std::vector<double>> TransiccToSrgb(const std::string& profile, int n,
                                                const std::vector<std::vector<double>>& colours) {
  // transicc takes CMYK as 0..100 and RGB and gray as 0..255: 0.2 is sent as 20 for CMYK and as 51
  // otherwise.
  const double scale = n == 4 ? 100 : 255;
  std::ostringstream lines;
  for (const auto& colour : colours) {
    // Each colour carries four components, and only the first n belong to this profile.
    for (int i = 0; i < n; ++i) lines << colour[i] * scale << ' ';
    lines << '\n';
  }
  testsupport::CommandResult result =
      Run("printf %s " + ShellQuote(lines.str()) + " | transicc -t1 -n -i" + ShellQuote(profile) + " -o'*sRGB' 2>&1");
  std::vector<std::vector<double>> values;
  if (result.status != 0) return values;
  std::istringstream text(result.output);
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream numbers(line);
    std::vector<double> row;
    double x;
    while (numbers >> x) row.push_back(std::min(1.0, std::max(0.0, x / 255)));  // 16-bit output clips
    // The command mixes error messages into the output, so a line counts only if exactly three
    // numbers can be read from its start; messages drop out.
    if (row.size() == 3) values.push_back(row);
  }
  // The caller relies on one row per colour or none at all.
  if (values.size() != colours.size()) values.clear();
  return values;
}

// The ICC header is 128 bytes long and names the profile's colour space in four characters at byte
// 16; "RGB " is padded with a space. Shorter data gives 0, which matches none of the /N values
// selected above.
int HeaderChannels(const std::vector<uint8_t>& profile) {
  if (profile.size() < 128) return 0;
  std::string space(reinterpret_cast<const char*>(profile.data()) + 16, 4);
  if (space == "GRAY") return 1;
  if (space == "RGB ") return 3;
  if (space == "CMYK") return 4;
  return 0;  // Lab and others are not compared here
}

TEST(ColorCorpus, IccStreamsConvertLikeTransicc) {
  ZARVOL_REQUIRE_TOOL("transicc");
  ZARVOL_REQUIRE_TOOL("qpdf");
  std::vector<std::string> files;
  ListPdfs(CorpusDir() + "/verapdf", &files);
  std::sort(files.begin(), files.end());
  // ListPdfs is silent about a missing folder, so the count is what reveals it.
  ASSERT_GE(files.size(), 10u) << "the veraPDF corpus is missing";
  const char* (*savedHook)(int) = g_hooks.getProfile;
  g_hooks.getProfile = CmykAnswer;
  const std::vector<std::vector<double>> colours = {{1, 0, 0, 0}, {0.2, 0.7, 0.4, 0.1}, {0.5, 0.5, 0.5, 0.5}};
  TempDir dir;
  int compared = 0, fallbacks = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    FILTER* input = FILTER::OpenRead(file.c_str());
    ASSERT_NE(input, nullptr);
    PDFDOC* doc = nullptr;
    try {
      doc = PDFDOC::OpenFile(input, nullptr, 0xDF);
    } catch (ZARVOL_RETURN_CODE) {
      OPSTACK::Clear();
      continue;
    }
    for (const auto& [number, generation] : IccStreamObjects(doc)) {
      SCOPED_TRACE(number);
      std::string path = dir.File("profile.icc");
      std::string object = std::to_string(number) + "," + std::to_string(generation);
      // qpdf decodes the stream independently, so an error in the engine's own filters cannot hide
      // in the reference.
      testsupport::Run("qpdf --show-object=" + object + " --filtered-stream-data " + ShellQuote(file) + " > " +
                       ShellQuote(path));
      std::vector<uint8_t> bytes = ReadFileBytes(path);
      PDFOBJ stream;
      stream.SetRef(number, generation, doc);
      PDFOBJ resolved = stream;
      // Only the copy is dereferenced; stream stays a reference, so the ICCBased array below is
      // built the way PDF files hold it.
      resolved.Deref();
      int n = resolved.DictGetInt(Atom(N_N), 0);
      std::vector<std::vector<double>> expected;
      if (HeaderChannels(bytes) == n) expected = TransiccToSrgb(path, n, colours);
      // Past this line an empty expected means one thing: the profile's header does not agree with
      // /N.
      if (expected.empty() && HeaderChannels(bytes) == n && n != 0) continue;  // transicc refuses it; no oracle

      PDFOBJ space;
      space.InitArray(2);
      PDFOBJ family;
      family.SetName(Atom(N_ICCBased));
      space.SetAt(0, family);
      space.SetAt(1, stream);
      COLORSTATE& state = ImageState(doc).imageColor;
      PDFOBJ rgb;
      rgb.SetName(Atom(N_DeviceRGB));
      // With DeviceRGB as the target the outputs can be compared directly with transicc's sRGB
      // values.
      state.SetTarget(rgb);
      PDFOBJ device;
      device.SetName(Atom(n == 4 ? N_DeviceCMYK : n == 3 ? N_DeviceRGB : N_DeviceGray));
      for (size_t c = 0; c < colours.size(); ++c) {
        // Set again for every colour, because the fallback branch leaves the device space
        // selected.
        state.SetSpace(space);
        ASSERT_EQ(state.inputChannels, n);
        for (int i = 0; i < 4; ++i) state.input[i] = colours[c][i];
        state.Convert();
        std::vector<double> got(state.output, state.output + state.outputChannels);
        if (expected.empty()) {
          // Not a profile of /N's colour space: the device space of /N.
          state.SetSpace(device);
          for (int i = 0; i < 4; ++i) state.input[i] = colours[c][i];
          state.Convert();
          std::vector<double> want(state.output, state.output + state.outputChannels);
          if (n == 3) want = {colours[c][0], colours[c][1], colours[c][2]};  // DeviceRGB is the target
          ASSERT_EQ(got.size(), want.size());
          for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1.0 / 255);
          // Adds one per profile, not one per colour.
          fallbacks += c == 0;
        } else {
          ASSERT_EQ(got.size(), 3u);
          for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[c][k], 1.0 / 255) << "colour " << c;
          compared += c == 0;
        }
      }
    }
    delete doc;
  }
  g_hooks.getProfile = savedHook;
  std::printf("profiles compared with transicc: %d, fallbacks: %d\n", compared, fallbacks);
  // Skipped files and refused profiles raise no failure, so this keeps a run that compared almost
  // nothing from passing.
  EXPECT_GT(compared, 5);
}

}  // namespace
