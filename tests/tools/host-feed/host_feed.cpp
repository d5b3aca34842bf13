// host-feed: calls the command line's own callbacks the way a job does, then ends the host output.
//   host-feed progress TOTAL [STOP]   Progress(0, TOTAL), Progress(1, TOTAL), ... up to STOP
//   host-feed report KIND CODE PAGE OBJECT GENERATION [TEXT...] [+ KIND ...]
//                                     one Report call per group ("-" is a null text)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_callbacks.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: host-feed progress TOTAL [STOP] | host-feed report KIND CODE PAGE OBJECT GEN [TEXT...]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  HOSTCALLBACKS table = MakeHostCallbacks(HostSettings());
  const std::string what = argv[1];
  if (what == "progress") {
    const int total = std::atoi(argv[2]);
    const int stop = argc > 3 ? std::atoi(argv[3]) : total;
    for (int current = 0; current <= stop; ++current) table.progress(current, total);
    FinishHostOutput(false);
    return 0;
  }
  if (what != "report") return Usage();
  for (int i = 2; i < argc;) {
    if (argc - i < 5) return Usage();
    REPORTREC record{};
    record.kind = std::atoi(argv[i]);
    record.code = std::atoi(argv[i + 1]);
    record.pageIndex = std::atoi(argv[i + 2]);
    record.objectNumber = std::atoi(argv[i + 3]);
    record.generation = std::atoi(argv[i + 4]);
    record.itemIndex = record.itemKind = record.itemPosition = -1;
    i += 5;
    std::vector<const char*> texts;
    for (; i < argc && std::strcmp(argv[i], "+") != 0; ++i)
      texts.push_back(std::strcmp(argv[i], "-") == 0 ? nullptr : argv[i]);
    if (i < argc) ++i;
    texts.resize(4, nullptr);
    record.text1 = texts[0];
    record.text2 = texts[1];
    record.text3 = texts[2];
    record.text4 = texts[3];
    table.report(&record);
  }
  FinishHostOutput(true);
  return 0;
}
