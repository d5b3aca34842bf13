/*
 * Checks the tagged structure of tables and figures: that a table's rows come out equally wide,
 * that its cells are tied to headers, and that a figure on one page has a layout /BBox. A table is
 * handled by a short-lived TABLEGRID, which walks the same rows three times, each walk relying on
 * what the earlier ones gathered. The kid and attribute readers below it accept the single and the
 * array form of /K and /A, so the checks need not tell them apart.
 */
#include "conformance/table_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conformance/check_log.h"
#include "conformance/tag_limits.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"

namespace {

int64_t SerialOfType(const PDFOBJ& element) { return Resolved(element).DictGet(Atom(N_S)).NameSerial(); }

// The grid of one table, read in three walks: the rows counted, then widths and scopes, then the
// data cells and /Headers.
class TABLEGRID {
 public:
  TABLEGRID(PDFDOC* doc, const PDFOBJ& table) : doc_(doc), table_(table) {}

  // The order is fixed: row spans are limited by the row count from the first walk, and data cells
  // can be judged only when the second has seen every header cell, since a header may stand after
  // the cells it serves.
  void Check() {
    pass_ = kCountRows;
    Walk();
    rowCount_ = currentRow_;
    pass_ = 0;
    Walk();
    // A table whose cells name their headers in /Headers needs no scope on a header cell that
    // none of them names (a corner cell); without /Headers a header cell has only its scope.
    if (!usesHeaders_)
      for (const PDFOBJ& cell : unscopedCells_) ReportForObject(doc_, 4, 455, nullptr, nullptr, nullptr, nullptr, cell);
    if (gridErrors_ > 0) ReportForObject(doc_, 4, 314, nullptr, nullptr, nullptr, nullptr, table_);
    // Cells may share an /ID, so each maps to a list of positions in headerCells_. The string is
    // read without a type test because only cells whose /ID is a string were collected.
    for (size_t i = 0; i < headerCells_.size(); ++i) {
      const PDFOBJ id = Resolved(Resolved(headerCells_[i]).DictGet(Atom(N_ID)));
      headerCellsById_[std::string(id.u.string->bytes, id.u.string->length)].push_back(i);
    }
    pass_ = 1;
    Walk();
    // What is still not null here has an /ID but no scope, and no /Headers entry named it.
    for (const PDFOBJ& cell : headerCells_)
      if (cell.type != OBJ_NULL) ReportForObject(doc_, 4, 455, nullptr, nullptr, nullptr, nullptr, cell);
  }

 private:
  static constexpr int kCountRows = -1;

  // Only the row position, the widths and the visited groups start afresh. The header flags and
  // collected cells must survive from the second walk into the third.
  void Walk() {
    currentRow_ = 0;
    rowWidths_.assign(static_cast<size_t>(std::max(rowCount_, 1)), 0);
    groupsWalked_.clear();
    WalkRows(table_, 0);
  }

  // Row groups inside row groups are followed kMaxTableGroupDepth deep, each once per walk, so a
  // group that lists an enclosing one ends.
  void WalkRows(const PDFOBJ& element, int depth) {
    const int count = StructKidCount(Resolved(element));
    for (int i = 0; i < count; ++i) {
      const PDFOBJ kid = StructKidAt(Resolved(element), i);
      const PDFOBJ resolved = Resolved(kid);
      if (resolved.type != OBJ_DICT) continue;
      switch (SerialOfType(resolved)) {
        case N_TR:
          CheckRow(kid);
          break;
        case N_THead:
        case N_TBody:
        case N_TFoot:
          // A group listed twice gives its rows once, and in each walk alike, so a row keeps the
          // same number throughout.
          if (depth < kMaxTableGroupDepth && groupsWalked_.insert(resolved.u.dict).second) WalkRows(kid, depth + 1);
          break;
        default:
          break;
      }
    }
  }

  // Columns taken so far in the row, including those that cells from rows above extend into. The
  // reference is valid only until a later call makes the vector grow.
  int& Width(int row) {
    if (static_cast<size_t>(row) >= rowWidths_.size()) rowWidths_.resize(static_cast<size_t>(row) + 1, 0);
    return rowWidths_[static_cast<size_t>(row)];
  }
  static uint8_t& Flag(std::vector<uint8_t>& flags, int index) {
    if (static_cast<size_t>(index) >= flags.size()) flags.resize(static_cast<size_t>(index) + 1, 0);
    return flags[static_cast<size_t>(index)];
  }

  // A span as written (a real rounded), 1 when absent or no number; outside 1 to limit it is a
  // finding in the widths walk and is clamped.
  int Span(const PDFOBJ& attributes, PredefinedName key, int limit, const PDFOBJ& cell) {
    const PDFOBJ value = Resolved(attributes.DictGet(Atom(key)));
    // Held as a double so that a huge integer is compared with the limit before it is cast. A real
    // 2.5 becomes 3; an infinite or NaN value becomes 0 and so falls below the range.
    double span = 1;
    if (value.type == OBJ_INT || value.type == OBJ_INT2)
      span = static_cast<double>(value.u.integer);
    else if (value.type == OBJ_REAL)
      span = std::isfinite(value.u.real) ? std::floor(value.u.real + 0.5) : 0;
    // The caller's limit can drop to 0 or below once a row has used up kMaxTableColumns; a cell
    // still takes one column.
    limit = std::max(limit, 1);
    if (span >= 1 && span <= limit) return static_cast<int>(span);
    if (pass_ == 0) {
      ReportForObject(doc_, 4, 454, PredefinedNameText(key), value.DebugText(), nullptr, nullptr, cell);
      ++gridErrors_;
    }
    return span < 1 ? 1 : limit;
  }

  void CheckRow(const PDFOBJ& row) {
    if (pass_ == kCountRows) {
      ++currentRow_;
      return;
    }
    const PDFOBJ resolvedRow = Resolved(row);
    const int count = StructKidCount(resolvedRow);
    for (int i = 0; i < count; ++i) {
      const PDFOBJ cell = StructKidAt(resolvedRow, i);
      const PDFOBJ resolved = Resolved(cell);
      const int64_t type = SerialOfType(resolved);
      if (resolved.type != OBJ_DICT || (type != N_TH && type != N_TD)) continue;
      CheckCell(cell, resolved, type == N_TH);
    }
    // Spans reach downwards only, so a row's width is final once its own cells are done. If row 0
    // has a cell with RowSpan 2 and one with ColSpan 2, it is 3 wide; row 1 starts at 1 and needs
    // two more columns.
    if (pass_ == 0 && Width(currentRow_) != Width(0)) {
      ReportForObject(doc_, 4, 454, nullptr, nullptr, nullptr, nullptr, row);
      ++gridErrors_;
    }
    ++currentRow_;
  }

  void CheckCell(const PDFOBJ& cell, const PDFOBJ& resolved, bool header) {
    const PDFOBJ attributes = TableAttributes(resolved);
    const PDFOBJ headers = Resolved(attributes.DictGet(Atom(N_Headers)));
    const bool hasHeaders = headers.type == OBJ_ARRAY && headers.Count() > 0;
    if (hasHeaders) usesHeaders_ = true;
    if (hasHeaders && pass_ == 1) {
      for (int h = 0; h < headers.Count(); ++h) {
        const PDFOBJ id = Resolved(headers.GetAt(h));
        if (id.type != OBJ_STRING) continue;
        auto named = headerCellsById_.find(std::string(id.u.string->bytes, id.u.string->length));
        if (named == headerCellsById_.end()) continue;
        // Every cell with this /ID is cleared, which keeps it out of the closing report in Check.
        // The entry is then erased, so later cells that name the same header find nothing left to
        // do.
        for (size_t index : named->second) headerCells_[index].Clear();
        headerCellsById_.erase(named);
      }
    }
    const int column = Width(currentRow_);
    // The limit keeps a span inside the table: in row 3 of 5, counted from 0, at most 2 rows
    // remain, so a RowSpan of 4 is reported and cut. The loops over rowSpan therefore stay within
    // the counted rows.
    const int rowSpan = Span(attributes, N_RowSpan, std::min(kMaxTableSpan, rowCount_ - currentRow_), cell);
    const int colSpan = Span(attributes, N_ColSpan, std::min(kMaxTableSpan, kMaxTableColumns - column), cell);
    // Scopes are gathered in the second walk only. A Column scope with ColSpan 2 at column 2 flags
    // columns 2 and 3 for the whole height of the table.
    if (pass_ == 0 && header) {
      switch (Resolved(attributes.DictGet(Atom(N_Scope))).NameSerial()) {
        case N_Row:
          for (int k = 0; k < rowSpan; ++k) Flag(rowHeader_, currentRow_ + k) = 1;
          break;
        case N_Column:
          for (int k = 0; k < colSpan; ++k) Flag(columnHeader_, column + k) = 1;
          break;
        case N_Both:
          for (int k = 0; k < rowSpan; ++k) Flag(rowHeader_, currentRow_ + k) = 1;
          for (int k = 0; k < colSpan; ++k) Flag(columnHeader_, column + k) = 1;
          break;
        // Without a usable scope, a cell with an /ID can still be named by a /Headers entry, so
        // its verdict waits for the third walk; one without depends on whether the table uses
        // /Headers at all.
        default:
          if (Resolved(resolved.DictGet(Atom(N_ID))).type == OBJ_STRING)
            headerCells_.push_back(cell);
          else
            unscopedCells_.push_back(cell);
          break;
      }
    }
    // A data cell that spans is tested at its first row and column only.
    if (pass_ == 1 && !header && !hasHeaders && !Flag(rowHeader_, currentRow_) && !Flag(columnHeader_, column))
      ReportForObject(doc_, 4, 460, nullptr, nullptr, nullptr, nullptr, cell);
    for (int k = 0; k < rowSpan; ++k) Width(currentRow_ + k) += colSpan;
  }

  PDFDOC* doc_;
  PDFOBJ table_;
  // kCountRows, then 0 for widths and scopes, then 1 for data cells and /Headers. Span and width
  // findings are made only at 0, so the third walk does not repeat them.
  int pass_ = 0;
  int rowCount_ = 0;
  int currentRow_ = 0;
  int gridErrors_ = 0;
  std::vector<int> rowWidths_;
  std::vector<uint8_t> rowHeader_;
  std::vector<uint8_t> columnHeader_;
  std::vector<PDFOBJ> headerCells_;  // cells with an /ID and no scope; null once a /Headers names it
  std::vector<PDFOBJ> unscopedCells_;  // header cells with neither scope nor /ID
  bool usesHeaders_ = false;           // some cell has a non-empty /Headers
  std::unordered_map<std::string, std::vector<size_t>> headerCellsById_;
  std::unordered_set<const PDFDICT*> groupsWalked_;
};

bool HasLayoutBBox(const PDFOBJ& attributes) {
  const PDFOBJ resolved = Resolved(attributes);
  return PDFOBJ::IsName(resolved.DictGet(Atom(N_O)), Atom(N_Layout)) &&
         resolved.DictGet(Atom(N_BBox)).ResolvedType() == OBJ_ARRAY;
}

// The page of a kid differs from the figure's.
bool OnOtherPage(const PDFOBJ& kid, const PDFOBJ& page) {
  const PDFOBJ kidPage = Resolved(kid).DictGet(Atom(N_Pg));
  // A kid that names no page of its own counts as lying on the figure's page.
  if (kidPage.ResolvedType() == OBJ_NULL) return false;
  const PDFOBJ a = Resolved(kidPage);
  const PDFOBJ b = Resolved(page);
  // Pages are compared by dictionary body, so a reference and the dictionary it leads to are the
  // same page.
  if (a.type == OBJ_DICT && b.type == OBJ_DICT) return a.u.dict != b.u.dict;
  return !PDFOBJ::Equals(a, b);
}

}  // namespace

// A lone dictionary in /K counts as one kid; a lone marked-content number counts as none.
int StructKidCount(const PDFOBJ& element) {
  const PDFOBJ kids = Resolved(Resolved(element).DictGet(Atom(N_K)));
  if (kids.type == OBJ_ARRAY) return kids.Count();
  return kids.type == OBJ_DICT ? 1 : 0;
}

// Returns the kid as written, so a reference stays one and findings can be reported against it.
// For a single kid the index is ignored.
PDFOBJ StructKidAt(const PDFOBJ& element, int i) {
  const PDFOBJ written = Resolved(element).DictGet(Atom(N_K));
  const PDFOBJ kids = Resolved(written);
  if (kids.type == OBJ_ARRAY) return kids.GetAt(i);
  return kids.type == OBJ_DICT ? written : PDFOBJ();
}

// The first dictionary whose /O is Table wins, and several are not merged. Other array entries,
// such as revision numbers, are passed over.
PDFOBJ TableAttributes(const PDFOBJ& element) {
  const PDFOBJ attributes = Resolved(Resolved(element).DictGet(Atom(N_A)));
  auto isTable = [](const PDFOBJ& value) { return PDFOBJ::IsName(Resolved(value).DictGet(Atom(N_O)), Atom(N_Table)); };
  if (attributes.type == OBJ_DICT) return isTable(attributes) ? attributes : PDFOBJ();
  if (attributes.type != OBJ_ARRAY) return PDFOBJ();
  for (int i = 0; i < attributes.Count(); ++i) {
    const PDFOBJ entry = Resolved(attributes.GetAt(i));
    if (entry.type == OBJ_DICT && isTable(entry)) return entry;
  }
  return PDFOBJ();
}

// The length is in bytes of the stored string, and 0 stands for a missing summary as well as an
// empty one.
int TableSummaryLength(const PDFOBJ& attributes) {
  const PDFOBJ resolved = Resolved(attributes);
  if (!PDFOBJ::IsName(resolved.DictGet(Atom(N_O)), Atom(N_Table))) return 0;
  const PDFOBJ summary = Resolved(resolved.DictGet(Atom(N_Summary)));
  return summary.type == OBJ_STRING ? static_cast<int>(std::min<size_t>(summary.u.string->length, INT32_MAX)) : 0;
}

void CheckTableGrid(PDFDOC* doc, const PDFOBJ& table) { TABLEGRID(doc, table).Check(); }

void CheckLayoutBBox(PDFDOC* doc, const PDFOBJ& figure) {
  const PDFOBJ element = Resolved(figure);
  const PDFOBJ attributes = Resolved(element.DictGet(Atom(N_A)));
  if (attributes.type == OBJ_ARRAY) {
    for (int i = 0; i < attributes.Count(); ++i)
      if (HasLayoutBBox(attributes.GetAt(i))) return;
  } else if (attributes.type == OBJ_DICT && HasLayoutBBox(attributes)) {
    return;
  }
  // A figure whose content lies on another page has no one box to give.
  const PDFOBJ page = element.DictGet(Atom(N_Pg));
  const PDFOBJ kids = Resolved(element.DictGet(Atom(N_K)));
  if (kids.type == OBJ_ARRAY) {
    // One kid on another page is enough to drop the requirement.
    for (int i = 0; i < kids.Count(); ++i)
      if (OnOtherPage(kids.GetAt(i), page)) return;
  } else if (OnOtherPage(kids, page)) {
    return;
  }
  ReportForObject(doc, 4, 407, nullptr, nullptr, nullptr, nullptr, figure);
}
