// What the colour-pass and inline-length tests share: the command line, the fixture script of the
// colour tests (tests/image/color_fixtures.py) and a host profile folder with Ghostscript's CMYK.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/test_support.h"

namespace colorpass {

constexpr char kGsCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
constexpr char kGsRgbProfile[] = "/usr/share/color/icc/ghostscript/srgb.icc";

inline std::string Zarvol() { return testsupport::ShellQuote(testsupport::BinDir() + "/zarvol"); }

// The script's standard output; a failing script fails the test with what it printed.
inline std::string Script(const std::string& arguments) {
  static testsupport::TempDir scratch;
  testsupport::ApartResult result = testsupport::RunApart(
      std::string(testsupport::kSystemPython) + " " +
          testsupport::ShellQuote(testsupport::SourceDir() + "/tests/image/color_fixtures.py") + " " + arguments,
      scratch.File("stderr.txt"));
  EXPECT_EQ(result.status, 0) << arguments << "\n" << result.out << result.err;
  return result.out;
}

inline void Make(const std::string& fixture, const std::string& out) {
  Script("make " + fixture + " " + testsupport::ShellQuote(out));
}

// A profiles folder for --profiles: Ghostscript's sRGB and CMYK, so its CMYK is the host's.
inline std::string GhostscriptProfiles(const testsupport::TempDir& dir) {
  const std::string folder = dir.File("profiles");
  testsupport::Run("mkdir -p " + testsupport::ShellQuote(folder) + " && cp " + kGsRgbProfile + " " +
                   testsupport::ShellQuote(folder + "/a_srgb.icc") + " && cp " + kGsCmykProfile + " " +
                   testsupport::ShellQuote(folder + "/b_cmyk.icc"));
  return folder;
}

// `zarvol save IN OUT OPTIONS --profiles FOLDER`, standard error apart; the exit status.
inline testsupport::ApartResult Save(const std::string& in, const std::string& out, const std::string& options,
                                     const std::string& profiles, const std::string& errFile) {
  return testsupport::RunApart("timeout 300 " + Zarvol() + " save " + testsupport::ShellQuote(in) + " " +
                                   testsupport::ShellQuote(out) + " " + options + " --profiles " +
                                   testsupport::ShellQuote(profiles),
                               errFile);
}

}  // namespace colorpass
