// Interning and releasing distinct names must stay linear as the table fills. Times PDFNAME for
// 250k, 500k and 1M distinct names against std::unordered_set<std::string> on the same texts.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_timing.h"
#include "engine/pdfname.h"
#include "engine/pdfobj.h"

using benchtiming::Clock;
using benchtiming::Seconds;

namespace {

double TimeAtoms(const std::vector<std::string>& texts) {
  std::vector<PDFOBJ> values(texts.size());
  auto start = Clock::now();
  for (size_t i = 0; i < texts.size(); ++i) values[i].InitName(PDFNAME::Intern(texts[i].c_str()));
  for (auto& value : values) value.Clear();
  return Seconds(start);
}

double TimePeer(const std::vector<std::string>& texts) {
  std::unordered_set<std::string> set;
  auto start = Clock::now();
  for (const auto& text : texts) set.insert(text);
  for (const auto& text : texts) set.erase(text);
  return Seconds(start);
}

}  // namespace

int main() {
  RegisterPredefinedNames();
  const size_t sizes[] = {250000, 500000, 1000000};
  double atomTimes[3], peerTimes[3];
  for (int run = 0; run < 3; ++run) {
    std::vector<std::string> texts;
    texts.reserve(sizes[run]);
    for (size_t i = 0; i < sizes[run]; ++i) texts.push_back("Name" + std::to_string(i * 2654435761u));
    atomTimes[run] = TimeAtoms(texts);
    peerTimes[run] = TimePeer(texts);
    printf("%8zu names: PDFNAME %.3f s, unordered_set %.3f s, ratio %.2f\n", sizes[run], atomTimes[run],
           peerTimes[run], atomTimes[run] / peerTimes[run]);
  }
  printf("growth 250k -> 1M (4x the names; linear is about 4): PDFNAME %.2f, unordered_set %.2f\n",
         atomTimes[2] / atomTimes[0], peerTimes[2] / peerTimes[0]);
  return 0;
}
