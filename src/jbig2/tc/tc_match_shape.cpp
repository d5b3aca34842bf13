// Shape description of matching mode: column runs, cap lists, shape measures and outline features.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tc/tc_matching.h"

namespace {

struct Seg {
  int32_t left;
  int32_t right;
};

// A run list cut into rows at its kind changes; each row right to left (columns: bottom-up).
std::vector<std::vector<Seg>> SplitRows(const TcRun* list) {
  std::vector<std::vector<Seg>> rows;
  intptr_t kind = -1;
  for (const TcRun* run = list; run; run = run->next) {
    if (run->value != kind || rows.empty()) {
      rows.emplace_back();
      kind = run->value;
    }
    rows.back().push_back({run->left, run->right});
  }
  return rows;
}

inline int32_t Clamp4(int32_t v) { return v < -4 ? -4 : (v > 4 ? 4 : v); }
inline int32_t RunPixels(const Seg& s) { return (s.right - s.left) / 2 + 1; }

int TakeRun(TcObject* object, TcRun** run) {
  if (tcPoolTakeAs(&object->smallPool, run) != IPW_OK) return IPW_ERR_NOMEM;
  (*run)->next = nullptr;
  return IPW_OK;
}

}  // namespace

int tcColumnRuns(IPWState*, TcObject* object, int32_t width, int32_t height, const TcRun* rows,
                 TcRun** columns) {
  *columns = nullptr;
  if (width < 1 || height < 1) return IPW_ERR_INTERNAL;
  // The object's column tables serve as per-column heads and tails; a shape wider than they
  // are (a class kept from a wider page) gets its own.
  std::vector<TcRun*> ownHeads, ownTails;
  TcRun** heads = object->columnHeads;
  TcRun** tails = object->columnTails;
  if (!heads || !tails || width > object->columnTableWidth) {
    ownHeads.assign(size_t(width), nullptr);
    ownTails.assign(size_t(width), nullptr);
    heads = ownHeads.data();
    tails = ownTails.data();
  } else {
    std::fill(heads, heads + width, nullptr);
    std::fill(tails, tails + width, nullptr);
  }
  const int32_t boxLeft = 1 - width;
  int32_t y = height - 1;  // doubled centred row of the bottom row
  intptr_t kind = rows ? rows->value : 0;
  int code = IPW_OK;
  for (const TcRun* run = rows; run && code == IPW_OK; run = run->next) {
    if (run->value != kind) {
      kind = run->value;
      y -= 2;
    }
    if (y < 1 - height || run->left > run->right || run->left < boxLeft || run->right > width - 1 ||
        ((run->left - boxLeft) & 1)) {
      code = IPW_ERR_INTERNAL;
      break;
    }
    for (int32_t c = (run->left - boxLeft) / 2; c <= (run->right - boxLeft) / 2; ++c) {
      TcRun* tail = tails[size_t(c)];
      if (tail && tail->left == y + 2) {
        tail->left = int16_t(y);
        continue;
      }
      TcRun* node = nullptr;
      code = TakeRun(object, &node);
      if (code != IPW_OK) break;
      node->left = node->right = int16_t(y);
      if (tail) {
        tail->next = node;
      } else {
        heads[size_t(c)] = node;
      }
      tails[size_t(c)] = node;
    }
  }
  // One list, leftmost column first, kinds alternating by column.
  TcRun* head = nullptr;
  TcRun** link = &head;
  for (int32_t c = 0; c < width; ++c) {
    if (!heads[size_t(c)] && code == IPW_OK) code = IPW_ERR_INTERNAL;
    for (TcRun* run = heads[size_t(c)]; run; run = run->next) run->value = (c & 1) ? 4 : 2;
    if (heads[size_t(c)]) {
      *link = heads[size_t(c)];
      link = &tails[size_t(c)]->next;
    }
  }
  if (code != IPW_OK) {
    tcFreeRuns(object, head);
    return code;
  }
  *columns = head;
  return IPW_OK;
}

int tcCapList(TcObject* object, TcRun* list, TcRun** capped) {
  *capped = list;
  if (!list) return IPW_OK;
  TcRun* head = nullptr;
  TcRun** link = &head;
  for (const TcRun* run = list; run && run->value == list->value; run = run->next) {
    TcRun* node = nullptr;
    if (TakeRun(object, &node) != IPW_OK) {
      tcFreeRuns(object, head);
      return IPW_ERR_NOMEM;
    }
    node->left = node->right = int16_t((run->left + run->right) / 2);
    node->value = 4;
    *link = node;
    link = &node->next;
  }
  *link = list;
  *capped = head;
  return IPW_OK;
}

void tcFreeCap(TcObject* object, TcRun* capped, const TcRun* list) {
  while (capped && capped != list) {
    TcRun* next = capped->next;
    tcPoolGive(&object->smallPool, capped);
    capped = next;
  }
}

int tcShapeFeatures(IPWState*, TcComponent* c) {
  const int32_t w = c->width, h = c->height;
  c->largestSide = std::max(w, h);
  const auto rows = SplitRows(c->rows);
  const auto columns = SplitRows(c->columns);

  c->leftSignature = c->rightSignature = 0;
  for (size_t i = 0; i < rows.size() && i < 32; ++i) {
    if (rows[i].back().left <= -(3 * w / 4)) c->leftSignature |= 0x80000000u >> i;
    if (rows[i].front().right >= 3 * w / 4) c->rightSignature |= 0x80000000u >> i;
  }

  int32_t drift = 0;
  for (size_t i = 1; i < rows.size(); ++i)
    drift += Clamp4(rows[i].front().right - rows[i - 1].front().right) +
             Clamp4(rows[i].back().left - rows[i - 1].back().left);
  for (size_t i = 1; i < columns.size(); ++i)
    drift -= Clamp4(columns[i].front().right - columns[i - 1].front().right) +
             Clamp4(columns[i].back().left - columns[i - 1].back().left);
  c->drift = drift;

  c->longRowSum = 0;
  for (const auto& row : rows) {
    int32_t span = row.front().right - row.back().left + 2;
    if (span >= 14 * w / 8) c->longRowSum += span;
  }
  c->longColumnSum = 0;
  for (const auto& column : columns) {
    int32_t span = column.front().right - column.back().left + 2;
    if (span >= 14 * h / 8) c->longColumnSum += span;
  }
  c->wide = c->longRowSum >= (3 * h * w) / 4;
  c->tall = c->longColumnSum >= (3 * h * w) / 4;

  c->rowOffset = 2 * w;
  if (h >= 3) {
    int64_t sum = 0;
    for (size_t i = 1; i + 1 < rows.size(); ++i)
      sum += std::max(rows[i].front().right, 0) + std::min(rows[i].back().left, 0);
    c->rowOffset += int32_t(2 * sum / (h - 2));
  }
  c->columnOffset = 2 * h;
  if (w >= 3) {
    int64_t sum = 0;
    for (size_t i = 1; i + 1 < columns.size(); ++i)
      sum += std::max(columns[i].front().right, 0) + std::min(columns[i].back().left, 0);
    c->columnOffset -= int32_t(2 * sum / (w - 2));
  }

  c->stroke = 0;
  if (c->largestSide < 128) {
    std::vector<int32_t> runsOfLength(size_t(c->largestSide) + 2, 0);
    for (const auto* list : {&rows, &columns})
      for (const auto& line : *list)
        for (const Seg& s : line) {
          int32_t len = RunPixels(s);
          if (len >= 0 && size_t(len) < runsOfLength.size()) runsOfLength[size_t(len)]++;
        }
    const int64_t black = c->blackMeasure / 2;
    int64_t pixels = 0, runs = 0;
    for (size_t len = 1; len < runsOfLength.size() && pixels < black; ++len) {
      pixels += int64_t(len) * runsOfLength[len];
      runs += runsOfLength[len];
    }
    if (runs > 0) c->stroke = int32_t(8 * pixels / runs);
  }
  return IPW_OK;
}

namespace {

struct FeatureBuilder {
  TcObject* object;
  TcFeature* head = nullptr;
  TcFeature** link = &head;
  TcFeature* last = nullptr;
  int code = IPW_OK;

  TcFeature* Add(uint16_t kind, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
    TcFeature* node = nullptr;
    if (code != IPW_OK) return nullptr;
    if (tcPoolTakeAs(&object->featurePool, &node) != IPW_OK) {
      code = IPW_ERR_NOMEM;
      return nullptr;
    }
    auto clip = [](int32_t v) { return int16_t(v < -32000 ? -32000 : (v > 32000 ? 32000 : v)); };
    *node = TcFeature{nullptr, clip(a), clip(b), clip(c), clip(d), clip(e), clip(f), clip(g), kind};
    *link = node;
    link = &node->next;
    last = node;
    return node;
  }
};

void FreeFeatureList(TcObject* object, TcFeature* list) {
  while (list) {
    TcFeature* next = list->next;
    tcPoolGive(&object->featurePool, list);
    list = next;
  }
}

uint16_t LengthFlag(const Seg& s, uint16_t one, uint16_t two, uint16_t longer) {
  int32_t len = RunPixels(s);
  return len == 1 ? one : (len == 2 ? two : longer);
}

}  // namespace

int tcOutlineFeatures(IPWState*, TcObject* object, TcComponent* component, TcFeature** first,
                      TcFeature** second, int rowsFlag) {
  *first = *second = nullptr;
  const auto lines = SplitRows(rowsFlag ? component->rows : component->columns);
  if (lines.empty()) return IPW_OK;
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (const auto& line : lines)
    for (const Seg& s : line) {
      lo = std::min(lo, s.left);
      hi = std::max(hi, s.right);
    }
  const int32_t span = hi - lo;
  const int32_t p = span / 40;
  const int32_t t1 = p + std::min(span / 8, 1);
  const int32_t t2 = p + std::min(span / 4, 3);
  const int32_t t3 = p + std::min(span / 16, 3);
  const bool extra = object->extraCheck == 1;

  FeatureBuilder out{object};
  const std::vector<Seg> none;
  for (size_t i = 0; i < lines.size() && out.code == IPW_OK; ++i) {
    const uint16_t parity = (i & 1) ? kTcFeatureOtherRow : 0;
    const std::vector<Seg>& cur = lines[i];
    const std::vector<Seg>& below = i > 0 ? lines[i - 1] : none;
    const std::vector<Seg>& above = i + 1 < lines.size() ? lines[i + 1] : none;
    size_t ic = 0, ia = 0, ib = 0;
    while (ic < cur.size() || ia < above.size() || ib < below.size()) {
      // Seed: the largest right end; the current line wins ties, then the line above.
      int seedRow = -1;  // 0 current, 1 above, 2 below
      int32_t seedRight = INT32_MIN;
      if (ic < cur.size()) seedRow = 0, seedRight = cur[ic].right;
      if (ia < above.size() && above[ia].right > seedRight) seedRow = 1, seedRight = above[ia].right;
      if (ib < below.size() && below[ib].right > seedRight) seedRow = 2, seedRight = below[ib].right;
      const int32_t bigR = seedRight + (seedRow == 0 ? t2 : t1);
      size_t c0 = ic, a0 = ia, b0 = ib;
      int32_t t = (seedRow == 0 ? cur[ic] : seedRow == 1 ? above[ia] : below[ib]).left - 2;
      (seedRow == 0 ? ic : seedRow == 1 ? ia : ib)++;
      for (bool joined = true; joined;) {
        joined = false;
        for (int r = 1; r <= 3; ++r) {
          const std::vector<Seg>& line = r == 1 ? above : r == 2 ? cur : below;
          size_t& at = r == 1 ? ia : r == 2 ? ic : ib;
          while (at < line.size() && line[at].right >= t) {
            t = std::min(t, line[at].left - 2);
            ++at;
            joined = true;
          }
        }
      }
      const size_t nc = ic - c0, na = ia - a0, nb = ib - b0;
      const int32_t leftmost = t + 2;
      const int32_t lb = leftmost - ((nc > 0 && cur[ic - 1].left == leftmost) ? t2 : t1);
      const int32_t e = nc ? cur[ic - 1].left : 0;
      const int32_t f = nc ? cur[c0].right : 0;
      TcFeature* made = nullptr;
      if (nc == 0) {
        if (na + nb == 1) {
          const Seg& s = na ? above[a0] : below[b0];
          if (i == 0) {
            made = out.Add(parity | kTcPlain, lb, 0, 0, bigR, s.left, s.right, lb);
          } else {
            made = out.Add(parity | kTcPlain, lb - t3, 0, 0, bigR + t3, s.left, s.right, lb - t3);
          }
        }
      } else if (nc == 1 && na + nb == 0) {
        made = out.Add(parity | kTcSingle, lb, cur[c0].left + t2, cur[c0].right - t2, bigR, e, f, lb);
      } else if (nc == 1 && na + nb == 1) {
        const Seg& s = cur[c0];
        const Seg& adj = na ? above[a0] : below[b0];
        if (adj.left <= s.left && adj.right >= s.right) {
          made = out.Add(parity | kTcPlain, lb, 0, 0, bigR, e, f, lb);
        } else {
          int32_t b = s.left < adj.left ? s.left + t1 : bigR;
          int32_t c = s.right > adj.right ? s.right - t1 : lb;
          made = out.Add(parity | kTcSpan, lb, b, c, bigR, e, f, lb);
        }
      } else if ((na == 0) != (nb == 0)) {
        // Current runs and one adjacent line, several runs in either.
        const std::vector<Seg>& adjLine = na ? above : below;
        const size_t adjStart = na ? a0 : b0, adjCount = na ? na : nb;
        for (size_t j = 0; j + 1 < adjCount; ++j) {
          const Seg& run = adjLine[adjStart + j];
          const Seg& next = adjLine[adjStart + j + 1];
          TcFeature* plain = out.Add(parity | kTcPlain, lb, 0, 0, bigR, e, f, run.left);
          if (!made) made = plain;
          out.Add(parity | kTcBridge, lb, next.right + t2, run.left - t2, bigR, e, f, lb);
        }
        TcFeature* last = out.Add(parity | kTcPlain, lb, 0, 0, bigR, e, f, lb);
        if (!made) made = last;
      } else {
        // All three lines: B from the leftmost runs' left ends, C from the rightmost runs' right ends.
        const Seg& cl = cur[ic - 1];
        const Seg& cr = cur[c0];
        const Seg& al = above[ia - 1];
        const Seg& ar = above[a0];
        const Seg& bl = below[ib - 1];
        const Seg& br = below[b0];
        int32_t b = (cl.left < bl.left && cl.left < al.left) ? cl.left + t2
                                                             : std::max({bl.left + t1, cl.left + t2, al.left + t1});
        int32_t c = (cr.right > br.right && cr.right > ar.right)
                        ? cr.right - t2
                        : std::min({ar.right - t1, cr.right - t2, br.right - t1});
        if (nc == 1 && na == 1 && nb == 1) {
          uint16_t kind = (b - lb <= 12 && bigR - c <= 12) ? kTcSingle : kTcSpan;
          made = out.Add(parity | kind, lb, b, c, bigR, e, f, lb);
        } else {
          uint16_t flags = parity | kTcSpan;
          if (extra && nc > 1 && (na > 1 || nb > 1)) {
            flags |= LengthFlag(cr, kTcFeatureRightLen1, kTcFeatureRightLen2, kTcFeatureRightLong);
            flags |= LengthFlag(cl, kTcFeatureLeftLen1, kTcFeatureLeftLen2, kTcFeatureLeftLong);
          }
          made = out.Add(flags, lb, b, c, bigR, e, f, lb);
        }
      }
      (void)made;
    }
  }
  if (out.code != IPW_OK) {
    FreeFeatureList(object, out.head);
    return out.code;
  }

  // Offset tracking for small, compact and dense shapes.
  const int32_t bigSide = std::max(component->width, component->height);
  const int32_t smallSide = std::min(component->width, component->height);
  if (bigSide < 20 && smallSide >= 3 * bigSide / 4 &&
      int64_t(component->blackMeasure) >= int64_t(6) * bigSide * smallSide / 4) {
    for (TcFeature* node = out.head; node; node = node->next) {
      TcFeature* next = node->next;
      if (!next) {
        node->flags |= kTcFeatureTrackLeft;
      } else if ((next->flags & kTcFeatureOtherRow) != (node->flags & kTcFeatureOtherRow)) {
        node->flags |= kTcFeatureTrackLeft;
        next->flags |= kTcFeatureTrackRight;
      }
    }
  }

  // Second list: copies of the first line's nodes with the other parity, then of the first list.
  FeatureBuilder copy{object};
  for (int pass = 0; pass < 2; ++pass) {
    for (TcFeature* node = out.head; node; node = node->next) {
      if (pass == 0 && (node->flags & kTcFeatureOtherRow)) break;
      uint16_t flags = pass == 0 ? uint16_t(node->flags ^ kTcFeatureOtherRow) : node->flags;
      if (!copy.Add(flags, node->outerLeft, node->innerLeft, node->innerRight, node->outerRight, node->refLeft,
                    node->refRight, node->takeLeft))
        break;
    }
  }
  if (copy.code != IPW_OK) {
    FreeFeatureList(object, copy.head);
    FreeFeatureList(object, out.head);
    return copy.code;
  }
  *first = out.head;
  *second = copy.head;
  return IPW_OK;
}
