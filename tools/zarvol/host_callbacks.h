// The command-line host's answers to the library's callbacks.
#pragma once

#include <string>
#include <vector>

#include "zarvol.h"

struct HostSettings {
  bool log = false;          // Log text to stderr
  std::string profilesDir;   // ICC profiles for GetProfile
  std::string fontsDir;      // font files for FindFontFile
  std::string cmapsDir;      // CMap files for FindCMapFile
  std::string structureFile; // pageStructure's arrays, one line of integers per page
  std::vector<std::string> options;  // the save options, to name an unknown one in its warning
  bool summaryOnly = false;  // --quiet: findings are counted, not printed
  bool checkOnly = false;    // a check: what a save would repair is "repairable"
};

// Builds the callback table for the settings; the table's functions read process-wide host state.
HOSTCALLBACKS MakeHostCallbacks(const HostSettings& settings);

// While quiet, the callbacks print nothing and count nothing (a second call that only asks the
// library whether a job is built).
void SetHostQuiet(bool quiet);

// A warning line on stderr: "zarvol: warning: TEXT".
void PrintWarning(const std::string& text);

// The number of findings reported so far.
long HostFindingCount();
// The findings a conforming save left in the output it wrote, as the library's line told them;
// -1 when it told none.
long HostFindingsLeft();

// Ends the progress line and prints the count of findings reported so far, by kind.
void FinishHostOutput(bool printFindingCount);
// The same with "; result: TEXT" ending the count line.
void FinishHostOutput(bool printFindingCount, const std::string& resultText);

// The words for a finding kind ("violation, not repaired"; in a check "violation, repairable"
// for what a save repairs), or "kind N".
std::string FindingKindText(int kind);

// One finding as the command line prints it: "code N (kind words) page P, object O G: the
// code's text: the library's texts".
std::string FindingLine(const REPORTREC& record);
