// What the command line says when a job fails, and the version of the library it runs.
#pragma once

#include <string>
#include <vector>

struct FailedJob {
  std::string verb;  // save, pdfa, check, linearize, split
  std::string input;
  std::string output;  // OUT or OUTBASE; empty for check
  long findings = 0;   // findings the job reported
  std::vector<std::string> options = {};  // the options of a save
  long findingsLeft = -1;   // a conforming save that wrote its output: the findings left
  std::string foreignImage = "";  // an AddImage file that no importer of the library reads
};

// The failure line without the "zarvol: " prefix: the file it concerns, the cause in words and
// the result in parentheses, e.g. "in.pdf: the file is encrypted and the password does not open
// it (1)". notBuilt: the library answered UNDEFINED for this job on an input it could not open.
std::string FailureMessage(const FailedJob& job, int result, bool notBuilt);

// Why a file cannot be created at the path (an existing file the user may not write included),
// or "" when nothing stands in the way that can be seen.
std::string OutputProblem(const std::string& path);

// The version of the loaded library, from its file name (libzarvol.so.X.Y.Z), else the version
// this program was built with.
std::string LibraryVersion();
