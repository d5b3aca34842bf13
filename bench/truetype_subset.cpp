// Subsetting DejaVuSans to the glyphs of one page of text against `pyftsubset --retain-gids` on
// the same glyph set, in one run: time and size. The peer's time includes Python's start-up.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "fonts/truetype_reader.h"
#include "fonts/truetype_subset.h"

using benchtiming::BestSeconds;
using benchtiming::CommandSeconds;

namespace {

// Turns a fixed text into a set of glyph numbers, then has the library and pyftsubset subset the
// same font file to that set. The set is kept in two forms filled together: key bits for the
// library and a comma-separated list for the command line.
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kPage =
    "The quick brown fox jumps over the lazy dog. PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! "
    "0123456789 (a+b)*c = d/e; \"quoted\" 'text', 50% & $20 #1 @home ~ ^ _ | [x] {y} <z>";

// Opening at the end makes tellg the size; -1 means the file could not be opened.
long FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) : -1;
}

}  // namespace

int main() {
  std::ifstream in(kFont, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s is missing (install fonts-dejavu-core)\n", kFont);
    return 1;
  }
  std::vector<uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TTSTREAM font;
  font.Write(program.data(), static_cast<int64_t>(program.size()));
  font.ReadTables();
  std::vector<uint8_t> used;
  // Glyph 0 is listed from the start because the loop below adds only glyphs above 0.
  std::string gids = "0";
  for (const char* p = kPage; *p; ++p) {
    // The text is plain ASCII, so each byte is also its Unicode value, as the (3, 1) cmap expects.
    int glyph = font.LookupCmap(3, 1, static_cast<unsigned char>(*p));
    // Skips unmapped characters and repeats, so a glyph enters both forms once.
    if (glyph > 0 && !HasKeyBit(used, glyph)) {
      SetKeyBit(used, glyph);
      gids += "," + std::to_string(glyph);
    }
  }
  std::vector<uint8_t> subset;
  double ours = BestSeconds(20, [&] {
    if (!SubsetTrueTypeProgram(program.data(), static_cast<int64_t>(program.size()), used, &subset)) std::exit(1);
  });
  // A writable array, since mkstemp replaces the X's in place.
  char path[] = "/tmp/zarvol-bench-subset-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 1;
  close(fd);
  const std::string command = std::string("pyftsubset ") + kFont + " --gids=" + gids +
                              " --retain-gids --notdef-outline --output-file=" + path + " 2>/dev/null";
  double theirs = CommandSeconds(3, command);
  long theirSize = FileSize(path);
  unlink(path);
  // Commas plus one is the glyph count: "0,36,37" has two commas and three glyphs.
  std::printf("DejaVuSans %zu bytes, %zu glyphs of one page\n", program.size(), static_cast<size_t>(std::count(gids.begin(), gids.end(), ',')) + 1);
  // Here a ratio above 1 means the library was faster.
  std::printf("subset      ours %8.2f ms %7zu bytes   pyftsubset %8.2f ms %7ld bytes   time ratio (peer/ours) %.1f\n",
              ours * 1e3, subset.size(), theirs * 1e3, theirSize, theirs / ours);
  return 0;
}
