// SavePDFA (`zarvol pdfa --level PDFA_2B`) against Ghostscript's PDF/A-2 conversion
// (`gs -dPDFA=2 -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB`) on the text-heavy
// inputs of peer_runs.h, in one run: time of each (ours best of two, Ghostscript's one run, it
// takes minutes), their ratio and peak memory. The goal is a ratio of 0.25 or less.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "peer_runs.h"

int main() {
  const char* corpusEnv = std::getenv("ZARVOL_CORPUS");
  const std::string corpus = corpusEnv ? corpusEnv : ZARVOL_CORPUS_DIR;
  const std::string work = "/tmp/zarvol-bench-pdfa-inputs";
  const std::vector<std::string> inputs = peerruns::TextInputs(corpus, work);
  if (inputs.empty()) {
    std::fprintf(stderr, "qpdf could not build the inputs from %s\n", corpus.c_str());
    return 1;
  }
  const std::string zarvol = peerruns::BuiltProgram("zarvol");
  const std::string ours = work + "/ours-pdfa.pdf";
  const std::string theirs = work + "/gs-pdfa.pdf";
  std::printf("%-20s %9s %9s %8s %9s %9s\n", "file", "pdfa s", "gs s", "/gs", "pdfa MB", "gs MB");
  int status = 0;
  for (const std::string& input : inputs) {
    peerruns::RUN save, gs;
    // A save with findings it cannot repair still writes; any exit is a finished save.
    for (int round = 0; round < 2; ++round) peerruns::Measure(save, {zarvol, "pdfa", input, ours, "--level", "PDFA_2B"}, {});
    peerruns::Measure(gs, {"gs", "-dPDFA=2", "-dPDFACompatibilityPolicy=1", "-sColorConversionStrategy=RGB", "-dBATCH",
                           "-dNOPAUSE", "-dQUIET", "-sDEVICE=pdfwrite", "-sOutputFile=" + theirs, input});
    if (!peerruns::PrintRow(input, save, gs)) status = 1;
  }
  return status;
}
