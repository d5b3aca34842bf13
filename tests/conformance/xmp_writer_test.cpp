// The XMP packet writer: its frame, escaping and layout, and the graph of every form the reader
// stores coming back (rdflib compares, xmllint judges the XML); cycles and long chains of nodes
// end; names without a namespace are never written with a made-up one.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "conformance/xmp_support.h"

using namespace testsupport;

namespace {

constexpr size_t kHeaderBytes = 53;
constexpr size_t kPaddingAndTrailerBytes = 2080 + 23;

std::string Written(XMPPROCESSOR& xmp) {
  PDFOSTREAM out;
  xmp.WritePacket(&out);
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Size()));
}

// The XML between the xpacket header and the padding.
std::string XmlOf(const std::string& packet) {
  if (packet.size() < kHeaderBytes + kPaddingAndTrailerBytes) return "";
  return packet.substr(kHeaderBytes, packet.size() - kHeaderBytes - kPaddingAndTrailerBytes);
}

std::string Wrapped(const std::string& description) {
  return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
         "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
         "xmlns:ex='http://example.org/ns/'>" +
         description + "</rdf:RDF></x:xmpmeta>";
}

// rdflib finds the same graph in both packets and xmllint takes the written one.
void ExpectSameGraph(const std::string& original, const std::string& written) {
  TempDir dir;
  WriteFileText(dir.File("a.xmp"), original);
  WriteFileText(dir.File("b.xmp"), written);
  CommandResult compared = testsupport::Run(std::string(kSystemPython) + " " +
                                            ShellQuote(SourceDir() + "/tests/api/xmp_checks.py") + " samegraph " +
                                            ShellQuote(dir.File("a.xmp")) + " " + ShellQuote(dir.File("b.xmp")));
  EXPECT_EQ(compared.status, 0) << compared.output << "\n" << written;
}

// The packet read and written: the same graph, and the written packet reads back with no
// finding into as many triples and writes the same bytes again.
void ExpectGraphComesBack(const std::string& original) {
  xmptest::Reader reader;
  reader.Read(original);
  ASSERT_EQ(reader.xmp.errorCount, 0);
  const std::string written = Written(reader.xmp);
  ExpectSameGraph(original, written);
  xmptest::Reader again;
  again.Read(written);
  EXPECT_EQ(again.xmp.changeCount, 0);
  EXPECT_EQ(again.xmp.errorCount, 0);
  EXPECT_EQ(again.xmp.tripleCount, reader.xmp.tripleCount);
  EXPECT_EQ(Written(again.xmp), written);
}

TEST(XmpWriter, EmptyStoreFrame) {
  XMPPROCESSOR xmp;
  const std::string packet = Written(xmp);
  EXPECT_EQ(packet.substr(0, kHeaderBytes), "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>");
  EXPECT_EQ(XmlOf(packet),
            "\r\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
            "\r\n  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "\r\n    <rdf:Description rdf:about=\"\" />"
            "\r\n  </rdf:RDF>"
            "\r\n</x:xmpmeta>");
  std::string padding;
  for (int run = 0; run < 16; ++run) padding += "\r\n" + std::string(128, ' ');
  EXPECT_EQ(packet.substr(packet.size() - kPaddingAndTrailerBytes), padding + "\r\n<?xpacket end=\"w\"?>\r\n");
  // Read back: nothing reported, nothing changed.
  xmptest::Reader again;
  again.Read(packet);
  EXPECT_EQ(again.xmp.changeCount, 0);
  EXPECT_EQ(again.xmp.errorCount, 0);
  EXPECT_FALSE(again.xmp.HasProperties());
}

TEST(XmpWriter, LiteralsEscapedAndKeptWellFormed) {
  struct Row {
    const char* value;
    const char* written;
  } rows[] = {
      {"<&\"", "&lt;&amp;&quot;"},
      {"a>b]]>", "a&gt;b]]&gt;"},
      {"tab\tline\ncr\r", "tab&#x9;line&#xA;cr&#xD;"},
      {"caf\xE9", "caf\xC3\xA9"},           // not UTF-8: the byte as Latin-1
      {"\x01x\xEF\xBF\xBF", "?x?"},         // characters XML does not allow
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    XMPPROCESSOR xmp;
    xmp.SetTopLevelText("dc:format", row.value);
    const std::string xml = XmlOf(Written(xmp));
    EXPECT_NE(xml.find(std::string("<dc:format>") + row.written + "</dc:format>"), std::string::npos) << xml;
  }
}

TEST(XmpWriter, ContainersIndentedOneItemALine) {
  XMPPROCESSOR xmp;
  xmp.SetLangAltProperty("dc:title", "T");
  const std::string xml = XmlOf(Written(xmp));
  EXPECT_NE(xml.find("\r\n      <dc:title>"
                     "\r\n        <rdf:Alt>"
                     "\r\n          <rdf:li xml:lang=\"x-default\">T</rdf:li>"
                     "\r\n        </rdf:Alt>"
                     "\r\n      </dc:title>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("xmlns:dc=\"http://purl.org/dc/elements/1.1/\""), std::string::npos) << xml;
}

// Every form of the reader's store.
TEST(XmpWriter, GraphComesBack) {
  ZARVOL_REQUIRE_TOOL("xmllint");
  struct Row {
    const char* name;
    std::string description;
  };
  const Row rows[] = {
      {"attributes and texts",
       "<rdf:Description rdf:about='' xmp:CreatorTool='tool' ex:empty=''><ex:text>  spaced  </ex:text>"
       "<ex:blank></ex:blank></rdf:Description>"},
      {"languages",
       "<rdf:Description rdf:about='' xml:lang='de'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>T</rdf:li>"
       "<rdf:li>D</rdf:li></rdf:Alt></dc:title><ex:note xml:lang=''>none</ex:note></rdf:Description>"},
      {"items out of order",
       "<rdf:Description rdf:about=''><dc:subject><rdf:Bag><rdf:_2>b</rdf:_2><rdf:_1>a</rdf:_1><rdf:li>c</rdf:li>"
       "</rdf:Bag></dc:subject></rdf:Description>"},
      {"structures and nested nodes",
       "<rdf:Description rdf:about=''><ex:s rdf:parseType='Resource'><ex:f>1</ex:f><ex:g rdf:parseType='Resource'>"
       "<ex:h>2</ex:h></ex:g></ex:s><ex:n><rdf:Description ex:a='x'><ex:b>y</ex:b></rdf:Description></ex:n>"
       "<ex:list><rdf:Seq><rdf:li rdf:parseType='Resource'><ex:k>v</ex:k></rdf:li></rdf:Seq></ex:list>"
       "</rdf:Description>"},
      {"URIs",
       "<rdf:Description rdf:about=''><ex:link rdf:resource='http://example.org/a'/>"
       "<ex:named><rdf:Description rdf:about='http://example.org/b'><ex:c>d</ex:c></rdf:Description></ex:named>"
       "<ex:typed><ex:Thing rdf:about='http://example.org/t'><ex:e>f</ex:e></ex:Thing></ex:typed>"
       "<ex:kind rdf:parseType='Resource'><rdf:type rdf:resource='http://example.org/Kind'/></ex:kind>"
       "<ex:number rdf:datatype='http://www.w3.org/2001/XMLSchema#integer'></ex:number></rdf:Description>"},
      {"several descriptions",
       "<rdf:Description rdf:about=''><dc:format>a</dc:format></rdf:Description>"
       "<rdf:Description rdf:about='' xmp:Label='b'/>"},
      {"a cycle of rdf:about nodes",
       "<rdf:Description rdf:about=''><ex:p><rdf:Description rdf:about='http://example.org/u1'>"
       "<ex:q rdf:resource='http://example.org/u2'/></rdf:Description></ex:p>"
       "<ex:r><rdf:Description rdf:about='http://example.org/u2'><ex:q rdf:resource='http://example.org/u1'/>"
       "</rdf:Description></ex:r><ex:self><rdf:Description rdf:about='http://example.org/s'>"
       "<ex:q rdf:resource='http://example.org/s'/></rdf:Description></ex:self></rdf:Description>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectGraphComesBack(Wrapped(row.description));
  }
}

// A chain of 2000 nodes, each naming the next: the writer nests as deep as a reader takes and
// names the rest by rdf:resource, writing each node's properties once.
TEST(XmpWriter, LongChainOfNodesWrittenWithinTheDepthBound) {
  ZARVOL_REQUIRE_TOOL("xmllint");
  std::string description = "<rdf:Description rdf:about=''>";
  for (int i = 0; i < 2000; ++i) {
    description += "<ex:p><rdf:Description rdf:about='http://example.org/u" + std::to_string(i) + "'><ex:next rdf:resource='http://example.org/u" +
                   std::to_string(i + 1) + "'/><ex:n>" + std::to_string(i) + "</ex:n></rdf:Description></ex:p>";
  }
  description += "</rdf:Description>";
  ExpectGraphComesBack(Wrapped(description));
}

// Custom Info keys live in the pdfx namespace; a name whose prefix names no namespace is left out
// rather than written under a made-up one.
TEST(XmpWriter, EveryWrittenPrefixHasItsNamespace) {
  ZARVOL_REQUIRE_TOOL("xmllint");
  XMPPROCESSOR xmp;
  xmp.SetTopLevelText(xmp.CustomPropertyName("Company"), "Acme");
  xmp.SetTopLevelText("zz:unknown", "lost");
  xmp.SetTopLevelText("bare", "lost");
  const std::string packet = Written(xmp);
  const std::string xml = XmlOf(packet);
  EXPECT_NE(xml.find("xmlns:pdfx=\"http://ns.adobe.com/pdfx/1.3/\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<pdfx:Company>Acme</pdfx:Company>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("lost"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("\"?\""), std::string::npos) << xml;
  TempDir dir;
  WriteFileText(dir.File("p.xmp"), packet);
  EXPECT_EQ(testsupport::Run("xmllint --noout " + ShellQuote(dir.File("p.xmp"))).status, 0);
}

TEST(XmpWriter, WritableNames) {
  struct Row {
    const char* name;
    bool writable;
  } rows[] = {
      {"dc:title", true},    {"pdfx:Company", true}, {"xmpMM:DocumentID", true}, {"a b:c", false},
      {"Title:x", false},    {"x", false},           {"dc:", false},             {":x", false},
      {"dc:1st", false},     {"dc:ti tle", false},   {"xml:lang", false},        {"dc:a:b", false},
  };
  xmptest::Reader reader;
  for (const Row& row : rows) EXPECT_EQ(reader.xmp.IsWritableName(row.name), row.writable) << row.name;
  // A prefix the packet binds to a namespace of its own is writable while that packet is read.
  reader.Read(Wrapped("<rdf:Description rdf:about='' ex:a='1'/>"));
  EXPECT_TRUE(reader.xmp.IsWritableName("ex:b"));
}

}  // namespace
