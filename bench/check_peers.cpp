// CheckPDFA (`zarvol check --level PDFA_2B`, the command line users run) against `qpdf --check`,
// which reads and decodes every object, on the text-heavy inputs of peer_runs.h, in one run: best
// of three runs each, their ratio and peak memory. The goal is a ratio of 1.0 or less.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "peer_runs.h"

int main() {
  const char* corpusEnv = std::getenv("ZARVOL_CORPUS");
  const std::string corpus = corpusEnv ? corpusEnv : ZARVOL_CORPUS_DIR;
  const std::vector<std::string> inputs = peerruns::TextInputs(corpus, "/tmp/zarvol-bench-pdfa-inputs");
  if (inputs.empty()) {
    std::fprintf(stderr, "qpdf could not build the inputs from %s\n", corpus.c_str());
    return 1;
  }
  const std::string zarvol = peerruns::BuiltProgram("zarvol");
  std::printf("%-20s %9s %9s %8s %9s %9s\n", "file", "check s", "qpdf s", "/qpdf", "check MB", "qpdf MB");
  int status = 0;
  for (const std::string& input : inputs) {
    peerruns::RUN ours, qpdf;
    for (int round = 0; round < 3; ++round) {
      // The check's status says whether findings remain; any exit is a finished check.
      peerruns::Measure(ours, {zarvol, "check", input, "--level", "PDFA_2B"}, {});
      peerruns::Measure(qpdf, {"qpdf", "--check", input}, {0, 3});
    }
    if (!peerruns::PrintRow(input, ours, qpdf)) status = 1;
  }
  return status;
}
