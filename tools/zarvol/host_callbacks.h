// The command-line host's answers to the library's callbacks.
#pragma once

#include <string>

#include "zarvol.h"

struct HostSettings {
  bool log = false;          // Log text to stderr
  std::string profilesDir;   // ICC profiles for GetProfile
  std::string fontsDir;      // font files for FindFontFile
  std::string cmapsDir;      // CMap files for FindCMapFile
};

// Builds the callback table for the settings; the table's functions read process-wide host state.
HOSTCALLBACKS MakeHostCallbacks(const HostSettings& settings);

// Ends the progress line and prints the count of findings reported so far.
void FinishHostOutput(bool printFindingCount);
