#include "host_callbacks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct HostState {
  HostSettings settings;
  std::string rgbProfile;   // first RGB profile of the profiles folder, by name
  std::string cmykProfile;  // first CMYK profile
  std::string cmapPath;     // storage of the last FindCMapFile answer
  long findings = 0;
  bool progressShown = false;
  bool progressOpen = false;
};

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

// Without a profiles folder: Debian's sRGB (icc-profiles-free) and Ghostscript's default CMYK.
const char kDefaultRgbProfile[] = "/usr/share/color/icc/sRGB.icc";
const char kDefaultCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

void FindDefaultProfiles() {
  if (IsRegularFile(kDefaultRgbProfile) && ProfileColorSpace(kDefaultRgbProfile) == "RGB ")
    g_host.rgbProfile = kDefaultRgbProfile;
  if (IsRegularFile(kDefaultCmykProfile) && ProfileColorSpace(kDefaultCmykProfile) == "CMYK")
    g_host.cmykProfile = kDefaultCmykProfile;
}

int LogToStderr(const char* text) {
  if (!g_host.settings.log) return 0;
  std::fputs(text, stderr);
  return 0;
}

int ShowProgress(int current, int total) {
  if (!isatty(STDERR_FILENO) || total <= 0) return 0;
  constexpr int kWidth = 40;
  int done = std::max(0, std::min(current, total));
  int filled = static_cast<int>(static_cast<long long>(done) * kWidth / total);
  std::fprintf(stderr, "\r[%.*s%*s] %d/%d", filled, "########################################", kWidth - filled, "",
               done, total);
  g_host.progressShown = true;
  g_host.progressOpen = done < total;
  if (!g_host.progressOpen) std::fputc('\n', stderr);
  std::fflush(stderr);
  return 0;
}

int PrintFinding(const REPORTREC* record) {
  if (!record) return 0;
  ++g_host.findings;
  std::printf("kind %d code %d page %d object %d %d", record->kind, record->code, record->pageIndex,
              record->objectNumber, record->generation);
  const char* texts[] = {record->text1, record->text2, record->text3, record->text4};
  const char* separator = ": ";
  for (const char* text : texts) {
    if (!text) continue;
    std::printf("%s%s", separator, text);
    separator = " | ";
  }
  std::printf("\n");
  return 0;
}

const char* AnswerProfile(int kind) {
  // Kinds: 0 RGB, 1 full CMYK, 2 basic CMYK.
  if (kind < 0 || kind > 2) return nullptr;
  const std::string& path = kind == 0 ? g_host.rgbProfile : g_host.cmykProfile;
  return path.empty() ? nullptr : path.c_str();
}

// Only plain file names inside the folder: the name comes from the document.
const char* AnswerCMap(const char* cmapName) {
  if (g_host.settings.cmapsDir.empty() || !cmapName || !*cmapName || cmapName[0] == '.' ||
      std::strchr(cmapName, '/'))
    return nullptr;
  std::string path = g_host.settings.cmapsDir + "/" + cmapName;
  if (!IsRegularFile(path)) return nullptr;
  g_host.cmapPath = path;
  return g_host.cmapPath.c_str();
}

// The font request record is not answered yet: no file.
int AnswerFont(void*) { return 0; }

}  // namespace

HOSTCALLBACKS MakeHostCallbacks(const HostSettings& settings) {
  g_host.settings = settings;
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
  return table;
}

void FinishHostOutput(bool printFindingCount) {
  if (g_host.progressOpen) std::fputc('\n', stderr);
  g_host.progressOpen = false;
  if (printFindingCount) std::printf("findings: %ld\n", g_host.findings);
  std::fflush(stdout);
}
