// The conformance check of a document and the fix-and-write loop of the conforming save.
#pragma once

class PDFDOC;
class FILTER;

// Every check of the profile in its fixed order; findings reach the host, repairs stay in memory.
void RunChecks(PDFDOC* doc);
// The save-only passes, the recheck, the identification and the write. The output passes to the
// document; without one nothing happens.
void AutofixAndWrite(PDFDOC* doc, FILTER* output);
// The error counter, the fixed counter and the XMP error count together: the findings left.
long FindingsLeft(PDFDOC* doc);
// 0 when no finding is left, else -1.
int ConformanceResult(PDFDOC* doc);
