// Grouping for linearization: which page, pages or document-level part uses each object, the
// owner and mark keys that follow from it, and the content scan that gives each object a page uses
// the position (in eighths of the page's content) at which it is first needed.
//
// Usage follows the model of ISO 32000-1 Annex F as qpdf checks it: each page is walked from its
// dictionary without entering other pages, its /Parent or its /Thumb (walked for the page's
// thumbnail instead); the trailer's /Info and /Encrypt and every catalog entry are users of their
// own; /ViewerPreferences, /PageMode, /Threads, /OpenAction and /AcroForm (and /Encrypt) open the
// document. An object's part is decided by the set of its users.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/filter_decode.h"
#include "engine/filter.h"
#include "engine/linearizer.h"
#include "engine/pdfdoc.h"
#include "engine/api_return_codes.h"
#include "engine/writer.h"
#include "engine/xref.h"

namespace {

constexpr int kMaxNameText = 255;
constexpr int kMaxOperatorText = 127;
// Tags of claims that are not content positions (numerators once masked with 15).
constexpr int kTagAnnotations = -16;  // 0
constexpr int kTagImage = -8;         // 8
constexpr int kTagResources = -7;     // 9

// Who uses an object.
struct USAGE {
  uint32_t order = 0;  // first visit over all walks
  int firstPage = 0;
  int otherPages = 0;
  int lastPage = -1;
  int thumbs = 0;
  int lastThumb = -1;
  int others = 0;
  uint32_t otherOwner = 0;
  bool openDocument = false;
  bool outlines = false;
  bool root = false;
  bool encryption = false;
};

// A resource name met in content, with the position after its "/".
struct NAMEDUSE {
  PDFNAME* category;
  std::string name;
  int64_t position;
};

bool IsPageDict(const PDFOBJ& value) {
  return value.type == OBJ_DICT && PDFOBJ::IsName(value.DictGet(Atom(N_Type)), Atom(N_Page));
}

bool IsRegular(int c) {
  if (c < 0) return false;
  if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32) return false;
  return !std::strchr("()<>[]{}/%", c);
}

bool IsWhite(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// The resource category an operator looks its name operand up in, or null.
PDFNAME* CategoryOf(const std::string& op) {
  if (op == "CS" || op == "cs") return Atom(N_ColorSpace);
  if (op == "DP" || op == "BDC") return Atom(N_Properties);
  if (op == "Do") return Atom(N_XObject);
  if (op == "SC" || op == "sc" || op == "SCN" || op == "scn") return Atom(N_Pattern);
  if (op == "Tf") return Atom(N_Font);
  if (op == "gs") return Atom(N_ExtGState);
  if (op == "sh") return Atom(N_Shading);
  return nullptr;
}

// Scans a page's content streams for resource names given to the resource operators. Damaged
// content only loses position data: a stream that cannot be opened ends the scan.
class CONTENTSCANNER {
 public:
  CONTENTSCANNER() = default;

  // Each stream's end position (the tag of its claim), the names met, and the total length.
  std::vector<int64_t> streamEnds;
  std::vector<NAMEDUSE> names;
  int64_t position = 0;

  void Scan(const std::vector<PDFOBJ>& streams) {
    for (const PDFOBJ& stream : streams) {
      if (!stream.IsStream()) {
        streamEnds.push_back(position);
        continue;
      }
      FILTER* in = nullptr;
      try {
        in = OpenStream(1, stream);
        in_ = in;
        ScanStream();
      } catch (ZARVOL_RETURN_CODE) {
        // Position data of the rest of this page is lost; the grouping stands.
      }
      if (in) CloseAndDeleteFilter(&in);
      in_ = nullptr;
      ++position;  // the boundary counts as a space
      streamEnds.push_back(position);
      pendingName_.clear();
      inlineImage_ = false;
    }
  }

 private:
  int Get() {
    const int c = unread_ >= 0 ? unread_ : in_->GetByte();
    unread_ = -1;
    if (c >= 0) ++position;
    return c;
  }
  void Unget(int c) {
    if (c < 0) return;
    unread_ = c;
    --position;
  }

  void ScanStream() {
    unread_ = -1;
    for (;;) {
      int c = Get();
      if (c < 0) return;
      if (IsWhite(c)) continue;
      if (c == '%') {
        while (c >= 0 && c != 10 && c != 13) c = Get();
        continue;
      }
      if (c == '/') {
        const int64_t after = position;
        std::string name;
        bool tooLong = false;
        for (c = Get(); IsRegular(c); c = Get()) {
          if (c == '#') {
            const int h1 = Get();
            const int h2 = std::isxdigit(h1) ? Get() : -1;
            if (std::isxdigit(h1) && std::isxdigit(h2)) {
              c = std::stoi(std::string{static_cast<char>(h1), static_cast<char>(h2)}, nullptr, 16);
            } else {
              Unget(h2 >= 0 ? h2 : h1);
            }
          }
          if (name.size() >= kMaxNameText) tooLong = true;
          if (!tooLong) name.push_back(static_cast<char>(c));
        }
        Unget(c);
        pendingName_ = tooLong ? std::string() : name;
        namePosition_ = after;
        continue;
      }
      if (c == '(') {
        for (int depth = 1; depth > 0 && (c = Get()) >= 0;) {
          if (c == '\\') {
            Get();
          } else if (c == '(') {
            ++depth;
          } else if (c == ')') {
            --depth;
          }
        }
        continue;
      }
      if (c == '<') {
        c = Get();
        if (c == '<') continue;
        while (c >= 0 && c != '>') c = Get();
        continue;
      }
      if (c == '>') {
        c = Get();
        if (c == '>') {
          pendingName_.clear();
        } else {
          Unget(c);
        }
        continue;
      }
      if (!IsRegular(c)) continue;  // [ ] { } and stray delimiters
      std::string token(1, static_cast<char>(c));
      for (c = Get(); IsRegular(c); c = Get()) {
        if (token.size() < kMaxOperatorText) token.push_back(static_cast<char>(c));
      }
      Unget(c);
      const char first = token[0];
      if (!std::isalpha(static_cast<unsigned char>(first)) && first != '\'' && first != '"') continue;  // a number
      Operator(token);
    }
  }

  void Operator(const std::string& op) {
    if (!inlineImage_ && !pendingName_.empty() && std::isalpha(static_cast<unsigned char>(op[0]))) {
      if (PDFNAME* category = CategoryOf(op)) {
        names.push_back(NAMEDUSE{category, pendingName_, namePosition_});
        pendingName_.clear();
      }
    }
    if (op == "BI") {
      inlineImage_ = true;
    } else if (op == "ID") {
      SkipInlineData();
      inlineImage_ = false;
      pendingName_.clear();
    }
  }

  // Past the data of an inline image: up to "EI" between whitespace.
  void SkipInlineData() {
    int before = Get();
    for (int c = Get(); c >= 0; c = Get()) {
      if (c == 'E' && IsWhite(before)) {
        const int i = Get();
        if (i == 'I') {
          const int after = Get();
          if (after < 0 || IsWhite(after)) return;
          Unget(after);
        } else {
          Unget(i);
        }
      }
      before = c;
    }
  }

  FILTER* in_ = nullptr;
  int unread_ = -1;
  std::string pendingName_;
  int64_t namePosition_ = 0;
  bool inlineImage_ = false;
};

// The slot of the key in a dictionary value (resolved through a reference), or null.
PDFOBJ* SlotOf(PDFOBJ* holder, PDFNAME* key) {
  PDFOBJ* dict = holder;
  for (int links = 0; dict && dict->type == OBJ_REF && links < kMaxClaimChain; ++links) {
    XREFENTRY* entry = dict->LoadReferenced();
    dict = entry ? &entry->value : nullptr;
  }
  if (!dict || dict->type != OBJ_DICT) return nullptr;
  const int slot = dict->u.dict->Find(key);
  return slot >= 0 ? &dict->u.dict->slots[slot].value : nullptr;
}

class GROUPER {
 public:
  GROUPER(PDFDOC& doc, LINEARIZATION& lin) : doc_(doc), lin_(lin) {}

  void Run();

 private:
  struct PENDING {
    PDFOBJ* slot;
    int tag;
    bool top;
  };

  USAGE& UsageOf(XREFENTRY* entry) {
    if (entry->sequence == 0) {
      usages_.emplace_back();
      usages_.back().order = static_cast<uint32_t>(usages_.size());
      entries_.push_back(entry);
      entry->sequence = static_cast<uint32_t>(usages_.size());
    }
    return usages_[entry->sequence - 1];
  }

  // Walks from the pending roots under a new stamp; onEntry(entry, usage, tag) for every
  // indirect object reached first. Other pages are never entered; a page's /Thumb goes to thumbs.
  template <class OnEntry>
  void Walk(uint32_t stamp, OnEntry onEntry, std::vector<PDFOBJ*>* thumbs) {
    while (!pending_.empty()) {
      const PENDING current = pending_.back();
      pending_.pop_back();
      PDFOBJ* value = current.slot;
      XREFENTRY* entry = nullptr;
      if (value->type == OBJ_REF) {
        entry = doc_.CollapseReference(value);
        if (!entry) continue;
        value = &entry->value;
      }
      const bool page = IsPageDict(*value);
      if (page && !current.top) continue;
      if (entry) {
        if (entry->passStamp == stamp) continue;
        entry->passStamp = stamp;
        onEntry(entry, UsageOf(entry), current.tag);
      }
      Push(value, current.tag, page, thumbs);
    }
  }

  void Push(PDFOBJ* value, int tag, bool page, std::vector<PDFOBJ*>* thumbs) {
    if (value->type == OBJ_ARRAY) {
      PDFARRAY* array = value->u.array;
      for (int i = array->count - 1; i >= 0; --i) pending_.push_back(PENDING{&array->elements[i], tag, false});
    } else if (value->type == OBJ_DICT) {
      PDFDICT* dict = value->u.dict;
      for (int i = dict->slotCount - 1; i >= 0; --i) {
        DICTENTRY& slot = dict->slots[i];
        if (!slot.key) continue;
        if (page && slot.key == Atom(N_Parent)) continue;
        if (page && slot.key == Atom(N_Thumb)) {
          if (thumbs) thumbs->push_back(&slot.value);
          continue;
        }
        pending_.push_back(PENDING{&slot.value, tag, false});
      }
    }
  }

  void PushInheritedAttributes();
  void WalkPage(int index, PDFOBJ& page, std::vector<PDFOBJ*>& thumbs);
  void WalkDocumentUser(PDFOBJ* root, PDFNAME* key, bool fromTrailer);
  void Classify();

  PDFDOC& doc_;
  LINEARIZATION& lin_;
  std::vector<USAGE> usages_;
  std::vector<XREFENTRY*> entries_;
  std::vector<PENDING> pending_;
  std::vector<std::vector<std::pair<XREFENTRY*, int>>> pageVisits_;  // pages after the first
  std::vector<int64_t> contentLength_;
  bool outlinesInFirstPage_ = false;
  XREFENTRY* outlinesEntry_ = nullptr;
};

// Every page receives its inherited /Resources, /MediaBox, /CropBox and /Rotate, and the page tree
// nodes lose them: a linearized file's page tree holds no inheritable attribute. Each node's
// /Count becomes the number of pages below it, so the tree agrees with /N.
void GROUPER::PushInheritedAttributes() {
  static const PredefinedName kInherited[] = {N_Resources, N_MediaBox, N_CropBox, N_Rotate};
  for (int i = 0; i < doc_.pageCount; ++i) {
    PDFOBJ page = doc_.GetPage(i);
    if (page.type != OBJ_DICT) continue;
    for (PredefinedName key : kInherited) page.InheritFromParent(Atom(key));
  }
  // Post-order over the tree from /Pages, each node entered once (a looping tree ends).
  struct LEVEL {
    PDFOBJ node;
    PDFOBJ kids;
    int next;
    int64_t pages;
  };
  std::vector<LEVEL> stack;
  std::unordered_set<const void*> entered;
  auto enter = [&](PDFOBJ node) -> bool {
    if (node.Deref() != OBJ_DICT || !entered.insert(node.u.dict).second) return false;
    PDFOBJ kids = node.DictGet(Atom(N_Kids));
    if (kids.Deref() != OBJ_ARRAY) return false;
    stack.push_back(LEVEL{node, kids, 0, 0});
    return true;
  };
  enter(doc_.catalog.DictGet(Atom(N_Pages)));
  while (!stack.empty()) {
    LEVEL& level = stack.back();
    if (level.next < level.kids.u.array->count) {
      PDFOBJ kid = level.kids.GetAt(level.next++);
      if (!enter(kid)) {
        PDFOBJ leaf = kid;
        if (leaf.Deref() == OBJ_DICT && leaf.DictGet(Atom(N_Kids)).ResolvedType() != OBJ_ARRAY) ++level.pages;
      }
      continue;
    }
    PDFOBJ node = level.node;
    const int64_t pages = level.pages;
    stack.pop_back();
    for (PredefinedName key : kInherited) node.DictRemove(Atom(key));
    PDFOBJ count;
    count.SetInt(pages);
    node.DictPut(Atom(N_Count), count);
    if (!stack.empty()) stack.back().pages += pages;
  }
}

void GROUPER::WalkPage(int index, PDFOBJ& page, std::vector<PDFOBJ*>& thumbs) {
  XREFENTRY* pageEntry = lin_.pageEntries[static_cast<size_t>(index)];
  const uint32_t stamp = ++doc_.passStampCounter;
  pageEntry->passStamp = stamp;
  USAGE& own = UsageOf(pageEntry);
  auto record = [this, index](XREFENTRY* entry, USAGE& usage, int tag) {
    if (index == 0) {
      usage.firstPage = 1;
    } else {
      ++usage.otherPages;
      usage.lastPage = index;
      pageVisits_[static_cast<size_t>(index)].emplace_back(entry, tag);
    }
  };
  record(pageEntry, own, kTagResources);

  PDFDICT* dict = page.u.dict;
  PDFOBJ* contents = nullptr;
  PDFOBJ* annots = nullptr;
  PDFOBJ* resources = nullptr;
  std::vector<PDFOBJ*> rest;
  for (int i = 0; i < dict->slotCount; ++i) {
    DICTENTRY& slot = dict->slots[i];
    if (!slot.key || slot.key == Atom(N_Parent)) continue;
    if (slot.key == Atom(N_Thumb)) {
      thumbs.push_back(&slot.value);
      lin_.hasThumb[static_cast<size_t>(index)] = slot.value.type == OBJ_REF ? 1 : 0;
    } else if (slot.key == Atom(N_Contents)) {
      contents = &slot.value;
    } else if (slot.key == Atom(N_Annots)) {
      annots = &slot.value;
    } else if (slot.key == Atom(N_Resources)) {
      resources = &slot.value;
    } else {
      rest.push_back(&slot.value);
    }
  }

  // The first page records no positions, so its content is not scanned.
  CONTENTSCANNER scanner;
  std::vector<PDFOBJ*> contentSlots;
  if (contents) {
    PDFOBJ* list = contents;
    if (list->type == OBJ_REF) {
      XREFENTRY* entry = list->LoadReferenced();
      if (entry && entry->value.type == OBJ_ARRAY) {
        // The array object itself is claimed with the first stream's tag.
        contentSlots.push_back(list);
        list = &entry->value;
      }
    }
    if (list->type == OBJ_ARRAY) {
      for (int i = 0; i < list->u.array->count; ++i) contentSlots.push_back(&list->u.array->elements[i]);
    } else {
      contentSlots.push_back(list);
    }
    if (index > 0) {
      std::vector<PDFOBJ> streams;
      for (PDFOBJ* slot : contentSlots) {
        PDFOBJ stream = *slot;
        if (stream.Deref() == OBJ_ARRAY) continue;
        streams.push_back(stream);
      }
      scanner.Scan(streams);
    }
  }
  contentLength_[static_cast<size_t>(index)] = std::max<int64_t>(scanner.position, 1);

  // Pushed last first: content, named resources in content order, annotations, resources, the rest.
  pending_.clear();
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) pending_.push_back(PENDING{*it, kTagResources, false});
  if (resources) pending_.push_back(PENDING{resources, kTagResources, false});
  if (annots) pending_.push_back(PENDING{annots, kTagAnnotations, false});
  for (auto it = scanner.names.rbegin(); it != scanner.names.rend(); ++it) {
    PDFOBJ* category = resources ? SlotOf(resources, it->category) : nullptr;
    if (!category) continue;
    PDFOBJ atom;
    atom.SetName(PDFNAME::Intern(it->name.c_str()));
    PDFOBJ* named = SlotOf(category, atom.u.atom);
    if (!named) continue;
    PDFOBJ target = *named;
    const bool image = it->category == Atom(N_XObject) && target.Deref() == OBJ_DICT &&
                       PDFOBJ::IsName(target.DictGet(Atom(N_Subtype)), Atom(N_Image));
    pending_.push_back(PENDING{named, image ? kTagImage : static_cast<int>(std::min<int64_t>(it->position, INT32_MAX)), false});
  }
  size_t streamIndex = contentSlots.size();
  for (auto it = contentSlots.rbegin(); it != contentSlots.rend(); ++it) {
    --streamIndex;
    int64_t end = 0;
    if (!scanner.streamEnds.empty()) {
      // The array object (first slot when present) takes the first stream's end.
      const size_t offset = contentSlots.size() - scanner.streamEnds.size();
      const size_t at = streamIndex >= offset ? streamIndex - offset : 0;
      end = scanner.streamEnds[std::min(at, scanner.streamEnds.size() - 1)];
    }
    pending_.push_back(PENDING{*it, static_cast<int>(std::min<int64_t>(end, INT32_MAX)), false});
  }
  Walk(stamp, record, &thumbs);
}

void GROUPER::WalkDocumentUser(PDFOBJ* root, PDFNAME* key, bool fromTrailer) {
  const uint32_t stamp = ++doc_.passStampCounter;
  uint32_t owner = kOwnerOther;
  bool openDocument = false;
  bool outlines = false;
  bool encryption = false;
  if (fromTrailer) {
    if (key == Atom(N_Encrypt)) {
      openDocument = encryption = true;
    } else if (key == Atom(N_Info)) {
      owner = kOwnerInfo;
    }
  } else if (key == Atom(N_ViewerPreferences) || key == Atom(N_PageMode) || key == Atom(N_Threads) ||
             key == Atom(N_OpenAction) || key == Atom(N_AcroForm)) {
    openDocument = true;
  } else if (key == Atom(N_Outlines)) {
    outlines = true;
  } else if (key == Atom(N_Names) || key == Atom(N_Dests)) {
    owner = kOwnerNames;
  } else if (key == Atom(N_PageLabels)) {
    owner = kOwnerPageLabels;
  } else if (key == Atom(N_StructTreeRoot)) {
    owner = kOwnerStructTree;
  } else if (key == Atom(N_Pages)) {
    owner = kOwnerPageTree;
  } else if (key == Atom(N_Metadata)) {
    owner = kOwnerMetadata;
  } else if (key == Atom(N_JT)) {
    owner = kOwnerJobTicket;
  }
  pending_.clear();
  pending_.push_back(PENDING{root, 0, true});
  bool first = true;
  Walk(stamp,
       [&](XREFENTRY* entry, USAGE& usage, int) {
         if (first && outlines) outlinesEntry_ = entry;
         first = false;
         if (openDocument) {
           usage.openDocument = true;
           if (encryption) usage.encryption = true;
         } else if (outlines) {
           usage.outlines = true;
         } else {
           if (usage.others == 0 || usage.otherOwner == 0) usage.otherOwner = owner;
           ++usage.others;
         }
       },
       nullptr);
}

void GROUPER::Classify() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    XREFENTRY* entry = entries_[i];
    const USAGE& usage = usages_[i];
    uint32_t owner;
    uint32_t mark = kMarkOther;
    const bool image = entry->value.IsStream() &&
                       PDFOBJ::IsName(entry->value.DictGet(Atom(N_Subtype)), Atom(N_Image));
    const uint32_t pageMark = image ? kMarkImage : kMarkContent;
    if (usage.root) {
      owner = kOwnerFirstPage;
      mark = kMarkCatalog;
    } else if (usage.outlines) {
      owner = outlinesInFirstPage_ ? kOwnerFirstPage : kOwnerOutlines;
      mark = kMarkOutline;
    } else if (usage.openDocument) {
      owner = kOwnerFirstPage;
      mark = usage.encryption ? kMarkEncryption : kMarkOpenDocument;
    } else if (usage.firstPage && !usage.others && !usage.otherPages && !usage.thumbs) {
      owner = kOwnerFirstPage;
      mark = pageMark;
    } else if (usage.firstPage) {
      owner = kOwnerFirstPage;
      mark = kMarkOther;
    } else if (usage.otherPages == 1 && !usage.others && !usage.thumbs) {
      owner = static_cast<uint32_t>(usage.lastPage) + 1;
      mark = pageMark;
    } else if (usage.otherPages > 1) {
      owner = kOwnerSharedBase + static_cast<uint32_t>(usage.lastPage) + 1;
    } else if (usage.thumbs == 1 && !usage.others) {
      owner = kOwnerThumbnailBase + static_cast<uint32_t>(usage.lastThumb);
      mark = kMarkThumbnail;
    } else if (usage.thumbs > 1) {
      owner = kOwnerThumbnailShared;
      mark = kMarkThumbnail;
    } else {
      owner = usage.otherOwner ? usage.otherOwner : kOwnerOther;
    }
    entry->ownerKey = owner;
    entry->markKey = mark;
    entry->sequence = usage.order;
  }
  for (XREFENTRY* page : lin_.pageEntries) page->markKey = kMarkPage;
  // The outline dictionary heads its group.
  if (outlinesEntry_ && outlinesEntry_->markKey == kMarkOutline) outlinesEntry_->sequence = 0;
}

void GROUPER::Run() {
  if (doc_.catalog.type != OBJ_DICT) ThrowUndefinedResult();
  const int pages = static_cast<int>(doc_.GetPage(-1).u.integer);
  doc_.pageCount = pages;
  PushInheritedAttributes();
  // Annex F needs a first page; a file without pages cannot be linearized.
  if (pages < 1) ThrowRangeCheck();
  lin_.pageEntries.assign(static_cast<size_t>(pages), nullptr);
  lin_.hasThumb.assign(static_cast<size_t>(pages), 0);
  lin_.sharedUses.assign(static_cast<size_t>(pages), {});
  pageVisits_.assign(static_cast<size_t>(pages), {});
  contentLength_.assign(static_cast<size_t>(pages), 1);
  for (int i = 0; i < pages; ++i) {
    PDFOBJ page = doc_.GetPage(i);
    XREFENTRY* entry = page.type == OBJ_DICT ? doc_.sections.FindByBody(page.u.dict) : nullptr;
    // A page must be an indirect object of its own, met once in the tree, for the hint tables.
    if (!entry || entry->ownerKey != 0) ThrowRangeCheck();
    entry->ownerKey = 1;  // seen; the classification sets the real key
    lin_.pageEntries[static_cast<size_t>(i)] = entry;
  }

  // The outline hint table names the outline dictionary by its object number.
  PDFOBJ outlines = doc_.catalog.DictGet(Atom(N_Outlines));
  if (outlines.type == OBJ_DICT) {
    PDFOBJ reference;
    doc_.NewIndirectObject(reference, outlines);
    doc_.catalog.DictPut(Atom(N_Outlines), reference);
  }
  PDFOBJ pageMode = doc_.catalog.DictGet(Atom(N_PageMode));
  outlinesInFirstPage_ = PDFOBJ::IsName(pageMode, Atom(N_UseOutlines)) &&
                         doc_.catalog.DictGet(Atom(N_Outlines)).type != OBJ_NULL;

  for (int i = 0; i < pages; ++i) {
    PDFOBJ page = doc_.GetPage(i);
    std::vector<PDFOBJ*> thumbs;
    WalkPage(i, page, thumbs);
    if (!thumbs.empty()) {
      const uint32_t stamp = ++doc_.passStampCounter;
      pending_.clear();
      for (PDFOBJ* thumb : thumbs) pending_.push_back(PENDING{thumb, 0, false});
      Walk(stamp,
           [i](XREFENTRY*, USAGE& usage, int) {
             ++usage.thumbs;
             usage.lastThumb = i;
           },
           nullptr);
    }
  }

  // Document-level users: the catalog's entries in the order of the document-level parts, then
  // the others, then the trailer's /Info and /Encrypt.
  PDFOBJ* catalogSlot = &doc_.catalog;
  if (XREFENTRY* rootEntry = doc_.rootAsRead.type == OBJ_REF ? doc_.rootAsRead.LoadReferenced() : nullptr) {
    if (rootEntry->value.type == OBJ_DICT) {
      catalogSlot = &rootEntry->value;
      UsageOf(rootEntry).root = true;
      rootEntry->passStamp = ++doc_.passStampCounter;
    }
  }
  static const PredefinedName kOrdered[] = {N_Names, N_Dests, N_PageLabels, N_StructTreeRoot, N_AcroForm,
                                            N_Pages, N_Metadata, N_JT};
  PDFDICT* catalog = catalogSlot->u.dict;
  std::vector<int> done(static_cast<size_t>(catalog->slotCount), 0);
  PDFOBJ* info = nullptr;
  PDFOBJ* encrypt = nullptr;
  if (doc_.sections.head && doc_.sections.head->trailer.type == OBJ_DICT) {
    PDFOBJ& trailer = doc_.sections.head->trailer;
    info = SlotOf(&trailer, Atom(N_Info));
    encrypt = SlotOf(&trailer, Atom(N_Encrypt));
  }
  for (PredefinedName key : kOrdered) {
    const int slot = catalog->Find(Atom(key));
    if (slot < 0) continue;
    done[static_cast<size_t>(slot)] = 1;
    WalkDocumentUser(&catalog->slots[slot].value, Atom(key), false);
    if (key == N_Dests && info) WalkDocumentUser(info, Atom(N_Info), true);
  }
  if (catalog->Find(Atom(N_Dests)) < 0 && info) WalkDocumentUser(info, Atom(N_Info), true);
  for (int slot = 0; slot < catalog->slotCount; ++slot) {
    if (done[static_cast<size_t>(slot)] || !catalog->slots[slot].key) continue;
    WalkDocumentUser(&catalog->slots[slot].value, catalog->slots[slot].key, false);
  }
  if (encrypt) WalkDocumentUser(encrypt, Atom(N_Encrypt), true);

  // Whatever only this model does not reach (a page outside the tree named by an annotation, say)
  // is still written, with the other objects.
  PDFOBJ root = doc_.rootAsRead;
  WalkGraph(doc_, &root, ++doc_.passStampCounter, [this](XREFENTRY* entry) {
    if (entry->sequence == 0) {
      USAGE& usage = UsageOf(entry);
      usage.others = 1;
      usage.otherOwner = kOwnerOther;
    }
  });

  Classify();

  // Per page after the first: the first-page and shared objects it uses, with their numerators.
  for (int i = 1; i < pages; ++i) {
    const int64_t length = contentLength_[static_cast<size_t>(i)];
    for (const auto& [entry, tag] : pageVisits_[static_cast<size_t>(i)]) {
      const bool firstPagePart = entry->ownerKey == kOwnerFirstPage && entry->markKey >= kMarkPage &&
                                 entry->markKey < kMarkXref;
      const bool shared = entry->ownerKey >= kOwnerSharedBase && entry->ownerKey < kOwnerThumbnailBase;
      if (!firstPagePart && !shared) continue;
      int numerator = tag < 0 ? (tag & 15) : static_cast<int>(static_cast<int64_t>(tag) * 8 / length);
      numerator = std::min(numerator, 9);
      lin_.sharedUses[static_cast<size_t>(i)].push_back(SHAREDUSE{entry, numerator});
    }
  }
}

}  // namespace

void GroupObjectsForLinearization(PDFDOC& doc, LINEARIZATION& lin) {
  int32_t number = 0;
  lin.linearizationDict = doc.NewObjectNumber(number);
  lin.hintStream = doc.NewObjectNumber(number);
  ++doc.passStampCounter;
  GROUPER grouper(doc, lin);
  grouper.Run();
  XREFENTRY* dict = lin.linearizationDict;
  dict->ownerKey = kOwnerFirstPage;
  dict->markKey = kMarkLinearizationDict;
  dict->sequence = 0;
  dict->passStamp = doc.passStampCounter;
  dict->value.InitDict(8);
  XREFENTRY* hint = lin.hintStream;
  hint->ownerKey = kOwnerFirstPage;
  hint->markKey = kMarkHintStream;
  hint->sequence = 0;
  hint->passStamp = doc.passStampCounter;
  hint->value.SetInt(3);
  doc.AssignOutputNumbers(1);
}
