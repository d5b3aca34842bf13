// The XMP processor as the tests drive it: a packet given as bytes, the findings it reports and
// its tokens and triples written out as lines. Only the tests use this; the check driver reads
// the packet of the catalogue's metadata stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conformance/conformance_state.h"
#include "conformance/xmp_processor.h"
#include "engine/api_host_hooks.h"
#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace xmptest {

struct Finding {
  int kind;
  int code;
  std::string text1;
  std::string text2;
};

inline std::vector<Finding>& Findings() {
  static std::vector<Finding> findings;
  return findings;
}

// Codes of the XML syntax findings of the lexer and of the reader's structure findings.
inline bool IsSyntaxFinding(int code) {
  static const int kCodes[] = {54, 55, 56, 57, 63, 78, 80, 81, 86, 87, 102, 104, 105, 106, 107, 122};
  for (int syntax : kCodes)
    if (code == syntax) return true;
  return false;
}

// Tabs, line ends and backslashes escaped, so that one item is one line of fields.
inline std::string Escape(const char* text) {
  std::string out;
  if (!text) return "\\0";
  for (const char* p = text; *p; ++p) {
    if (*p == '\\')
      out += "\\\\";
    else if (*p == '\t')
      out += "\\t";
    else if (*p == '\n')
      out += "\\n";
    else if (*p == '\r')
      out += "\\r";
    else
      out += *p;
  }
  return out;
}

// The body inside the standard xpacket wrapper, x:xmpmeta and rdf:RDF, which declares the
// namespaces of the PDF/A extension schemas, the common XMP schemas and "my" (urn:my/).
inline std::string Wrap(const std::string& body) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" xmlns:stRef=\"http://ns.adobe.com/xap/1.0/sType/ResourceRef#\" "
         "xmlns:stVer=\"http://ns.adobe.com/xap/1.0/sType/Version#\" xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\" "
         "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
         "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\" "
         "xmlns:xmpidq=\"http://ns.adobe.com/xmp/Identifier/qual/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
         "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
         "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\" xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\" "
         "xmlns:pdfaField=\"http://www.aiim.org/pdfa/ns/field#\" xmlns:my=\"urn:my/\">" +
         body + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// One document whose processor reads packets; findings reach Findings() (a finding repeated
// with the same texts is delivered once, as the host sees it; the processor's counts have all).
class Reader {
 public:
  Reader() : xmp(ConformanceState(&doc).xmp), savedHooks_(g_hooks) {
    InstallDefaultHostCallbacks();
    g_hooks.report = [](const REPORTREC* record) {
      Findings().push_back({record->kind, record->code, record->text1 ? record->text1 : "",
                            record->text2 ? record->text2 : ""});
      return 0;
    };
  }

  void Begin(const std::string& bytes) {
    Findings().clear();
    doc.messages.pool.Clear();
    auto* packet = new MEMSTREAM(nullptr, static_cast<int64_t>(bytes.size()));
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), packet->start);
    xmp.BeginRead(packet);
  }

  // Reads the packet; with a check mode, validates it as the identification reader does.
  void Read(const std::string& bytes, int checkMode = 0, XMPEDITION edition = kXmp2005) {
    Begin(bytes);
    xmp.checkMode = checkMode;
    xmp.edition = edition;
    xmp.ReadPacket();
    if (checkMode) xmp.ReadPdfaIdentification();
  }

  // "kind code" of every finding, in order, space separated.
  static std::string Codes() {
    std::string out;
    for (const Finding& finding : Findings()) out += (out.empty() ? "" : " ") + std::to_string(finding.code);
    return out;
  }
  static int Count(int code) {
    int count = 0;
    for (const Finding& finding : Findings()) count += finding.code == code;
    return count;
  }
  static bool AnySyntaxFinding() {
    for (const Finding& finding : Findings())
      if (IsSyntaxFinding(finding.code)) return true;
    return false;
  }

  // One line per triple in store order (triples whose subject is gone skipped).
  template <class Line>
  std::string EachTriple(Line line) {
    std::string out;
    for (int64_t i = 0; i < xmp.tripleCount; ++i)
      if (xmp.triples[i].subject) out += line(xmp.triples[i]) + "\n";
    return out;
  }
  // subject, predicate, object, qualifier, tab separated and escaped.
  std::string Triples() {
    return EachTriple([](const XMPTRIPLE& t) {
      return Escape(t.subject) + "\t" + Escape(t.predicate) + "\t" + Escape(t.object) + "\t" + Escape(t.qualifier);
    });
  }
  // "subject predicate 'object' qualifier", the top subject written "top".
  std::string ShortTriples() {
    return EachTriple([](const XMPTRIPLE& t) {
      return std::string(t.subject == kXmpTopSubject ? "top" : t.subject) + " " + t.predicate + " '" + t.object + "' " +
             t.qualifier;
    });
  }

  // The namespaces behind the stored prefixes (NS lines) and the triples (T lines), for the
  // comparison with rdflib (xmp_rdflib.py).
  std::string Dump() {
    std::string out;
    for (const XMPPAIR& row : xmp.knownNamespaces) out += "NS\t" + Escape(row.second) + "\t" + Escape(row.first) + "\n";
    for (int64_t i = 0; i < xmp.undeclaredCount; ++i) {
      const XMPPAIR& pair = xmp.undeclaredNamespaces.At(i);
      out += "NS\t" + Escape(pair.second) + "\t" + Escape(pair.first) + "\n";
    }
    std::string triples = Triples();
    size_t start = 0;
    while (start < triples.size()) {
      const size_t end = triples.find('\n', start);
      out += "T\t" + triples.substr(start, end - start + 1);
      start = end + 1;
    }
    return out;
  }

  // Every token of the packet with the attributes of each start tag, one per line.
  std::string Tokens(const std::string& bytes) {
    Begin(bytes);
    xmp.ReadXmlDecl();
    std::string out;
    for (int kind = xmp.NextToken(); kind >= 0 && kind != kXmpEndOfInput; kind = xmp.NextToken()) {
      out += Token(xmp.CurrentToken());
      for (int32_t i = 1; i <= xmp.attributeCount; ++i) out += "  " + Token(xmp.tokens.At(xmp.tokenBase + i));
    }
    return out;
  }

  // The tokens in short: <p:a q:b='v'>, </p:a>, 'text', ?instruction?, !--comment--, [CDATA];
  // with ReadXmlDecl's result first ("decl 1" or "decl 0").
  std::string Short(const std::string& bytes) {
    Begin(bytes);
    std::string out = "decl " + std::to_string(xmp.ReadXmlDecl());
    for (int kind = xmp.NextToken(); kind >= 0 && kind != kXmpEndOfInput; kind = xmp.NextToken()) {
      const XMPTOKEN& token = xmp.CurrentToken();
      const std::string text = token.text ? token.text : "";
      out += " ";
      switch (kind) {
        case kXmpStartTag:
          out += "<" + std::string(xmp.QualifiedName(token));
          for (int32_t i = 1; i <= xmp.attributeCount; ++i) {
            const XMPTOKEN& attribute = xmp.tokens.At(xmp.tokenBase + i);
            out += " " + std::string(xmp.QualifiedName(attribute)) + "='" + attribute.text + "'";
          }
          out += ">";
          break;
        case kXmpEndTag: out += "</" + std::string(xmp.QualifiedName(token)) + ">"; break;
        case kXmpInstruction: out += "?" + text + "?"; break;
        case kXmpComment: out += "!--" + text + "--"; break;
        case kXmpCData: out += "[" + text + "]"; break;
        default: out += "'" + text + "'"; break;
      }
    }
    return out;
  }

  static std::string Token(const XMPTOKEN& token) {
    return std::to_string(token.kind) + "\t" + Escape(token.prefix) + "\t" + Escape(token.preferredPrefix) + "\t" +
           Escape(token.nameSpace) + "\t" + Escape(token.localName) + "\t" + Escape(token.text) + "\n";
  }

  // The hooks go back as they were, for the tests that run after in the same process.
  ~Reader() { g_hooks = savedHooks_; }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  PDFDOC doc;
  XMPPROCESSOR& xmp;

 private:
  HostHooks savedHooks_;
};

}  // namespace xmptest
