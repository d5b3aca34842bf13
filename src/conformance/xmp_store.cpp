// The triple store: triples in insertion order, with two chains per triple (by subject, and by
// subject and predicate) so that a lookup costs the triples it may return instead of a scan of
// the store. A triple whose subject changes (taken out, dropped, deleted) stays on its chains
// and is skipped there; closing the gaps rebuilds the chains.
#include <cstdio>

#include "conformance/xmp_processor.h"
#include "engine/api_log.h"

namespace {
// The subject of a triple taken out until the gaps are closed.
const char kRemovedSubject[] = "?removed?";
}  // namespace

// Appends at the tail of both chains, so callers must link rows in ascending index for the chains
// to keep insertion order. The row's own links_ entry must already exist and be fresh, because
// this method writes only the predecessor's link.
void XMPPROCESSOR::LinkTriple(int64_t index) {
  const XMPTRIPLE& triple = triples[index];
  // A row dropped by FirstItemDropRest has a null subject: it keeps its slot but joins no chain on
  // a rebuild.
  if (!triple.subject) return;
  // The first use of a subject creates its chain, and a negative tail marks it as empty. Rows 0, 3
  // and 5 of one subject give head 0, links 0 to 3 to 5, and tail 5.
  CHAIN& bySubject = subjectChains_[triple.subject];
  if (bySubject.tail >= 0)
    links_[bySubject.tail].nextOfSubject = index;
  else
    bySubject.head = index;
  bySubject.tail = index;
  CHAIN& byKey = keyChains_[KEY(triple.subject, triple.predicate)];
  if (byKey.tail >= 0)
    links_[byKey.tail].nextOfKey = index;
  else
    byKey.head = index;
  byKey.tail = index;
}

void XMPPROCESSOR::RebuildIndex() {
  subjectChains_.clear();
  keyChains_.clear();
  for (int64_t i = 0; i < tripleCount; ++i) {
    // Without this reset the last row of a chain would keep its old successor, and a walk would
    // run on into an unrelated row.
    links_[i] = LINKS();
    LinkTriple(i);
  }
}

// Stores the four pointers as they are. Lookups compare pointers, not text, so the strings must
// already be interned.
XMPTRIPLE* XMPPROCESSOR::NewTriple(const char* subject, const char* predicate, const char* object,
                                   const char* qualifier) {
  XMPTRIPLE triple;
  triple.subject = subject;
  triple.predicate = predicate;
  triple.object = object;
  triple.qualifier = qualifier;
  triples.push_back(triple);
  links_.push_back(LINKS());
  // The new row's index is the count before the increment: with 4 rows stored, row 4 is linked and
  // the count becomes 5.
  LinkTriple(tripleCount++);
  return &triples.back();
}

// Adds a row without looking for an existing one, so a subject and predicate may occur more than
// once; FindTriple then returns the earliest. Unlike SetTriple it leaves changeCount alone.
void XMPPROCESSOR::AppendTriple(const char* subject, const char* predicate, const char* object,
                                const char* qualifier) {
  if (tripleCount >= kMaxXmpTriples) {
    CloseInput();  // the read ends here; the lexer reports the elements left open
    return;
  }
  object = object ? Intern(object) : vocabulary.empty;
  qualifier = qualifier ? Intern(qualifier) : vocabulary.empty;
  if (traceTriples) LogPrintf("  TRIPLE: %s $ %s $ %s $ %s\n", subject, predicate, object, qualifier);
  NewTriple(subject, predicate, object, qualifier);
}

void XMPPROCESSOR::SetTriple(const char* subject, const char* predicate, const char* object,
                             const char* qualifier) {
  if (!subject) subject = vocabulary.empty;
  // The top subject is recognised by its address, so it bypasses Intern here and in FindTriple.
  if (subject != kXmpTopSubject) subject = Intern(subject);
  predicate = Intern(predicate);
  object = object ? Intern(object) : vocabulary.empty;
  qualifier = qualifier ? Intern(qualifier) : vocabulary.empty;
  if (XMPTRIPLE* triple = FindTriple(subject, predicate)) {
    // Both sides are interned, so comparing pointers is enough. Setting the same value again does
    // not count as a change.
    if (triple->object == object && triple->qualifier == qualifier) return;
    triple->object = object;
    triple->qualifier = qualifier;
    ++changeCount;
    return;
  }
  NewTriple(subject, predicate, object, qualifier);
  ++changeCount;
}

XMPTRIPLE* XMPPROCESSOR::FindTriple(const char* subject, const char* predicate) {
  if (!subject) return nullptr;
  if (subject != kXmpTopSubject) subject = Intern(subject);
  predicate = Intern(predicate);
  auto chain = keyChains_.find(KEY(subject, predicate));
  if (chain == keyChains_.end()) return nullptr;
  for (int64_t i = chain->second.head; i >= 0; i = links_[i].nextOfKey) {
    XMPTRIPLE& triple = triples[i];
    // The chain may still hold rows whose subject has changed since they were linked; the subject
    // test passes over them.
    if (triple.subject == subject && triple.predicate == predicate) return &triple;
  }
  return nullptr;
}

// The cursor holds the index of the row returned last; a negative index means the walk has not
// begun. The caller may take out or drop that row between calls, since its link survives, but
// CloseGaps renumbers the rows and ends the cursor's use.
XMPTRIPLE* XMPPROCESSOR::NextTripleOfSubject(XMPCURSOR& cursor) {
  if (!cursor.subject || cursor.index >= tripleCount) return nullptr;
  int64_t i;
  if (cursor.index < 0) {
    auto chain = subjectChains_.find(cursor.subject);
    i = chain == subjectChains_.end() ? -1 : chain->second.head;
  } else {
    i = links_[cursor.index].nextOfSubject;
  }
  for (; i >= 0; i = links_[i].nextOfSubject) {
    if (triples[i].subject != cursor.subject) continue;
    cursor.index = i;
    return &triples[i];
  }
  // Parks the cursor past the last row, so that another call returns null instead of starting
  // again at the head.
  cursor.index = tripleCount;
  return nullptr;
}

// A literal, or a node without a type, stands for itself. A typed node yields its rdf:_1 triple,
// or null when it has none.
XMPTRIPLE* XMPPROCESSOR::FirstItem(XMPTRIPLE* triple) {
  if (!triple) return nullptr;
  const bool node = triple->qualifier == vocabulary.blank || triple->qualifier == vocabulary.resource;
  if (!node || !TypeOf(triple->object)) return triple;
  return FindTriple(triple->object, ItemPredicate(1));
}

// Drops items from rdf:_2 up to the first missing number: with items 1, 2, 3 and 5, it drops 2 and
// 3 and keeps 5.
XMPTRIPLE* XMPPROCESSOR::FirstItemDropRest(XMPTRIPLE* triple) {
  XMPTRIPLE* first = FirstItem(triple);
  if (!first || first == triple) return first;
  for (int64_t n = 2;; ++n) {
    XMPTRIPLE* item = FindTriple(triple->object, ItemPredicate(n));
    if (!item) break;
    // A null subject hides the row from lookups and walks. It is not counted in removedCount_, so
    // CloseGaps keeps the row.
    item->subject = nullptr;
    ++changeCount;
  }
  return first;
}

// Only marks the row, so indexes and links stay valid until CloseGaps. The marker test keeps a row
// from being counted twice.
void XMPPROCESSOR::TakeOut(XMPTRIPLE* triple) {
  if (!triple || triple->subject == kRemovedSubject) return;
  triple->subject = kRemovedSubject;
  ++removedCount_;
}

// Moves the kept rows down in order, so earlier triple pointers and indexes no longer fit. Rows A,
// removed, C, D become A, C, D with a count of 3.
void XMPPROCESSOR::CloseGaps() {
  if (removedCount_ == 0) return;
  int64_t kept = 0;
  for (int64_t i = 0; i < tripleCount; ++i)
    if (triples[i].subject != kRemovedSubject) triples[kept++] = triples[i];
  tripleCount = kept;
  triples.resize(static_cast<size_t>(kept));
  links_.resize(static_cast<size_t>(kept));
  removedCount_ = 0;
  RebuildIndex();
}

void XMPPROCESSOR::RemoveTopLevelProperty(const char* name) {
  name = Intern(name);
  // Each pass hides one match, so the next lookup finds the following duplicate; the gaps are
  // closed once, after the loop.
  for (XMPTRIPLE* triple = FindTriple(kXmpTopSubject, name); triple; triple = FindTriple(kXmpTopSubject, name)) {
    TakeOut(triple);
    ++changeCount;
  }
  CloseGaps();
}

void XMPPROCESSOR::SetTopLevelText(const char* name, const char* value) {
  SetTriple(kXmpTopSubject, name, value, vocabulary.textLang);
}

// Replaces only the object and keeps the existing qualifier, whereas SetTopLevelText also resets
// the qualifier.
void XMPPROCESSOR::SetTopLevelValue(const char* name, const char* value) {
  value = Intern(value);
  XMPTRIPLE* triple = FindTriple(kXmpTopSubject, name);
  if (!triple) return SetTopLevelText(name, value);
  if (triple->object == value) return;
  triple->object = value;
  ++changeCount;
}

namespace {
// A new node of one item for the top-level property; the old value's node stays unreferenced.
void SetOneItemContainer(XMPPROCESSOR& xmp, const char* name, const char* text, const char* containerType,
                         const char* itemQualifier) {
  // The node id ties the three triples together: it is the object of the property and the subject
  // of both the type and item 1.
  const char* node = xmp.NewBlankNodeId();
  xmp.SetTriple(kXmpTopSubject, name, node, xmp.vocabulary.blank);
  xmp.SetTriple(node, xmp.vocabulary.rdfType, containerType, xmp.vocabulary.resource);
  xmp.SetTriple(node, xmp.ItemPredicate(1), text, itemQualifier);
}
}  // namespace

void XMPPROCESSOR::SetContainerProperty(const char* name, const char* text, const char* containerType) {
  SetOneItemContainer(*this, name, text, containerType, vocabulary.textLang);
}

void XMPPROCESSOR::SetLangAltProperty(const char* name, const char* text) {
  SetOneItemContainer(*this, name, text, vocabulary.rdfAlt, vocabulary.xDefault);
}

// Does not use the id up: with the counter at 4, repeated calls give zzz_005 until NewBlankNodeId
// advances it.
const char* XMPPROCESSOR::PeekBlankNodeId() {
  char id[32];
  std::snprintf(id, sizeof id, "zzz_%03d", blankNodeCounter + 1);
  return Intern(id);
}

const char* XMPPROCESSOR::NewBlankNodeId() {
  const char* id = PeekBlankNodeId();
  ++blankNodeCounter;
  return id;
}

// The interned result can be compared with a stored predicate by pointer, as WritePropertyElement
// does.
const char* XMPPROCESSOR::ItemPredicate(int64_t n) {
  char name[40];
  std::snprintf(name, sizeof name, "rdf:_%lld", static_cast<long long>(n));
  return Intern(name);
}
