// Damaged files: the repair scan and the recovery of a trailer. Damage is made by script from
// real files; qpdf's reading of the same damaged file is the oracle.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/pdfdoc.h"
#include "pdf_builder.h"
#include "qpdf_compare.h"

namespace {

using testsupport::ShellQuote;

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The damage kinds, each a function of the intact file's text.
struct Damage {
  const char* what;
  std::string (*apply)(const std::string&);
};

std::string JunkBeforeHeader(const std::string& file) { return std::string(300, 'J') + "\n" + file; }

std::string TableDeleted(const std::string& file) {
  size_t xref = file.rfind("\nxref");
  size_t trailer = file.rfind("trailer");
  if (xref == std::string::npos || trailer == std::string::npos || trailer < xref) return file;
  return file.substr(0, xref + 1) + file.substr(trailer);
}

std::string StartxrefZeroed(const std::string& file) {
  size_t at = file.rfind("startxref");
  if (at == std::string::npos) return file;
  return file.substr(0, at) + "startxref\n0\n%%EOF\n";
}

std::string TailCut(const std::string& file) { return file.substr(0, file.size() > 2048 ? file.size() - 2048 : 0); }

// An update whose trailer names itself through /Prev after the older sections: the chain loops.
std::string PrevLoop(const std::string& file) {
  size_t at = file.rfind("startxref");
  if (at == std::string::npos) return file;
  const long long previous = std::atoll(file.c_str() + at + 9);
  std::string out = file;
  const size_t first = out.size();
  out += "xref\n0 0\ntrailer\n<< /Prev " + std::to_string(previous) + " /Size 1 >>\nstartxref\n" +
         std::to_string(first) + "\n%%EOF\n";
  // The older section now points back at the new one.
  size_t trailer = out.rfind("trailer", first);
  size_t dictEnd = trailer == std::string::npos ? std::string::npos : out.find(">>", trailer);
  if (dictEnd != std::string::npos && dictEnd < first) {
    const std::string loop = " /Prev " + std::to_string(first) + " ";
    out.insert(dictEnd, loop);
    // Keep the new section's offset right after the insertion.
    size_t last = out.rfind("startxref");
    out = out.substr(0, last) + "startxref\n" + std::to_string(first + loop.size()) + "\n%%EOF\n";
  }
  return out;
}

const Damage kDamages[] = {
    {"junk before the header", JunkBeforeHeader},
    {"cross-reference table deleted", TableDeleted},
    {"startxref zeroed", StartxrefZeroed},
    {"last 2 KB cut", TailCut},
    {"/Prev loop", PrevLoop},
};

// Corpus files qpdf reads cleanly, rewritten by qpdf with classic tables.
const char* const kSources[] = {
    "examples_qtest_qpdf-job_out.pdf",
    "qpdf_qtest_qpdf_minimal.pdf",
    "examples_qtest_npages_minimal.pdf",
    "qpdf_qtest_qpdf_minimal-dangling-out.pdf",
    "qpdf_qtest_qpdf_form-xobjects-out.pdf",
};

TEST(XrefRepair, DamagedFilesRecoverWhatQpdfRecovers) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  testsupport::TempDir dir;
  int compared = 0;
  for (const char* source : kSources) {
    const std::string input = testsupport::CorpusDir() + "/qpdf/" + source;
    if (!testsupport::FileExists(input)) continue;
    const std::string plain = dir.File("plain.pdf");
    auto made = testsupport::Run("qpdf --object-streams=disable " + ShellQuote(input) + " " + ShellQuote(plain));
    ASSERT_TRUE(made.status == 0 || made.status == 3) << source << ": " << made.output;
    const std::string intact = ReadText(plain);
    for (const Damage& damage : kDamages) {
      const std::string label = std::string(source) + ", " + damage.what;
      const std::string damaged = dir.File("damaged.pdf");
      testsupport::WriteFileText(damaged, damage.apply(intact));
      auto check = testsupport::Run("qpdf --check " + ShellQuote(damaged) + " 2>&1");
      pdftest::OpenedDoc opened(ReadText(damaged));
      if (check.status != 0 && check.status != 3) {
        // qpdf gives up: we may refuse too, with a code, or open.
        continue;
      }
      ASSERT_EQ(opened.code, 0) << label;
      EXPECT_EQ(qpdfview::CompareWithQpdf(opened.doc, damaged, dir, label), "") << label;
      EXPECT_EQ(opened.doc->pageCount, qpdfview::QpdfPageCount(damaged)) << label;
      ++compared;
    }
  }
  EXPECT_GE(compared, 15);
}

// The same damage to copies with object streams and a cross-reference stream. Without a
// "trailer" keyword the repair has no trailer to recover, so a refusal with a code is accepted;
// what opens must still match qpdf.
TEST(XrefRepair, DamagedStreamFilesOpenAsQpdfOrEndInCode) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  testsupport::TempDir dir;
  int compared = 0, refused = 0;
  for (const char* source : kSources) {
    const std::string input = testsupport::CorpusDir() + "/qpdf/" + source;
    if (!testsupport::FileExists(input)) continue;
    const std::string packed = dir.File("packed.pdf");
    auto made = testsupport::Run("qpdf --object-streams=generate " + ShellQuote(input) + " " + ShellQuote(packed));
    ASSERT_TRUE(made.status == 0 || made.status == 3) << source << ": " << made.output;
    const std::string intact = ReadText(packed);
    for (const Damage& damage : kDamages) {
      const std::string label = std::string(source) + " with object streams, " + damage.what;
      const std::string damaged = dir.File("damaged.pdf");
      testsupport::WriteFileText(damaged, damage.apply(intact));
      auto check = testsupport::Run("qpdf --check " + ShellQuote(damaged) + " 2>&1");
      pdftest::OpenedDoc opened(ReadText(damaged));
      EXPECT_EQ(opp, 0) << label;
      if (check.status != 0 && check.status != 3) continue;
      // Offsets count from the header, so junk before it is read as qpdf reads it.
      if (damage.apply == JunkBeforeHeader) {
        EXPECT_NE(opened.doc, nullptr) << label;
      }
      if (!opened.doc) {
        ++refused;
        continue;
      }
      EXPECT_EQ(qpdfview::CompareWithQpdf(opened.doc, damaged, dir, label), "") << label;
      EXPECT_EQ(opened.doc->pageCount, qpdfview::QpdfPageCount(damaged)) << label;
      ++compared;
    }
  }
  std::printf("%d damaged files with object streams compared with qpdf, %d refused with a code\n", compared, refused);
  EXPECT_GE(compared, 5);
}

TEST(XrefRepair, RepairScanFindsObjectsAtWrongOffsets) {
  struct Row {
    const char* what;
    int shift;  // bytes inserted before the first object, not reflected in the table
  };
  const Row rows[] = {{"small shift", 40}, {"large shift", 70000}};
  for (const Row& row : rows) {
    pdftest::PdfBuilder pdf;
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
    for (int i = 4; i < 200; ++i) pdf.Obj(i, "(object " + std::to_string(i) + ")");
    pdf.Table("/Root 1 0 R");
    std::string file = pdf.text;
    file.insert(file.find("1 0 obj"), std::string(static_cast<size_t>(row.shift), '\n'));
    pdftest::OpenedDoc opened(file);
    ASSERT_EQ(opened.code, 0) << row.what;
    for (int i = 199; i >= 4; i -= 13) {
      EXPECT_EQ(pdftest::Resolve(opened.doc, i), "(object " + std::to_string(i) + ")") << row.what << " " << i;
    }
    EXPECT_EQ(opened.doc->pageCount, 1) << row.what;
  }
}

}  // namespace
