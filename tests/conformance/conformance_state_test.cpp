#include "conformance/conformance_state.h"

#include <gtest/gtest.h>

#include "engine/filter.h"

namespace {

void ExpectReportsThrough(const PDFDOC& doc, const XMPPROCESSOR& xmp) {
  EXPECT_EQ(xmp.owner, &doc);
  EXPECT_TRUE(xmp.report == &PDFDOC::Report);
  EXPECT_EQ(xmp.changeCount, 0);
  EXPECT_EQ(xmp.errorCount, 0);
}

// Made with the XMP processor reporting through the document; a document reset restores that.
TEST(ConformanceState, XmpReportsThroughTheDocumentAfterEveryReset) {
  PDFDOC doc;
  XMPPROCESSOR& xmp = ConformanceState(&doc).xmp;
  ExpectReportsThrough(doc, xmp);
  xmp.changeCount = 4;
  xmp.errorCount = 2;
  xmp.report = nullptr;
  xmp.owner = nullptr;
  doc.Reset();
  EXPECT_EQ(&ConformanceState(&doc).xmp, &xmp);
  ExpectReportsThrough(doc, xmp);
}

// The processor's input stream goes with the document (the sanitizer tree reports leaks).
TEST(ConformanceState, ReleasedWithTheDocument) {
  PDFDOC* doc = new PDFDOC;
  ConformanceState(doc).xmp.input = new MEMSTREAM(nullptr, 100);
  doc->Close();
  EXPECT_NE(ConformanceState(doc).xmp.input, nullptr);
  PDFDOC::Delete(doc);
}

}  // namespace
