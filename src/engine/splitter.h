// The splitter: the operations the split driver runs on one open document for each part. The
// pages and page labels are recorded once; each part gets its own fan-out-10 page tree (pages
// outside it become handed-back entries, written as null), page labels rebased to its first page,
// and per-page size estimates for fitting parts to a byte limit.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/pdfobj.h"

class PDFDOC;

// Levels of /Pages nodes in a part tree: a part holds fewer than 10^8 pages.
constexpr int kMaxPartTreeDepth = 8;
constexpr int kPartTreeFanOut = 10;
// Number tree nodes entered below a /PageLabels root (a deeper tree is cut there).
constexpr int kMaxNumberTreeDepth = 64;

struct SPLITTER {
  std::vector<PDFOBJ> pageRefs;   // the document's page references in page order
  std::vector<PDFOBJ> pageDicts;  // each page's dictionary (the shared body)
  PDFOBJ savedPageLabels;         // the catalog's /PageLabels before the first part (null: none)
  // Estimated bytes of the objects first reached from each page (index from 0), and of the rest.
  std::vector<int64_t> pageSizes;
  int64_t baseSize = 0;
};

// Fills pageRefs, pageDicts and savedPageLabels; every page receives its inherited /Resources,
// /MediaBox, /CropBox and /Rotate, since the part trees carry none. TYPECHECK for a page that is
// not an indirect dictionary.
void CollectPageLabels(PDFDOC& doc, SPLITTER& split);

// The page tree of pages first..last (from 1, last clamped to the page count) and the document's
// page count; every other page becomes a handed-back entry.
void BuildPartPageTree(PDFDOC& doc, SPLITTER& split, int first, int last);

// pageSizes and baseSize for the whole document, once: each object counts for the first page in
// page order that reaches it; what no page reaches counts for the base.
void EstimatePageSizes(PDFDOC& doc, SPLITTER& split);

// The catalog's /PageLabels for the part first..last, so its pages keep their input labels.
// TYPECHECK for a key that is not an integer.
void RebasePageLabels(PDFDOC& doc, SPLITTER& split, int first, int last);

// The /Nums pairs of a number tree in tree order; each node is entered once, kMaxNumberTreeDepth
// levels at most.
void PushNumberTree(const PDFOBJ& node, std::vector<PDFOBJ>& out);
