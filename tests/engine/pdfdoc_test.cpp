#include "engine/pdfdoc.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/process_state.h"

using testsupport::TempDir;

namespace {

int OpenDescriptorCount() {
  int count = 0;
  DIR* handle = opendir("/proc/self/fd");
  while (dirent* entry = readdir(handle))
    if (entry->d_name[0] != '.') ++count;
  closedir(handle);
  return count;
}

void ExpectInitialState(PDFDOC& doc) {
  EXPECT_EQ(doc.versionCode, 3);
  EXPECT_EQ(doc.options.minVersion, 3);
  EXPECT_EQ(doc.options.maxVersion, 7);
  EXPECT_EQ(doc.reportPos.pageIndex, -1);
  EXPECT_EQ(doc.reportPos.itemIndex, -1);
  EXPECT_EQ(doc.reportPos.itemKind, -1);
  EXPECT_EQ(doc.reportPos.objectNumber, 0);
  EXPECT_EQ(doc.reportPos.itemPosition, 0);
  EXPECT_EQ(doc.errorCount, 0);
  EXPECT_EQ(doc.repairedCount, 0);
  EXPECT_EQ(doc.colorUsage.usageContext, 1);
  EXPECT_EQ(doc.colorUsage.insertDefaultRgb, 0);
  EXPECT_EQ(doc.profile.deriveFromXmp, 1);
  for (PDFOBJ* scope : {&doc.resources, &doc.resourceOwner, &doc.fallbackResources}) {
    EXPECT_EQ(scope->type, OBJ_INT);
    EXPECT_EQ(scope->u.integer, 0);
  }
  EXPECT_EQ(doc.catalog.type, OBJ_NULL);
  EXPECT_EQ(doc.pdffile, nullptr);
  EXPECT_EQ(doc.output, nullptr);
  EXPECT_EQ(doc.savedState, doc.savedStates);
  EXPECT_EQ(doc.gstate.textParamMatrix[3], 1);
  EXPECT_EQ(doc.gstate.horizontalScaling, 1);
  EXPECT_EQ(doc.self, &doc);
  EXPECT_EQ(doc.password[0], 0);
  EXPECT_EQ(doc.tokenLength, 0);
  EXPECT_EQ(doc.saving, 0);
}

TEST(PdfDoc, ConstructedAndResetStates) {
  PDFDOC doc;
  ExpectInitialState(doc);
  // Everything a pass may have changed goes back with Reset.
  doc.versionCode = 7;
  doc.options.maxVersion = 4;
  doc.options.linearize = 1;
  doc.reportPos.pageIndex = 3;
  doc.errorCount = 2;
  doc.colorUsage.usageContext = 0x200;
  doc.colorUsage.rgbUse = 5;
  doc.catalog.InitDict(2);
  doc.resources.InitDict(2);
  doc.savedState = doc.savedStates + 5;
  doc.gstate.textMatrix[0] = 9;
  doc.gstate.renderMode = 3;
  strcpy(doc.password, "secret");
  doc.saving = 1;
  doc.magicComment = "%comment";
  for (int i = 0; i < 100; ++i) doc.TokenAppend('a');
  doc.Reset();
  ExpectInitialState(doc);
  EXPECT_EQ(doc.options.linearize, 0);
  EXPECT_EQ(doc.colorUsage.rgbUse, 0);
  EXPECT_EQ(doc.gstate.textMatrix[0], 1);
  EXPECT_EQ(doc.gstate.renderMode, 0);
  EXPECT_EQ(doc.magicComment, nullptr);
  EXPECT_EQ(doc.tokenText.ptr, nullptr);
}

TEST(PdfDoc, ProfileSetterRows) {
  struct Row {
    int mode;
    std::function<void(const PDFDOC&)> check;
  };
  const std::vector<Row> rows = {
      {0x0E,
       [](const PDFDOC& d) {
         const CONFORMANCEPROFILE& p = d.profile;
         EXPECT_TRUE(p.pdfA && p.levelA && p.pdfA23 && p.levelU && p.levelA23 && p.pdfEX4AOrUA && p.anyConformance &&
                     p.pdfAOrE && p.pdfA23OrE && p.pdfAEOrX && p.pdfAEOrX4 && p.checkTags);
         EXPECT_FALSE(p.pdfA1 || p.pdfA3 || p.pdfX || p.noTransparency);
         EXPECT_EQ(p.deriveFromXmp, 0);
         EXPECT_EQ(d.options.maxVersion, 7);
       }},
      {0x06, [](const PDFDOC& d) { EXPECT_TRUE(d.profile.levelA23 && d.profile.checkTags); EXPECT_EQ(d.profile.deriveFromXmp, 1); }},
      {0x1A,
       [](const PDFDOC& d) {
         const CONFORMANCEPROFILE& p = d.profile;
         EXPECT_TRUE(p.pdfX1a && p.noTransparency && p.pdfX && p.reportOnly && p.anyConformance && p.pdfAEOrX);
         EXPECT_EQ(d.colorUsage.insertDefaultRgb, 0);
         EXPECT_EQ(d.options.maxVersion, 4);
       }},
      {0x1B,
       [](const PDFDOC& d) {
         EXPECT_TRUE(d.profile.pdfX3 && d.profile.reportOnly);
         EXPECT_EQ(d.colorUsage.insertDefaultRgb, 1);
         EXPECT_EQ(d.options.maxVersion, 4);
       }},
      {0x2F,
       [](const PDFDOC& d) {
         EXPECT_EQ(d.profile.pdf20, 1);
         EXPECT_EQ(d.profile.autoTag, 0);  // bit 5 is the opener's to read
         EXPECT_FALSE(d.profile.anyConformance || d.profile.pdfA);
       }},
      {0xDF,
       [](const PDFDOC& d) {
         EXPECT_EQ(d.profile.autoTag, 1);
         EXPECT_FALSE(d.profile.pdfA || d.profile.pdfX || d.profile.noTransparency || d.profile.reportOnly ||
                      d.profile.checkTags || d.profile.pdf20);
         EXPECT_EQ(d.profile.deriveFromXmp, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    PDFDOC doc;
    doc.SetProfileFlags(0x1E);  // a profile to replace
    doc.options.maxVersion = 7;
    doc.profile.autoTag = row.mode == 0xDF;
    doc.SetProfileFlags(row.mode);
    row.check(doc);
  }
}

TEST(PdfDoc, TokenTextGrows) {
  PDFDOC doc;
  std::string expected;
  for (int i = 0; i < 70000; ++i) {
    doc.TokenAppend('a' + i % 26);
    expected += static_cast<char>('a' + i % 26);
  }
  ASSERT_EQ(doc.tokenLength, 70000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(doc.tokenText.ptr), 70000), expected);
  EXPECT_GE(doc.tokenText.maxidx, 70000u);
}

std::vector<int> g_closed;
int RecordingClose(int fd) {
  g_closed.push_back(fd);
  return close(fd);
}

// Close releases the input and the output however the write ended.
TEST(PdfDoc, CloseReleasesEveryDescriptor) {
  TempDir temp;
  std::string inputPath = temp.File("in.pdf");
  testsupport::WriteFileText(inputPath, "%PDF-1.4\n");
  struct Row {
    const char* name;
    const char* outputPath;  // null: no output held
    bool sharedDescriptor;   // the output writes through the input's descriptor
  };
  const std::string outputPath = temp.File("out.pdf");
  const std::vector<Row> rows = {
      {"input only", nullptr, false},
      {"input and an output ended by a thrown code", outputPath.c_str(), false},
      {"an output that cannot flush", "/dev/full", false},
      {"output on the input's descriptor", nullptr, true},
  };
  HostHooks saved = g_hooks;
  g_hooks.close = RecordingClose;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_closed.clear();
    int before = OpenDescriptorCount();
    {
      PDFDOC doc;
      doc.pdffile = FILTER::OpenRead(inputPath.c_str());
      ASSERT_NE(doc.pdffile, nullptr);
      EXPECT_EQ(doc.pdffile->GetByte(), '%');
      if (row.outputPath) {
        doc.output = FILTER::OpenWrite(row.outputPath);
        ASSERT_NE(doc.output, nullptr);
        doc.output->WriteString("partial output");
      }
      if (row.sharedDescriptor) doc.output = new FILTER(doc.pdffile->fd);
      doc.Close();
      EXPECT_EQ(doc.pdffile, nullptr);
      EXPECT_EQ(doc.output, nullptr);
      EXPECT_EQ(OpenDescriptorCount(), before);
      size_t closes = g_closed.size();
      doc.Close();  // a second close releases nothing
      EXPECT_EQ(g_closed.size(), closes);
    }
    for (int fd : g_closed) EXPECT_GE(fd, 0);
    // No descriptor is closed twice.
    for (size_t i = 0; i < g_closed.size(); ++i)
      for (size_t k = i + 1; k < g_closed.size(); ++k) EXPECT_NE(g_closed[i], g_closed[k]);
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
  g_hooks = saved;
}

// Destroying a document releases what its members own (the sanitizer tree reports leaks).
TEST(PdfDoc, DestructionReleasesOwnedMembers) {
  PDFDOC* doc = new PDFDOC;
  PDFOBJ key;
  key.InitName(PDFNAME::Intern("Identity-H"));
  PDFOBJ font;
  font.InitDict(2);
  // A colour block shared by the fill colours of two states.
  COLORVALUES* values = new COLORVALUES;
  values->refs = 2;
  doc->gstate.fill.values = values;
  doc->savedStates[0].fill.values = values;
  doc->gstate.font = font;
  doc->markedContent.At(0).tag = key;
  doc->markedContentDepth = 1;
  doc->Close();
  PDFDOC::Delete(doc);
}

// A block of a later subsystem, counted so that its life can be seen.
struct COUNTEDBLOCK {
  static int live;
  static int resets;
  PDFDOC* owner = nullptr;
  COUNTEDBLOCK() { ++live; }
  ~COUNTEDBLOCK() { --live; }
  void ResetForDocument(PDFDOC* doc) {
    owner = doc;
    ++resets;
  }
};
int COUNTEDBLOCK::live = 0;
int COUNTEDBLOCK::resets = 0;

// Made once on first use and reset with it; a document reset resets it again, and only the
// destruction frees it.
TEST(PdfDoc, StateBlockLife) {
  PDFDOC doc;
  {
    STATEBLOCK<COUNTEDBLOCK> block;
    EXPECT_EQ(block.state, nullptr);
    block.Reset(&doc);  // nothing to reset yet
    EXPECT_EQ(COUNTEDBLOCK::resets, 0);
    COUNTEDBLOCK& first = block.Get(&doc);
    EXPECT_EQ(&block.Get(&doc), &first);
    EXPECT_EQ(first.owner, &doc);
    EXPECT_EQ(COUNTEDBLOCK::live, 1);
    EXPECT_EQ(COUNTEDBLOCK::resets, 1);
    first.owner = nullptr;
    block.Reset(&doc);
    EXPECT_EQ(first.owner, &doc);
    EXPECT_EQ(COUNTEDBLOCK::resets, 2);
    EXPECT_EQ(COUNTEDBLOCK::live, 1);
  }
  EXPECT_EQ(COUNTEDBLOCK::live, 0);
  // A document that never made its blocks has none.
  EXPECT_EQ(doc.fontState.state, nullptr);
  EXPECT_EQ(doc.imageState.state, nullptr);
  EXPECT_EQ(doc.conformanceState.state, nullptr);
}

TEST(PdfDoc, PaintColorReleasesItsHeapValues) {
  PAINTCOLOR color;
  COLORVALUES* values = new COLORVALUES;
  values->capacity = 32;
  values->heap = static_cast<double*>(malloc(32 * sizeof(double)));
  color.values = values;
  color.space.InitName(PDFNAME::Intern("DeviceN"));
  color.overprint = 1;
  color.Reset();
  EXPECT_EQ(color.values, nullptr);
  EXPECT_EQ(color.space.type, OBJ_NULL);
  EXPECT_EQ(color.overprint, 1);
}

}  // namespace
