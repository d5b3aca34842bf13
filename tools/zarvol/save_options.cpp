/*
 * Holds the table of save options and answers questions about a list of option strings from it. An
 * option is split at its first colon into a keyword and a value. The table feeds both the help
 * text and the set of known keywords, so a new row reaches the two together, while the lists of
 * image settings and version keywords stand apart and need their own edits. The functions keep no
 * state between calls. JobOfOptions and its neighbours ignore keywords they do not look for, so a
 * misspelt option is reported only by RefusedOption.
 */
#include "save_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Shared by four rows of the table and by RefusedOption, which treats a keyword found here as one
// that needs an image setting.
const char kImageKeywords[] = "ColorImages GrayImages BWImages";
// ProfileOfOptions splits this same string, so a word added here becomes a profile as well as a
// known keyword. The space that ends the first literal matters: without it the joined text would
// hold the single word PDFX_4PDFX_4P.
const char kProfileKeywords[] =
    "PDFA_1A PDFA_1B PDFA_2A PDFA_2B PDFA_2U PDFA_3A PDFA_3B PDFA_3U PDFUA_1 PDFE_1 PDF20 PDFX_1A PDFX_3 PDFX_4 "
    "PDFX_4P PDFX_5G PDFX_5PG PDFVT_1 PDFVT_2";

// The library's keywords, by the grammar they take. The README's table of options holds the same
// rows (tests/tools compare the two, and the keywords with the library's).
const std::vector<SaveOptionRow> kRows = {
    {"XRef", "", "a cross-reference table",
     "a cross-reference stream (PDF 1.5 and later; the version is raised to 1.5)"},
    {"CompressObjects", "", "no object streams", "objects packed into object streams, with a cross-reference stream"},
    {"Linearize", "", "not linearized", "a linearized file (fast web view)"},
    {"ZIPstreams", "", "streams without a filter kept so",
     "every stream without a filter Flate-compressed, XML metadata excepted"},
    {"PDF13 PDF14 PDF15 PDF16 PDF17", "", "the input's version, raised for XRef and encryption",
     "the output version 1.3 to 1.7; a feature that needs a later one is left out or weakened, with a warning"},
    {kProfileKeywords, "", "no profile",
     "a copy conforming to the profile, as the pdfa verb writes it (exit 255 when findings remain); the last "
     "profile or version keyword holds"},
    {"PDFA_NONE", "", "no profile", "no profile, versions 1.3 to 1.7 (takes back an earlier profile keyword)"},
    {"ForcePDFA", "", "off",
     "with a profile: the identification written even when findings remain (the save still returns -1)"},
    {"ReTag", "", "off",
     "structure tags rebuilt: shown text and images tagged by the host's page structure (the command line's "
     "--structure FILE), as artifacts without it"},
    {"Debug", "[:BITS]", "no trace; 65535 (all) without a value", "with a profile: trace bits of the log text (--log)"},
    {"SubsetFonts", "", "fonts kept whole", "embedded TrueType fonts cut to the glyphs shown"},
    {kImageKeywords, ":ZIP or :CCITTFax", "images kept as they are",
     "the images of the class (colour, gray, bilevel) Flate or CCITT G4 compressed"},
    {kImageKeywords, ":JPEG[:Q] or :JPEG2000[:Q]", "Q 75",
     "the images of the class JPEG or JPEG 2000 compressed at quality Q, 1 to 100"},
    {kImageKeywords, ":JBIG2[:Q]", "Q 99 (lossless)",
     "the images of the class JBIG2 compressed at quality Q, 0 to 100: 98 and above lossless, below lossy"},
    {kImageKeywords, ":Subsample:DPI[:LIMIT] or :Average:DPI[:LIMIT] or :Bicubic:DPI[:LIMIT]",
     "not resampled; LIMIT 0 (none)",
     "the images of the class resampled to DPI where they are finer, and only those finer than LIMIT; one "
     "compression and one resampling option per class"},
    {"ImagesToGray", "", "off", "colour images reduced to gray"},
    {"ImagesToBW", "", "off", "images reduced to black and white"},
    {"RemoveTags", "", "off", "structure tags and marked-content sequences removed"},
    {"ConvertToGray", "", "off", "page colours, colour spaces, shadings and images converted to gray"},
    {"FixMetadata", "", "off", "accepted; has no effect"},
    {"AttachFile", ":RELATIONSHIP:SUBTYPE:NAME:PATH", "none",
     "the file at PATH attached under NAME, e.g. AttachFile:Data:text#2Fplain:notes.txt:/tmp/notes.txt (SUBTYPE "
     "is the media type as a PDF name, \"/\" written #2F); a file that cannot be read fails the save (3)"},
    {"AddImage", ":PATH", "none",
     "a page showing the JPEG, JPEG 2000 or JBIG2 file at PATH at its resolution (300 dpi when it gives none); "
     "another file fails the save (10)"},
    {"CreateNew", "", "off", "an empty document in place of IN, which is not read"},
    {"MetaAdd MetaRemove MetaReplace", ":TEXT", "none",
     "metadata edits in XMP and Info: MetaAdd:KEY:VALUE (KEY such as dc:title or pdfx:NAME), MetaRemove:KEY, "
     "MetaReplace:PACKET (a whole XMP packet); a malformed key returns 5"},
    {"MagicComment", ":TEXT", "none", "the comment line %TEXT after the header"},
    {"Sec40 Sec128 Sec128AES Sec256X Sec256", "", "the input's encryption kept",
     "encryption with RC4 40-bit, RC4 128-bit, AES-128, AES-256 (revision 5) or AES-256 (revision 6), the user "
     "password being the password given (--password); the version is raised for the cipher unless a version keyword caps it (a "
     "weaker cipher is then written, with a warning)"},
    {"NoSec", "", "the input's encryption kept", "no encryption"},
    {"OwnerPassword", ":TEXT", "the user password (anyone who can open the file can lift its permissions)",
     "the owner password of new encryption, and the password that gives owner rights over an encrypted IN"},
    {"Permissions", ":BITS", "0 (nothing allowed)",
     "the permission bits of new encryption as a decimal /P value, -4 allowing everything"},
    {"AbortOnXFA", "", "off", "a document with an XFA form refused (13)"},
    {"SplitPages", ":N", "0 (no limit)", "linearized parts OUT.0001.pdf, OUT.0002.pdf, ... of at most N pages"},
    {"SplitSize", ":BYTES", "0 (no limit)", "linearized parts of at most BYTES bytes"},
    {"SplitList", ":LIST", "every page", "linearized parts of the page ranges of LIST, such as 1-3,7"},
};

std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Without a colon find gives npos, and substr then returns the whole option. Only the first colon
// counts: MetaAdd:dc:title:X gives MetaAdd.
std::string KeywordOf(const std::string& option) { return option.substr(0, option.find(':')); }

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char above 127 can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Edits between the two texts, a swap of neighbours counting as one, letter case ignored.
size_t Distance(const std::string& a, const std::string& b) {
  const std::string x = Lower(a), y = Lower(b);
  // d[i][j] is the distance between the first i characters of x and the first j of y. Row 0 and
  // column 0 compare with an empty text, so they hold the plain lengths.
  std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1));
  for (size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    for (size_t j = 1; j <= y.size(); ++j) {
      // The three candidates drop a character of x, insert one of y, or pair the two last
      // characters, which costs 1 only when they differ.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] != y[j - 1])});
      // A swap reaches back two rows and columns, hence the guard on i and j. "JPGE" against
      // "JPEG" costs 1 here, where two replacements would cost 2.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[x.size()][y.size()];
}

// On a tie the earlier candidate stays, since only a strictly smaller distance replaces it. The
// result is empty only for an empty candidate list.
std::string Nearest(const std::string& text, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const std::string& candidate : candidates) {
    const size_t distance = Distance(text, candidate);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

// Keeps table order, which decides ties in Nearest, and takes a keyword once even when several
// rows share it, as the image keywords do.
std::vector<std::string> AllKeywords() {
  std::vector<std::string> keywords;
  for (const SaveOptionRow& row : kRows) {
    for (const std::string& word : Words(row.keywords))
      if (std::find(keywords.begin(), keywords.end(), word) == keywords.end()) keywords.push_back(word);
  }
  return keywords;
}

bool IsDecimal(const std::string& text) {
  // The index of the first digit: 1 after a sign, else 0. An empty text or a lone sign has nothing
  // from there on and is refused below.
  const size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (digits >= text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
  // strtoll leaves errno alone on success, so an old ERANGE would otherwise pass for an overflow.
  // The number itself is dropped; the call only tests that it fits in a long long.
  errno = 0;
  std::strtoll(text.c_str(), nullptr, 10);
  return errno != ERANGE;
}

// Breaks text between words into lines of at most 96 characters, indent included. A word too long
// for that is not cut but gets an overlong line of its own. Runs of spaces shrink to one.
void AppendWrapped(std::string* out, const std::string& text, const std::string& indent) {
  constexpr size_t kWidth = 96;
  std::string line = indent;
  for (const std::string& word : Words(text.c_str())) {
    // A line longer than its indent already holds a word. Without that test, an overlong first
    // word would first emit a line of bare indent. The 1 counts the joining space.
    if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
      *out += line + "\n";
      line = indent;
    }
    if (line.size() > indent.size()) line += " ";
    line += word;
  }
  *out += line + "\n";
}

}  // namespace

const std::vector<SaveOptionRow>& SaveOptionRows() { return kRows; }

std::string SaveOptionsHelp() {
  std::string help;
  for (const SaveOptionRow& row : kRows) {
    // One keyword takes its value in place; a group of keywords names the values once.
    std::string head = row.keywords;
    // A space in the keywords marks a group, giving "ColorImages GrayImages BWImages, each with
    // :ZIP or :CCITTFax", while a single keyword gives "SplitPages:N".
    if (*row.grammar) head += (std::strchr(row.keywords, ' ') ? std::string(", each with ") : std::string()) + row.grammar;
    AppendWrapped(&help, head, "  ");
    AppendWrapped(&help, std::string(row.meaning) + ". Default: " + row.defaultText + ".", "        ");
  }
  return help;
}

// Checks the items from left to right and returns the first problem found. The page count of a
// document is not known here, so a range beyond its end passes.
std::string PageListProblem(const std::string& list) {
  const std::string invalid = "'" + list + "' is no list of page ranges such as 1-3,7 (pages count from 1)";
  if (list.empty()) return invalid;
  std::istringstream items(list);
  for (std::string item; std::getline(items, item, ',');) {
    // A single page such as 7 has no dash and becomes the range 7 to 7. In 1-2-3 the split is at
    // the first dash, so the last page reads "2-3" and fails the digit test.
    const size_t dash = item.find('-');
    const std::string first = item.substr(0, dash);
    const std::string last = dash == std::string::npos ? first : item.substr(dash + 1);
    // At most nine digits are taken, so the largest value, 999999999, fits even a 32-bit long and
    // atol cannot overflow. Signs and spaces are refused, and so is page 0.
    auto page = [](const std::string& text, long* number) {
      if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
      *number = std::atol(text.c_str());
      return *number >= 1;
    };
    // One side may be missing: 3- runs from page 3 on and -5 up to page 5. The order of the two is
    // compared only when both are given, so these starting values never decide anything.
    long from = 1, to = 1;
    if (!first.empty() && !page(first, &from)) return invalid;
    if (!last.empty() && !page(last, &to)) return invalid;
    // Catches a lone dash and the empty item between two commas, as in 1,,3.
    if (first.empty() && last.empty()) return invalid;
    if (!first.empty() && !last.empty() && from > to) return "'" + item + "' names no page: its first page is after its last";
  }
  // getline yields no empty item after a final comma, so the loop accepts "1-3," and the comma has
  // to be caught here.
  if (list.back() == ',') return invalid;
  return "";
}

// Stops at the first refused option. Keywords must match in exact letter case, but the suggestion
// ignores case, so "linearize" is refused with "Linearize" proposed at distance 0.
std::string RefusedOption(const std::vector<std::string>& options) {
  const std::vector<std::string> keywords = AllKeywords();
  const std::vector<std::string> images = Words(kImageKeywords);
  static const std::vector<std::string> kSettings = {"ZIP",     "CCITTFax", "JPEG",     "JBIG2",
                                                     "JPEG2000", "Average",  "Bicubic", "Subsample"};
  for (const std::string& option : options) {
    const std::string keyword = KeywordOf(option);
    // A bare keyword and one followed by only a colon both give an empty value, which the image,
    // Permissions and SplitList checks then refuse.
    const std::string value = keyword.size() < option.size() ? option.substr(keyword.size() + 1) : "";
    // Only the keyword is named: the value may be a password.
    if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end())
      return "option '" + keyword + "' is not known; did you mean '" + Nearest(keyword, keywords) + "'?";
    if (std::find(images.begin(), images.end(), keyword) != images.end()) {
      // The value is cut at its own first colon: ColorImages:JPEG:75 has the value JPEG:75 and the
      // setting JPEG. What follows the setting is not checked here.
      const std::string setting = KeywordOf(value);
      if (std::find(kSettings.begin(), kSettings.end(), setting) == kSettings.end())
        return "option '" + option + "': '" + setting + "' is no image setting; did you mean '" +
               Nearest(setting, kSettings) + "'?";
    }
    if (keyword == "Permissions" && !IsDecimal(value))
      return "option '" + option + "': the permission bits are no decimal number, such as -4";
    if (keyword == "SplitList") {
      const std::string problem = PageListProblem(value);
      if (!problem.empty()) return "option '" + option + "': " + problem;
    }
  }
  return "";
}

std::string ProfileOfOptions(const std::vector<std::string>& options) {
  // PDF20 is not in this list because it counts as a profile keyword: it replaces an earlier
  // profile instead of clearing it.
  static const std::vector<std::string> kVersions = {"PDFA_NONE", "PDF13", "PDF14", "PDF15", "PDF16", "PDF17"};
  const std::vector<std::string> profiles = Words(kProfileKeywords);
  std::string profile;
  for (const std::string& option : options) {
    const std::string keyword = KeywordOf(option);
    if (std::find(profiles.begin(), profiles.end(), keyword) != profiles.end()) profile = keyword;
    // Order decides: PDFA_2B followed by PDF17 leaves no profile, while PDF17 followed by PDFA_2B
    // leaves PDFA_2B.
    if (std::find(kVersions.begin(), kVersions.end(), keyword) != kVersions.end()) profile.clear();
  }
  return profile;
}

SaveJob JobOfOptions(const std::vector<std::string>& options) {
  bool linearized = false, split = false;
  for (const std::string& option : options) {
    const std::string keyword = KeywordOf(option);
    const std::string value = keyword.size() < option.size() ? option.substr(keyword.size() + 1) : "";
    if (keyword == "Linearize") linearized = true;
    // A limit of 0 means no limit, so SplitPages:0 does not ask for a split, nor does a bare
    // SplitPages, as atoll reads an empty text as 0. SplitList counts whatever its value.
    if (keyword == "SplitList" || ((keyword == "SplitPages" || keyword == "SplitSize") && std::atoll(value.c_str()) > 0))
      split = true;
  }
  // The order of these tests is the precedence, wherever the options stand in the list: with
  // Linearize, SplitPages:5 and PDFA_2B the job is kConforming, and without PDFA_2B it is
  // kLinearized.
  if (!ProfileOfOptions(options).empty()) return SaveJob::kConforming;
  if (linearized) return SaveJob::kLinearized;
  if (split) return SaveJob::kSplit;
  return SaveJob::kPlain;
}

// Repeated options each add a value, in the order given. Later colons stay in the value, so
// MetaAdd:dc:title:X yields dc:title:X. Once the keyword matches, a longer option must have a
// colon right after it, which is the one character skipped.
std::vector<std::string> OptionValues(const std::vector<std::string>& options, const char* keyword) {
  std::vector<std::string> values;
  for (const std::string& option : options)
    if (KeywordOf(option) == keyword) values.push_back(option.size() > std::strlen(keyword) ? option.substr(std::strlen(keyword) + 1) : "");
  return values;
}
