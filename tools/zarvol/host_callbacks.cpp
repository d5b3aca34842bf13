#include "host_callbacks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "finding_texts.h"
#include "progress_bar.h"

namespace {

struct HostState {
  HostSettings settings;
  std::string rgbProfile;   // first RGB profile of the profiles folder, by name
  std::string cmykProfile;  // first CMYK profile
  std::string cmapPath;     // storage of the last FindCMapFile answer
  FcConfig* fonts = nullptr;  // fontconfig's fonts, or only those of --fonts DIR
  std::vector<std::vector<int32_t>> pageStructures;  // by page index, from --structure
  long findings = 0;
  std::map<int, long> findingsByKind;
  bool quiet = false;
  std::string pendingLine;  // a LineSink line until its end arrives
  long findingsLeft = -1;
};

constexpr char kUnknownParameter[] = "!!! UNKNOWN PARAMETER: ";

HostState g_host;

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The colour space of an ICC profile ("RGB ", "CMYK", ...) from its header, or "".
std::string ProfileColorSpace(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "";
  unsigned char header[40];
  size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  if (got < sizeof header || std::memcmp(header + 36, "acsp", 4) != 0) return "";
  return std::string(reinterpret_cast<char*>(header + 16), 4);
}

void FindProfiles(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    if (!IsRegularFile(path)) continue;
    std::string space = ProfileColorSpace(path);
    if (space == "RGB " && g_host.rgbProfile.empty()) g_host.rgbProfile = path;
    if (space == "CMYK" && g_host.cmykProfile.empty()) g_host.cmykProfile = path;
  }
}

// The keyword part of an option string (up to its first ':').
std::string Keyword(const std::string& option) { return option.substr(0, option.find(':')); }

// The library logs an option no keyword matches with its keyword part, and an image setting no
// value matches with the setting.
void WarnUnknownParameter(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (const std::string& option : g_host.settings.options) {
    if (Keyword(option) == text) {
      PrintWarning("option '" + text + "' matches no keyword and is ignored");
      return;
    }
    if (option == text) {
      PrintWarning("option '" + text + "' has a value that is not known and is ignored");
      return;
    }
  }
  PrintWarning("image setting '" + text + "' is not known and is ignored");
}

// Without a profiles folder: Debian's sRGB (icc-profiles-free) and Ghostscript's default CMYK.
const char kDefaultRgbProfile[] = "/usr/share/color/icc/sRGB.icc";
const char kDefaultCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

void FindDefaultProfiles() {
  if (IsRegularFile(kDefaultRgbProfile) && ProfileColorSpace(kDefaultRgbProfile) == "RGB ")
    g_host.rgbProfile = kDefaultRgbProfile;
  if (IsRegularFile(kDefaultCmykProfile) && ProfileColorSpace(kDefaultCmykProfile) == "CMYK")
    g_host.cmykProfile = kDefaultCmykProfile;
}

// One line per page; a word that is no 32-bit integer is skipped with a warning.
void ReadPageStructures(const std::string& path) {
  g_host.pageStructures.clear();
  std::ifstream file(path);
  if (!file) {
    PrintWarning("cannot read the structure file '" + path + "'; pages are tagged without it");
    return;
  }
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    std::vector<int32_t> values;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      char* end = nullptr;
      const long long value = std::strtoll(word.c_str(), &end, 10);
      if (*end || value < INT32_MIN || value > INT32_MAX) {
        PrintWarning(path + " line " + std::to_string(number) + ": '" + word + "' is no integer and is skipped");
        continue;
      }
      values.push_back(static_cast<int32_t>(value));
    }
    g_host.pageStructures.push_back(std::move(values));
  }
}

int AnswerPageStructure(int pageIndex, void* out) {
  if (pageIndex < 0 || !out || static_cast<size_t>(pageIndex) >= g_host.pageStructures.size()) return 0;
  const std::vector<int32_t>& values = g_host.pageStructures[static_cast<size_t>(pageIndex)];
  *static_cast<const int32_t**>(out) = values.data();
  return static_cast<int>(values.size());
}

int LogToStderr(const char* text) {
  if (g_host.quiet || !text) return 0;
  if (std::strncmp(text, kUnknownParameter, sizeof kUnknownParameter - 1) == 0)
    WarnUnknownParameter(text + sizeof kUnknownParameter - 1);
  if (!g_host.settings.log) return 0;
  EndProgressLine();
  std::fputs(text, stderr);
  return 0;
}

// INFO and WARNING lines arrive in pieces ("WARNING: '", the text, "'\n"): a warning is shown as
// the command line's own, the rest only with --log.
void ShowLine(const std::string& line) {
  static const std::string kWarning = "WARNING: '";
  if (line.compare(0, kWarning.size(), kWarning) == 0 && line.size() > kWarning.size() && line.back() == '\'') {
    const std::string text = line.substr(kWarning.size(), line.size() - kWarning.size() - 1);
    // The failure line of the save says it: "OUT: written with N findings left".
    static const std::regex kFindingsLeft("^([0-9]+) findings? left after the fixes");
    std::smatch left;
    if (std::regex_search(text, left, kFindingsLeft)) {
      g_host.findingsLeft = std::stol(left[1]);
      return;
    }
    PrintWarning(text);
    return;
  }
  if (!g_host.settings.log) return;
  EndProgressLine();
  std::fprintf(stderr, "%s\n", line.c_str());
}

int TakeLine(const char* text) {
  if (g_host.quiet || !text) return 0;
  g_host.pendingLine += text;
  for (size_t end; (end = g_host.pendingLine.find('\n')) != std::string::npos;) {
    const std::string line = g_host.pendingLine.substr(0, end);
    g_host.pendingLine.erase(0, end + 1);
    ShowLine(line);
  }
  return 0;
}

int ShowProgress(int current, int total) {
  if (!g_host.quiet) DrawProgress(current, total);
  return 0;
}

int PrintFinding(const REPORTREC* record) {
  if (!record || g_host.quiet) return 0;
  ++g_host.findings;
  ++g_host.findingsByKind[record->kind];
  if (g_host.settings.summaryOnly) return 0;
  EndProgressLine();
  std::printf("%s\n", FindingLine(*record).c_str());
  return 0;
}

const char* AnswerProfile(int kind) {
  // Kinds: 0 RGB, 1 full CMYK, 2 basic CMYK.
  if (kind < 0 || kind > 2) return nullptr;
  const std::string& path = kind == 0 ? g_host.rgbProfile : g_host.cmykProfile;
  return path.empty() ? nullptr : path.c_str();
}

// Debian's poppler-data CMaps, one folder per character collection: the default CMap folder.
constexpr char kDefaultCMapsDir[] = "/usr/share/poppler/cMap";

// The file of the name in the folder or in one of its subfolders (by name order), or "".
std::string FindCMapIn(const std::string& folder, const char* cmapName) {
  std::string path = folder + "/" + cmapName;
  if (IsRegularFile(path)) return path;
  std::vector<std::string> subfolders;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') subfolders.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& sub : subfolders) {
    path = folder + "/" + sub + "/" + cmapName;
    if (IsRegularFile(path)) return path;
  }
  return "";
}

// Only plain file names inside the folder (--cmaps DIR, else poppler-data's): the name comes
// from the document.
const char* AnswerCMap(const char* cmapName) {
  if (!cmapName || !*cmapName || cmapName[0] == '.' || std::strchr(cmapName, '/')) return nullptr;
  const std::string& folder = g_host.settings.cmapsDir.empty() ? kDefaultCMapsDir : g_host.settings.cmapsDir;
  std::string path = FindCMapIn(folder, cmapName);
  if (path.empty()) return nullptr;
  g_host.cmapPath = path;
  return g_host.cmapPath.c_str();
}

// A text field of the font request.
std::string RequestText(const char* text, size_t length) { return text ? std::string(text, length) : ""; }

// What the library embeds: TrueType, a TrueType collection, or Type 1 in PFB form (not for CID
// fonts). OpenType files with CFF outlines are refused by the library, so they are passed over.
bool IsEmbeddableFontFile(const char* path, int kind) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  unsigned char head[4] = {};
  size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got < 4) return false;
  if ((head[0] == 0 && head[1] == 1 && head[2] == 0 && head[3] == 0) || std::memcmp(head, "ttcf", 4) == 0) return true;
  return head[0] == 0x80 && head[1] == 1 && kind != ZARVOL_FONT_CID_TYPE0 && kind != ZARVOL_FONT_CID_OTHER;
}

void ReleaseFontConfig() {
  if (g_host.fonts) FcConfigDestroy(g_host.fonts);
  g_host.fonts = nullptr;
  FcFini();
}

FcConfig* FontConfig() {
  if (g_host.fonts) return g_host.fonts;
  static const bool released = std::atexit(ReleaseFontConfig) == 0;
  (void)released;
  if (g_host.settings.fontsDir.empty()) {
    g_host.fonts = FcInitLoadConfigAndFonts();
  } else {
    // The system configuration without its fonts: its aliases (Helvetica to the sans-serif
    // families, Times to the serif ones) rank the folder's files as they rank installed fonts.
    g_host.fonts = FcInitLoadConfig();
    if (g_host.fonts &&
        !FcConfigAppFontAddDir(g_host.fonts, reinterpret_cast<const FcChar8*>(g_host.settings.fontsDir.c_str()))) {
      PrintWarning("no fonts read from '" + g_host.settings.fontsDir + "'");
    }
  }
  return g_host.fonts;
}

// The font's family and style from its name: "ABCDEF+Arial,BoldItalic" gives "Arial" and
// "BoldItalic", "Helvetica-Oblique" gives "Helvetica" and "Oblique".
void SplitFontName(std::string name, std::string* family, std::string* style) {
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.erase(0, 7);
  size_t cut = name.find_first_of(",-");
  *family = name.substr(0, cut);
  *style = cut == std::string::npos ? "" : name.substr(cut + 1);
}

// A math, symbol or picture face: no face for the text of a text font.
bool IsSymbolFace(FcPattern* face) {
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(face, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    std::string name(reinterpret_cast<const char*>(family));
    for (const char* word : {"Math", "Symbol", "Dingbat", "Emoji", "Ornament"})
      if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

// Whether the face has a glyph for every character of the request's coverage.
bool CoversRequest(FcPattern* face, const FONTFILEREQUEST& request) {
  FcCharSet* charset = nullptr;
  if (!request.unicodes || !request.unicodeCount) return true;
  if (FcPatternGetCharSet(face, FC_CHARSET, 0, &charset) != FcResultMatch || !charset) return false;
  for (size_t i = 0; i < request.unicodeCount; ++i)
    if (!FcCharSetHasChar(charset, request.unicodes[i])) return false;
  return true;
}

// Answers with the best matching embeddable file of fontconfig's fonts (or of --fonts DIR): in
// fontconfig's order, the first text face that covers the request for a text font, else the first.
int AnswerFont(void* record) {
  auto* request = static_cast<FONTFILEREQUEST*>(record);
  if (!request || request->size < sizeof(FONTFILEREQUEST) || request->version != ZARVOL_FONTFILEREQUEST_VERSION ||
      !request->path || request->pathSize == 0)
    return 0;
  FcConfig* config = FontConfig();
  if (!config) return 0;
  std::string name = RequestText(request->baseFont, request->baseFontLength);
  if (name.empty()) name = RequestText(request->fontName, request->fontNameLength);
  std::string family, style;
  SplitFontName(name, &family, &style);
  std::string descriptorFamily = RequestText(request->fontFamily, request->fontFamilyLength);
  if (!descriptorFamily.empty()) family = descriptorFamily;
  constexpr int kFixedPitchFlag = 1, kSerifFlag = 2, kSymbolicFlag = 4, kNonsymbolicFlag = 32;
  constexpr int kItalicFlag = 64, kForceBoldFlag = 0x40000;
  const bool bold = style.find("Bold") != std::string::npos || (request->flags & kForceBoldFlag) ||
                    request->fontWeight >= 600;
  const bool italic = style.find("Italic") != std::string::npos || style.find("Oblique") != std::string::npos ||
                      (request->flags & kItalicFlag);

  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return 0;
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // The descriptor's flags name the generic family, after the font's own.
  if (request->hasFlags) {
    const char* generic = (request->flags & kSerifFlag) ? "serif" : (request->flags & kFixedPitchFlag) ? "monospace" : "sans-serif";
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
  }
  const bool symbolFont = family == "Symbol" || family == "ZapfDingbats" || family == "Dingbats" ||
                          (request->hasFlags && (request->flags & kSymbolicFlag) && !(request->flags & kNonsymbolicFlag));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (request->unicodes && request->unicodeCount) {
    FcCharSet* coverage = FcCharSetCreate();
    for (size_t i = 0; i < request->unicodeCount; ++i) FcCharSetAddChar(coverage, request->unicodes[i]);
    FcPatternAddCharSet(pattern, FC_CHARSET, coverage);
    FcCharSetDestroy(coverage);
  }
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!sorted) return 0;
  for (int pass = symbolFont ? 1 : 0; pass < 2 && !request->path[0]; ++pass) {
    for (int i = 0; i < sorted->nfont; ++i) {
      FcPattern* face = sorted->fonts[i];
      if (pass == 0 && (IsSymbolFace(face) || !CoversRequest(face, *request))) continue;
      FcChar8* file = nullptr;
      if (FcPatternGetString(face, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      const char* path = reinterpret_cast<const char*>(file);
      if (std::strlen(path) >= request->pathSize || !IsEmbeddableFontFile(path, request->kind)) continue;
      int index = 0;
      FcPatternGetInteger(face, FC_INDEX, 0, &index);
      std::memcpy(request->path, path, std::strlen(path) + 1);
      request->faceIndex = index & 0xFFFF;  // the high bits name variable-font instances
      break;
    }
  }
  FcFontSetDestroy(sorted);
  return 0;
}

}  // namespace

HOSTCALLBACKS MakeHostCallbacks(const HostSettings& settings) {
  g_host.settings = settings;
  g_host.pendingLine.clear();
  g_host.findingsLeft = -1;
  if (g_host.fonts) FcConfigDestroy(g_host.fonts);
  g_host.fonts = nullptr;
  g_host.rgbProfile.clear();
  g_host.cmykProfile.clear();
  if (!settings.profilesDir.empty())
    FindProfiles(settings.profilesDir);
  else
    FindDefaultProfiles();
  HOSTCALLBACKS table{};
  table.log = LogToStderr;
  table.progress = ShowProgress;
  table.findFontFile = AnswerFont;
  table.getProfile = AnswerProfile;
  table.findCMapFile = AnswerCMap;
  table.report = PrintFinding;
  table.lineSink = TakeLine;
  if (!settings.structureFile.empty()) {
    ReadPageStructures(settings.structureFile);
    table.pageStructure = AnswerPageStructure;
  }
  return table;
}

void SetHostQuiet(bool quiet) { g_host.quiet = quiet; }

long HostFindingCount() { return g_host.findings; }

long HostFindingsLeft() { return g_host.findingsLeft; }

void PrintWarning(const std::string& text) {
  EndProgressLine();
  std::fflush(stdout);
  std::fprintf(stderr, "zarvol: warning: %s\n", text.c_str());
}

std::string FindingKindText(int kind) {
  const bool check = g_host.settings.checkOnly;
  switch (kind) {
    case 1: return check ? "repairable or informational" : "repaired or informational";
    case 3: return check ? "violation, repairable" : "violation, repaired";
    case 4: return check ? "violation, not repairable" : "violation, not repaired";
    case 8: return check ? "font program, not repairable" : "font program, not repaired";
    case 9: return check ? "font program, repairable" : "font program, repaired";
    default: return "kind " + std::to_string(kind);
  }
}

std::string FindingLine(const REPORTREC& record) {
  std::string line = "code " + std::to_string(record.code) + " (" + FindingKindText(record.kind) + ")";
  std::string where;
  if (record.pageIndex >= 0) where = "page " + std::to_string(record.pageIndex + 1);
  if (record.objectNumber > 0) {
    if (!where.empty()) where += ", ";
    where += "object " + std::to_string(record.objectNumber) + " " + std::to_string(record.generation);
  }
  if (!where.empty()) line += " " + where;
  if (const char* meaning = FindingText(record.code)) line += std::string(": ") + meaning;
  const char* texts[] = {record.text1, record.text2, record.text3, record.text4};
  const char* separator = ": ";
  for (const char* text : texts) {
    if (!text) break;
    line += separator;
    line += text;
    separator = " | ";
  }
  return line;
}

void FinishHostOutput(bool printFindingCount) { FinishHostOutput(printFindingCount, ""); }

void FinishHostOutput(bool printFindingCount, const std::string& resultText) {
  EndProgressLine();
  if (printFindingCount) {
    std::printf("findings: %ld", g_host.findings);
    const char* separator = " (";
    for (const auto& [kind, count] : g_host.findingsByKind) {
      std::printf("%s%ld %s", separator, count, FindingKindText(kind).c_str());
      separator = "; ";  // the kind words hold commas
    }
    std::printf("%s", g_host.findings ? ")" : "");
    if (!resultText.empty()) std::printf("; result: %s", resultText.c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}
