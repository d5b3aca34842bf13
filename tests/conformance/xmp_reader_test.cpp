// The RDF reader: the triple shapes of each XMP form, the xpacket instructions and the findings of
// the packet structure.
#include <gtest/gtest.h>

#include <string>

#include "conformance/xmp_support.h"

namespace {

using xmptest::Findings;
using xmptest::Reader;

// The value of begin is the byte order mark U+FEFF in UTF-8. The rows below also accept an empty
// value and the mark converted to UTF-8 twice.
const char kHeader[] = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
// Both w and r are accepted for end; the row with x gets finding 120.
const char kTrailer[] = "<?xpacket end=\"w\"?>";

// Rows write just the descriptions. They use prefixes such as dc, xmp and my without declaring
// them, so the wrapper has to bind these, or the lexer's findings for undeclared prefixes would
// show up in the codes.
std::string Packet(const std::string& body) { return xmptest::Wrap(body); }

struct Row {
  const char* name;
  std::string packet;
  // One line per stored triple in store order, each ended by a line break: subject, property,
  // quoted value, then the kind of the value, which is blank, resource, type, a language or a
  // datatype. An empty string expects an empty store.
  std::string triples;
  std::string codes;
};

TEST(XmpReader, TripleShapes) {
  // A container or nested structure gets a made-up node name. For the bag, the property points to
  // zzz_001, then come the node's rdf:type and its items rdf:_1 and rdf:_2. Properties of a
  // top-level description have the subject top whatever its rdf:about says, so descriptions a and
  // b in the first row end up together. Where no xml:lang is in force the last word is text-lang.
  // rdf:resource beside rdf:datatype gives two triples for my:b and finding 100; beside a parse
  // type it gives one triple and finding 101.
  const Row rows[] = {
      {"two descriptions with different rdf:about",
       Packet("<rdf:Description rdf:about='a' xmp:Label='L'/><rdf:Description rdf:about='b'><xmp:Nickname>N</xmp:Nickname>"
              "</rdf:Description>"),
       "top xmp:Label 'L' text-lang\ntop xmp:Nickname 'N' text-lang\n", ""},
      {"a bag",
       Packet("<rdf:Description><dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>"
              "</rdf:Description>"),
       "top dc:subject 'zzz_001' blank\nzzz_001 rdf:type 'rdf:Bag' resource\nzzz_001 rdf:_1 'a' text-lang\n"
       "zzz_001 rdf:_2 'b' text-lang\n",
       ""},
      {"a language alternative",
       Packet("<rdf:Description><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>T</rdf:li><rdf:li xml:lang='de'>D</rdf:li>"
              "<rdf:li>E</rdf:li></rdf:Alt></dc:title></rdf:Description>"),
       "top dc:title 'zzz_001' blank\nzzz_001 rdf:type 'rdf:Alt' resource\nzzz_001 rdf:_1 'T' x-default\n"
       "zzz_001 rdf:_2 'D' de\nzzz_001 rdf:_3 'E' text-lang\n",
       ""},
      {"xml:lang of an element, inherited by its content only",
       Packet("<rdf:Description xml:lang='fr' xmp:Label='L'><xmp:Nickname>N</xmp:Nickname></rdf:Description>"
              "<rdf:Description><xmp:Nickname xml:lang='it'>I</xmp:Nickname><xmp:Label>K</xmp:Label></rdf:Description>"),
       "top xmp:Label 'L' fr\ntop xmp:Nickname 'N' fr\ntop xmp:Nickname 'I' it\ntop xmp:Label 'K' text-lang\n", ""},
      {"a nested description",
       Packet("<rdf:Description><xmpMM:DerivedFrom><rdf:Description><stRef:documentID>d</stRef:documentID></rdf:Description>"
              "</xmpMM:DerivedFrom></rdf:Description>"),
       "top xmpMM:DerivedFrom 'zzz_001' blank\nzzz_001 stRef:documentID 'd' text-lang\n", ""},
      {"parseType Resource",
       Packet("<rdf:Description><xmpMM:DerivedFrom rdf:parseType='Resource'><stRef:documentID>d</stRef:documentID>"
              "</xmpMM:DerivedFrom></rdf:Description>"),
       "top xmpMM:DerivedFrom 'zzz_001' resource\nzzz_001 stRef:documentID 'd' text-lang\n", ""},
      {"a nested node with rdf:about (unprefixed about is rdf:about)",
       Packet("<rdf:Description><xmpMM:DerivedFrom><rdf:Description about='u' stRef:documentID='d'/></xmpMM:DerivedFrom>"
              "</rdf:Description>"),
       "top xmpMM:DerivedFrom 'u' resource\nu stRef:documentID 'd' text-lang\n", ""},
      {"an empty element", Packet("<rdf:Description><pdf:Keywords/><pdf:Producer>  </pdf:Producer></rdf:Description>"),
       "top pdf:Keywords '' text-lang\ntop pdf:Producer '  ' text-lang\n", ""},
      {"rdf:resource, with a datatype and a parse type",
       Packet("<rdf:Description><my:a rdf:resource='http://r/'/><my:b rdf:resource='s' rdf:datatype='t'/>"
              "<my:c rdf:resource='v' rdf:parseType='Literal'/></rdf:Description>"),
       "top my:a 'http://r/' resource\ntop my:b 's' resource\ntop my:b '' t\ntop my:c 'v' resource\n", "100 101"},
      {"property attributes of a property element",
       Packet("<rdf:Description><my:a my:x='1' my:y='2'/><my:b rdf:resource='r' my:z='3'/></rdf:Description>"),
       "top my:a 'zzz_001' blank\nzzz_001 my:x '1' text-lang\nzzz_001 my:y '2' text-lang\ntop my:b 'r' resource\n"
       "r my:z '3' text-lang\n",
       ""},
      {"types: a typed node and an rdf:type attribute",
       Packet("<rdf:Description><my:a><my:Thing rdf:type='http://t/'><my:v>1</my:v></my:Thing></my:a></rdf:Description>"),
       "top my:a 'zzz_001' blank\nzzz_001 rdf:type 'my:Thing' resource\nzzz_001 rdf:type 'http://t/' type\n"
       "zzz_001 my:v '1' text-lang\n",
       ""},
      {"an empty element with a datatype", Packet("<rdf:Description><my:a rdf:datatype='http://d/'/></rdf:Description>"),
       "top my:a '' http://d/\n", ""},
      {"text beside comments and CDATA is one value",
       Packet("<rdf:Description><my:a>x<!-- c -->y<![CDATA[<z>]]></my:a><my:b><![CDATA[c]]></my:b></rdf:Description>"),
       "top my:a 'xy<z>' text-lang\ntop my:b 'c' text-lang\n", ""},
      {"a wrapper whose x prefix is another namespace",
       std::string(kHeader) +
           "<x:xmpmeta xmlns:x='urn:not-meta'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>" +
           kTrailer,
       "", "122 104"},
      {"rdf:RDF without the wrapper",
       std::string(kHeader) + "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:my='urn:m'>"
                              "<rdf:Description my:a='1'/></rdf:RDF>" + kTrailer,
       "top my:a '1' text-lang\n", ""},
      {"a wrapper around something else",
       std::string(kHeader) + "<x:xmpmeta xmlns:x='adobe:ns:meta/'><x:other/></x:xmpmeta>" + kTrailer, "", "102 104"},
      {"tokens after the root", Packet("") + "text", "", "104"},
      {"no root at all", std::string(kHeader) + kTrailer, "", "122"},
  };
  for (const Row& row : rows) {
    // With a new reader the node names start again at zzz_001, which the expected lines of each
    // row rely on.
    Reader reader;
    // Read takes the packet alone here, so the check mode and edition are its defaults.
    reader.Read(row.packet);
    // Triples and findings are compared separately, because a finding need not empty the store:
    // the rdf:resource row has two findings and four triples.
    EXPECT_EQ(reader.ShortTriples(), row.triples) << row.name;
    EXPECT_EQ(Reader::Codes(), row.codes) << row.name;
  }
}

TEST(XmpReader, XpacketInstructions) {
  // The smallest content that gives no finding of its own, as the row without any wrapper shows.
  // What a row reports therefore comes from its instructions.
  const std::string body = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>"
                           "</x:xmpmeta>";
  const struct {
    const char* name;
    // An empty header or trailer means that the packet lacks the instruction.
    std::string header;
    std::string trailer;
    std::string codes;
    // Bit 0 stands for an accepted header and bit 1 for an accepted trailer. A wrong begin or id
    // leaves 2, a wrong end leaves 1. A repeated begin, bytes, encoding or an unknown attribute is
    // reported, but the header still counts and the flags stay 3.
    int flags;
  } rows[] = {
      {"the standard wrapper", kHeader, kTrailer, "", 3},
      {"an empty begin, single quotes", "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>", "<?xpacket end='r'?>", "", 3},
      {"the mark converted twice", "<?xpacket begin='\xC3\xAF\xC2\xBB\xC2\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>", kTrailer, "",
       3},
      {"no trailer: no finding", kHeader, "", "", 1},
      {"no wrapper: no finding", "", "", "", 0},
      {"another begin value", "<?xpacket begin='x' id='W5M0MpCehiHzreSzNTczkc9d'?>", kTrailer, "117", 2},
      {"another id", "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9e'?>", kTrailer, "121", 2},
      {"a second begin", "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d' begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>",
       kTrailer, "88", 3},
      {"bytes and encoding", "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d' bytes='100' encoding='UTF-8'?>", kTrailer,
       "118 119", 3},
      {"an unknown attribute", "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d' size=1?>", kTrailer, "82", 3},
      {"end neither r nor w", kHeader, "<?xpacket end='x'?>", "120", 1},
      {"another instruction", "<?other begin='x'?>" + std::string(kHeader), kTrailer, "", 3},
  };
  for (const auto& row : rows) {
    Reader reader;
    // The parts are joined with nothing between them, so white space cannot add a token of its
    // own.
    reader.Read(row.header + body + row.trailer);
    EXPECT_EQ(Reader::Codes(), row.codes) << row.name;
    EXPECT_EQ(reader.xmp.packetFlags, row.flags) << row.name;
  }
  Reader reader;
  reader.Read("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d' size=1?>" + body);
  // The finding for an unknown attribute quotes the whole piece, name and unquoted value together.
  EXPECT_EQ(Findings().front().text1, "size=1");
  // A missing wrapper is no finding but a change: a save writes the wrapper.
  EXPECT_EQ(reader.xmp.changeCount, 2);
}

// The trace line of every stored triple (modeword bit 0x1).
TEST(XmpReader, TraceLogsTriples) {
  // Collects what the hook receives during the read.
  std::string log;
  // A lambda without captures can use a static local but not an automatic one, so this pointer
  // carries the address of log into the hook.
  static std::string* sink = nullptr;
  // Assigned apart from the definition, because the initialiser of a static runs once, while log
  // is a new object each time the test runs.
  sink = &log;
  Reader reader;
  // The hook appends, so the text is complete even if it arrives in several calls.
  g_hooks.log = [](const char* text) {
    *sink += text;
    return 0;
  };
  // modeword is global. The old value is kept and put back right after the read, so that later
  // tests run with the setting they had before.
  const uint32_t saved = modeword;
  // Sets the whole word and not just the bit, so no other mode is on during the read.
  modeword = 0x1;
  reader.Read(Packet("<rdf:Description xmp:Label='L'/>"));
  modeword = saved;
  // Searched for and not compared, because the log may hold other lines as well. The top subject
  // appears here as rdf:about, where ShortTriples writes top. On a failure the whole log is
  // printed.
  EXPECT_NE(log.find("  TRIPLE: XMP rdf:about $ xmp:Label $ L $ text-lang\n"), std::string::npos) << log;
}

}  // namespace
