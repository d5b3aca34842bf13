// The triple store: first matches in store order, what counts as a change, containers, removal,
// and what a second read of the same document keeps.
#include <gtest/gtest.h>

#include <string>

#include "conformance/xmp_support.h"

namespace {

using xmptest::Reader;

// Lists the triples of one subject in store order as "predicate=object ", each with a trailing
// space, so a single string comparison checks the order, the values and that no extra row is
// there.
std::string Objects(XMPPROCESSOR& xmp, const char* subject) {
  std::string out;
  XMPCURSOR cursor;
  // The top subject is recognised by its pointer and must go in unchanged. Any other name goes
  // through Intern first, as the names given to AppendTriple below do, so callers may pass plain
  // literals.
  cursor.subject = subject == kXmpTopSubject ? subject : xmp.Intern(subject);
  while (XMPTRIPLE* triple = xmp.NextTripleOfSubject(cursor)) out += std::string(triple->predicate) + "=" + triple->object + " ";
  return out;
}

TEST(XmpStore, SetTripleCountsRealChangesOnly) {
  XMPPROCESSOR xmp;
  xmp.SetTriple(kXmpTopSubject, "dc:format", "application/pdf", "text-lang");
  EXPECT_EQ(xmp.changeCount, 1);
  xmp.SetTriple(kXmpTopSubject, "dc:format", "application/pdf", "text-lang");
  EXPECT_EQ(xmp.changeCount, 1);  // the same object and qualifier: nothing happens
  xmp.SetTriple(kXmpTopSubject, "dc:format", "application/pdf", "en");
  EXPECT_EQ(xmp.changeCount, 2);  // the qualifier alone differs: replaced
  // Three calls with one subject and predicate leave a single row, so the replacement overwrote
  // the old triple and did not add a second.
  EXPECT_EQ(xmp.tripleCount, 1);
  EXPECT_STREQ(xmp.FindTriple(kXmpTopSubject, "dc:format")->qualifier, "en");
  // A null subject is the fixed empty text, which never reads as the document's own subject.
  xmp.SetTriple(nullptr, "dc:source", "s", "text-lang");
  // The row just stored under the null subject must not turn up among the document's own
  // properties; only a lookup with the empty text finds it.
  EXPECT_EQ(xmp.FindTriple(kXmpTopSubject, "dc:source"), nullptr);
  ASSERT_NE(xmp.FindTriple("", "dc:source"), nullptr);
  // This compares pointers, not characters: the stored subject has to be the vocabulary's one
  // shared empty text, and an equal copy elsewhere would fail.
  EXPECT_EQ(xmp.FindTriple("", "dc:source")->subject, xmp.vocabulary.empty);
}

TEST(XmpStore, LookupsReturnTheFirstMatchInStoreOrder) {
  XMPPROCESSOR xmp;
  xmp.SetTriple("n", "p", "1", "text-lang");
  // AppendTriple adds a row without looking for an existing one, so n/p now has two rows, "1" and
  // "2". SetTriple would have replaced "1" and left nothing to tell a first match from a later
  // one.
  xmp.AppendTriple(xmp.Intern("n"), xmp.Intern("p"), "2", "text-lang");
  xmp.AppendTriple(xmp.Intern("n"), xmp.Intern("q"), "3", "text-lang");
  xmp.AppendTriple(xmp.Intern("m"), xmp.Intern("p"), "4", "text-lang");
  EXPECT_STREQ(xmp.FindTriple("n", "p")->object, "1");
  xmp.SetTriple("n", "p", "5", "text-lang");  // replaces the first only
  EXPECT_EQ(Objects(xmp, "n"), "p=5 p=2 q=3 ");
  // With "5" taken out, the next row in store order becomes the first match. The same listing is
  // expected before and after CloseGaps, so a removed row must be passed over while its gap is
  // still there. Four rows were added and one removed, which gives the count of 3.
  xmp.TakeOut(xmp.FindTriple("n", "p"));
  EXPECT_STREQ(xmp.FindTriple("n", "p")->object, "2");
  EXPECT_EQ(Objects(xmp, "n"), "p=2 q=3 ");
  xmp.CloseGaps();
  EXPECT_EQ(xmp.tripleCount, 3);
  EXPECT_EQ(Objects(xmp, "n"), "p=2 q=3 ");
  EXPECT_EQ(Objects(xmp, "m"), "p=4 ");
}

TEST(XmpStore, ContainersAndTheirFirstItem) {
  XMPPROCESSOR xmp;
  xmp.SetContainerProperty("dc:subject", "a", "rdf:Bag");
  // The property's object is the id of the container node, and the type and items hang on that id
  // as their subject. The pointer is kept, not a copy of the text, so the id must stay in place
  // while more triples are added below.
  const char* node = xmp.FindTriple(kXmpTopSubject, "dc:subject")->object;
  EXPECT_STREQ(node, "zzz_001");
  EXPECT_EQ(Objects(xmp, node), "rdf:type=rdf:Bag rdf:_1=a ");
  EXPECT_STREQ(xmp.FindTriple(node, "rdf:_1")->qualifier, "text-lang");
  xmp.SetTriple(node, "rdf:_2", "b", "text-lang");
  xmp.SetTriple(node, "rdf:_4", "d", "text-lang");
  // Taken after items 2 and 4 are set, so the difference below counts only what FirstItemDropRest
  // does. The items are now 1, 2 and 4: the walk keeps 1, removes 2, finds no 3 and so never
  // reaches 4.
  const int before = xmp.changeCount;
  XMPTRIPLE* first = xmp.FirstItemDropRest(xmp.FindTriple(kXmpTopSubject, "dc:subject"));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->object, "a");
  EXPECT_EQ(xmp.changeCount, before + 1);  // item 2 goes; the missing item 3 stops the walk
  EXPECT_EQ(Objects(xmp, node), "rdf:type=rdf:Bag rdf:_1=a rdf:_4=d ");

  xmp.SetLangAltProperty("dc:title", "T");
  // Holds the first node's id across the second SetLangAltProperty call. Afterwards the property
  // names another node, and this id is the only way left to reach the old one.
  const char* alt = xmp.FindTriple(kXmpTopSubject, "dc:title")->object;
  EXPECT_STREQ(xmp.FindTriple(alt, "rdf:_1")->qualifier, "x-default");
  EXPECT_STREQ(xmp.FindTriple(alt, "rdf:type")->object, "rdf:Alt");
  // Replacing the value makes a new node; the old one stays, unreferenced.
  xmp.SetLangAltProperty("dc:title", "U");
  EXPECT_STRNE(xmp.FindTriple(kXmpTopSubject, "dc:title")->object, alt);
  EXPECT_STREQ(xmp.FindTriple(alt, "rdf:_1")->object, "T");

  xmp.SetTopLevelText("pdf:Keywords", "k");
  XMPTRIPLE* literal = xmp.FindTriple(kXmpTopSubject, "pdf:Keywords");
  // A property with a plain text value has no items, so the triple itself comes back. Callers can
  // thus use FirstItem without first asking whether the value is a container.
  EXPECT_EQ(xmp.FirstItem(literal), literal);
  // A container without item 1 gives nothing and keeps its items.
  xmp.SetTriple("zzz_009", "rdf:type", "rdf:Seq", "resource");
  xmp.SetTriple("zzz_009", "rdf:_2", "x", "text-lang");
  xmp.SetTriple(kXmpTopSubject, "dc:creator", "zzz_009", "blank");
  EXPECT_EQ(xmp.FirstItemDropRest(xmp.FindTriple(kXmpTopSubject, "dc:creator")), nullptr);
  EXPECT_NE(xmp.FindTriple("zzz_009", "rdf:_2"), nullptr);
}

TEST(XmpStore, TopLevelValuesAndRemoval) {
  XMPPROCESSOR xmp;
  xmp.SetTriple(kXmpTopSubject, "xmp:Label", "a", "de");
  // Only the object is replaced here: "a" becomes "b" while the language "de" survives. A property
  // that does not exist yet, such as the nickname below, is created with "text-lang".
  xmp.SetTopLevelValue("xmp:Label", "b");
  EXPECT_STREQ(xmp.FindTriple(kXmpTopSubject, "xmp:Label")->qualifier, "de");  // the qualifier stays
  xmp.SetTopLevelValue("xmp:Nickname", "n");
  EXPECT_STREQ(xmp.FindTriple(kXmpTopSubject, "xmp:Nickname")->qualifier, "text-lang");
  // Gives the label a second row, which SetTopLevelValue would not do. Removal has to take both
  // rows, hence two changes, and leaves only the nickname.
  xmp.AppendTriple(kXmpTopSubject, xmp.Intern("xmp:Label"), "c", "text-lang");
  const int before = xmp.changeCount;
  xmp.RemoveTopLevelProperty("xmp:Label");
  EXPECT_EQ(xmp.changeCount, before + 2);
  EXPECT_EQ(xmp.tripleCount, 1);
  EXPECT_EQ(Objects(xmp, kXmpTopSubject), "xmp:Nickname=n ");
}

// A second read of the same document: node ids start again, the packet's declared rows are
// dropped, its declared value types stay known.
TEST(XmpStore, SecondReadStartsAfresh) {
  // The packet declares one extension schema with prefix "s", holding one property "p" of type
  // "T", and one value type "T". That is why one row and one type are expected, with the property
  // known as "s:p".
  const std::string declaring =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
      "xmlns:pdfaExtension='http://www.aiim.org/pdfa/ns/extension/' xmlns:pdfaSchema='http://www.aiim.org/pdfa/ns/schema#' "
      "xmlns:pdfaProperty='http://www.aiim.org/pdfa/ns/property#' xmlns:pdfaType='http://www.aiim.org/pdfa/ns/type#'>"
      "<rdf:Description><pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType='Resource'>"
      "<pdfaSchema:schema>S</pdfaSchema:schema><pdfaSchema:namespaceURI>urn:s/</pdfaSchema:namespaceURI>"
      "<pdfaSchema:prefix>s</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType='Resource'>"
      "<pdfaProperty:name>p</pdfaProperty:name><pdfaProperty:valueType>T</pdfaProperty:valueType>"
      "<pdfaProperty:category>internal</pdfaProperty:category><pdfaProperty:description>d</pdfaProperty:description>"
      "</rdf:li></rdf:Seq></pdfaSchema:property><pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType='Resource'>"
      "<pdfaType:type>T</pdfaType:type><pdfaType:namespaceURI>urn:t/</pdfaType:namespaceURI><pdfaType:prefix>t</pdfaType:prefix>"
      "<pdfaType:description>d</pdfaType:description></rdf:li></rdf:Seq></pdfaSchema:valueType></rdf:li></rdf:Bag>"
      "</pdfaExtension:schemas></rdf:Description></rdf:RDF></x:xmpmeta>";
  Reader reader;
  // Both reads use the default check mode 0, so the declarations are picked up by ReadPacket
  // alone, without the identification step.
  reader.Read(declaring);
  EXPECT_EQ(reader.xmp.propertyRowCount, 1);
  EXPECT_STREQ(reader.xmp.PropertyType(reader.xmp.Intern("s:p")), "T");
  EXPECT_EQ(reader.xmp.declaredValueTypeCount, 1);
  // The same Reader, and so the same processor, takes a second packet that declares no extension
  // schema. Whatever is still known about "s:p" or "T" afterwards can only come from the first
  // read.
  reader.Read("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
              "xmlns:dc='http://purl.org/dc/elements/1.1/'><rdf:Description><dc:subject><rdf:Bag><rdf:li>a</rdf:li>"
              "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>");
  EXPECT_STREQ(reader.xmp.FindTriple(kXmpTopSubject, "dc:subject")->object, "zzz_001");
  EXPECT_EQ(reader.xmp.propertyRowCount, 0);
  EXPECT_EQ(reader.xmp.PropertyType(reader.xmp.Intern("s:p")), nullptr);
  EXPECT_EQ(reader.xmp.declaredValueTypeCount, 1);
  EXPECT_EQ(reader.xmp.errorCount, 0);
}

}  // namespace
