// Validation against the schema tables: known and declared properties, the shapes and forms of
// values, the repairs, the extension-schema declarations and the stated identification.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "conformance/xmp_support.h"

namespace {

using xmptest::Findings;
using xmptest::Reader;
using xmptest::Wrap;

// Gives one top-level description. Bodies may join several of them, since the reader puts the
// properties of all top-level descriptions under one subject.
std::string Description(const std::string& content) { return "<rdf:Description rdf:about=''>" + content + "</rdf:Description>"; }

// An extension schema of prefix "my" (urn:my/) declaring the given property and value-type items.
std::string Extension(const std::string& properties, const std::string& types = "", const std::string& extra = "") {
  // The rdf:li opened here is closed in the return statement, so whatever is appended in between
  // belongs to the same schema. The prefix stands before the property list because declared names
  // are built from the prefix read so far; StatedIdentificationAndFindingTexts shows the result of
  // the other order. The text in extra follows the prefix directly, which lets a row give a key a
  // second time and get finding 79.
  std::string schema = "<rdf:li rdf:parseType='Resource'><pdfaSchema:schema>Mine</pdfaSchema:schema>"
                       "<pdfaSchema:namespaceURI>urn:my/</pdfaSchema:namespaceURI><pdfaSchema:prefix>my</pdfaSchema:prefix>" +
                       extra;
  // An empty list is left out together with its key, so a schema without properties or types does
  // not contain an empty rdf:Seq.
  if (!properties.empty()) schema += "<pdfaSchema:property><rdf:Seq>" + properties + "</rdf:Seq></pdfaSchema:property>";
  // The types come after the properties that name them. The rows with Pair get no finding 108, so
  // a property may use a type declared further down in its schema.
  if (!types.empty()) schema += "<pdfaSchema:valueType><rdf:Seq>" + types + "</rdf:Seq></pdfaSchema:valueType>";
  return Description("<pdfaExtension:schemas><rdf:Bag>" + schema + "</rdf:li></rdf:Bag></pdfaExtension:schemas>");
}

// The type is free text and goes into the packet as given: Text, the declared Pair, or Colour,
// which nothing declares. With complete set to false the description is missing, which the row on
// incomplete descriptions needs.
std::string Property(const std::string& name, const std::string& type, bool complete = true) {
  return "<rdf:li rdf:parseType='Resource'><pdfaProperty:name>" + name + "</pdfaProperty:name><pdfaProperty:valueType>" + type +
         "</pdfaProperty:valueType><pdfaProperty:category>internal</pdfaProperty:category>" +
         (complete ? "<pdfaProperty:description>d</pdfaProperty:description>" : "") + "</rdf:li>";
}

// A value type "Pair" of prefix "mt" with the given field items.
std::string PairType(const std::string& fields) {
  // Without fields the field key is left out too, and that changes what Pair is. With fields it is
  // a structure, and plain text as its value gives 66; without them it is a simple type, and a
  // node as its value gives 65.
  return "<rdf:li rdf:parseType='Resource'><pdfaType:type>Pair</pdfaType:type><pdfaType:namespaceURI>urn:mt/"
         "</pdfaType:namespaceURI><pdfaType:prefix>mt</pdfaType:prefix><pdfaType:description>d</pdfaType:description>" +
         (fields.empty() ? "" : "<pdfaType:field><rdf:Seq>" + fields + "</rdf:Seq></pdfaType:field>") + "</rdf:li>";
}

// Like Property, but a field has no category, so a complete one consists of name, value type and
// description.
std::string Field(const std::string& name, const std::string& type, bool complete = true) {
  return "<rdf:li rdf:parseType='Resource'><pdfaField:name>" + name + "</pdfaField:name><pdfaField:valueType>" + type +
         "</pdfaField:valueType>" + (complete ? "<pdfaField:description>d</pdfaField:description>" : "") + "</rdf:li>";
}

struct Row {
  const char* name;
  // 0 runs no PDF/A check: values are neither repaired nor removed, as the row with pdfuaid:part
  // and a plain title shows. Faulty extension-schema declarations are still reported in that mode.
  // 1 is the PDF/A check, 2 the PDF/E check.
  int checkMode;
  // Selects the built-in tables. pdf:Trapped and xmpDM:album are known to kXmp2005, while under
  // kXmp2004 both get finding 99.
  XMPEDITION edition;
  // The descriptions alone; the loop below puts the wrapper around them.
  std::string body;
  // In the order in which they were reported, and a finding that occurs twice is listed twice, as
  // in 67 67.
  std::string codes;
  std::string triples;  // lines expected in the store afterwards; empty: not compared
};

// A repair keeps the value and changes the shape around it. The title T moves to a new node
// zzz_001 of type rdf:Alt, as item rdf:_1 with the language x-default, and finding 85 reports it.
// The subject given as rdf:Seq keeps its node and item and just gets the type rdf:Bag, with
// finding 69.
TEST(XmpSchemas, ValidationAndRepairs) {
  // A valid identification, part 2 with level B, for the row that checks properties of XMP 2005
  // beside one.
  const std::string ids = Description("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>");
  const Row rows[] = {
      {"a title as plain text becomes a language alternative", 1, kXmp2005, Description("<dc:title>T</dc:title>"), "85",
       "top dc:title 'zzz_001' blank\nzzz_001 rdf:type 'rdf:Alt' resource\nzzz_001 rdf:_1 'T' x-default\n"},
      {"a creator as plain text becomes a sequence", 1, kXmp2005, Description("<dc:creator>C</dc:creator>"), "68",
       "top dc:creator 'zzz_001' blank\nzzz_001 rdf:type 'rdf:Seq' resource\nzzz_001 rdf:_1 'C' text-lang\n"},
      {"a subject as a sequence becomes a bag", 1, kXmp2005,
       Description("<dc:subject><rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></dc:subject>"), "69",
       "top dc:subject 'zzz_001' blank\nzzz_001 rdf:type 'rdf:Bag' resource\nzzz_001 rdf:_1 'a' text-lang\n"},
      {"an empty container of another type stays", 1, kXmp2005, Description("<dc:subject><rdf:Seq/></dc:subject>"), "", ""},
      {"an item directly under a bag property: a node whose text the reader leaves", 1, kXmp2005,
       Description("<dc:subject><rdf:li>a</rdf:li></dc:subject>"), "104 68", ""},
      {"URIs without a scheme get one", 1, kXmp2005,
       Description("<xmpMM:DocumentID>1234-5678</xmpMM:DocumentID><xmpMM:InstanceID>example.com/x</xmpMM:InstanceID>"
                   "<xmpMM:ManageTo>uuid:ok</xmpMM:ManageTo>"),
       "67 67",
       "top xmpMM:DocumentID 'uuid:1234-5678' text-lang\ntop xmpMM:InstanceID 'http://example.com/x' text-lang\n"
       "top xmpMM:ManageTo 'uuid:ok' text-lang\n"},
      {"a property of an undeclared schema is removed", 1, kXmp2005, Description("<pdfuaid:part>1</pdfuaid:part><xmp:Label>L</xmp:Label>"),
       "99", "top xmp:Label 'L' text-lang\n"},
      {"no PDF/A check: nothing removed, nothing repaired", 0, kXmp2005,
       Description("<pdfuaid:part>1</pdfuaid:part><dc:title>T</dc:title>"), "",
       "top pdfuaid:part '1' text-lang\ntop dc:title 'T' text-lang\n"},
      {"a date that is not one", 1, kXmp2005,
       Description("<xmp:CreateDate>yesterday</xmp:CreateDate><xmp:ModifyDate>2019</xmp:ModifyDate>"
                   "<xmp:MetadataDate>2019-03-15T10:30:00</xmp:MetadataDate>"),
       "58 58", ""},
      {"a date given as a node", 1, kXmp2005, Description("<xmp:CreateDate rdf:parseType='Resource'><my:v>1</my:v></xmp:CreateDate>"),
       "64", ""},
      {"a structure given as text", 1, kXmp2005, Description("<xmpMM:DerivedFrom>x</xmpMM:DerivedFrom>"), "66", ""},
      {"a simple value given as a container takes its first item", 1, kXmp2005,
       Description("<dc:format><rdf:Bag><rdf:li>a/b</rdf:li><rdf:li>c/d</rdf:li></rdf:Bag></dc:format>"), "65",
       "top dc:format 'a/b' text-lang\nzzz_001 rdf:type 'rdf:Bag' resource\nzzz_001 rdf:_1 'a/b' text-lang\n"
       "zzz_001 rdf:_2 'c/d' text-lang\n"},
      {"qualified values: rdf:value with xmpidq:Scheme", 1, kXmp2005,
       Description("<xmp:Identifier><rdf:Bag><rdf:li rdf:parseType='Resource'><rdf:value>v</rdf:value>"
                   "<xmpidq:Scheme>s</xmpidq:Scheme></rdf:li></rdf:Bag></xmp:Identifier>"),
       "", ""},
      {"a language alternative without x-default first", 1, kXmp2005,
       Description("<dc:rights><rdf:Alt><rdf:li xml:lang='de'>R</rdf:li></rdf:Alt></dc:rights>"), "85", ""},
      {"identification part 2, level U", 1, kXmp2005,
       Description("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>"), "", ""},
      {"identification part 1 with U", 1, kXmp2004,
       Description("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>"), "93", ""},
      {"identification values out of range", 1, kXmp2005,
       Description("<pdfaid:part>4</pdfaid:part><pdfaid:conformance>C</pdfaid:conformance>"), "94 93", ""},
      {"pdf:Trapped and XMP Dynamic Media belong to XMP 2005", 1, kXmp2005,
       ids + Description("<pdf:Trapped>True</pdf:Trapped><xmpDM:album>A</xmpDM:album><pdfaid:corr>1</pdfaid:corr>"), "", ""},
      {"but not to XMP 2004", 1, kXmp2004, Description("<pdf:Trapped>True</pdf:Trapped><xmpDM:album>A</xmpDM:album>"), "99 99",
       ""},
      {"fields named alike in two structures", 1, kXmp2005,
       Description("<xmpDM:markers><rdf:Seq><rdf:li rdf:parseType='Resource'><xmpDM:duration>5</xmpDM:duration>"
                   "<xmpDM:startTime>1</xmpDM:startTime></rdf:li></rdf:Seq></xmpDM:markers><xmpDM:contributedMedia><rdf:Bag>"
                   "<rdf:li rdf:parseType='Resource'><xmpDM:duration rdf:parseType='Resource'><xmpDM:value>2</xmpDM:value>"
                   "<xmpDM:scale>1/25</xmpDM:scale></xmpDM:duration></rdf:li></rdf:Bag></xmpDM:contributedMedia>"),
       "", ""},
      {"an unknown field of a structure", 1, kXmp2005,
       Description("<xmpMM:DerivedFrom rdf:parseType='Resource'><stRef:documentID>uuid:d</stRef:documentID>"
                   "<stRef:color>red</stRef:color></xmpMM:DerivedFrom>"),
       "99", ""},
      {"number and truth values in the text forms of their types", 1, kXmp2005,
       Description("<xmpDM:loop>True</xmpDM:loop><xmpDM:tempo>-12.5</xmpDM:tempo><xmpDM:numberOfBeats>.5</xmpDM:numberOfBeats>"
                   "<xmpDM:trackNumber>+3</xmpDM:trackNumber><xmp:Rating>-1</xmp:Rating>"
                   "<exif:ISOSpeedRatings><rdf:Seq><rdf:li>100</rdf:li></rdf:Seq></exif:ISOSpeedRatings>"),
       "", ""},
      {"number and truth values in other forms", 1, kXmp2005,
       Description("<xmpDM:loop>false</xmpDM:loop><xmpDM:tempo>audio: 10.0</xmpDM:tempo><xmpDM:trackNumber>1.0</xmpDM:trackNumber>"
                   "<xmpMM:SaveID></xmpMM:SaveID><xmp:Rating>-</xmp:Rating>"
                   "<exif:ISOSpeedRatings><rdf:Seq><rdf:li>100/1</rdf:li></rdf:Seq></exif:ISOSpeedRatings>"),
       "73 73 73 73 73 73", ""},
      {"EXIF properties: a known one checked, an unknown one kept", 1, kXmp2005,
       Description("<exif:Flash>fired</exif:Flash><exif:NativeDigest>x</exif:NativeDigest>"), "66", ""},
      {"a PDF/E version in the PDF/E check", 2, kXmp2005, Description("<pdfe:ISO_PDFEVersion xmlns:pdfe='http://www.aiim.org/pdfe/ns/id/'>"
                                                                      "PDF/E-1</pdfe:ISO_PDFEVersion>"),
       "", ""},
      {"a declared property", 1, kXmp2005, Extension(Property("p", "Text")) + Description("<my:p>v</my:p>"), "", ""},
      {"a declared property of a declared structure", 1, kXmp2005,
       Extension(Property("p", "Pair"), PairType(Field("a", "Integer") + Field("b", "seq Text"))) +
           Description("<my:p rdf:parseType='Resource'><mt:a xmlns:mt='urn:mt/'>1</mt:a><mt:c xmlns:mt='urn:mt/'>x</mt:c>"
                       "</my:p><my:q>x</my:q>"),
       "99 99", ""},
      {"a declared structure given as text", 1, kXmp2005,
       Extension(Property("p", "Pair"), PairType(Field("a", "Integer"))) + Description("<my:p>v</my:p>"), "66", ""},
      {"a declared simple type given as a node", 1, kXmp2005,
       Extension(Property("p", "Pair"), PairType("")) + Description("<my:p rdf:parseType='Resource'><my:x>1</my:x></my:p>"), "65",
       ""},
      {"a property of an undeclared type", 1, kXmp2005, Extension(Property("p", "Colour")) + Description("<my:p>v</my:p>"), "108",
       ""},
      {"a field of an undeclared type", 1, kXmp2005, Extension("", PairType(Field("a", "bag Colour"))), "108", ""},
      {"the schema list must be a bag", 0, kXmp2005,
       Description("<pdfaExtension:schemas><rdf:Seq/></pdfaExtension:schemas>"), "92", ""},
      {"a property list must be a sequence", 0, kXmp2005,
       Description("<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType='Resource'><pdfaSchema:property><rdf:Bag/>"
                   "</pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas>"),
       "109", ""},
      {"incomplete descriptions", 0, kXmp2005,
       Extension(Property("p", "Text", false) + Property("q", "Text"), PairType(Field("a", "Text", false))), "71 70", ""},
      {"an incomplete type", 0, kXmp2005,
       Extension("", "<rdf:li rdf:parseType='Resource'><pdfaType:type>T</pdfaType:type></rdf:li>"), "72", ""},
      {"a key given twice", 0, kXmp2005, Extension("", "", "<pdfaSchema:prefix>my</pdfaSchema:prefix>"), "79", ""},
  };
  for (const Row& row : rows) {
    // A new reader for each row keeps declared schemas, types and node names from reaching the
    // rows that follow.
    Reader reader;
    // Read parses the packet and validates it in one call, so the store compared below is already
    // the repaired one.
    reader.Read(Wrap(row.body), row.checkMode, row.edition);
    EXPECT_EQ(Reader::Codes(), row.codes) << row.name;
    // An empty string here means that nothing is stated about the store, not that the store must
    // be empty; such rows check their codes alone.
    if (!row.triples.empty()) {
      EXPECT_EQ(reader.ShortTriples(), row.triples) << row.name;
    }
  }
}

TEST(XmpSchemas, StatedIdentificationAndFindingTexts) {
  // The same reader takes several packets in turn. Each Read replaces the stated identification
  // and the findings, so the checks after it concern the latest packet.
  Reader reader;
  reader.Read(Wrap(Description("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>")), 1, kXmp2005);
  EXPECT_EQ(reader.xmp.statedPart, 2);
  EXPECT_EQ(reader.xmp.statedLevel, 'U');
  reader.Read(Wrap(Description("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>")), 1, kXmp2004);
  // Part 1 would be valid by itself, but level U does not exist for it. The refused level takes
  // the part with it, so no half identification is left behind.
  EXPECT_EQ(reader.xmp.statedPart, 0);
  EXPECT_EQ(reader.xmp.statedLevel, 0);
  // The finding quotes the refused value and not the name of the property.
  EXPECT_EQ(Findings().front().text1, "U");
  reader.Read(Wrap(Description("<pdfaid:conformance>A</pdfaid:conformance>")), 1, kXmp2004);
  EXPECT_EQ(reader.xmp.statedLevel, 0);  // no part, no level
  reader.Read(Wrap(Description("<dc:subject><rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></dc:subject>")), 1, kXmp2005);
  // Stops the test if the number differs, because the lines below index the first finding.
  ASSERT_EQ(Findings().size(), 1u);
  EXPECT_EQ(Findings()[0].kind, 1);
  EXPECT_EQ(Findings()[0].text1, "dc:subject");
  // The second text is the container type found in the packet, not the rdf:Bag that the repair
  // puts in its place.
  EXPECT_EQ(Findings()[0].text2, "rdf:Seq");
  // A property list before the schema's prefix declares names that begin with ":".
  reader.Read(Wrap(Description("<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType='Resource'><pdfaSchema:property>"
                               "<rdf:Seq>" +
                               Property("p", "Text") +
                               "</rdf:Seq></pdfaSchema:property><pdfaSchema:prefix>q</pdfaSchema:prefix></rdf:li></rdf:Bag>"
                               "</pdfaExtension:schemas>")),
              0, kXmp2005);
  // The name was formed while the prefix was still empty, and the prefix q read afterwards does
  // not alter it. The lookup takes the interned name, and the result is the type as text.
  EXPECT_STREQ(reader.xmp.PropertyType(reader.xmp.Intern(":p")), "Text");
}

// Every value type the built-in tables name is one the checks know, in both editions; the
// built-in field rows need no declaration.
TEST(XmpSchemas, BuiltInTablesNameKnownTypes) {
  // No packet is read: the processor is used directly, so the built-in tables alone decide the
  // outcome.
  XMPPROCESSOR xmp;
  xmp.checkMode = 1;
  for (XMPEDITION edition : {kXmp2004, kXmp2005}) {
    // The edition is set in the processor as well as passed to BuiltinFields, because
    // CheckDeclaredValueType gets just the field and the type and has no edition argument.
    xmp.edition = edition;
    // Passes each built-in field through the check that is meant for declared ones. A type name
    // that the check does not know raises errorCount.
    for (const auto& [field, type] : xmp.BuiltinFields(edition)) xmp.CheckDeclaredValueType(field, type);
  }
  // The count runs on through both editions, so a single comparison after the loop covers the two
  // tables.
  EXPECT_EQ(xmp.errorCount, 0);
  // Type names in their compound forms: a container word before the item type, the language
  // alternative, and a closed choice with its base type. The processor still has the edition of
  // the last loop pass, kXmp2005.
  for (const char* type : {"Text", "bag ProperName", "seq Date", "Lang Alt", "alt Thumbnail", "bag Job", "seq Version",
                           "OECF", "closed Choice of Integer"}) {
    xmp.CheckDeclaredValueType("x", type);
    // errorCount is not reset between types, so after one unknown type the later ones fail too;
    // the first message names the cause.
    EXPECT_EQ(xmp.errorCount, 0) << type;
  }
}

// Structures naming each other by rdf:about: the field that leads back is taken out, once.
TEST(XmpSchemas, StructureCyclesEndWithAFinding) {
  // The node u has an event that refers to v, and v has one that refers to u. Following the fields
  // from u therefore goes to v and back to u, which would not end without the cut.
  const std::string cycle = Description(
      "<xmpMM:Versions><rdf:Seq><rdf:li><rdf:Description rdf:about='u'><stVer:version>1</stVer:version>"
      "<stVer:event rdf:resource='v'/></rdf:Description></rdf:li><rdf:li><rdf:Description rdf:about='v'>"
      "<stVer:event rdf:resource='u'/></rdf:Description></rdf:li></rdf:Seq></xmpMM:Versions>");
  Reader reader;
  reader.Read(Wrap(cycle), 1, kXmp2005);
  // One finding and not two: with one of the two references gone, the other no longer leads back.
  EXPECT_EQ(Reader::Codes(), "99");
  // Both references are fields of the same name, so this text does not tell which of them was
  // removed.
  EXPECT_EQ(Findings().front().text1, "stVer:event");
  // A second validation of the repaired store finds nothing more.
  const int changes = reader.xmp.changeCount;
  reader.xmp.ReadPdfaIdentification();
  EXPECT_EQ(reader.xmp.changeCount, changes);
}

// k copies of one top-level property give k - 1 findings 322 (the host sees the line once).
TEST(XmpSchemas, DuplicatesGiveOneFindingPerExtraCopy) {
  // One copy is the control case without a finding; 2, 3 and 7 copies must give 1, 2 and 6.
  for (int copies : {1, 2, 3, 7}) {
    std::string body;
    // Each copy has its own description and a different value, 0, 1 and so on. Copies are thus
    // recognised by their property name, not by equal values or by standing in the same
    // description.
    for (int i = 0; i < copies; ++i) body += Description("<xmp:Label>" + std::to_string(i) + "</xmp:Label>");
    Reader reader;
    reader.Read(Wrap(body), 1, kXmp2005);
    // errorCount goes up for each extra copy, also where the host is not told again.
    EXPECT_EQ(reader.xmp.errorCount, copies - 1) << copies;
    // Count looks at what reached the host: one line for 322 whether there are 2 or 7 copies, and
    // none for a single one.
    EXPECT_EQ(Reader::Count(322), copies > 1 ? 1 : 0) << copies;
  }
}

}  // namespace
