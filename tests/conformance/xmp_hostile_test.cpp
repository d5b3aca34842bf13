// Hostile packets end in findings, in bounded time (and, in the sanitizer tree, without a fault).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "conformance/xmp_support.h"

namespace {

using xmptest::Findings;
using xmptest::Reader;
using xmptest::Wrap;

// A packet of a head, a character repeated count times and a tail, made as it is read, so that
// a 100 MB packet needs no 100 MB in the test.
class RunningPacket : public FILTER {
 public:
  RunningPacket(std::string head, char repeated, int64_t count, std::string tail)
      : head_(std::move(head)), tail_(std::move(tail)), repeated_(repeated), count_(count), block_(1 << 16) {}

  // A call can cross stage borders: stage 0 copies the head, 1 the run, 2 the tail, and 3 means
  // nothing is left. An empty part takes zero bytes and moves straight on, which lets Bytes() pass
  // a run of 0 and an empty tail. With 64 KiB blocks, a 100 MB run takes about 1,600 calls.
  void Fill() override {
    size_t n = 0;
    while (n < block_.size() && stage_ < 3) {
      if (stage_ == 0) {
        const size_t take = std::min(block_.size() - n, head_.size() - offset_);
        std::memcpy(block_.data() + n, head_.data() + offset_, take);
        n += take;
        offset_ += take;
        // The tail is copied with the same offset_, so it must be back at zero before stage 2.
        if (offset_ == head_.size()) stage_ = 1, offset_ = 0;
      } else if (stage_ == 1) {
        const int64_t take = std::min<int64_t>(static_cast<int64_t>(block_.size() - n), count_);
        std::memset(block_.data() + n, repeated_, static_cast<size_t>(take));
        n += static_cast<size_t>(take);
        count_ -= take;
        if (count_ == 0) stage_ = 2;
      } else {
        const size_t take = std::min(block_.size() - n, tail_.size() - offset_);
        std::memcpy(block_.data() + n, tail_.data() + offset_, take);
        n += take;
        offset_ += take;
        if (offset_ == tail_.size()) stage_ = 3;
      }
    }
    // The pointers lead into block_, which the next call overwrites, so the bytes of one fill last
    // until then. The end is flagged by a fill that yields nothing: a short last block is still
    // delivered without eof.
    start = get = block_.data();
    put = end = block_.data() + n;
    if (n == 0) eof = 1;
  }

 private:
  std::string head_, tail_;
  char repeated_;
  int64_t count_;
  std::vector<uint8_t> block_;
  size_t offset_ = 0;
  int stage_ = 0;
};

std::string Repeat(const std::string& unit, int times) {
  std::string out;
  // One reservation instead of repeated growth: 1,000,000 copies of an 18-character list item make
  // 18 MB. times must not be negative, as the cast would turn it into a huge size.
  out.reserve(unit.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// unit gets the index, 0 to times - 1, so that names and links can differ from copy to copy.
std::string Numbered(const std::function<std::string(int)>& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit(i);
  return out;
}

// packet is a factory, so a row's packet is not built before its turn. An empty codes list is
// stricter than a filled one: it demands no findings at all.
struct Hostile {
  const char* name;
  std::function<FILTER*()> packet;
  int checkMode;
  std::vector<int> codes;  // each must be among the findings
  double seconds;          // a bound far above what the read takes
};

FILTER* Bytes(const std::string& text) { return new RunningPacket(text, ' ', 0, ""); }

TEST(XmpHostile, EndsInFindingsInBoundedTime) {
  const std::string open = "<rdf:Description rdf:about=''>";
  const std::string close = "</rdf:Description>";
  const std::string wrapped = Wrap(open + "<dc:format>");
  const std::string tail = "</dc:format>" + close + "</rdf:RDF></x:xmpmeta>";
  // Cutting the wrapped text at the closing rdf:RDF leaves a head that ends inside dc:format; the
  // long run then becomes the text of that property, and tail closes the open elements from the
  // inside out.
  const std::string head = wrapped.substr(0, wrapped.find("</rdf:RDF>"));
  // The lambdas hold the strings above by reference and run in the loop below, so those strings
  // must live as long as rows.
  const Hostile rows[] = {
      {"a reference beyond U+10FFFF", [&] { return Bytes(Wrap(open + "<dc:format>&#x110000;</dc:format>" + close)); }, 0,
       {56, 106}, 5},
      {"a 100 MB character run", [&] { return new RunningPacket(head, 'a', int64_t{100} << 20, tail); }, 1, {122}, 30},
      {"a 16 MB character run is read", [&] { return new RunningPacket(head, 'a', int64_t{16} << 20, tail); }, 0, {}, 60},
      {"10,000 elements deep",
       [&] { return Bytes(Wrap(open + "<my:a>" + Repeat("<my:a>", 10000) + Repeat("</my:a>", 10001) + close)); }, 1, {106}, 10},
      {"an rdf:about ring of 10,000 structures",
       [&] {
         return Bytes(Wrap(open + "<xmpMM:Versions><rdf:Seq>" + Numbered([](int i) {
                             // Item i refers to the structure of item i + 1, and the modulo sends
                             // item 9999 back to u0, which closes the ring.
                             return "<rdf:li><rdf:Description rdf:about='u" + std::to_string(i) +
                                    "'><stVer:event rdf:resource='u" + std::to_string((i + 1) % 10000) +
                                    "'/></rdf:Description></rdf:li>";
                           }, 10000) +
                           "</rdf:Seq></xmpMM:Versions>" + close));
       },
       1, {99}, 20},
      {"10,000 copies of one property", [&] { return Bytes(Wrap(Repeat(open + "<xmp:Label>L</xmp:Label>" + close, 10000))); }, 1,
       {322}, 20},
      {"20,000 attributes", [&] { return Bytes(Wrap(open + "<my:a " + Numbered([](int i) {
                                                      return "my:b" + std::to_string(i) + "='1' ";
                                                    }, 20000) + "/>" + close)); },
       0, {106}, 20},
      {"2,000 namespace declarations", [&] { return Bytes(Wrap(open + "<my:a " + Numbered([](int i) {
                                                                 return "xmlns:n" + std::to_string(i) + "='urn:" + std::to_string(i) + "' ";
                                                               }, 2000) + "/>" + close)); },
       0, {106}, 20},
      {"100,000 unknown properties removed", [&] { return Bytes(Wrap(open + Numbered([](int i) {
                                                                   return "<my:p" + std::to_string(i) + ">v</my:p" + std::to_string(i) + ">";
                                                                 }, 100000) + close)); },
       1, {99}, 30},
      {"1,000,000 triples", [&] { return Bytes(Wrap(open + "<dc:subject><rdf:Bag>" + Repeat("<rdf:li>s</rdf:li>", 1000000) +
                                                    "</rdf:Bag></dc:subject>" + close)); },
       1, {}, 60},
  };
  for (const Hostile& row : rows) {
    Reader reader;
    // The findings outlive a Reader, so without this a code from the row before could satisfy this
    // one.
    Findings().clear();
    reader.doc.messages.pool.Clear();
    // The clock covers the building of the text in row.packet() as well as both reads.
    const auto started = std::chrono::steady_clock::now();
    reader.xmp.BeginRead(row.packet());
    reader.xmp.checkMode = row.checkMode;
    reader.xmp.edition = kXmp2005;
    reader.xmp.ReadPacket();
    reader.xmp.ReadPdfaIdentification();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A listed code has to appear at least once, and other codes are let through. The list is cut
    // to 200 characters to keep a failure readable.
    for (int code : row.codes) EXPECT_GT(Reader::Count(code), 0) << row.name << ": findings " << Reader::Codes().substr(0, 200);
    if (row.codes.empty()) {
      EXPECT_TRUE(Findings().empty()) << row.name << ": " << Reader::Codes().substr(0, 200);
    }
    EXPECT_LT(seconds, row.seconds) << row.name;
    std::printf("%-40s %7.2f s, %lld triples, findings %s\n", row.name, seconds,
                static_cast<long long>(reader.xmp.tripleCount), Reader::Codes().substr(0, 24).c_str());
  }
}

// A packet over the size bound is one finding, and nothing of it is read.
TEST(XmpHostile, OversizedPacketIsOneFinding) {
  Reader reader;
  Findings().clear();
  // The run alone has kMaxXmpPacketBytes bytes; the head adds 36 and the tail 12, so the packet is
  // 48 bytes over the bound.
  reader.xmp.BeginRead(new RunningPacket("<x:xmpmeta xmlns:x='adobe:ns:meta/'>", ' ', kMaxXmpPacketBytes, "</x:xmpmeta>"));
  reader.xmp.ReadPacket();
  EXPECT_EQ(reader.xmp.errorCount, 1);
  EXPECT_EQ(reader.xmp.changeCount, 0);
  EXPECT_EQ(Reader::Codes(), "122");
  EXPECT_EQ(reader.xmp.input, nullptr);
}

// The duplicates give one finding per extra copy in the counts, whatever the host sees.
TEST(XmpHostile, DuplicateCopiesCounted) {
  Reader reader;
  reader.Read(Wrap(Repeat("<rdf:Description rdf:about=''><xmp:Label>L</xmp:Label></rdf:Description>", 10000)), 1, kXmp2005);
  // The first copy is the property itself, so 10,000 copies leave 9,999 extras.
  EXPECT_EQ(reader.xmp.errorCount, 9999);
}

// Nesting beyond the bound closes the input at the bound: the elements open are reported.
TEST(XmpHostile, NestingStopsAtTheBound) {
  Reader reader;
  reader.Read(Wrap("<rdf:Description rdf:about=''><my:a>" + Repeat("<my:a>", 1000)));
  // ASSERT, since the loop below would pass without checking anything if there were no such
  // finding.
  ASSERT_EQ(Reader::Count(106), 1);
  for (const auto& finding : Findings()) {
    if (finding.code == 106) {
      EXPECT_EQ(finding.text1, std::to_string(kMaxXmpDepth + 1));
    }
  }
}

}  // namespace
