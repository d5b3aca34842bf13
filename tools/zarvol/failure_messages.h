// What the command line says when a job fails, and the version of the library it runs.
#pragma once

#include <string>

struct FailedJob {
  std::string verb;  // save, pdfa, check, linearize, split
  std::string input;
  std::string output;  // OUT or OUTBASE; empty for check
  long findings = 0;   // findings the job reported
};

// The failure line without the "zarvol: " prefix: the file it concerns, the cause in words and
// the result in parentheses, e.g. "in.pdf: the file is encrypted and the password does not open
// it (1)". notBuilt: the library answered UNDEFINED for this job on an input it could not open.
std::string FailureMessage(const FailedJob& job, int result, bool notBuilt);

// The version of the loaded library, from its file name (libzarvol.so.X.Y.Z), else the version
// this program was built with.
std::string LibraryVersion();
