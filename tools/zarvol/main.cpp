// zarvol: the command-line host of the library, one verb per export.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "failure_messages.h"
#include "host_callbacks.h"
#include "progress_bar.h"
#include "save_options.h"
#include "zarvol.h"

namespace {

// Lies outside the result codes the help lists (0 to 14, and 255 for -1), so a script can tell a
// refused command line from a job that ran and failed.
constexpr int kUsageError = 64;

const char kMainHelp[] =
    "usage: zarvol VERB ARGUMENTS...\n"
    "\n"
    "Verbs:\n"
    "  save IN OUT [--password PW] [OPTION...]   optimized copy (SaveZarvol)\n"
    "  pdfa IN OUT --level NAME [--password PW] [--tag] [--force-id] [OPTION...]\n"
    "                                            conforming copy (SavePDFA)\n"
    "  check IN --level NAME [--password PW] [--quiet]\n"
    "                                            conformance check (CheckPDFA)\n"
    "  linearize IN OUT [--password PW]          linearized copy (LinearizePDFA)\n"
    "  split IN OUTBASE [--max-bytes N] [--max-pages N] [--pages LIST] [--password PW]\n"
    "                                            linearized parts OUTBASE.0001.pdf, ... (SplitPDFA, SplitPDFExA)\n"
    "\n"
    "Host options of save, pdfa and check:\n"
    "  --log            library log text to stderr\n"
    "  --profiles DIR   ICC profiles (first RGB and first CMYK file by name); without it\n"
    "                   Debian's sRGB and Ghostscript's default CMYK profile where installed\n"
    "  --fonts DIR      font files for fonts without a program\n"
    "  --cmaps DIR      CMap files by CMap name\n"
    "  --structure FILE page layout for tagging (ReTag, --tag): one line of integers per page\n"
    "Findings go to stdout, one line each (code, kind, page and object, what the code means, the\n"
    "library's texts), then \"findings: N\" with the count of each kind; README.md lists every code.\n"
    "A check calls \"repairable\" what a save would repair. Progress is a bar on stderr when it is a terminal,\n"
    "for the jobs that report progress (checks, PDF/A saves, colour conversion and tagging; a plain\n"
    "save reports none); nothing is drawn when stderr is not a terminal.\n"
    "A failure is one line on stderr naming the file and the cause; what the library leaves out\n"
    "or changes of what was asked is a warning there. An option the library does not know is\n"
    "refused (64), with the nearest keyword named.\n"
    "\n"
    "Exit status: the export's result: 0 success, 1 to 14 a return code, 255 for -1 (findings\n"
    "remain, or a file could not be opened or created); 64 for a usage error; 130 and 143 when\n"
    "interrupted (SIGINT, SIGTERM), the output path then left as it was.\n"
    "zarvol VERB --help describes one verb; zarvol --version prints the library version.\n";

const char kHostOptionsHelp[] =
    "  --log            library log text to stderr\n"
    "  --profiles DIR   answer GetProfile from the ICC files in DIR (default: Debian's sRGB\n"
    "                   and Ghostscript's default CMYK profile where installed)\n"
    "  --fonts DIR      answer FindFontFile from the font files in DIR only (default: fontconfig's fonts);\n"
    "                   a folder that cannot be read is refused (64)\n"
    "  --cmaps DIR      answer FindCMapFile from the CMap files in DIR and its folders\n"
    "                   (default: /usr/share/poppler/cMap)\n"
    "  --structure FILE answer pageStructure (tagging) from FILE: line N holds page N's integers\n"
    "                   (zarvol.h describes them); without it every page is tagged as artifacts\n";

// Typed by hand and not built from kProfiles, so a name added to the table has to be added here
// too.
const char kProfileNamesHelp[] =
    "  NAME: PDFA_1A PDFA_1B PDFA_2A PDFA_2B PDFA_2U PDFA_3A PDFA_3B PDFA_3U PDFUA_1 PDF20\n"
    "        PDFX_1A PDFX_3 PDFX_4 PDFX_4P PDFX_5G PDFX_5PG PDFVT_1 PDFVT_2 PDFE_1 PDFA_NONE\n";

// One accepted value of --level. ProfileFlags takes the code from the row, and ConformanceText
// takes the title.
struct Profile {
  const char* name;
  int code;
  const char* title;  // as the summary names it; "" for no profile
};

// Names are matched exactly, case included. PDFA_NONE has an empty title, so a result of 0 under
// it reads "conforming" with no "to ..." after it.
const Profile kProfiles[] = {
    {"PDFA_1A", ZARVOL_PROFILE_PDFA_1A, "PDF/A-1a"},  {"PDFA_1B", ZARVOL_PROFILE_PDFA_1B, "PDF/A-1b"},
    {"PDFA_2A", ZARVOL_PROFILE_PDFA_2A, "PDF/A-2a"},  {"PDFA_2B", ZARVOL_PROFILE_PDFA_2B, "PDF/A-2b"},
    {"PDFA_2U", ZARVOL_PROFILE_PDFA_2U, "PDF/A-2u"},  {"PDFA_3A", ZARVOL_PROFILE_PDFA_3A, "PDF/A-3a"},
    {"PDFA_3B", ZARVOL_PROFILE_PDFA_3B, "PDF/A-3b"},  {"PDFA_3U", ZARVOL_PROFILE_PDFA_3U, "PDF/A-3u"},
    {"PDFUA_1", ZARVOL_PROFILE_PDFUA_1, "PDF/UA-1"},  {"PDF20", ZARVOL_PROFILE_PDF20, "PDF 2.0"},
    {"PDFX_1A", ZARVOL_PROFILE_PDFX_1A, "PDF/X-1a"},  {"PDFX_3", ZARVOL_PROFILE_PDFX_3, "PDF/X-3"},
    {"PDFX_4", ZARVOL_PROFILE_PDFX_4, "PDF/X-4"},     {"PDFX_4P", ZARVOL_PROFILE_PDFX_4P, "PDF/X-4p"},
    {"PDFX_5G", ZARVOL_PROFILE_PDFX_5G, "PDF/X-5g"},  {"PDFX_5PG", ZARVOL_PROFILE_PDFX_5PG, "PDF/X-5pg"},
    {"PDFVT_1", ZARVOL_PROFILE_PDFVT_1, "PDF/VT-1"},  {"PDFVT_2", ZARVOL_PROFILE_PDFVT_2, "PDF/VT-2"},
    {"PDFE_1", ZARVOL_PROFILE_PDFE_1, "PDF/E-1"},     {"PDFA_NONE", ZARVOL_PROFILE_NONE, ""},
};

// A row of the dispatch table. Besides being called by main, run serves as the verb's identity:
// ParseArguments and PrintVerbHelp compare it with RunSave, RunPdfa and the others to decide which
// options and help sections apply.
struct Verb {
  const char* name;
  const char* help;
  // When set, the host options are accepted and described in the verb's help. The exports behind
  // linearize and split take no table, so those options would have nowhere to go.
  bool hostOptions;  // takes a callback table
  // Naming the struct here also declares it in the enclosing namespace, which lets this type come
  // before the definition of Command.
  int (*run)(const struct Command&);
};

// What the arguments of one verb say.
struct Command {
  // For pdfa as well, entries from index 2 on are save options. ParseArguments has checked the
  // number of files before a verb runs, so the Run functions index 0 and 1 without a check of
  // their own.
  std::vector<std::string> positional;  // IN, OUT and, for save, the options
  std::string password;
  HostSettings host;
  // Empty means that --level was not given, which ProfileFlags refuses.
  std::string level;
  bool tag = false;
  bool forceId = false;
  // 0, the default, means no limit, for this field and for maxPages.
  int maxBytes = 0;
  int maxPages = 0;
  // Chooses between the two split exports in RunSplit.
  bool hasPages = false;
  std::string pages;
};

// An empty verb points to the general help ("zarvol --help"), "save" to "zarvol save --help". The
// return value is the exit status, so callers can report and leave in one statement.
int UsageError(const std::string& verb, const std::string& message) {
  std::fprintf(stderr, "zarvol: %s\nTry 'zarvol %s--help'.\n", message.c_str(),
               verb.empty() ? "" : (verb + " ").c_str());
  return kUsageError;
}

// Accepts a decimal number from 0 to 2147483647 and leaves *value alone when it returns false.
bool ParseCount(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long number = std::strtoll(text.c_str(), &end, 10);
  // *end catches trailing characters, as in "12x", and text without digits. A number too long for
  // strtoll comes back as the largest long long, so the upper bound refuses it too.
  if (*end || number < 0 || number > 0x7FFFFFFF) return false;
  *value = static_cast<int>(number);
  return true;
}

// The pointer leads into the static table and needs no release; it is null for an unknown or empty
// name.
const Profile* FindProfile(const std::string& name) {
  for (const Profile& profile : kProfiles) {
    if (name == profile.name) return &profile;
  }
  return nullptr;
}

// The result of a job that judges conformance, naming the profile: "conforming to PDF/A-2b" only
// for 0.
std::string ConformanceText(int result, const std::string& profileName) {
  const Profile* profile = FindProfile(profileName);
  // A name that is not in the table gives no suffix, the same as an empty title does.
  const std::string to = profile && profile->title[0] ? std::string(" to ") + profile->title : "";
  // For PDFA_2B, 0 gives "conforming to PDF/A-2b", -1 gives "not conforming to PDF/A-2b", and 3
  // gives "code 3".
  if (result == 0) return "conforming" + to;
  if (result == -1) return "not conforming" + to;
  return "code " + std::to_string(result);
}

// Ends the output of a job: the count of findings, the result of a job under a profile (named by
// its keyword, "" for none), and for a failure its message. The probe runs the same job without
// the input (one that cannot be opened, or a new document) and with an output that cannot be
// created, to tell a job that is not built from a file that gives UNDEFINED.
int Finish(int result, bool printFindingCount, FailedJob job, const std::function<int()>& probe,
           const std::string& profileName = "") {
  // check and pdfa state a conformance result each time. A save does so when its options name a
  // profile, which RunSave passes in; linearize and split pass none.
  if (job.verb == "check" || job.verb == "pdfa" || !profileName.empty()) {
    FinishHostOutput(printFindingCount, ConformanceText(result, profileName));
  } else {
    FinishHostOutput(printFindingCount);
  }
  // Everything below concerns failures, so a successful job never pays for the probe.
  if (result == 0) return 0;
  // job was passed by value, so the host's counters can be filled in here. They are read after the
  // job has run and before the probe.
  job.findings = HostFindingCount();
  job.findingsLeft = HostFindingsLeft();
  bool notBuilt = false;
  // When an image has already been found to be the cause, the probe has nothing to add and is
  // skipped.
  if (result == UNDEFINED && job.foreignImage.empty()) {
    // The probe goes through the same callbacks as the real job. Without quiet, its findings,
    // warnings and progress would be shown and counted as if they belonged to the user's file.
    SetHostQuiet(true);
    notBuilt = probe() == UNDEFINED;
    SetHostQuiet(false);
  }
  std::fprintf(stderr, "zarvol: %s\n", FailureMessage(job, result, notBuilt).c_str());
  // An exit status holds eight bits: -1 becomes 255, and the codes 1 to 14 stay as they are.
  return result & 0xFF;
}

// Permissions sets the bits of a new encryption only: without a later Sec level it does nothing.
void WarnPermissionsWithoutSecurity(const std::vector<std::string>& options) {
  // The keyword has to end at the end of the option or at a colon. "Permissions:-4" matches
  // Permissions, while "Sec128AES" does not match "Sec128" because the next character is "A".
  auto matches = [](const std::string& option, const char* keyword) {
    const size_t length = std::strlen(keyword);
    return option.compare(0, length, keyword) == 0 && (option.size() == length || option[length] == ':');
  };
  bool permissions = false;
  bool security = false;
  for (const std::string& option : options) {
    if (matches(option, "Permissions")) permissions = true;
    for (const char* level : {"Sec40", "Sec128", "Sec128AES", "Sec256X", "Sec256"})
      if (matches(option, level)) security = true;
    if (matches(option, "NoSec")) security = false;
  }
  // This is a warning and not a refusal; the save goes ahead with the options as given.
  if (permissions && !security)
    PrintWarning("Permissions has no effect without a security level (Sec40, Sec128, Sec128AES, Sec256, Sec256X)");
}

// The AddImage file among the options that the library reads no image from, or "": each is
// tried alone on a new document, whose output cannot be created.
std::string ForeignImage(const HOSTCALLBACKS& table, const std::vector<std::string>& options) {
  // These trial saves use the real job's callback table, so they are silenced to keep its finding
  // count and its output unchanged.
  SetHostQuiet(true);
  std::string foreign;
  for (const std::string& option : options) {
    // 9 is the length of "AddImage:", colon included. The same 9 cuts the prefix off below, so
    // "AddImage:logo.png" is reported as "logo.png".
    if (option.compare(0, 9, "AddImage:") != 0) continue;
    const char* probe[] = {"CreateNew", option.c_str()};
    // The save cannot succeed with an empty output path, so other failures are expected and say
    // nothing against the image. UNDEFINED alone marks it as one that is not read.
    if (SaveZarvol(&table, "", "", "", 2, probe) == UNDEFINED) {
      foreign = option.substr(9);
      // The first such image ends the search. Leaving the loop instead of the function makes sure
      // that quiet is switched off again below.
      break;
    }
  }
  SetHostQuiet(false);
  return foreign;
}

int RunSave(const Command& command) {
  std::vector<const char*> options;
  // These pointers borrow the strings of command, which stays unchanged until the verb returns, so
  // the probe can use them as well.
  for (size_t i = 2; i < command.positional.size(); ++i) options.push_back(command.positional[i].c_str());
  HostSettings settings = command.host;
  // The host gets its own copy of the options, which the log callback compares with the library's
  // text to name an unknown one.
  settings.options.assign(command.positional.begin() + 2, command.positional.end());
  const std::string refused = RefusedOption(settings.options);
  // Refused before the library is called, so a mistyped option leaves OUT untouched.
  if (!refused.empty()) return UsageError("save", refused);
  WarnPermissionsWithoutSecurity(settings.options);
  HOSTCALLBACKS table = MakeHostCallbacks(settings);
  const int count = static_cast<int>(options.size());
  int result = SaveZarvol(&table, command.positional[0].c_str(), command.positional[1].c_str(),
                          command.password.c_str(), count, options.data());
  FailedJob job{"save", command.positional[0], command.positional[1]};
  job.options = settings.options;
  // Done on UNDEFINED only, since it costs one trial save for each AddImage option until a match
  // is found.
  if (result == UNDEFINED) job.foreignImage = ForeignImage(table, settings.options);
  // The probe makes a new document instead of opening one, so that option edits that are not
  // built answer UNDEFINED too.
  return Finish(
      result, true, job,
      [&] {
        // Works on a copy with one more entry, hence count + 1 in the call.
        std::vector<const char*> probeOptions = options;
        probeOptions.push_back("CreateNew");
        return SaveZarvol(&table, "", "", command.password.c_str(), count + 1, probeOptions.data());
      },
      ProfileOfOptions(settings.options));
}

// Returns 0 with *flags set, or the usage status once the message has been printed. Callers pass a
// nonzero value straight on.
int ProfileFlags(const Command& command, int* flags) {
  if (command.level.empty()) return UsageError("", "--level NAME is required");
  const Profile* profile = FindProfile(command.level);
  if (!profile) return UsageError("", "unknown profile name '" + command.level + "'");
  *flags = ZARVOL_PROFILE_FLAGS(profile->code);
  // ParseArguments accepts --tag and --force-id for pdfa alone, so a check comes through here with
  // the bare profile flags.
  if (command.tag) *flags |= ZARVOL_FLAG_AUTO_TAG;
  if (command.forceId) *flags |= ZARVOL_FLAG_FORCE_IDENTIFICATION;
  return 0;
}

// Save options after IN and OUT (Linearize, image options, ...) go with the profile through
// SaveZarvol, the profile keyword last so that --level holds; without them SavePDFA runs.
int RunPdfa(const Command& command) {
  int flags = 0;
  if (int error = ProfileFlags(command, &flags)) return error;
  // Whatever follows IN and OUT. The keywords that stand for this verb's own switches are appended
  // further down, on the SaveZarvol path.
  std::vector<std::string> saveOptions(command.positional.begin() + 2, command.positional.end());
  const std::string refused = RefusedOption(saveOptions);
  if (!refused.empty()) return UsageError("pdfa", refused);
  HostSettings settings = command.host;
  // Set before those keywords are added, so the host's warnings are matched against what the user
  // typed.
  settings.options = saveOptions;
  HOSTCALLBACKS table = MakeHostCallbacks(settings);
  FailedJob job{"pdfa", command.positional[0], command.positional[1]};
  // SavePDFA has no parameter for save options. It serves the plain case, where --tag and
  // --force-id travel as bits in flags.
  if (saveOptions.empty()) {
    int result = SavePDFA(&table, command.positional[0].c_str(), command.positional[1].c_str(),
                          command.password.c_str(), flags);
    return Finish(
        result, true, job, [&] { return SavePDFA(&table, "", "", command.password.c_str(), flags); }, command.level);
  }
  // SaveZarvol takes keywords in place of flags, so the switches are translated. "Linearize
  // --level PDFA_2B --tag" becomes Linearize, ReTag, PDFA_2B.
  if (command.tag) saveOptions.push_back("ReTag");
  if (command.forceId) saveOptions.push_back("ForcePDFA");
  saveOptions.push_back(command.level);
  job.options = saveOptions;
  std::vector<const char*> options;
  // The pointers are collected after the last push_back on saveOptions. An earlier c_str() could
  // be left dangling when the vector grows and moves its strings.
  for (const std::string& option : saveOptions) options.push_back(option.c_str());
  int result = SaveZarvol(&table, command.positional[0].c_str(), command.positional[1].c_str(),
                          command.password.c_str(), static_cast<int>(options.size()), options.data());
  return Finish(
      result, true, job,
      [&] {
        std::vector<const char*> probeOptions = options;
        probeOptions.push_back("CreateNew");
        return SaveZarvol(&table, "", "", command.password.c_str(), static_cast<int>(probeOptions.size()),
                          probeOptions.data());
      },
      command.level);
}

int RunCheck(const Command& command) {
  int flags = 0;
  if (int error = ProfileFlags(command, &flags)) return error;
  HostSettings settings = command.host;
  // Makes the kind words say "repairable" where a save says "repaired", since a check writes no
  // file.
  settings.checkOnly = true;
  HOSTCALLBACKS table = MakeHostCallbacks(settings);
  int result = CheckPDFA(&table, command.positional[0].c_str(), command.password.c_str(), flags);
  // A check has no output file, so that field stays empty. The probe repeats the check with an
  // empty input path.
  return Finish(
      result, true, {"check", command.positional[0], ""},
      [&] { return CheckPDFA(&table, "", command.password.c_str(), flags); }, command.level);
}

int RunLinearize(const Command& command) {
  int result =
      LinearizePDFA(command.positional[0].c_str(), command.positional[1].c_str(), command.password.c_str());
  // No callback table is involved, so no findings can arrive and the count line is left out.
  return Finish(result, false, {"linearize", command.positional[0], command.positional[1]},
                [&] { return LinearizePDFA("", "", command.password.c_str()); });
}

int RunSplit(const Command& command) {
  // The page list goes to the library as one argument with "sl" in front: "1-3,7" becomes
  // "sl1-3,7". The string has to outlive the arguments array, which points into it.
  std::string argument = "sl" + command.pages;
  const char* arguments[] = {argument.c_str()};
  // Shared by the job and its probe, so that both go to the same export with the same limits.
  auto split = [&](const char* in, const char* base) {
    if (command.hasPages)
      return SplitPDFExA(in, base, command.password.c_str(), command.maxBytes, command.maxPages, 1, arguments);
    return SplitPDFA(in, base, command.password.c_str(), command.maxBytes, command.maxPages);
  };
  int result = split(command.positional[0].c_str(), command.positional[1].c_str());
  return Finish(result, false, {"split", command.positional[0], command.positional[1]},
                [&] { return split("", ""); });
}

// main looks the verb up here by name. The help texts are written by hand and have to follow what
// ParseArguments accepts.
const Verb kVerbs[] = {
    {"save",
     "usage: zarvol save IN OUT [--password PW] [HOST OPTIONS] [OPTION...]\n"
     "Writes an optimized copy of IN to OUT (SaveZarvol). Each OPTION is passed as it stands, for\n"
     "example Linearize, CompressObjects, ColorImages:JPEG:75, Sec128AES, Permissions:-4, PDFA_2B.\n"
     "  --password PW    password of an encrypted IN, and the user password of new encryption\n",
     true, RunSave},
    {"pdfa",
     "usage: zarvol pdfa IN OUT --level NAME [--password PW] [--tag] [--force-id] [--quiet] [HOST OPTIONS]\n"
     "                 [OPTION...]\n"
     "Writes a copy of IN conforming to the profile NAME to OUT (SavePDFA). Save OPTIONs such as\n"
     "Linearize go with the profile keyword to SaveZarvol, which writes the same copy with them.\n"
     "  --level NAME     the profile (below)\n"
     "  --password PW    password of an encrypted IN\n"
     "  --tag            tag the document automatically\n"
     "  --force-id       write the identification even when findings remain\n"
     "  --quiet          the summary line only\n",
     true, RunPdfa},
    {"check",
     "usage: zarvol check IN --level NAME [--password PW] [--quiet] [HOST OPTIONS]\n"
     "Checks IN against the profile NAME and lists the findings (CheckPDFA), then a summary line\n"
     "with the counts by kind and the result; the exit status is the result.\n"
     "  --level NAME     the profile (below)\n"
     "  --quiet          the summary line only\n"
     "  --password PW    password of an encrypted IN\n",
     true, RunCheck},
    {"linearize",
     "usage: zarvol linearize IN OUT [--password PW]\n"
     "Writes a linearized copy of IN to OUT (LinearizePDFA).\n"
     "  --password PW    password of an encrypted IN\n",
     false, RunLinearize},
    {"split",
     "usage: zarvol split IN OUTBASE [--max-bytes N] [--max-pages N] [--pages LIST] [--password PW]\n"
     "Splits IN into linearized parts OUTBASE.0001.pdf, OUTBASE.0002.pdf, ... (SplitPDFA, or\n"
     "SplitPDFExA with a page list).\n"
     "  --max-bytes N    at most N bytes per part (0: no limit)\n"
     "  --max-pages N    at most N pages per part (0: no limit)\n"
     "  --pages LIST     page ranges to split out, such as 1-3,7\n"
     "  --password PW    password of an encrypted IN\n",
     false, RunSplit},
};

void PrintVerbHelp(const Verb& verb) {
  std::fputs(verb.help, stdout);
  if (verb.hostOptions) {
    std::fputs("Host options:\n", stdout);
    std::fputs(kHostOptionsHelp, stdout);
  }
  if (verb.run == RunPdfa || verb.run == RunCheck) std::fputs(kProfileNamesHelp, stdout);
  // The option list comes from SaveOptionsHelp and is printed for save alone, although pdfa takes
  // save options too.
  if (verb.run == RunSave) {
    std::fputs("Options (KEYWORD, or KEYWORD:VALUE; keywords are case-sensitive; a later option overrides an\n"
               "earlier one of its field):\n",
               stdout);
    std::fputs(SaveOptionsHelp().c_str(), stdout);
  }
}

// Reads the arguments after the verb; returns -1 to go on, otherwise the exit status.
int ParseArguments(const Verb& verb, int argc, char** argv, Command* command) {
  const std::string name = verb.name;
  const bool isPdfaOrCheck = verb.run == RunPdfa || verb.run == RunCheck;
  // Files and options may come in any order; positional arguments keep the order among themselves
  // that the Run functions rely on.
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i];
    // A single dash does not make an option, so "-x" counts as a file or a save option. A file
    // whose name begins with two dashes can be given as "./--name".
    if (argument.compare(0, 2, "--") != 0) {
      command->positional.push_back(argument);
      continue;
    }
    // Ends the parsing at once, so a command line with files missing still gets its help.
    if (argument == "--help") {
      PrintVerbHelp(verb);
      return 0;
    }
    // Depends on the verb: --level after save is not recognised here and ends as an unknown option
    // below.
    bool takesValue = argument == "--password" || (verb.hostOptions && (argument == "--profiles" ||
                                                                         argument == "--fonts" || argument == "--cmaps" ||
                                                                         argument == "--structure")) ||
                      (isPdfaOrCheck && argument == "--level") ||
                      (verb.run == RunSplit && (argument == "--max-bytes" || argument == "--max-pages" ||
                                                argument == "--pages"));
    if (takesValue) {
      if (i + 1 >= argc) return UsageError(name, argument + " needs a value");
      // The next argument is taken whatever it looks like, even with leading dashes, so a password
      // may begin with "--". When an option is repeated, the last value holds.
      std::string value = argv[++i];
      if (argument == "--password") command->password = value;
      else if (argument == "--profiles") command->host.profilesDir = value;
      else if (argument == "--fonts") {
        // Without a readable folder every font would be looked for in vain, without a word.
        DIR* folder = opendir(value.c_str());
        if (!folder) return UsageError(name, "--fonts folder '" + value + "' cannot be read: " + std::strerror(errno));
        // The folder was opened only to see that it can be read; fontconfig reads it later by its
        // path.
        closedir(folder);
        command->host.fontsDir = value;
      }
      else if (argument == "--cmaps") command->host.cmapsDir = value;
      else if (argument == "--structure") command->host.structureFile = value;
      else if (argument == "--level") command->level = value;
      else if (argument == "--pages") {
        // Checked here so that a malformed list is a usage error and does not reach the library.
        const std::string problem = PageListProblem(value);
        if (!problem.empty()) return UsageError(name, "--pages: " + problem);
        command->hasPages = true;
        command->pages = value;
      } else if (!ParseCount(value, argument == "--max-bytes" ? &command->maxBytes : &command->maxPages)) {
        return UsageError(name, argument + " needs a count, not '" + value + "'");
      }
    } else if (isPdfaOrCheck && argument == "--quiet") {
      command->host.summaryOnly = true;
    } else if (verb.hostOptions && argument == "--log") {
      command->host.log = true;
    } else if (verb.run == RunPdfa && argument == "--tag") {
      command->tag = true;
    } else if (verb.run == RunPdfa && argument == "--force-id") {
      command->forceId = true;
    } else {
      return UsageError(name, "unknown option '" + argument + "' for " + name);
    }
  }
  // check reads one file and writes none; the other verbs need an input and an output.
  size_t files = verb.run == RunCheck ? 1 : 2;
  const bool takesOptions = verb.run == RunSave || verb.run == RunPdfa;
  // For save and pdfa, surplus arguments are options and are judged later by RefusedOption. For
  // the other verbs they are an error.
  if (command->positional.size() < files || (!takesOptions && command->positional.size() > files))
    return UsageError(name, name + (files == 1 ? " takes one file" : " takes two files"));
  // Cannot be confused with an exit status: 0 means that help was printed, 64 that the arguments
  // were refused.
  return -1;
}

// An interrupted job exits at once with the signal's conventional status: the library's output
// file has no name until it is complete, so nothing is left to remove.
void ExitOnSignal(int signal) {
  // A signal can arrive in the middle of any call, so the progress line has its own function for
  // this case.
  EndProgressLineInSignal();
  // _exit may be called from a signal handler. exit may not, since it flushes stdio and runs the
  // atexit handlers. SIGINT (2) gives 130 and SIGTERM (15) gives 143.
  _exit(128 + signal);
}

void InstallSignalExits() {
  struct sigaction action = {};
  action.sa_handler = ExitOnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("", "a verb is required");
  std::string verbName = argv[1];
  // Handled ahead of the table, so these words cannot serve as verb names.
  if (verbName == "--help" || verbName == "-h" || verbName == "help") {
    std::fputs(kMainHelp, stdout);
    return 0;
  }
  if (verbName == "--version") {
    std::printf("zarvol %s\n", LibraryVersion().c_str());
    return 0;
  }
  for (const Verb& verb : kVerbs) {
    if (verbName != verb.name) continue;
    Command command;
    // Skips the program name and the verb. The argc check above keeps argc - 2 from going below
    // zero.
    int status = ParseArguments(verb, argc - 2, argv + 2, &command);
    // 0 after --help or 64 after an error; -1 falls through to run the job.
    if (status >= 0) return status;
    // Installed once the arguments have been accepted and before the library starts, so the
    // handlers cover the whole job, probes included.
    InstallSignalExits();
    // The Run functions return a finished exit status, already reduced to eight bits by Finish or
    // set by UsageError.
    return verb.run(command);
  }
  return UsageError("", "unknown verb '" + verbName + "'");
}
