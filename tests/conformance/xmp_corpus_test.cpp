// The XMP processor over the decoded /Metadata streams of the veraPDF corpus (read with pikepdf),
// against independent readers: xmllint for well-formedness, iconv for the character forms,
// rdflib for the triples; and the verdicts the corpus files carry for the validation.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "conformance/xmp_support.h"

namespace {

using namespace testsupport;
using xmptest::Findings;
using xmptest::Reader;

// One row of the index, joined with the bytes of its packet. The verdict becomes true only for the
// exact word "pass"; any other text counts as a fail file.
struct Packet {
  std::string file;  // path of the extracted packet
  std::string pdf;   // path of its PDF inside the veraPDF folder
  bool pass = false;
  std::string bytes;
};

// Binary mode keeps NUL bytes and line ends as they are, which the UTF-16 and UTF-32 packets need.
// A file that cannot be opened gives an empty string and no failure here.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One extraction per test program: the packets live in a folder removed at exit.
TempDir& Scratch() {
  // Built at the first call and kept until exit, because the rdflib test later writes its dumps
  // beside the packets in this folder.
  static TempDir dir;
  return dir;
}

// Extracts and loads the packets at the first call; later calls return the same vector, so
// whichever test runs first pays for the Python run.
const std::vector<Packet>& Packets() {
  static std::vector<Packet> packets;
  static bool done = false;
  if (done) return packets;
  // Set before the extraction, so a failed run is not repeated by each test. The later tests then
  // see the empty or partial list, and their minimum counts fail instead of passing on nothing.
  done = true;
  const std::string folder = Scratch().File("packets");
  CommandResult made = testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(SourceDir() + "/tests/conformance/xmp_packets.py") +
                           " " + ShellQuote(CorpusDir() + "/verapdf") + " " + ShellQuote(folder));
  EXPECT_EQ(made.status, 0) << "extracting the packets with pikepdf failed:\n" << made.output;
  std::ifstream index(folder + "/index.tsv");
  std::string line;
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    Packet packet;
    std::string verdict;
    // Three columns separated by tabs: packet file, PDF path, verdict. A short row leaves the
    // remaining fields empty, and an empty verdict reads as fail.
    std::getline(fields, packet.file, '\t');
    std::getline(fields, packet.pdf, '\t');
    std::getline(fields, verdict, '\t');
    // The index names the file relative to the folder. The full path must be in place before the
    // bytes are read, and the rdflib test builds its dump name from it.
    packet.file = folder + "/" + packet.file;
    packet.pass = verdict == "pass";
    packet.bytes = Slurp(packet.file);
    packets.push_back(packet);
  }
  return packets;
}

// compare clips the count to the text's length, so a text shorter than the prefix is simply
// unequal.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool InMetadataFolder(const Packet& packet) {
  for (const char* folder : {"PDF_A-1a/6.7 Metadata/", "PDF_A-1b/6.7 Metadata/", "PDF_A-2b/6.6 Metadata/", "PDF_A-2u/6.6 Metadata/"})
    if (StartsWith(packet.pdf, folder)) return true;
  return false;
}

// The check mode and schema edition the folder's profile reads the packet with.
struct PROFILE {
  int checkMode;
  XMPEDITION edition;
};
// The order of the tests matters: "PDF_A-" also matches the folders of part 1, so these must be
// taken first. For example "PDF_A-1b/..." gives mode 1 with the 2004 edition, "PDF_A-2b/..." mode
// 1 with 2005, and a path matching none of the patterns mode 0 with 2005.
PROFILE ProfileOf(const Packet& packet) {
  const std::string& pdf = packet.pdf;
  if (StartsWith(pdf, "PDF_A-1") || pdf.find("-pdfa1-") != std::string::npos) return {1, kXmp2004};
  if (StartsWith(pdf, "PDF_A-") || pdf.find("-pdfa2-") != std::string::npos || pdf.find("-pdfa3-") != std::string::npos)
    return {1, kXmp2005};
  return {0, kXmp2005};
}

// The iconv name of the packet's character form, as its first bytes say; empty for UTF-8.
std::string WideForm(const std::string& bytes) {
  // Past the end it gives 0x100, which equals no byte, so a packet of fewer than four bytes needs
  // no length test of its own.
  auto at = [&bytes](size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0x100; };
  // The UTF-32 forms come before UTF-16: the mark FF FE 00 00 starts with the UTF-16LE mark FF FE,
  // and '<' 00 00 00 starts with '<' 00, so the reverse order would name both UTF-16LE.
  if ((at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) || (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0))
    return "UTF-32LE";
  if ((at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) || (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == '<'))
    return "UTF-32BE";
  if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == '<' && at(1) == 0)) return "UTF-16LE";
  if ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0 && at(1) == '<')) return "UTF-16BE";
  return "";
}

// The converted bytes go through a file, and the captured output is used only for the failure
// message. A failing iconv records a failure but does not stop the test; what it wrote so far is
// returned.
std::string Transcode(const std::string& bytes, const std::string& from, const std::string& to) {
  TempDir dir;
  WriteFileText(dir.File("in"), bytes);
  CommandResult result = testsupport::Run("iconv -f " + from + " -t " + to + " " + ShellQuote(dir.File("in")) + " > " + ShellQuote(dir.File("out")));
  EXPECT_EQ(result.status, 0) << "iconv " << from << " to " << to << ": " << result.output;
  return Slurp(dir.File("out"));
}

// Only the exit status counts; --noout keeps xmllint from printing the document again.
bool XmllintAccepts(const std::string& bytes) {
  TempDir dir;
  WriteFileText(dir.File("packet.xml"), bytes);
  return testsupport::Run("xmllint --noout " + ShellQuote(dir.File("packet.xml"))).status == 0;
}

// Broken copies of a packet, each with one fault XML forbids.
std::vector<std::pair<std::string, std::string>> Damaged(const std::string& packet) {
  // Each entry pairs the fault's name, used in failure messages, with the damaged bytes. The
  // searches below are for ASCII text, so a UTF-16 or UTF-32 packet would get only the cut copies.
  std::vector<std::pair<std::string, std::string>> copies;
  // A packet of 4000 bytes is cut to its first 1000, 2000 and 3000 bytes.
  for (size_t cut : {packet.size() / 4, packet.size() / 2, packet.size() * 3 / 4})
    copies.push_back({"cut at " + std::to_string(cut), packet.substr(0, cut)});
  // The faults go in just before the first list item's end tag, so they stand in element text.
  // Among them are a character number above 10FFFF, a lone surrogate, and the byte C3 without its
  // UTF-8 continuation byte.
  const size_t text = packet.find("</rdf:li>");
  if (text != std::string::npos) {
    for (const char* insert : {"&bogus;", "&#x110000;", "&#xD800;", "&#0;", "&amp", "\x01", "\xC3(", "<!x>", "<!--", "<![CDATA[x",
                               "</dc:wrong>", "< a>", "<a b=c>"})
      copies.push_back({std::string("inserted ") + insert, packet.substr(0, text) + insert + packet.substr(text)});
  }
  // 18 is the length of "</rdf:Description>", so exactly this tag goes and its element stays open.
  const size_t description = packet.find("</rdf:Description>");
  if (description != std::string::npos)
    copies.push_back({"end tag dropped", packet.substr(0, description) + packet.substr(description + 18)});
  // "rdf:about" is nine characters long, so offset 9 is the equals sign and offset 10 the opening
  // quote. From rdf:about="" the two copies become rdf:about "" and rdf:about=x".
  const size_t about = packet.find("rdf:about=\"");
  if (about != std::string::npos) {
    copies.push_back({"attribute without =", packet.substr(0, about + 9) + " " + packet.substr(about + 10)});
    copies.push_back({"attribute unquoted", packet.substr(0, about + 10) + "x" + packet.substr(about + 11)});
  }
  return copies;
}

// The agreement is tested in one direction: what xmllint rejects must give a syntax finding. A
// finding on a packet that xmllint accepts does not fail here.
TEST(XmpCorpus, EveryPacketXmllintRejectsGivesALexerFinding) {
  ZARVOL_REQUIRE_TOOL("xmllint");
  ZARVOL_REQUIRE_TOOL("iconv");
  int read = 0, rejected = 0, damagedRejected = 0;
  for (const Packet& packet : Packets()) {
    if (!InMetadataFolder(packet)) continue;
    ++read;
    // libxml2 reads no UTF-32: it judges the UTF-8 transcode of those packets.
    const std::string form = WideForm(packet.bytes);
    const std::string judged = StartsWith(form, "UTF-32") ? Transcode(packet.bytes, form, "UTF-8") : packet.bytes;
    Reader reader;
    reader.Read(packet.bytes);
    if (!XmllintAccepts(judged)) {
      ++rejected;
      EXPECT_TRUE(Reader::AnySyntaxFinding()) << packet.pdf << ": xmllint rejects it, findings: " << Reader::Codes();
    }
  }
  // Without a minimum, an extraction that delivered nothing would leave the loop empty and the
  // test green.
  EXPECT_GT(read, 490);
  // The corpus packets are all well formed: the damaged copies of some show the agreement.
  size_t sample = 0;
  for (const Packet& packet : Packets()) {
    // The counter stands last, so it advances only for UTF-8 pass packets of the metadata folders.
    // Of these the first, the 41st, the 81st and so on are damaged.
    if (!InMetadataFolder(packet) || !packet.pass || !WideForm(packet.bytes).empty() || sample++ % 40 != 0) continue;
    for (const auto& [fault, copy] : Damaged(packet.bytes)) {
      // A copy that xmllint still accepts proves nothing about the lexer, so it is passed over and
      // not counted.
      if (XmllintAccepts(copy)) continue;
      ++damagedRejected;
      Reader reader;
      reader.Read(copy);
      EXPECT_TRUE(Reader::AnySyntaxFinding()) << packet.pdf << " " << fault << ": xmllint rejects it, findings: " << Reader::Codes();
    }
  }
  EXPECT_GT(damagedRejected, 100);
  std::printf("%d packets, %d rejected by xmllint; %d damaged copies rejected, each with a lexer finding\n", read, rejected,
              damagedRejected);
}

TEST(XmpCorpus, WidePacketsReadAsTheirUtf8Transcodes) {
  ZARVOL_REQUIRE_TOOL("iconv");
  int wide = 0, made = 0, narrow = 0;
  for (const Packet& packet : Packets()) {
    if (!InMetadataFolder(packet)) continue;
    const std::string form = WideForm(packet.bytes);
    Reader reader;
    // Tokens, triples and codes of the packet are copied into strings before a variant is read.
    // Codes is asked of the class and not of an object, so after the next read it could no longer
    // be relied on to describe this packet.
    const std::string tokens = reader.Tokens(packet.bytes);
    reader.Read(packet.bytes);
    const std::string triples = reader.Triples();
    const std::string codes = Reader::Codes();
    std::vector<std::pair<std::string, std::string>> variants;
    if (!form.empty()) {
      ++wide;
      // A wide packet is compared with one UTF-8 copy. The UTF-8 packets below go the other way
      // and give eight variants each: four forms, each without and with a mark.
      variants.push_back({form + " to UTF-8", Transcode(packet.bytes, form, "UTF-8")});
    } else if (packet.pass && packet.bytes[0] == '<' && narrow++ % 4 == 0) {
      // Every fourth UTF-8 pass packet in the four wide forms, without and with a byte-order mark.
      for (const char* target : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"}) {
        const std::string plain = Transcode(packet.bytes, "UTF-8", target);
        variants.push_back({std::string("UTF-8 to ") + target, plain});
        // EF BB BF is U+FEFF in UTF-8, so its transcode is the mark in the target's own byte
        // order, FF FE for UTF-16LE. The packets taken here start with '<' and have no mark yet,
        // so none is doubled.
        const std::string mark = Transcode("\xEF\xBB\xBF", "UTF-8", target);
        variants.push_back({std::string("UTF-8 to ") + target + " with its mark", mark + plain});
      }
    }
    for (const auto& [how, bytes] : variants) {
      ++made;
      Reader other;
      EXPECT_EQ(other.Tokens(bytes), tokens) << packet.pdf << " " << how;
      other.Read(bytes);
      EXPECT_EQ(other.Triples(), triples) << packet.pdf << " " << how;
      EXPECT_EQ(Reader::Codes(), codes) << packet.pdf << " " << how;
    }
  }
  EXPECT_EQ(wide, 8);  // the UTF-16 and UTF-32 pass packets of PDF/A-1b 6.7.9 (t04-e to t04-t)
  std::printf("%d UTF-16/32 packets; %d transcodes read alike\n", wide, made);
}

// Every pass packet of every folder, the metadata folders' among them.
TEST(XmpCorpus, PassPacketTriplesEqualRdflibGraph) {
  ZARVOL_REQUIRE_TOOL(kSystemPython);
  std::string listing;
  int dumped = 0;
  for (const Packet& packet : Packets()) {
    if (!packet.pass) continue;
    Reader reader;
    reader.Read(packet.bytes);
    const std::string dump = packet.file + ".triples";
    WriteFileText(dump, reader.Dump());
    // One line per packet, with the packet's path and its dump's path. A single Python process
    // then compares all pairs, instead of one start per packet.
    listing += packet.file + "\t" + dump + "\n";
    ++dumped;
  }
  const std::string list = Scratch().File("rdflib.list");
  WriteFileText(list, listing);
  CommandResult compared =
      testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(SourceDir() + "/tests/conformance/xmp_rdflib.py") + " " + ShellQuote(list));
  EXPECT_EQ(compared.status, 0) << compared.output;
  EXPECT_GT(dumped, 430);
  std::printf("%s", compared.output.c_str());
}

TEST(XmpCorpus, EveryPassPacketValidatesWithoutFindingOrLoss) {
  int validated = 0;
  for (const Packet& packet : Packets()) {
    if (!packet.pass) continue;
    const PROFILE profile = ProfileOf(packet);
    Reader reader;
    reader.Read(packet.bytes);
    // The triples as read, kept to be compared after the validation, which must leave the graph
    // unchanged.
    const std::string read = reader.Triples();
    EXPECT_TRUE(Findings().empty()) << packet.pdf << " read: " << Reader::Codes();
    // Mode and edition are set only after the plain read has shown no finding, so a finding that
    // appears later comes from the validation and not from the reading.
    reader.xmp.checkMode = profile.checkMode;
    reader.xmp.edition = profile.edition;
    reader.xmp.ReadPdfaIdentification();
    EXPECT_TRUE(Findings().empty()) << packet.pdf << " validated: " << Reader::Codes();
    EXPECT_EQ(reader.Triples(), read) << packet.pdf;
    EXPECT_EQ(reader.xmp.errorCount, 0) << packet.pdf;
    ++validated;
  }
  EXPECT_GT(validated, 430);
}

// Fail files of the schema clauses that no check of these processors can see, with the reason.
std::map<std::string, std::string> UncheckedFailFiles() {
  // Maps the bare file name to its reason. If the table cannot be opened the map is empty, and
  // then every fail packet of the clauses is expected to give a finding.
  std::map<std::string, std::string> files;
  std::ifstream table(SourceDir() + "/tests/conformance/xmp_unchecked_fail_files.tsv");
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    // The text up to the first tab is the name and the rest the reason. A line without a tab
    // serves whole as both, since npos + 1 wraps to 0.
    files[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return files;
}

TEST(XmpCorpus, FailPacketsOfTheSchemaClausesGiveFindings) {
  static const char* const kClauses[] = {
      "PDF_A-1b/6.7 Metadata/6.7.2 Properties/", "PDF_A-1b/6.7 Metadata/6.7.8 Extension schemas/",
      "PDF_A-1b/6.7 Metadata/6.7.9 Validation/", "PDF_A-2b/6.6 Metadata/6.6.2 Metadata streams/6.6.2.1 General/",
      "PDF_A-2b/6.6 Metadata/6.6.2 Metadata streams/6.6.2.3 Schemas/"};
  const std::map<std::string, std::string> unchecked = UncheckedFailFiles();
  int failing = 0, found = 0;
  std::set<std::string> listedSeen;
  for (const Packet& packet : Packets()) {
    bool inClause = false;
    for (const char* clause : kClauses) inClause = inClause || StartsWith(packet.pdf, clause);
    if (!inClause || packet.pass) continue;
    ++failing;
    const PROFILE profile = ProfileOf(packet);
    Reader reader;
    reader.Read(packet.bytes, profile.checkMode, profile.edition);
    // The table lists names without folders, so the part after the last slash is the key.
    const std::string name = packet.pdf.substr(packet.pdf.rfind('/') + 1);
    auto listed = unchecked.find(name);
    // Both sides are checked: a listed file must stay without findings, so a new check that
    // catches it fails this test until its line leaves the table.
    if (listed != unchecked.end()) {
      listedSeen.insert(name);
      EXPECT_TRUE(Findings().empty()) << name << " is listed as unchecked (" << listed->second << ") but gives " << Reader::Codes();
    } else {
      EXPECT_FALSE(Findings().empty()) << packet.pdf << " gives no finding";
      found += !Findings().empty();
    }
  }
  // A listed name counts as seen only when it occurs as a fail packet in one of the clause
  // folders, so a renamed or moved file shows up here.
  EXPECT_EQ(listedSeen.size(), unchecked.size()) << "the unchecked list names files the corpus does not have";
  std::printf("%d fail packets of the schema clauses: %d with findings, %zu listed with the check they need\n", failing, found,
              unchecked.size());
}

}  // namespace
