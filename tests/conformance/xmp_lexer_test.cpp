// The XML lexer of XMP packets: tokens, references, names, namespaces, character forms and the
// syntax findings, one table row per behaviour.
#include <gtest/gtest.h>

#include <string>

#include "conformance/xmp_support.h"
#include "engine/lexer.h"

namespace {

using xmptest::Findings;
using xmptest::Reader;

// One packet with what the lexer must make of it. The members are std::string and not const char*,
// because some rows join a namespace constant to their literals when the table is built.
struct Row {
  const char* name;
  std::string packet;
  std::string tokens;   // Reader::Short
  // Numbers separated by one space, as Reader::Codes writes them; an empty string expects no
  // finding at all.
  std::string codes;    // findings in order
};

// The URI that belongs to the prefix pdfaid. Binding it to another prefix gives 75, binding pdfaid
// to another URI gives 76.
const std::string kPdfaid = "http://www.aiim.org/pdfa/ns/id/";
// The same pair of rules for the prefix pdfaSchema, with findings 74 and 77.
const std::string kSchema = "http://www.aiim.org/pdfa/ns/schema#";

TEST(XmpLexer, TokensAndFindings) {
  // A token string starts with "decl 1" even when the packet has no declaration; version 1.1 gives
  // "decl 0", and its unread rest '?> then comes out as text. Finding 106 follows another one when
  // elements are still open: </x:b> against an outermost x:a gives 63 alone, one level deeper it
  // gives 63 106. Literals such as "\xC2\xB7" "b" are split because a hex escape takes in all hex
  // digits that follow, and the letter b would become part of it.
  const Row rows[] = {
      {"no declaration after a UTF-8 mark", "\xEF\xBB\xBF<?xpacket begin=''?><a/>", "decl 1 ?xpacket begin=''? <a> </a>", "81"},
      {"a declaration", "<?xml version='1.0' encoding='UTF-8'?><x xmlns='u'/>", "decl 1 <x> </x>", ""},
      {"standalone and UTF-16 in the declaration", "<?xml version=\"1.0\" encoding=\"utf-16\" standalone=\"yes\" ?><x xmlns='u'/>",
       "decl 1 <x> </x>", ""},
      {"version 1.1: the rest is character data", "<?xml version='1.1'?><x xmlns='u'/>", "decl 0 ''?>' <x> </x>", ""},
      {"self-closed element", "<x xmlns='u'/>", "decl 1 <x> </x>", ""},
      {"end tag of another element", "<x:a xmlns:x='u'></x:b>", "decl 1 <x:a>", "63"},
      {"mismatch below the top", "<x:r xmlns:x='u'><x:a></x:b></x:r>", "decl 1 <x:r> <x:a>", "63 106"},
      {"character references", "<x xmlns='u'>&#x41;&#65;&#x1F600;&lt;&gt;&amp;&apos;&quot;</x>",
       "decl 1 <x> 'AA\xF0\x9F\x98\x80<>&'\"' </x>", ""},
      {"an unknown entity", "<x xmlns='u'>&nbsp;</x>", "decl 1 <x>", "56 106"},
      {"a reference beyond U+10FFFF", "<x xmlns='u'>&#x110000;</x>", "decl 1 <x>", "56 106"},
      {"a reference to a surrogate", "<x xmlns='u'>&#xD800;</x>", "decl 1 <x>", "56 106"},
      {"a reference to NUL", "<x xmlns='u'>&#0;</x>", "decl 1 <x>", "56 106"},
      {"digits without end", "<x xmlns='u'>&#99999999999999999999999;</x>", "decl 1 <x>", "56 106"},
      {"a reference not closed", "<x xmlns='u'>&amp </x>", "decl 1 <x>", "56 106"},
      {"pdfaid under another prefix", "<x xmlns='u' xmlns:pdfa='" + kPdfaid + "'/>", "decl 1 <x> </x>", "75"},
      {"pdfaid bound to another URI", "<x xmlns='u' xmlns:pdfaid='urn:other' pdfaid:part='1'/>",
       "decl 1 <x pdfaid:part='1'> </x>", "76"},
      {"an extension-schema namespace under another prefix", "<x xmlns='u' xmlns:s='" + kSchema + "'/>", "decl 1 <x> </x>",
       "74"},
      {"an extension-schema prefix bound to another URI", "<x xmlns='u' xmlns:pdfaSchema='urn:other'/>", "decl 1 <x> </x>",
       "77"},
      {"a control character ends the input", "<x xmlns='u'>a\x01b</x>", "decl 1 <x> 'a'", "57 106"},
      {"a malformed UTF-8 sequence", "<x xmlns='u'>a\xC3(</x>", "decl 1 <x> 'a'", "57 106"},
      {"CDATA whose content ends in ]", "<x xmlns='u'><![CDATA[a]]]></x>", "decl 1 <x> [a]] </x>", ""},
      {"comment and instruction", "<x xmlns='u'><!-- c --><?p d?></x>", "decl 1 <x> !-- c -- ?p d? </x>", ""},
      {"white space and text", "<x xmlns='u'> \n<y/>t y</x>", "decl 1 <x> ' \n' <y> </y> 't y' </x>", ""},
      {"attribute without =", "<x xmlns='u' a/>", "decl 1", "54"},
      {"attribute not quoted", "<x xmlns='u' a=b/>", "decl 1 <x>", "55 106"},
      {"attribute value not closed", "<x xmlns='u' a='b", "decl 1 <x a='b'>", "107 106"},
      {"a character not allowed at the start of a name", "<x xmlns='u'><a\xC2\xB7" "b/><\xC2\xB7" "a/></x>",
       "decl 1 <x> <a\xC2\xB7" "b> </a\xC2\xB7" "b> <>", "57 106"},
      {"a name starting with a digit", "<x xmlns='u'><1a/></x>", "decl 1 <x> <>", "57 106"},
      {"a failed local name is still looked up", "<x xmlns='u'><p:1a/></x>", "decl 1 <x> <p:p>", "57 81 106"},
      {"/ not followed by >", "<x xmlns='u' / >", "decl 1 <x>", "78 106"},
      {"<!- not a comment", "<x xmlns='u'><!-x></x>", "decl 1 <x>", "78 106"},
      {"a comment not closed", "<x xmlns='u'><!-- c", "decl 1 <x>", "78 106"},
      {"<! and another character", "<x xmlns='u'><!DOCTYPE x></x>", "decl 1 <x>", "86 106"},
      {"an end tag not closed", "<x xmlns='u'></x", "decl 1 <x>", "87"},
      {"an end tag with nothing open", "</x>", "decl 1", "105"},
      {"input ended inside elements", "<x xmlns='u'><y>", "decl 1 <x> <y>", "106"},
      {"an undeclared element prefix", "<p:x/>", "decl 1 <p:x> </p:x>", "81"},
      {"an undeclared attribute prefix", "<x xmlns='u' p:a='1'/>", "decl 1 <x p:a='1'> </x>", "80"},
      {"xml and xmlns need no declaration", "<x xmlns='u' xml:space='preserve'/>", "decl 1 <x xml:space='preserve'> </x>", ""},
  };
  for (const Row& row : rows) {
    // A new Reader for each row, so that no open element or namespace binding of one packet can
    // reach the next.
    Reader reader;
    // Short has to run first: it reads the packet and so produces the findings that Codes lists
    // below.
    EXPECT_EQ(reader.Short(row.packet), row.tokens) << row.name;
    EXPECT_EQ(Reader::Codes(), row.codes) << row.name;
  }
}

// The namespace an attribute takes: the URI in force (the standard one for a misbound PDF/A
// prefix), the RDF namespace when it has no prefix; an element keeps the declared URI.
TEST(XmpLexer, NamespacesOfTagsAndAttributes) {
  // One reader serves both packets; the second Begin starts afresh, findings included.
  Reader reader;
  reader.Begin("<pdfaid:x xmlns:pdfaid='urn:other' pdfaid:part='1' about=''/>");
  // Called before the first NextToken although this packet has no declaration.
  reader.xmp.ReadXmlDecl();
  // ASSERT and not EXPECT, since the lines below read the current token and its attributes and
  // mean nothing without a start tag.
  ASSERT_EQ(reader.xmp.NextToken(), kXmpStartTag);
  const XMPTOKEN tag = reader.xmp.CurrentToken();
  EXPECT_STREQ(tag.nameSpace, "urn:other");
  EXPECT_EQ(tag.preferredPrefix, nullptr);
  // The tag is written with three attributes, but the xmlns declaration is not counted and takes
  // no token slot.
  ASSERT_EQ(reader.xmp.attributeCount, 2);
  // The attributes follow their tag in source order: pdfaid:part is at tokenBase + 1 and about at
  // tokenBase + 2.
  const XMPTOKEN part = reader.xmp.tokens.At(reader.xmp.tokenBase + 1);
  EXPECT_EQ(std::string(part.nameSpace), kPdfaid);
  const XMPTOKEN about = reader.xmp.tokens.At(reader.xmp.tokenBase + 2);
  // The unprefixed name matches the syntax token of rdf:about, yet its printed name below stays
  // without a prefix.
  EXPECT_TRUE(XMPTOKEN::Matches(about, reader.xmp.syntaxTokens[kXmpRdfAbout]));
  EXPECT_STREQ(reader.xmp.TokenName(about), "about");
  // The second element declaring the same pair is not reported again, but reads alike.
  reader.Begin("<r xmlns='u'><a xmlns:pdfaid='urn:other'/><b xmlns:pdfaid='urn:other' pdfaid:part='2'/></r>");
  reader.xmp.ReadXmlDecl();
  // The packet has no text between its tags, so the loop meets start and end tags until the input
  // is used up.
  for (int kind = reader.xmp.NextToken(); kind == kXmpStartTag || kind == kXmpEndTag; kind = reader.xmp.NextToken()) {
    // Picks out b: since xmlns declarations are not counted, r and a have no attributes and b has
    // one.
    if (kind == kXmpStartTag && reader.xmp.attributeCount == 1) {
      EXPECT_EQ(std::string(reader.xmp.tokens.At(reader.xmp.tokenBase + 1).nameSpace), kPdfaid);
    }
  }
  // Both a and b bind pdfaid to urn:other, but the pair is reported once. The 76 of the first
  // packet went with the second Begin.
  EXPECT_EQ(Reader::Codes(), "76");
}

// UTF-16 and UTF-32 packets, with and without the mark, read as what they are; a unit that is no
// character ends the input with finding 57.
TEST(XmpLexer, WideCharacterForms) {
  // Two characters outside ASCII: U+00E9 fits one 16-bit unit, U+1F600 needs a surrogate pair.
  const std::string text = "<x xmlns='u'>\xC3\xA9\xF0\x9F\x98\x80</x>";
  // Encodes UTF-8 text again in units of 2 or 4 bytes, in either byte order. It adds no mark of
  // its own; one appears when the input starts with EF BB BF, which decodes to U+FEFF.
  auto widen = [](const std::string& utf8, int width, bool little) {
    std::string out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t* end = p + utf8.size();
    while (p < end) {
      // DecodeUtf8 moves p past the character it returns; the loop has no other step.
      uint32_t c = static_cast<uint32_t>(DecodeUtf8(p, end));
      std::vector<uint32_t> units;
      // For U+1F600, c - 0x10000 is 0xF600: the upper part 0x3D gives D83D, the lower ten bits
      // 0x200 give DE00. With a width of 4 the value stays one unit.
      if (width == 2 && c >= 0x10000)
        units = {0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF)};
      else
        units = {c};
      // Little-endian order writes the lowest byte first, big-endian order the highest: U+00E9 in
      // two bytes becomes E9 00 or 00 E9.
      for (uint32_t unit : units)
        for (int i = 0; i < width; ++i) out += static_cast<char>(unit >> (8 * (little ? i : width - 1 - i)));
    }
    return out;
  };
  Reader reader;
  // The UTF-8 reading is the reference, so a wide form passes when it gives the same tokens as the
  // plain text.
  const std::string expected = reader.Short(text);
  for (int width : {2, 4}) {
    for (bool little : {true, false}) {
      // Without a mark, the lexer has just the bytes of the first characters to tell width and
      // order from.
      EXPECT_EQ(reader.Short(widen(text, width, little)), expected) << width << little;
      EXPECT_EQ(reader.Short(widen("\xEF\xBB\xBF" + text, width, little)), expected) << width << little << " with its mark";
      EXPECT_EQ(Reader::Codes(), "");
    }
  }
  // Sound text up to the letter a, then one bad unit in the same width and order. The bad bytes
  // are given with an explicit length because they contain zeros, at which a plain literal would
  // end.
  const struct {
    const char* name;
    std::string packet;
    // The offending unit as the finding shows it: # and at least four hex digits, so the single
    // byte 62 is #0062.
    std::string text;
  } damaged[] = {
      {"a lone low surrogate", widen("<x xmlns='u'>a", 2, true) + std::string("\x00\xDC", 2), "#DC00"},
      {"a high surrogate before a letter", widen("<x xmlns='u'>a", 2, false) + std::string("\xD8\x00\x00\x62", 4), "#D800"},
      {"an odd byte at the end", widen("<x xmlns='u'>a", 2, true) + "b", "#0062"},
      {"beyond U+10FFFF", widen("<x xmlns='u'>a", 4, true) + std::string("\x00\x00\x11\x00", 4), "#110000"},
      {"U+FFFE", widen("<x xmlns='u'>a", 4, false) + std::string("\x00\x00\xFF\xFE", 4), "#FFFE"},
  };
  for (const auto& row : damaged) {
    // The text before the damage must still arrive as a token.
    EXPECT_EQ(reader.Short(row.packet), "decl 1 <x> 'a'") << row.name;
    // 57 reports the unit; 106 follows because x is still open when the input stops there.
    EXPECT_EQ(Reader::Codes(), "57 106") << row.name;
    EXPECT_EQ(Findings().front().text1, row.text) << row.name;
  }
}

}  // namespace
