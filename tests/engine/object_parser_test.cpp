// Object bodies, trailer-like bodies and in-memory text parsed onto the operand stack; the PDF/A
// syntax findings; every object of the corpus compared with qpdf's own reading of it.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/crypt_scripts.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "qpdf_compare.h"

namespace {

// The document owns and deletes its pdffile: a test lending it a local stream takes it back.
struct ForgetFileOnExit {
  // Declare the guard after the document it watches. Locals are destroyed in reverse order, so the
  // pointer is already null when the document's own destructor runs.
  PDFDOC& doc;
  ~ForgetFileOnExit() { doc.pdffile = nullptr; }
};

using testsupport::ShellQuote;
using testsupport::TempDir;

// What the host hooks saw during one parse.
struct HookCapture {
  // Pieces are joined with nothing between them, so a line break appears here just where the
  // logged text carried one.
  std::string log;
  std::vector<int> findings;  // codes, in order of delivery
  // Runs parallel to findings: entry i holds the object number and generation reported with
  // findings[i].
  std::vector<std::pair<int, int>> findingObjects;
};
// The hooks are plain functions with no context argument, so this pointer tells them where to
// record. While it is null they drop what they are given and still return 0.
HookCapture* g_capture = nullptr;

int CaptureLog(const char* text) {
  if (g_capture) g_capture->log += text;
  return 0;
}
int CaptureReport(const REPORTREC* record) {
  if (g_capture) {
    g_capture->findings.push_back(record->code);
    g_capture->findingObjects.emplace_back(record->objectNumber, record->generation);
  }
  return 0;
}

// Redirects the process-wide log and report hooks into one capture for the life of the scope.
// Scopes follow one another and do not nest: the destructor sets the capture to null instead of
// bringing an outer one back.
class HookScope {
 public:
  // The whole hook record is copied before two of its members are replaced, so the destructor can
  // put everything back in one assignment.
  explicit HookScope(HookCapture& capture) : saved_(g_hooks) {
    g_capture = &capture;
    g_hooks.log = CaptureLog;
    g_hooks.report = CaptureReport;
  }
  ~HookScope() {
    g_hooks = saved_;
    g_capture = nullptr;
  }

 private:
  HostHooks saved_;
};

// The stack from depth from up in Render's exact text: 5, r:0.5, /Name, kw:op, (bytes), [..].
std::string RenderStack(int from) {
  std::string out;
  // opp is the number of values on the stack, so the top one is at opp - 1, and nothing is
  // rendered when from equals opp.
  for (int i = from; i < opp; ++i)
    out += (i > from ? " " : "") + pdftest::Render(opstack.ptr[i], pdftest::RenderStyle::kExact);
  return out;
}

// The general flag follows from the two specific ones: it is set if either is, and clear when both
// are false.
void SetPdfA(PDFDOC& doc, bool pdfA1, bool pdfA23) {
  doc.profile.pdfA = pdfA1 || pdfA23;
  doc.profile.pdfA1 = pdfA1;
  doc.profile.pdfA23 = pdfA23;
}

// Runs body through the object body reader of object 7 0, as its loader would after "7 0 obj".
struct BodyResult {
  int code = 0;           // thrown return code, 0 for none
  std::string stack;      // what the parse left above the entry depth
  HookCapture hooks;
};

// The result is filled even when the parse throws: the return code is stored and the log and
// findings gathered up to then are kept, so a row can check what was reported before the failure.
BodyResult ParseBody(const std::string& body, bool pdfA1 = false, bool pdfA23 = false) {
  BodyResult result;
  HookScope scope(result.hooks);
  PDFDOC doc;
  SetPdfA(doc, pdfA1, pdfA23);
  std::string data = body;
  // The stream reads the bytes of data in place, so the string must stay alive and unchanged while
  // the parse runs. The copy exists because body is const and the stream takes a pointer to
  // writable bytes.
  MEMSTREAM file(reinterpret_cast<uint8_t*>(data.data()), static_cast<int64_t>(data.size()));
  doc.pdffile = &file;
  ForgetFileOnExit forgetFile{doc};  // the stream is the test's, not the document's
  // Values of the caller below the body (as a loader's stack may hold): the body never uses them.
  OPSTACK::PushInt(1);
  OPSTACK::PushInt(2);
  // Everything from this depth up belongs to the parse. The two integers just below it are the
  // caller's.
  const int base = opp;
  try {
    doc.ParseObjectBody(7, 0);
  } catch (ZARVOL_RETURN_CODE code) {
    result.code = code;
  }
  // A depth below base would mean the parse consumed the caller's integers. The text put in the
  // result then matches no expected value, so the row fails with a readable reason.
  result.stack = opp >= base ? RenderStack(base) : "values of the caller were taken";
  // Removes what the parse left plus the two lent integers, after a normal return and after a
  // throw alike. With one value left, opp - base is 1 and three entries go. The stack is shared by
  // the tests, so each row has to hand it back at its entry depth.
  OPSTACK::PopN(opp - base + 2);
  doc.pdffile = nullptr;
  // The stream is declared after the document and so is destroyed first. Clearing this pointer too
  // leaves the document with no reference to it.
  doc.currentInput = nullptr;
  return result;
}

TEST(ParseObjectBody, Bodies) {
  struct Row {
    std::string body;
    int code;                 // thrown return code, 0 for none
    std::string value;        // the stack above the entry depth: exactly the object's value
    std::vector<int> findings;
    const char* log;          // a text the log must contain, or null
  };
  // The number after stream@ is the offset of the first data byte. "<< /Length 3 >>" is 15 bytes,
  // its line feed makes 16 and the keyword ends at 22. A line feed or a lone CR then gives 23, CR
  // LF gives 24, a space with CR LF gives 25, and an input ending at the keyword gives 22. A
  // reference with object number 0, a negative number, a number above 8388607 or a generation
  // above 65535 becomes null, while 8388607 65535 R is kept.
  const Row rows[] = {
      {"5\nendobj\n", 0, "5", {}, nullptr},
      {"<< /A 1 /B [1 2.5 (x)] /C << /D /E >> >>\nendobj\n", 0, "<</A 1 /B [1 r:2.5 (x)] /C <</D /E>>>>", {}, nullptr},
      {"[0 0 R 5 70000 R 3 0 R 8388607 65535 R 8388608 0 R -1 0 R]\nendobj\n", 0,
       "[null null 3 0 R 8388607 65535 R null null]", {}, nullptr},
      {"true false null\nendobj\n", 0, "true", {}, "Extra objects (2 objects, last token: endobj"},
      {"5 6 endobj\n", 0, "5", {}, "Extra objects (1 objects, last token: endobj"},
      {"<< >>\n8 0 obj\n<< /X 1 >>", 0, "<<>>", {180}, "Extra objects (2 objects"},
      {"<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n", 0, "<</Length 3>>stream@23", {}, nullptr},
      {"<< /Length 3 >>\nstream\r\nabc", 0, "<</Length 3>>stream@24", {}, nullptr},
      {"<< /Length 3 >>\nstream \r\nabc", 0, "<</Length 3>>stream@25", {}, nullptr},
      {"<< /Length 3 >>\nstream\rabc", 0, "<</Length 3>>stream@23", {}, nullptr},
      {"<< /Length 3 >>\nstream", 0, "<</Length 3>>stream@22", {}, nullptr},
      {"(abc) endstream", 0, "(abc)", {}, nullptr},
      {"", 0, "null", {}, nullptr},
      {"\nendobj\n", 0, "null", {}, nullptr},
      {"[1 2", 0, "null", {}, nullptr},
      {"<< /A [1 2 endobj", 0, "null", {}, "Extra objects"},
      {"1 2 3", 0, "null", {}, nullptr},
      {"5 ] 6 >> endobj", 0, "5", {}, "Unmatched ] ignored"},
      // Stray tokens cost the object nothing: a word outside a container is dropped, one inside
      // holds a null's place, and a dictionary keeps its well-formed pairs.
      {"/A foo endobj", 0, "/A", {}, "INFO: object 7 0: a stray word dropped"},
      {"<< /BaseFont /AASGAA+Arial,Unicode MS /FirstChar 32 >> endobj", 0,
       "<</BaseFont /AASGAA+Arial,Unicode /FirstChar 32>>", {}, "INFO: object 7 0: a stray word dropped"},
      {"<< /A foo /B 2 >> endobj", 0, "<</B 2>>", {}, "INFO: object 7 0: a stray word dropped"},
      {"[1 foo 2] endobj", 0, "[1 null 2]", {}, "INFO: object 7 0: a stray word dropped"},
      {"<< /A 1 ] /B 2 >> endobj", 0, "<</A 1 /B 2>>", {}, "INFO: object 7 0: a stray ] in a dictionary dropped"},
      {"<< /A 1 /B >> endobj", 0, "<</A 1>>", {}, "INFO: object 7 0: a dictionary's stray values dropped"},
      {"<< 5 /A 1 >> endobj", 0, "<</A 1>>", {}, "INFO: object 7 0: a dictionary's stray values dropped"},
      {"[1 2 ] ] endobj", 0, "[1 2]", {}, "Unmatched ] ignored"},
      {"1 /A R endobj", TYPECHECK, "", {}, nullptr},
      {"R endobj", TYPECHECK, "", {}, nullptr},
      {"<< /A 1 >> 5 stream\n", TYPECHECK, "", {}, nullptr},
      {"(a", SYNTAXERROR, "", {}, nullptr},
      {"<4G> endobj", SYNTAXERROR, "", {}, nullptr},
      {"1 ) endobj", SYNTAXERROR, "", {}, nullptr},
      {"1 > endobj", SYNTAXERROR, "", {}, nullptr},
  };
  for (const Row& row : rows) {
    BodyResult got = ParseBody(row.body);
    EXPECT_EQ(got.code, row.code) << testing::PrintToString(row.body);
    // The stack is compared just for bodies that parse. What a throw leaves behind is no part of
    // the contract, though the findings below are checked in both cases.
    if (row.code == 0) {
      EXPECT_EQ(got.stack, row.value) << testing::PrintToString(row.body);
    }
    EXPECT_EQ(got.hooks.findings, row.findings) << testing::PrintToString(row.body);
    if (row.log) {
      EXPECT_NE(got.hooks.log.find(row.log), std::string::npos) << got.hooks.log;
    }
  }
}

// Strings of an encrypted document are decrypted as they are read, wherever they sit in the body;
// names and keys are not. The encrypted bytes come from an RC4 and MD5 of Python's own.
TEST(ParseObjectBody, StringsOfAnEncryptedDocumentAreDecrypted) {
  // The script derives the object key as the parser must: MD5 over the five key bytes, three
  // little-endian bytes of object number 7 and two of generation 0, cut to 10 bytes, which is the
  // key length plus 5. It prints one hex word per argument, separated by spaces.
  const std::string kEncrypt = std::string(R"PY(
import hashlib, sys
)PY") + cryptoscripts::kRc4 + R"PY(file_key = bytes.fromhex('0102030405')
key = hashlib.md5(file_key + (7).to_bytes(3, 'little') + (0).to_bytes(2, 'little')).digest()[:10]
print(' '.join(rc4(key, t.encode()).hex() for t in sys.argv[1:]))
)PY";
  TempDir dir;
  testsupport::WriteFileText(dir.File("encrypt.py"), kEncrypt);
  auto encrypted = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("encrypt.py")) +
                                    " plain x ABC");
  ASSERT_EQ(encrypted.status, 0) << encrypted.output;
  std::istringstream words(encrypted.output);
  std::string plain, x, abc;
  words >> plain >> x >> abc;
  // The ciphertext goes in as hex strings, one directly in the dictionary and two inside a nested
  // array. The name /N /Name stays in plain text and has to come out unchanged.
  const std::string body = "<< /S <" + plain + "> /A [<" + x + "> <" + abc + ">] /N /Name >>\nendobj\n";

  HookCapture hooks;
  HookScope scope(hooks);
  PDFDOC doc;
  doc.stringCrypt.method = 1;
  doc.stringCrypt.keyLength = 5;
  // Fills the key with the bytes 1 to 5, the same as file_key in the script. Change one and the
  // other must follow, or the strings decrypt to noise.
  for (int i = 0; i < 5; ++i) doc.stringCrypt.key[i] = static_cast<uint8_t>(i + 1);
  std::string data = body;
  MEMSTREAM file(reinterpret_cast<uint8_t*>(data.data()), static_cast<int64_t>(data.size()));
  doc.pdffile = &file;
  ForgetFileOnExit forgetFile{doc};
  const int base = opp;
  // The object number and generation enter the key, so they must be the 7 and 0 that the script
  // used.
  doc.ParseObjectBody(7, 0);
  EXPECT_EQ(RenderStack(base), "<</S (plain) /A [(x) (ABC)] /N /Name>>");
  OPSTACK::PopN(opp - base);
}

TEST(ParseObjectBody, ExtraObjectsListing) {
  BodyResult got = ParseBody("5 6 endobj\n");
  // The count covers the extras alone, but the listing starts with the value that is kept. The
  // index is the distance from the top of the stack: 5 is second from the top and gets OBJ[2], 6
  // is on top and gets OBJ[1].
  EXPECT_EQ(got.hooks.log,
            "Extra objects (1 objects, last token: endobj(40000000))\n"
            "  OBJ[2] = 5\n"
            "  OBJ[1] = 6\n");
}

TEST(ParseObjectBody, ExtraObjectsListingIsBounded) {
  std::string body = "0";
  // Leaves the kept 0 followed by 100000 extra integers. The header must still give the full count
  // although the listing below it is cut to a few lines.
  for (int i = 1; i <= 100000; ++i) body += " " + std::to_string(i);
  BodyResult got = ParseBody(body + " endobj\n");
  EXPECT_EQ(got.stack, "0");
  int lines = 0;
  for (char c : got.hooks.log) lines += c == '\n';
  EXPECT_LE(lines, 20);
  EXPECT_NE(got.hooks.log.find("Extra objects (100000 objects"), std::string::npos);
}

// The syntax findings around keywords, under PDF/A-1 and PDF/A-2.
TEST(ParseObjectBody, SyntaxFindings) {
  struct Row {
    std::string body;
    bool pdfA1;
    bool pdfA23;
    std::vector<int> findings;
    int code = 0;  // thrown return code
  };
  // 130 bytes after the slash, a little over the 127 that the PDF/A-1 profile allows.
  const std::string longName = "/" + std::string(130, 'n');
  // Read the table by code. 137: endobj does not directly follow a line end, and one that closes a
  // comment does not count. 135: no line end after endobj. 140: stream followed by something other
  // than LF or CR LF. 147: a hex string with an odd digit count or a character that is no digit.
  // 163: an integer outside -2147483648 to 2147483647. 236: a name or token that is not UTF-8, or
  // an empty name. The same body with no profile set mostly gives nothing; 180 and the 245 for a
  // tiny real come without one.
  const Row rows[] = {
      {"5\nendobj\n", true, false, {}},
      {"5\r\nendobj\r\n", true, false, {}},
      {"5\rendobj\r", true, false, {}},
      {"5 endobj\n", true, false, {137}},
      {"<< >>endobj\n", true, false, {137}},
      {"(a)endobj\n", true, false, {137}},
      {"5\n  endobj\n", true, false, {137}},
      {"5 % note\nendobj\n", true, false, {137}},
      {"5\nendobj ", true, false, {135}},
      {"5\nendobj", true, false, {135}},
      {"5 endobj 6", true, false, {137, 135}},
      {"5 endobj\n", false, false, {}},
      {"<< >>\nstream\n", true, false, {}},
      {"<< >>\nstream\r\n", true, false, {}},
      {"<< >>\nstream\r", true, false, {140}},
      {"<< >>\nstream \r\n", true, false, {140}},
      {"<< >>\nstream \r\n", false, false, {}},
      {"<41 4>\nendobj\n", true, false, {147}},
      {"<41 4>\nendobj\n", false, false, {}},
      {"<41 42>\nendobj\n", true, false, {}},
      {"<>\nendobj\n", true, false, {}},
      {"<414>\nendobj\n", false, true, {147}},
      // A character that is no digit is judged before the read of the object fails.
      {"<4!>\nendobj\n", true, false, {147}, SYNTAXERROR},
      {"<41 42 ~>\nendobj\n", false, true, {147}, SYNTAXERROR},
      {"<4!>\nendobj\n", false, false, {}, SYNTAXERROR},
      {"2147483647 -2147483648\nendobj\n", true, false, {}},
      {"2147483648\nendobj\n", true, false, {163}},
      {"-2147483649\nendobj\n", true, false, {163}},
      {"12345678901234567890\nendobj\n", true, false, {163}},
      {"2147483648\nendobj\n", false, false, {}},
      {longName + "\nendobj\n", true, false, {164}},
      {longName + "\nendobj\n", false, false, {}},
      {"0." + std::string(300, '1') + "\nendobj\n", true, false, {}},
      {"-" + std::string(200, '0') + "\nendobj\n", true, false, {}},
      {"/caf\xc3\xa9\nendobj\n", false, true, {}},
      {"/caf\xe9\nendobj\n", false, true, {236}},
      {"/caf#E9\nendobj\n", false, true, {236}},
      {"/\nendobj\n", false, true, {236}},
      {"1\xe9 2.5\xff\nendobj\n", false, true, {236}},
      {"/caf\xe9\nendobj\n", true, false, {}},
      {"3.5e38 4e38\nendobj\n", false, false, {}},
      {"500000000000000000000000000000000000000.0\nendobj\n", false, true, {245}},
      {"0.00000000000000000000000000000000000001\nendobj\n", false, false, {245}},
      {"0.0 -0.0\nendobj\n", false, true, {}},
      {"<< >>\n8 0 obj", false, false, {180}},
  };
  for (const Row& row : rows) {
    BodyResult got = ParseBody(row.body, row.pdfA1, row.pdfA23);
    EXPECT_EQ(got.code, row.code) << testing::PrintToString(row.body);
    EXPECT_EQ(got.hooks.findings, row.findings) << testing::PrintToString(row.body);
    for (auto& object : got.hooks.findingObjects) {
      // Object number 0 marks a finding that was reported without an object. Each of the others
      // has to name object 7 0, the one being parsed.
      if (object.first != 0) {
        EXPECT_EQ(object, std::make_pair(7, 0));
      }
    }
  }
}

TEST(ParseObjectBody, ContainerSizeFindings) {
  struct Row {
    int arrayElements;
    int dictPairs;
    bool pdfA1;
    std::vector<int> findings;
  };
  // Each limit is tested at its last accepted size and one past it: 8191 and 8192 array elements,
  // 4095 and 4096 dictionary pairs. The array of 8192 is repeated without a profile to show that
  // the finding belongs to PDF/A-1.
  const Row rows[] = {
      {8191, 0, true, {}},
      {8192, 0, true, {161}},
      {8192, 0, false, {}},
      {0, 4095, true, {}},
      {0, 4096, true, {162}},
  };
  for (const Row& row : rows) {
    std::string body;
    if (row.arrayElements) {
      body = "[";
      for (int i = 0; i < row.arrayElements; ++i) body += "0 ";
      body += "]";
    } else {
      body = "<<";
      // Each key carries its index, so no two are equal and the dictionary really holds the number
      // of pairs the row asks for.
      for (int i = 0; i < row.dictPairs; ++i) body += "/K" + std::to_string(i) + " 1 ";
      body += ">>";
    }
    BodyResult got = ParseBody(body + "\nendobj\n", row.pdfA1, false);
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.hooks.findings, row.findings) << row.arrayElements << " " << row.dictPairs;
  }
}

TEST(ParseObjectBody, LongStringFinding) {
  struct Row {
    int length;
    bool pdfA23;
    std::vector<int> findings;
  };
  // 32767 bytes is the longest string accepted without a finding. One byte more gives 244, and
  // just when the PDF/A-2 flag is set.
  const Row rows[] = {{32767, true, {}}, {32768, true, {244}}, {32768, false, {}}};
  for (const Row& row : rows) {
    BodyResult got = ParseBody("(" + std::string(row.length, 's') + ")\nendobj\n", false, row.pdfA23);
    EXPECT_EQ(got.hooks.findings, row.findings) << row.length;
  }
}

TEST(ScanBody, TrailersAndStreamDictionaries) {
  struct Row {
    std::string body;
    int code;
    std::string stack;
  };
  // This reader is stricter than the object body reader: a reference such as 0 0 R throws here,
  // where an object body turns it into null. An object number of 8388608 gives LIMITCHECK, and the
  // other range errors give RANGECHECK. Offsets count from the start of the input, header
  // included: "12 0 obj" with its line feed is 9 bytes, the dictionary 27, a line feed 1, the
  // keyword 6 and CR LF 2, so the data starts at 45.
  const Row rows[] = {
      {"<< /Size 5 /Root 1 0 R >>\nstartxref\n123\n", 0, "<</Size 5 /Root 1 0 R>>"},
      {"<< /Size 5 >>\nxref\n", 0, "<</Size 5>>"},
      {"<< /Size 5 >>", 0, "<</Size 5>>"},
      {"12 0 obj\n<< /Type /XRef /Length 4 >>\nstream\r\nxxxx", 0, "12 0 <</Type /XRef /Length 4>>stream@45"},
      {"<< /Length 1 >> stream\nx", 0, "<</Length 1>>stream@23"},
      {"<< /Root 0 0 R >>\nstartxref\n", RANGECHECK, ""},
      {"<< /Root 5 70000 R >>\nstartxref\n", RANGECHECK, ""},
      {"<< /Root -3 0 R >>\nstartxref\n", RANGECHECK, ""},
      {"<< /Root 8388608 0 R >>\nstartxref\n", LIMITCHECK, ""},
      {"<< /Root /A 0 R >>\nstartxref\n", TYPECHECK, ""},
      {"0 0 obj << >> stream\n", RANGECHECK, ""},
      {"[1 2]\nstartxref\n", TYPECHECK, ""},
      {"5 trailer", TYPECHECK, ""},
      {"xref\n", 0, ""},
      {"startxref\n", TYPECHECK, ""},
      {"1 0 obj 5 stream\n", TYPECHECK, ""},
      {"R", TYPECHECK, ""},
      {"0 R", TYPECHECK, ""},
  };
  for (const Row& row : rows) {
    BodyResult result;
    HookScope scope(result.hooks);
    PDFDOC doc;
    std::string data = row.body;
    MEMSTREAM file(reinterpret_cast<uint8_t*>(data.data()), static_cast<int64_t>(data.size()));
    doc.pdffile = &file;
    ForgetFileOnExit forgetFile{doc};  // the stream is the test's, not the document's
    // The caller's values below stay out of the scan: "1 2 <<>>" cannot complete a reference
    // or stand for a trailer.
    OPSTACK::PushInt(1);
    OPSTACK::PushInt(2);
    PDFOBJ callerDict;
    callerDict.InitDict(0);
    OPSTACK::Push(callerDict);
    const int base = opp;
    int code = 0;
    try {
      doc.ScanBody();
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, row.code) << testing::PrintToString(row.body);
    if (row.code == 0) {
      EXPECT_EQ(RenderStack(base), row.stack) << testing::PrintToString(row.body);
    }
    // The 3 stands for the two integers and the dictionary pushed before the scan. It has to
    // change if another caller value is added.
    OPSTACK::PopN(opp - base + 3);
  }
}

TEST(ParseText, Texts) {
  struct Row {
    const char* text;
    int code;
    std::string stack;
  };
  // Plain text knows no references and no operators, so R and BT are syntax errors. Unmatched
  // closers are skipped as in object bodies, but a malformed dictionary throws: a key without a
  // value gives RANGECHECK and a key that is no name TYPECHECK, where an object body would drop
  // the stray values.
  const Row rows[] = {
      {"", 0, ""},
      {"<< /Type /Metadata /Subtype /XML >>", 0, "<</Type /Metadata /Subtype /XML>>"},
      {"[ /DeviceRGB 1 2.5 true false null (s) <41> ]", 0, "[/DeviceRGB 1 r:2.5 true false null (s) (A)]"},
      {"1 2 % comment\n3", 0, "1 2 3"},
      {"1 2 ] 3 >> 4", 0, "1 2 3 4"},
      {"1 0 R", SYNTAXERROR, ""},
      {"/A BT", SYNTAXERROR, ""},
      {"{ }", SYNTAXERROR, ""},
      {"<< /A >>", RANGECHECK, ""},
      {"<< 1 2 >>", TYPECHECK, ""},
      {"(open", SYNTAXERROR, ""},
  };
  for (const Row& row : rows) {
    HookCapture hooks;
    HookScope scope(hooks);
    PDFDOC doc;
    const int base = opp;
    int code = 0;
    try {
      doc.ParseText(row.text);
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, row.code) << row.text;
    if (row.code == 0) {
      EXPECT_EQ(RenderStack(base), row.stack) << row.text;
    }
    // Checked after a throw as well, so the parser must restore the input on its error path too.
    EXPECT_EQ(doc.currentInput, nullptr) << "the input is restored after " << row.text;
    OPSTACK::PopN(opp - base);
  }
}

// Inputs that must end in a return code, without exhausting memory or the machine's stack.
TEST(ParseText, HostileInputsEndInAReturnCode) {
  struct Row {
    const char* what;
    std::string text;
    int code;
  };
  std::string nested;
  // The brackets are balanced, so the expected LIMITCHECK comes from the nesting depth and not
  // from a missing close.
  for (int i = 0; i < 1000000; ++i) nested += "[ ";
  for (int i = 0; i < 1000000; ++i) nested += "] ";
  std::string names;
  // Three bytes for each of the ten million names, reserved at once so the string does not grow by
  // repeated copying.
  names.reserve(30000000);
  // These names are flat, with no container around them, so they pile up on the operand stack
  // itself. That is why this row expects STACKOVERFLOW where the nested ones expect LIMITCHECK.
  for (int i = 0; i < 10000000; ++i) names += "/a ";
  const Row rows[] = {
      {"50 MB of [", std::string(50 * 1000 * 1000, '['), LIMITCHECK},
      {"50 MB of <<", [] { std::string s; s.reserve(50000000); for (int i = 0; i < 25000000; ++i) s += "<<"; return s; }(),
       LIMITCHECK},
      {"1,000,000 nested [ ]", nested, LIMITCHECK},
      {"ten million /a", names, STACKOVERFLOW},
  };
  for (const Row& row : rows) {
    PDFDOC doc;
    int code = 0;
    try {
      doc.ParseText(row.text.c_str());
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, row.code) << row.what;
    // No entry depth was kept here, and a failed parse can leave a great many values, so the whole
    // stack is emptied before the next row.
    OPSTACK::Clear();
  }
}

// ---- Corpus comparison with qpdf ----

// Every object and the trailer of a QDF file parsed by us, compared with qpdf's JSON; the
// normalisation is the one the cross-reference comparison uses.
const char kParserCompareMain[] = R"PY(
qpdf = load_qpdf(sys.argv[1])['qpdf'][1]
ours = json.load(open(sys.argv[2]))
compared = 0
bad = []
for key, entry in qpdf.items():
    if key == 'trailer':
        q = entry['value']
        name = 'trailer'
    else:
        m = re.match(r'^obj:(\d+) (\d+) R$', key)
        if not m:
            continue
        name = '%s %s' % (m.group(1), m.group(2))
        q = entry['value'] if 'value' in entry else entry['stream']['dict']
    if name not in ours:
        bad.append('%s: not parsed by us' % name)
        continue
    compared += 1
    if not same(norm_qpdf(q), norm_ours(ours[name])):
        bad.append('%s: qpdf %r, ours %r' % (name, norm_qpdf(q), norm_ours(ours[name])))
print('compared %d' % compared)
for line in bad[:10]:
    print(line[:600])
sys.exit(1 if bad else 0)
)PY";

// Reads the classic cross-reference table that QDF output ends with: object number → offset.
std::map<int, int64_t> QdfOffsets(const std::string& file) {
  // Returned empty when the table cannot be found, which ParseQdf reports as an error.
  std::map<int, int64_t> offsets;
  // Searches from the end, because the same word may also occur earlier, for instance inside a
  // stream.
  size_t at = file.rfind("startxref");
  if (at == std::string::npos) return offsets;
  // 9 is the length of "startxref", and strtoull skips the line end before the number. The result
  // comes from the file, so the next line checks it against the size before using it as an index.
  size_t xref = std::strtoull(file.c_str() + at + 9, nullptr, 10);
  if (xref >= file.size() || file.compare(xref, 4, "xref") != 0) return offsets;
  const char* p = file.c_str() + xref + 4;
  char* end;
  // Reads the subsection header, the first object number and the entry count: "0 6" means objects
  // 0 to 5.
  long first = std::strtol(p, &end, 10);
  long count = std::strtol(end, &end, 10);
  p = end;
  while (*p == '\r' || *p == '\n' || *p == ' ') ++p;
  // Entries have a fixed 20 bytes, so the loop steps by that width and stops early if the text
  // ends before the announced count is reached.
  for (long i = 0; i < count && p + 20 <= file.c_str() + file.size(); ++i, p += 20) {
    // An entry is a 10-digit offset, a space, a 5-digit generation and a space, which puts the
    // type letter at index 10 + 1 + 5 + 1 = 17. Free entries, marked f, are left out, object 0
    // among them. strtoll stops at the space after the offset.
    if (p[17] == 'n') offsets[static_cast<int>(first + i)] = std::strtoll(p, nullptr, 10);
  }
  return offsets;
}

// Our reading of every object of a QDF file (header through our own lexer, body through
// ParseObjectBody) and of its trailer (ScanBody), as JSON keyed "N G" and "trailer".
bool ParseQdf(const std::string& path, std::string& json, std::string& error) {
  std::string file;
  {
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    file.assign(bytes.begin(), bytes.end());
  }
  std::map<int, int64_t> offsets = QdfOffsets(file);
  if (offsets.empty()) {
    error = "no cross-reference table";
    return false;
  }
  PDFDOC doc;
  MEMSTREAM stream(reinterpret_cast<uint8_t*>(file.data()), static_cast<int64_t>(file.size()));
  doc.pdffile = &stream;
  ForgetFileOnExit forgetFile{doc};  // the stream is the test's, not the document's
  json = "{";
  bool first = true;
  const int base = opp;
  try {
    for (auto [number, offset] : offsets) {
      stream.Seek(offset);
      // The header is read through NextToken directly, before ParseObjectBody is entered, so the
      // current input has to be set by hand for each object.
      doc.currentInput = &stream;
      for (int i = 0; i < 3; ++i) doc.NextToken();
      // The three tokens must be the number from the table, generation 0 and the obj keyword, as
      // in "7 0 kw:obj". A wrong offset is caught here, before an unrelated body is parsed under
      // this number.
      if (RenderStack(base) != std::to_string(number) + " 0 kw:obj") {
        error = "object " + std::to_string(number) + ": header " + RenderStack(base);
        return false;
      }
      OPSTACK::PopN(3);
      doc.ParseObjectBody(number, 0);
      // A body must leave exactly one value, whatever it contained. Any other depth would make the
      // JSON below describe the wrong operand.
      if (opp != base + 1) {
        error = "object " + std::to_string(number) + ": depth " + std::to_string(opp - base);
        return false;
      }
      json += std::string(first ? "" : ",") + "\"" + std::to_string(number) + " 0\":";
      first = false;
      qpdfview::AppendJson(opstack.ptr[opp - 1], json, false);
      OPSTACK::PopN(1);
    }
    // The last occurrence is taken, and the 7 below is the length of the word, so the scan begins
    // at the trailer dictionary.
    size_t trailer = file.rfind("trailer");
    if (trailer != std::string::npos) {
      stream.Seek(static_cast<int64_t>(trailer + 7));
      doc.ScanBody();
      // The comma needs no test: the offsets were found not to be empty, so at least one object
      // has already been written.
      json += ",\"trailer\":";
      qpdfview::AppendJson(opstack.ptr[opp - 1], json, false);
    }
  } catch (ZARVOL_RETURN_CODE code) {
    error = std::string("return code ") + ReturnCodeName(code);
    // The throw may have come halfway through an object, so the stack is cut back to the entry
    // depth before the error is returned.
    OPSTACK::PopN(opp - base);
    return false;
  }
  OPSTACK::PopN(opp - base);
  json += "}";
  return true;
}

// qpdf --qdf of the file, then our reading of every object compared with qpdf --json=2.
std::string CompareWithQpdf(const TempDir& dir, const std::string& qdf) {
  const std::string ours = dir.File("ours.json"), theirs = dir.File("qpdf.json"), script = dir.File("compare.py");
  std::string json, error;
  // An empty return means a match, and any other text is the reason to show. A failed parse is
  // reported before any tool is started.
  if (!ParseQdf(qdf, json, error)) return "our parse failed: " + error;
  testsupport::WriteFileText(ours, json);
  // The comparison calls load_qpdf, same and the norm functions, so the script that defines them
  // has to stand in front of it.
  testsupport::WriteFileText(script, std::string(qpdfview::kQpdfNormaliseScript) + kParserCompareMain);
  auto dump = testsupport::Run("qpdf --json=2 --json-key=qpdf " + ShellQuote(qdf) + " > " + ShellQuote(theirs));
  // qpdf exits with 3 when it succeeded with warnings, and its JSON is complete enough to compare.
  if (dump.status != 0 && dump.status != 3) return "qpdf --json failed: " + dump.output;
  auto compared = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(script) + " " + ShellQuote(theirs) +
                      " " + ShellQuote(ours));
  if (compared.status != 0) return compared.output;
  return "";
}

TEST(ObjectParserCorpus, EveryObjectMatchesQpdf) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  std::ifstream manifest(testsupport::CorpusDir() + "/qpdf-manifest.tsv");
  ASSERT_TRUE(manifest.good()) << "corpus manifest missing";
  std::string line;
  int files = 0, failures = 0;
  while (std::getline(manifest, line)) {
    // The file name is the first column. In a line without a tab, find returns npos and substr
    // takes the whole line.
    std::string name = line.substr(0, line.find('\t'));
    const std::string input = testsupport::CorpusDir() + "/qpdf/" + name;
    const std::string qdf = dir.File("q.pdf");
    // The same output path serves each corpus file. Without this removal, a run that wrote nothing
    // would pass the existence test with the previous file's output.
    std::remove(qdf.c_str());
    // With object streams disabled, each object stands in the file body and is listed in a classic
    // table, the one form QdfOffsets can read.
    auto made = testsupport::Run("qpdf --qdf --object-streams=disable --password= " + ShellQuote(input) + " " + ShellQuote(qdf));
    // A file that qpdf itself cannot convert is skipped and not counted, as there is nothing to
    // compare it with.
    if ((made.status != 0 && made.status != 3) || !testsupport::FileExists(qdf)) continue;
    ++files;
    std::string mismatch = CompareWithQpdf(dir, qdf);
    if (!mismatch.empty()) {
      ++failures;
      ADD_FAILURE() << name << ": " << mismatch;
    }
  }
  // Skipped files raise no failure, so this floor keeps the test from passing when most of the
  // corpus, or qpdf, is unusable.
  EXPECT_GT(files, 300);
  EXPECT_EQ(failures, 0) << "of " << files << " files";
}

// QDF files edited by script and repaired with fix-qdf: qpdf still reads every object as we do,
// and the edits give exactly the PDF/A syntax findings they were made to give.
TEST(ObjectParserCorpus, EditedQdfFindings) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("fix-qdf");
  TempDir dir;
  const std::string base = dir.File("base.pdf");
  {
    // The source has no cross-reference table and no startxref. qpdf rebuilds both and may exit
    // with 3 for that. Object 4 carries the integer, name and string that most rows replace.
    std::string pdf =
        "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>\nendobj\n"
        "4 0 obj\n<< /Marker /Plain /Big 7 /Text (hello) >>\nendobj\n"
        "5 0 obj\n<< /Length 9 >>\nstream\n0 0 m S\n\nendstream\nendobj\n"
        "trailer\n<< /Root 1 0 R /Size 6 >>\n";
    testsupport::WriteFileText(dir.File("src.pdf"), pdf);
    auto made = testsupport::Run("qpdf --qdf --object-streams=disable " + ShellQuote(dir.File("src.pdf")) + " " + ShellQuote(base));
    ASSERT_TRUE(made.status == 0 || made.status == 3) << made.output;
  }
  std::vector<uint8_t> baseBytes = testsupport::ReadFileBytes(base);
  const std::string original(baseBytes.begin(), baseBytes.end());

  struct Row {
    const char* what;
    std::string from, to;  // one replacement in the QDF text
    bool pdfA1, pdfA23;
    std::vector<int> findings;
    bool afterFix = false;  // a same-length edit made after fix-qdf, which wants "endobj" alone on its line
  };
  const std::string longName = "/" + std::string(140, 'L');
  // Each row gives the complete list of findings for the file, so one raised by any other object
  // fails it. <68656c6c6> has nine digits, hence 147. The three rows marked true at the end swap
  // or drop single bytes around endobj without changing the length, so the offsets fix-qdf
  // computed still hold.
  const Row rows[] = {
      {"unedited", "", "", true, true, {}},
      {"2^31 integer", "/Big 7", "/Big 2147483648", true, false, {163}},
      {"-2^31 - 1 integer", "/Big 7", "/Big -2147483649", true, false, {163}},
      {"2^31 - 1 integer", "/Big 7", "/Big 2147483647", true, false, {}},
      // A name beyond the profile's 127 bytes is a finding and is read whole, as qpdf reads it.
      {"long name", "/Marker /Plain", "/Marker " + longName, true, false, {164}},
      {"long name, no profile", "/Marker /Plain", "/Marker " + longName, false, false, {}},
      {"name not UTF-8", "/Marker /Plain", "/Marker /Pl#E4in", false, true, {236}},
      {"odd hex string", "/Text (hello)", "/Text <68656c6c6>", true, false, {147}},
      {"tiny real", "/Big 7", "/Big 0.000000000000000000000000000000000000001", false, false, {245}},
      {"stream keyword with space, CR LF", ">>\nstream\n", ">>\nstream \r\n", true, false, {140}},
      {"endobj after a space", "/Type /Catalog\n>>\nendobj\n", "/Type /Catalog\n>> endobj\n", true, false, {137}, true},
      {"endobj followed by a space", "/Type /Catalog\n>>\nendobj\n\n", "/Type /Catalog\n>>\nendobj \n", true, false,
       {135}, true},
      {"endobj after CR", "/Type /Catalog\n>>\nendobj\n", "/Type /Catalog\n>>\rendobj\n", true, false, {}, true},
  };
  // Replaces the first match alone. It uses EXPECT because gtest's ASSERT macros need a function
  // returning void. Text that is not found is reported and returned unchanged.
  auto edit = [](std::string text, const Row& row) {
    if (!row.from.empty()) {
      size_t at = text.find(row.from);
      EXPECT_NE(at, std::string::npos) << row.what;
      if (at != std::string::npos) text.replace(at, row.from.size(), row.to);
    }
    return text;
  };
  for (const Row& row : rows) {
    const std::string raw = dir.File("edited.pdf"), fixed = dir.File("fixed.pdf");
    // Edits that change the length go in before fix-qdf, which recomputes the offsets and stream
    // lengths. Rows with afterFix hand it the untouched text and are edited further down.
    testsupport::WriteFileText(raw, row.afterFix ? original : edit(original, row));
    auto repaired = testsupport::Run("fix-qdf " + ShellQuote(raw) + " > " + ShellQuote(fixed));
    ASSERT_EQ(repaired.status, 0) << row.what << ": " << repaired.output;
    if (row.afterFix) {
      std::vector<uint8_t> bytes = testsupport::ReadFileBytes(fixed);
      std::string text = edit(std::string(bytes.begin(), bytes.end()), row);
      // Nothing recomputes the table after this edit. A single byte more or less would shift the
      // objects behind it away from their recorded offsets.
      ASSERT_EQ(text.size(), bytes.size()) << row.what;
      testsupport::WriteFileText(fixed, text);
    }
    auto check = testsupport::Run("qpdf --check " + ShellQuote(fixed));
    EXPECT_TRUE(check.status == 0 || check.status == 3) << row.what << ": " << check.output;
    // Runs before the hook scope below is opened, so what its own parse reports does not end up in
    // the findings of this row.
    EXPECT_EQ(CompareWithQpdf(dir, fixed), "") << row.what;

    // The findings of our reading under the row's profile, object by object.
    HookCapture hooks;
    HookScope scope(hooks);
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(fixed);
    std::string file(bytes.begin(), bytes.end());
    PDFDOC doc;
    SetPdfA(doc, row.pdfA1, row.pdfA23);
    MEMSTREAM stream(reinterpret_cast<uint8_t*>(file.data()), static_cast<int64_t>(file.size()));
    doc.pdffile = &stream;
    ForgetFileOnExit forgetFile{doc};  // the stream is the test's, not the document's
    const int depth = opp;
    // The temporary map lives until the loop ends, as a range-based for keeps its range alive.
    // Objects come in ascending number, and their findings are recorded in that order.
    for (auto [number, offset] : QdfOffsets(file)) {
      stream.Seek(offset);
      doc.currentInput = &stream;
      for (int i = 0; i < 3; ++i) doc.NextToken();
      // Drops the number, generation and obj keyword unchecked, since the comparison with qpdf
      // above has already verified each header.
      OPSTACK::PopN(3);
      doc.ParseObjectBody(number, 0);
      OPSTACK::PopN(opp - depth);
    }
    // The trailer is not parsed in this pass, so the list holds findings from object bodies alone.
    EXPECT_EQ(hooks.findings, row.findings) << row.what;
  }
}

}  // namespace
