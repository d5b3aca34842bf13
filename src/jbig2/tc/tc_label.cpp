#include <cstdint>

#include "tc/bit_utils.h"
#include "tc/tc_components.h"

static constexpr const char* kSourceName = "tc_label.cpp";

static constexpr int32_t kLabelNodesPerBlock = 128;
static constexpr int32_t kRunNodesPerBlock = 256;

// A component while labelling. A merged node links to the component it joined and lives on while
// runs of the previous row still point at it (openRuns counts them).
struct TcLabelNode {
  TcLabelNode* next;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t openRuns;
  int32_t pixelCount;
  int32_t runCount;
  TcRun* tail;
  TcRun* head;
  int32_t topLeft;  // left end of the leftmost run of the top row
  bool unsorted;    // run lists were joined: sort before delivery
};

namespace {

inline int32_t Length(const TcRun* run) { return run->right - run->left + 1; }

// Bottom row first, right to left within a row.
inline bool Precedes(const TcRun* a, const TcRun* b) {
  return a->value > b->value || (a->value == b->value && a->left > b->left);
}

// An ordered run list with its last node.
struct Chain {
  TcRun* head;
  TcRun* tail;
  size_t length;
};

Chain MergeChains(Chain a, Chain b) {
  if (!a.head) return b;
  if (!b.head) return a;
  Chain merged{nullptr, Precedes(a.tail, b.tail) ? b.tail : a.tail, a.length + b.length};
  TcRun** link = &merged.head;
  TcRun* x = a.head;
  TcRun* y = b.head;
  while (x && y) {
    if (Precedes(y, x)) {
      *link = y;
      y = y->next;
    } else {
      *link = x;
      x = x->next;
    }
    link = &(*link)->next;
  }
  *link = x ? x : y;
  return merged;
}

inline int Level(size_t length) { return 63 - __builtin_clzll(length); }

// Merge sort of a run list over its already ordered stretches: a joined list is a few ordered lists
// one after the other. Bins hold lists by the binary order of their length, so a run takes part
// only in merges that at least double its list: O(n log k) for k stretches, and a long stretch is
// walked about once, however often components merged.
Chain SortRuns(TcRun* list) {
  Chain bins[64] = {};
  while (list) {
    Chain stretch{list, list, 1};
    for (; stretch.tail->next && Precedes(stretch.tail, stretch.tail->next); stretch.tail = stretch.tail->next)
      ++stretch.length;
    list = stretch.tail->next;
    stretch.tail->next = nullptr;
    int level = Level(stretch.length);
    while (bins[level].head) {
      stretch = MergeChains(bins[level], stretch);
      bins[level] = Chain{};
      level = Level(stretch.length);
    }
    bins[level] = stretch;
  }
  Chain sorted{};
  for (const Chain& bin : bins) sorted = MergeChains(sorted, bin);
  return sorted;
}

class Labeller {
 public:
  Labeller(IPWState* context, TcObject* object, TcComponentFn function, int32_t minimumWidth,
           int32_t minimumHeight)
      : context_(context), object_(object), function_(function), minimumWidth_(minimumWidth),
        minimumHeight_(minimumHeight) {
    TcBlock* ring = object ? &object->ring : nullptr;
    tcPoolInit(&nodes_, context, ring, sizeof(TcLabelNode), kLabelNodesPerBlock);
    tcPoolInit(&runs_, context, ring, sizeof(TcRun), kRunNodesPerBlock);
  }
  ~Labeller() {
    tcPoolRelease(&nodes_);
    tcPoolRelease(&runs_);
  }

  int Run(const uint8_t* frameOrigin, int32_t bytesPerLine, int32_t firstX, int32_t firstRow, int32_t width,
          int32_t height, int32_t tolerance, int* functionCode);

 private:
  static TcLabelNode* Root(TcLabelNode* node) {
    while (node->next) node = node->next;
    return node;
  }
  int NewComponent(TcRun* run, int32_t row);
  void Merge(TcLabelNode* a, TcLabelNode* b);
  TcLabelNode* ReleasePath(TcLabelNode* node);
  int Close(TcLabelNode* root, int32_t row);
  int MergePass(TcRun* previous, TcRun* current, int32_t row, int32_t tolerance);
  int AttachPass(TcRun* previous, TcRun* current, int32_t row, int32_t tolerance);

  IPWState* context_;
  TcObject* object_;
  TcComponentFn function_;
  int32_t minimumWidth_;
  int32_t minimumHeight_;
  int functionCode_ = 0;
  TcPool nodes_;
  TcPool runs_;
};

int Labeller::NewComponent(TcRun* run, int32_t row) {
  TcLabelNode* node = nullptr;
  if (tcPoolTakeAs(&nodes_, &node) != IPW_OK) return IPW_ERR_NOMEM;
  *node = TcLabelNode{nullptr, run->left, row, run->right, 1, Length(run), 1, nullptr, nullptr, run->left, false};
  run->component = node;
  return IPW_OK;
}

// The component with the smaller top row survives (on equal tops the one starting further left).
void Labeller::Merge(TcLabelNode* a, TcLabelNode* b) {
  bool aSurvives = a->top < b->top || (a->top == b->top && a->topLeft <= b->topLeft);
  TcLabelNode* survivor = aSurvives ? a : b;
  TcLabelNode* other = aSurvives ? b : a;
  other->next = survivor;
  if (other->top == survivor->top && other->topLeft < survivor->topLeft) survivor->topLeft = other->topLeft;
  if (other->left < survivor->left) survivor->left = other->left;
  if (other->top < survivor->top) survivor->top = other->top;
  if (other->right > survivor->right) survivor->right = other->right;
  survivor->openRuns += other->openRuns;
  survivor->pixelCount += other->pixelCount;
  survivor->runCount += other->runCount;
  if (other->head) {
    if (survivor->head) {
      survivor->tail->next = other->head;
      survivor->unsorted = true;
    } else {
      survivor->head = other->head;
      survivor->unsorted = other->unsorted;
    }
    survivor->tail = other->tail;
    other->head = other->tail = nullptr;
  }
}

// Follows merge links to the root; each merged node passed loses the run that pointed through it.
TcLabelNode* Labeller::ReleasePath(TcLabelNode* node) {
  while (node->next) {
    TcLabelNode* next = node->next;
    if (--node->openRuns == 0) tcPoolGive(&nodes_, node);
    node = next;
  }
  return node;
}

int Labeller::Close(TcLabelNode* root, int32_t row) {
  int32_t width = root->right - root->left + 1;
  int32_t height = row - root->top;
  if (root->unsorted) {
    Chain sorted = SortRuns(root->head);
    root->head = sorted.head;
    root->tail = sorted.tail;
  }
  int code = IPW_OK;
  TcLabelledComponent component{context_, object_, root->left, root->top, width, height,
                                root->pixelCount, root->runCount, root->head};
  if (width >= minimumWidth_ && height >= minimumHeight_) {
    code = ipwYieldCheck(context_);
    if (code == IPW_OK) code = function_(&component);
  }
  // The run list is a chain of pool nodes already: it goes back whole.
  tcPoolGiveChain(&runs_, root->head, root->tail);
  tcPoolGive(&nodes_, root);
  if (code != IPW_OK) {
    functionCode_ = code;
    return IPW_ERR_CALLBACK;
  }
  return IPW_OK;
}

int Labeller::MergePass(TcRun* previous, TcRun* current, int32_t row, int32_t tolerance) {
  TcRun* before = previous;  // the head sentinel lies far left: nothing bridges to it
  TcRun* candidate = current->next;
  for (TcRun* run = previous->next; run->left != kTcRunEnd; before = run, run = run->next) {
    while (candidate->right < run->left - tolerance) candidate = candidate->next;
    // A current-row run touching both this run and the one before joins them.
    bool bridged = candidate->left != kTcRunEnd && before != previous && before->right + tolerance >= candidate->left;
    if (run->component) {
      if (!bridged) continue;
      TcLabelNode* a = Root(before->component);
      TcLabelNode* b = Root(run->component);
      if (a != b) Merge(a, b);
    } else if (bridged) {
      TcLabelNode* root = Root(before->component);
      root->openRuns++;
      root->runCount++;
      root->pixelCount += Length(run);
      if (run->right > root->right) root->right = run->right;
      run->component = root;
    } else {
      int code = NewComponent(run, row - 1);
      if (code != IPW_OK) return code;
    }
  }
  return IPW_OK;
}

int Labeller::AttachPass(TcRun* previous, TcRun* current, int32_t row, int32_t tolerance) {
  TcRun* candidate = current->next;
  TcRun* run = previous->next;
  while (run->left != kTcRunEnd) {
    TcRun* next = run->next;
    TcLabelNode* root = ReleasePath(run->component);
    const int32_t left = run->left;
    const int32_t right = run->right;
    run->value = row - 1;
    run->next = root->head;
    root->head = run;
    if (!root->tail) root->tail = run;

    while (candidate->right < left - tolerance) candidate = candidate->next;
    if (candidate->left == kTcRunEnd || candidate->left > right + tolerance) {
      if (--root->openRuns == 0) {
        int code = Close(root, row);
        if (code != IPW_OK) {
          previous->next = next;
          return code;
        }
      }
    } else {
      if (!candidate->component) {
        candidate->component = root;
        if (candidate->left < root->left) root->left = candidate->left;
        root->pixelCount += Length(candidate);
        root->runCount++;
      } else {
        root->openRuns--;
      }
      TcRun* last = candidate;
      for (TcRun* more = candidate->next; more->left != kTcRunEnd && more->left <= right + tolerance;
           more = more->next) {
        more->component = root;
        root->openRuns++;
        root->runCount++;
        root->pixelCount += Length(more);
        last = more;
      }
      if (last->right > root->right) root->right = last->right;
    }
    run = next;
  }
  previous->next = run;  // only the end node stays
  return IPW_OK;
}

int Labeller::Run(const uint8_t* frameOrigin, int32_t bytesPerLine, int32_t firstX, int32_t firstRow,
                  int32_t width, int32_t height, int32_t tolerance, int* functionCode) {
  TcRun rows[2] = {};
  for (TcRun& head : rows) head.left = head.right = kTcRunStart;
  TcRun* previous = &rows[0];
  TcRun* current = &rows[1];
  const int32_t lastX = firstX + width - 1;
  int code = iFindRuns(context_, nullptr, -1, 0, previous, &runs_);
  for (int32_t row = firstRow; code == IPW_OK && row <= firstRow + height; ++row) {
    code = ipwYieldCheck(context_);
    if (code != IPW_OK) break;
    if (row < firstRow + height) {
      code = iFindRuns(context_, frameOrigin + ptrdiff_t(row) * bytesPerLine, lastX, firstX, current, &runs_);
    } else {
      code = iFindRuns(context_, nullptr, -1, 0, current, &runs_);  // the empty row after the page
    }
    if (code == IPW_OK) code = MergePass(previous, current, row, tolerance);
    if (code == IPW_OK) code = AttachPass(previous, current, row, tolerance);
    TcRun* swap = previous;
    previous = current;
    current = swap;
  }
  if (code == IPW_ERR_CALLBACK && functionCode) *functionCode = functionCode_;
  return code;
}

}  // namespace

int tcLabelComponents(IPWState* context, const uint8_t* frameOrigin, int32_t bytesPerLine, int32_t firstX,
                      int32_t firstRow, int32_t width, int32_t height, int32_t minimumWidth,
                      int32_t minimumHeight, int32_t tolerance, TcObject* object, TcComponentFn function,
                      int* functionCode) {
  int code = IPW_OK;
  if (tolerance < 0 || tolerance > 1 || !function || !frameOrigin || width < 0 || height < 0 || firstX < 0 ||
      firstRow < 0 || firstX + int64_t{width} > kTcRunEnd)
    code = IPW_ERR_PARAM;
  if (code == IPW_OK) {
    Labeller labeller(context, object, function, minimumWidth, minimumHeight);
    code = labeller.Run(frameOrigin, bytesPerLine, firstX, firstRow, width, height, tolerance, functionCode);
  }
  if (code != IPW_OK && code != IPW_ERR_CALLBACK) IPW_REPORT(context, code);
  return code;
}

void tcCentreRuns(TcLabelledComponent* component) {
  const int32_t centre = 2 * component->left + component->width - 1;
  intptr_t kind = 2;
  intptr_t row = component->runs ? component->runs->value : 0;
  for (TcRun* run = component->runs; run; run = run->next) {
    if (run->value != row) {
      kind = kind == 2 ? 4 : 2;
      row = run->value;
    }
    run->left = int16_t(2 * run->left - centre);
    run->right = int16_t(2 * run->right - centre);
    run->value = kind;
  }
}
