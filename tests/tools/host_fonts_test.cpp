// The command-line host's FindFontFile answers through fontconfig: a --fonts folder only, files
// the library embeds (TrueType, collections, PFB but not for CID fonts), never OpenType/CFF.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "zarvol/host_callbacks.h"

namespace {

using testsupport::FileExists;
using testsupport::ShellQuote;
using testsupport::TempDir;

// Paths of the distribution's font packages. They serve only as sources for the test's own
// folders, so the expected answers lie in those folders and not here.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kNimbusType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
constexpr const char* kNimbusOpenType = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// Fills a font request by hand and reads the answer back out of it, as findFontFile reports
// through the request: the path in a buffer owned by the caller, the face in faceIndex. An
// untouched path buffer reads as "(none)".
std::string Answer(const HOSTCALLBACKS& table, const char* baseFont, int kind, uint32_t version, int* face) {
  FONTFILEREQUEST request;
  // Fields that are not set below reach the callback as zero.
  std::memset(&request, 0, sizeof request);
  request.size = sizeof request;
  // The version comes from the row, so that a row can also ask with a version the host does not
  // know.
  request.version = version;
  request.kind = kind;
  request.baseFont = baseFont;
  request.baseFontLength = std::strlen(baseFont);
  char path[ZARVOL_FONT_REQUEST_BUFFER] = {};
  char scratch[ZARVOL_FONT_REQUEST_BUFFER] = {};
  request.path = path;
  request.pathSize = sizeof path;
  request.scratch = scratch;
  request.scratchSize = sizeof scratch;
  // No real face has index -1, so a 0 found later must have been written by the callback.
  request.faceIndex = -1;
  table.findFontFile(&request);
  *face = request.faceIndex;
  // The path is copied into the returned string before the local buffers go out of scope.
  return path[0] ? path : "(none)";
}

// ASSERT_EQ needs a function that returns void. When it fails it leaves Copy only, not the test
// that called it.
void Copy(const std::string& from, const std::string& to) {
  ASSERT_EQ(testsupport::Run("cp " + ShellQuote(from) + " " + ShellQuote(to)).status, 0);
}

TEST(HostFonts, FolderKindsAndFormats) {
  for (const char* font : {kDejaVuSans, kDejaVuBold, kNimbusType1, kNimbusOpenType})
    ASSERT_TRUE(FileExists(font)) << "font " << font << " is missing (./test.sh installs it)";
  ASSERT_TRUE(testsupport::HaveTool("t1binary")) << "t1binary (t1utils) is missing (./test.sh installs it)";
  // Each folder holds a single font format, so an answer of "(none)" shows that this format was
  // turned down and not that another file was preferred.
  TempDir truetype, type1, opentype;
  Copy(kDejaVuSans, truetype.File("DejaVuSans.ttf"));
  Copy(kDejaVuBold, truetype.File("DejaVuSans-Bold.ttf"));
  // t1binary turns the installed Type 1 font into its binary form, PFB, which is the form the rows
  // ask about.
  ASSERT_EQ(testsupport::Run("t1binary " + std::string(kNimbusType1) + " " + ShellQuote(type1.File("nimbus.pfb"))).status, 0);
  Copy(kNimbusOpenType, opentype.File("nimbus.otf"));
  struct Row {
    std::string folder;
    const char* baseFont;
    int kind;
    uint32_t version;
    std::string answer;
  };
  // Neighbouring rows differ in one thing where they can. Helvetica in the TrueType folder is
  // answered, but not with the version raised by one; the PFB is answered for a simple font, but
  // not for ZARVOL_FONT_CID_TYPE0. "ABCDEF+Arial,Bold" must reach the bold file in spite of its
  // subset prefix and its style after the comma.
  const std::vector<Row> rows = {
      {truetype.path(), "Helvetica", ZARVOL_FONT_SIMPLE, ZARVOL_FONTFILEREQUEST_VERSION, truetype.File("DejaVuSans.ttf")},
      {truetype.path(), "ABCDEF+Arial,Bold", ZARVOL_FONT_TRUETYPE, ZARVOL_FONTFILEREQUEST_VERSION,
       truetype.File("DejaVuSans-Bold.ttf")},
      {truetype.path(), "Helvetica-Bold", ZARVOL_FONT_CID_OTHER, ZARVOL_FONTFILEREQUEST_VERSION,
       truetype.File("DejaVuSans-Bold.ttf")},
      {truetype.path(), "Helvetica", ZARVOL_FONT_SIMPLE, ZARVOL_FONTFILEREQUEST_VERSION + 1, "(none)"},
      {type1.path(), "Helvetica", ZARVOL_FONT_SIMPLE, ZARVOL_FONTFILEREQUEST_VERSION, type1.File("nimbus.pfb")},
      {type1.path(), "Helvetica", ZARVOL_FONT_CID_TYPE0, ZARVOL_FONTFILEREQUEST_VERSION, "(none)"},
      {opentype.path(), "Helvetica", ZARVOL_FONT_SIMPLE, ZARVOL_FONTFILEREQUEST_VERSION, "(none)"},
  };
  for (const Row& row : rows) {
    HostSettings settings;
    settings.fontsDir = row.folder;
    const HOSTCALLBACKS table = MakeHostCallbacks(settings);
    int face = -1;
    EXPECT_EQ(Answer(table, row.baseFont, row.kind, row.version, &face), row.answer) << row.folder << " " << row.baseFont;
    if (row.answer != "(none)") {
      // The face means something only when a file was found, so rows without an answer leave it
      // unchecked.
      EXPECT_EQ(face, 0);
    }
  }
}

}  // namespace
