// Table and layout rules of single structure elements: the grid of a Table (rows of equal width,
// header cells bound to data cells by scope or by /Headers and /ID) and the layout box of a
// Figure.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// Entries of the element's /K: its count when an array, 1 for a dictionary, else 0; and entry i
// as written (a reference stays one), /K itself for a dictionary, else null.
int StructKidCount(const PDFOBJ& element);
PDFOBJ StructKidAt(const PDFOBJ& element, int i);

// The element's table attributes: /A when it is a dictionary with /O /Table, else the first such
// dictionary of an /A array, else null.
PDFOBJ TableAttributes(const PDFOBJ& element);
// The length of the /Summary string of table attributes (/O /Table); 0 otherwise.
int TableSummaryLength(const PDFOBJ& attributes);

// The table's grid, rows read through THead, TBody and TFoot by their /S as written: 454 for a
// row whose width differs from the first row's and 314 once for the table; 455 for a header cell
// without scope whose /ID no cell names, or that has no /ID in a table where no cell has /Headers;
// 460 for a data cell no header covers.
// A span below 1 or past the rows (or kMaxTableSpan columns) left is 454 on the cell and is
// clamped. All kind 4, on the element named.
void CheckTableGrid(PDFDOC* doc, const PDFOBJ& table);

// PDF/UA: 407 (kind 4) for a Figure without a Layout attribute with a /BBox, unless a kid lies on
// another page than the figure's /Pg.
void CheckLayoutBBox(PDFDOC* doc, const PDFOBJ& figure);
