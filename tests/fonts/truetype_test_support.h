// Helpers of the TrueType tests: programs read into a TTSTREAM, the fontTools oracle script and
// the Debian fonts they run on.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "fonts/truetype_reader.h"

namespace truetypetest {

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* kNotoSansMono = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";
inline const char* kDroidSansFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// The program's bytes written into the stream (not yet read).
inline void Fill(TTSTREAM& font, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) font.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The output of the fontTools oracle (tests/fonts/truetype_oracle.py) with the arguments, as
// lines; fails the test when the script fails.
inline std::vector<std::string> Oracle(const std::string& arguments) {
  std::string script = testsupport::SourceDir() + "/tests/fonts/truetype_oracle.py";
  testsupport::CommandResult result =
      testsupport::Run(std::string(testsupport::kSystemPython) + " " + testsupport::ShellQuote(script) + " " + arguments);
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::string> lines;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Fails the test with a clear message when fontTools or a font is missing.
#define TRUETYPE_REQUIRE_FONTTOOLS()                                                                   \
  do {                                                                                                 \
    if (testsupport::Run(std::string(testsupport::kSystemPython) + " -c 'import fontTools'").status) \
      FAIL() << "fontTools is not installed (./test.sh installs fonttools)";                           \
  } while (0)
#define TRUETYPE_REQUIRE_FONT(path)                                                    \
  do {                                                                                 \
    if (!testsupport::FileExists(path)) FAIL() << "font " << (path) << " is missing (./test.sh installs it)"; \
  } while (0)

}  // namespace truetypetest
