// Files for the colour checks: one page (or several) with given resources, content and objects,
// output intents on profile files, the installed ICC profiles, a CMY output profile made with
// Little CMS, and the checks run in process with a host that answers GetProfile.
#pragma once

#include <lcms2.h>

#include <cstdio>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/driver_passes.h"
#include "conformance/check_driver.h"
#include "conformance/check_support.h"
#include "engine/pdf_builder.h"
#include "zarvol.h"

namespace colortest {

using namespace checktest;
using namespace testsupport;

constexpr int kPdfA1b = ZARVOL_PROFILE_PDFA_1B;
constexpr int kPdfA2b = ZARVOL_PROFILE_PDFA_2B;
constexpr int kPdfX1a = ZARVOL_PROFILE_PDFX_1A;
constexpr int kPdfX4 = ZARVOL_PROFILE_PDFX_4;
constexpr int kPdfX4p = ZARVOL_PROFILE_PDFX_4P;
constexpr int kPdfE1 = ZARVOL_PROFILE_PDFE_1;

const char kSrgb[] = "/usr/share/color/icc/sRGB.icc";                      // icc-profiles-free
const char kGsCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";  // libgs-common
const char kGsLab[] = "/usr/share/color/icc/ghostscript/lab.icc";
const char kGsGray[] = "/usr/share/color/icc/ghostscript/sgray.icc";

inline std::string FileText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

inline void RequireProfiles() {
  for (const char* path : {kSrgb, kGsCmyk, kGsLab, kGsGray})
    ASSERT_TRUE(FileExists(path)) << path << " is missing (./test.sh installs icc-profiles-free and ghostscript)";
}

inline std::string Stream(const std::string& keys, const std::string& data) {
  return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A profile stream of the bytes with the component count.
inline std::string IccStream(const std::string& bytes, int n) { return Stream("/N " + std::to_string(n), bytes); }

// A metadata stream whose packet states the PDF/A part and conformance level, so a fixture checks
// clean under that profile but for what it is made to show.
inline std::string PdfaMetadata(int part, const char* conformance) {
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
      "<pdfaid:part>" + std::to_string(part) + "</pdfaid:part><pdfaid:conformance>" + conformance +
      "</pdfaid:conformance></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return Stream("/Type /Metadata /Subtype /XML", packet);
}

inline std::string Intent(const char* standard, int profileObject) {
  return std::string("<< /Type /OutputIntent /S /") + standard + " /OutputConditionIdentifier (x) /DestOutputProfile " +
         std::to_string(profileObject) + " 0 R >>";
}

// A CMY output profile (class prtr, colour space "CMY "): a two-point table each way between
// CMY and Lab.
inline std::string CmyProfileBytes() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmyData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsUInt16Number toLab[8 * 3];
  cmsUInt16Number toCmy[8 * 3];
  for (int i = 0; i < 8; ++i) {
    const int inked = ((i >> 2) & 1) + ((i >> 1) & 1) + (i & 1);
    toLab[3 * i] = static_cast<cmsUInt16Number>(0xFFFF - inked * 0x5555);
    toLab[3 * i + 1] = toLab[3 * i + 2] = 0x8080;
    for (int c = 0; c < 3; ++c) toCmy[3 * i + c] = static_cast<cmsUInt16Number>(i & 4 ? 0 : 0xFFFF);
  }
  cmsPipeline* aToB = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(aToB, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 3, toLab));
  cmsPipeline* bToA = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(bToA, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 3, toCmy));
  cmsWriteTag(profile, cmsSigAToB0Tag, aToB);
  cmsWriteTag(profile, cmsSigBToA0Tag, bToA);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "CMY test profile");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, &bytes[0], &size);
  cmsMLUfree(description);
  cmsPipelineFree(aToB);
  cmsPipelineFree(bToA);
  cmsCloseProfile(profile);
  return bytes;
}

struct PAGESPEC {
  std::string resources = "<< >>";  // object 5, shared by every page
  std::string content;               // object 3
  std::vector<std::string> objects;  // objects 10, 11, ...
  std::string catalogKeys;           // e.g. "/OutputIntents [30 0 R]"
  std::vector<std::pair<int, std::string>> more;  // further numbered objects (20 and up)
  int pages = 1;
  std::string pageKeys;  // given instead of "/Resources 5 0 R" when set
  std::vector<std::string> eachPageKeys;  // per page, instead of pageKeys
};

inline std::string PageFile(const std::string& name, const PAGESPEC& spec) {
  pdftest::PdfBuilder pdf("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + spec.catalogKeys + " >>");
  std::string kids;
  for (int i = 0; i < spec.pages; ++i) kids += std::to_string(100 + i) + " 0 R ";
  pdf.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(spec.pages) + " >>");
  pdf.Obj(3, Stream("", spec.content));
  pdf.Obj(5, spec.resources);
  for (size_t i = 0; i < spec.objects.size(); ++i) pdf.Obj(10 + static_cast<int>(i), spec.objects[i]);
  for (const auto& object : spec.more) pdf.Obj(object.first, object.second);
  const std::string keys = spec.pageKeys.empty() ? "/Resources 5 0 R" : spec.pageKeys;
  for (int i = 0; i < spec.pages; ++i) {
    const std::string& own = static_cast<size_t>(i) < spec.eachPageKeys.size() ? spec.eachPageKeys[i] : keys;
    pdf.Obj(100 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + own + " /Contents 3 0 R >>");
  }
  pdf.Table("/Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]");
  const std::string path = CheckDir() + "/" + name;
  WriteFileText(path, pdf.text);
  return path;
}

// The host's GetProfile: the paths by kind (0 RGB, 1 full CMYK, 2 basic CMYK; empty: none), with
// the calls counted.
struct HOSTPROFILES {
  std::string paths[3];
  int calls[3] = {};
};
inline HOSTPROFILES& Host() {
  static HOSTPROFILES host;
  return host;
}
inline void AnswerProfiles(const std::string& rgb, const std::string& cmyk) {
  Host() = HOSTPROFILES();
  Host().paths[0] = rgb;
  Host().paths[1] = Host().paths[2] = cmyk;
  g_hooks.getProfile = [](int kind) -> const char* {
    if (kind < 0 || kind > 2) return nullptr;
    ++Host().calls[kind];
    return Host().paths[kind].empty() ? nullptr : Host().paths[kind].c_str();
  };
}

// The findings recorded, the checks' routines installed and the host's profiles given.
inline void Prepare(const std::string& rgb = "", const std::string& cmyk = "") {
  RecordHooks();
  InstallSubsystemPasses();
  AnswerProfiles(rgb, cmyk);
}

// Every check of the profile over the file, in process; the document stays for inspection.
inline PDFDOC* Checked(const std::string& path, int code) {
  PDFDOC* doc = OpenDocument(path, code);
  EXPECT_NE(doc, nullptr) << path;
  if (!doc) return nullptr;
  Findings().clear();
  RunChecks(doc);
  return doc;
}

inline PDFOBJ Object(PDFDOC* doc, int number) {
  PDFOBJ reference;
  reference.SetRef(number, 0, doc);
  reference.Deref();
  return reference;
}

// The codes found, sorted, without duplicates.
inline std::vector<int> Codes() {
  std::vector<int> codes;
  for (const Finding& finding : Findings()) codes.push_back(finding.code);
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// (code, kind) of the findings whose code the test names, in the order reported.
template <typename Wanted>
std::vector<std::pair<int, int>> FindingsWhere(Wanted wanted) {
  std::vector<std::pair<int, int>> found;
  for (const Finding& finding : Findings())
    if (wanted(finding.code)) found.push_back({finding.code, finding.kind});
  return found;
}

inline std::string CodesText(const std::vector<int>& codes) {
  std::string text;
  for (int code : codes) text += (text.empty() ? "" : ",") + std::to_string(code);
  return text;
}

// The object number and /N of the profile stream of a named colour space of page 1 (pikepdf);
// {0, 0} when there is none.
inline std::pair<int, int> IccObjectOf(const std::string& path, const std::string& name) {
  const std::string script =
      "import pikepdf, sys\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "s = pdf.pages[0].Resources.ColorSpace[sys.argv[2]][1]\n"
      "print(s.objgen[0], int(s.N))\n";
  CommandResult result = Run(std::string(kSystemPython) + " -c " + ShellQuote(script) + " " + ShellQuote(path) + " " +
                             ShellQuote(name));
  int number = 0, n = 0;
  if (result.status != 0 || std::sscanf(result.output.c_str(), "%d %d", &number, &n) != 2) {
    ADD_FAILURE() << "pikepdf could not read " << name << " of " << path << ": " << result.output;
    return {0, 0};
  }
  return {number, n};
}

// True when qpdf's decoded data of the object equals the file's bytes (cmp).
inline bool StreamDataEquals(const std::string& pdf, int object, const std::string& file) {
  return Run("qpdf --show-object=" + std::to_string(object) + " --filtered-stream-data " + ShellQuote(pdf) +
             " | cmp - " + ShellQuote(file))
             .status == 0;
}

}  // namespace colortest
