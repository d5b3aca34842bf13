// The re-tagger's operators: marked content dropped, shown strings and images wrapped, forms
// re-written where they are first drawn, inline images copied whole.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "fonts/cid_iterator.h"
#include "fonts/content_images.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "fonts/content_state.h"
#include "fonts/text_showing.h"
#include "image/image_limits.h"
#include "image/tag_content.h"
#include "image/tag_page.h"

namespace {

constexpr uint32_t kTraceTagging = 0x1000;
// A string's last fragment takes the rest of it.
constexpr int64_t kRestOfString = 1000000000;
constexpr int kSpaceCode = 32;

// The value is resolved first, so an MCID held in an indirect object counts too; one that is not
// an integer does not.
bool IsMcid(const PDFOBJ& properties) { return properties.DictGet(Atom(N_MCID)).ResolvedType() == OBJ_INT; }

// The entries that a sequence keeps when its MCID goes: without them it would mean nothing.
PDFOBJ KeptSpanProperties(const PDFOBJ& properties) {
  // Stays null until one of the keys is found. MarkedContentOperator tells by that whether to
  // write a /Span or drop the sequence.
  PDFOBJ kept;
  for (PredefinedName key : {N_ActualText, N_Alt, N_E, N_Lang}) {
    PDFOBJ value = Resolved(properties.DictGet(Atom(key)));
    if (value.type == OBJ_NULL) continue;
    if (kept.type == OBJ_NULL) kept.InitDict(4);
    kept.DictPut(Atom(key), value);
  }
  return kept;
}

// Must count just what SplitText hands to SplitString, since textIndex moves by this number when
// the array is copied whole and by one per string when it is split.
int32_t StringCount(const PDFOBJ& array) {
  int32_t strings = 0;
  for (int i = 0; i < array.u.array->count; ++i) {
    if (array.u.array->elements[i].type == OBJ_STRING) ++strings;
  }
  return strings;
}

// The resource of the name in the category, or null.
PDFOBJ LookUp(PDFDOC* doc, const std::string& name, int category) {
  PDFOBJ value = NameObject(PDFNAME::Intern(name.c_str()));
  OPSTACK::Push(value);
  LookupResource(doc, category);
  OPSTACK::PopInto(value);
  // A name that comes back is taken as not found, and the callers get null for it.
  return value.type == OBJ_NAME ? PDFOBJ() : value;
}

}  // namespace

void CONTENTTAGGER::DoOperator() {
  const std::string& op = keywordText_;
  // These three are values, not operators, so they go on waiting with the other operands.
  if (op == "true" || op == "false" || op == "null") {
    ++lineCount_;
    return;
  }
  if (op == "BI") {
    ++lineCount_;
    // "BI" and the dictionary after it stay in spans_ until "ID", because the wrapper has to be
    // written before them.
    inlineStart_ = spans_.size() - 1;
    inlineOpen_ = true;
    return;
  }
  if (op == "BDC" || op == "BMC") return MarkedContentOperator(op == "BDC");
  if (op == "EMC") return EndMarkedContent();
  const bool quote = op == "'", doubleQuote = op == "\"";
  if (op == "Tj" || op == "TJ" || quote || doubleQuote) {
    // Without a page a shown string is not touched: it falls through to the plain copy at the end.
    if (page_) return TagTextOperator(op == "TJ", quote || doubleQuote, doubleQuote);
  } else if (op == "Do") {
    return DoXObject();
  } else if (op == "ID") {
    return InlineImage();
  } else if (op == "Tf") {
    SetFont();
  } else if (op == "q") {
    if (savedFonts_.size() < size_t(kMaxTaggerSavedFonts)) {
      savedFonts_.push_back(font_);
    } else {
      // Counts the saves beyond the limit so that their Q operators do not take a font from an
      // outer level. With one unsaved q, the first Q only lowers the count and the second restores
      // a font.
      ++unsavedFonts_;
    }
  } else if (op == "Q") {
    if (unsavedFonts_ > 0) {
      --unsavedFonts_;
    } else if (!savedFonts_.empty()) {
      font_ = savedFonts_.back();
      savedFonts_.pop_back();
      shownFont_.reset();
      shownFontRead_ = false;
    }
  }
  FlushTokens();
  NewLine();
}

void CONTENTTAGGER::MarkedContentOperator(bool withProperties) {
  // Starts as kept, so a sequence whose operands do not parse, or are too many or too few, is
  // copied with its EMC.
  uint8_t keep = 1;
  PDFOBJ span;
  // Only the operator's own operands are judged; anything else is copied as it is.
  if (ParseOperands() && opp - operandBase_ == (withProperties ? 2 : 1)) {
    const PDFOBJ tag = opstack.ptr[operandBase_];
    if (PDFOBJ::IsName(tag, Atom(N_Artifact))) {
      keep = 0;
    } else if (withProperties) {
      PDFOBJ properties = opstack.ptr[operandBase_ + 1];
      // BDC may name its properties instead of giving them directly; the dictionary then comes
      // from the /Properties resources.
      if (properties.type == OBJ_NAME) {
        OPSTACK::Push(properties);
        LookupResource(doc_, N_Properties);
        OPSTACK::PopInto(properties);
      }
      properties = Resolved(properties);
      if (properties.type == OBJ_DICT && IsMcid(properties)) {
        keep = 0;
        // "/P<</MCID 3>>BDC" leaves nothing to keep and is dropped with its EMC, while "/P<</MCID
        // 3/Lang(de)>>BDC" turns into a /Span with only the /Lang.
        span = KeptSpanProperties(properties);
      }
    }
  }
  PopOperands();
  if (span.type == OBJ_DICT) {
    // A sequence whose MCID goes keeps its replacement text or language as a /Span.
    keep = 1;
    Write("/Span");
    // Write does not touch the document's separator state, so it is reset by hand wherever
    // WriteObjectValue follows bytes put out by Write.
    doc_->separatorOwed = 0;
    doc_->WriteObjectValue(span, output_, 0);
    Write("BDC");
    NewLine();
    spans_.clear();
    changed_ = true;
  } else if (!keep) {
    spans_.clear();
    changed_ = true;
  } else {
    FlushTokens();
    NewLine();
  }
  // Pushed for kept sequences too, so that each EMC meets its own opener. With an artifact around
  // a plain span the stack is 0, 1: the inner EMC is written and the outer one dropped.
  keepStack_.push_back(keep);
}

void CONTENTTAGGER::EndMarkedContent() {
  // With no open sequence the EMC is kept. A form has its own CONTENTTAGGER and so its own stack,
  // and cannot close a sequence of the content that draws it.
  uint8_t keep = 1;
  if (keepStack_.empty()) {
    // Common in real files; the content goes on as the viewers take it.
    ContentInfo(doc_, "EMC without an open marked-content sequence; copied as it is");
  } else {
    keep = keepStack_.back();
    keepStack_.pop_back();
  }
  if (!keep) {
    spans_.clear();
    changed_ = true;
    return;
  }
  FlushTokens();
  NewLine();
}

// textIndex stays where it is, so an operator that ends here uses up none of the host's string
// numbers.
void CONTENTTAGGER::CopyUnparsed() {
  ContentInfo(doc_, "Text operator %s with operands that do not parse; copied as an artifact", keywordText_.c_str());
  Write("/Artifact BMC");
  NewLine();
  spans_[0].needSpace = 0;
  FlushTokens();
  NewLine();
  Write("EMC");
  NewLine();
}

// Needs a page. The wrapper is opened for the first string's first fragment; after that the
// operator is either copied whole or rebuilt by SplitText, which may close and reopen the sequence
// on the way.
void CONTENTTAGGER::TagTextOperator(bool array, bool lineMove, bool spacing) {
  if (!ParseOperands()) return CopyUnparsed();
  const int operands = opp - operandBase_;
  const PDFOBJ shown = operands > 0 ? opstack.ptr[opp - 1] : PDFOBJ();
  // The double quote takes word spacing, character spacing and the string; the other three
  // operators take one operand.
  bool valid = operands == (spacing ? 3 : 1) && shown.type == (array ? OBJ_ARRAY : OBJ_STRING);
  if (valid && spacing) {
    for (int i = 0; i < 2; ++i) {
      const int type = opstack.ptr[operandBase_ + i].type;
      valid = valid && (type == OBJ_INT || type == OBJ_REAL);
    }
  }
  if (!valid) {
    PopOperands();
    return CopyUnparsed();
  }
  // An array without strings shows none: no wrapper, or its MCID would mark the next string's too.
  if (array && StringCount(shown) == 0) {
    PopOperands();
    FlushTokens();
    NewLine();
    return;
  }
  const TEXTOPENTRY entry = page_->TextOp(page_->textIndex);
  // Strings that no fragment names are copied as they are, in one artifact.
  int32_t strings = 1;
  bool named = entry.count > 0;
  if (array) {
    strings = StringCount(shown);
    // Starts at 1 because entry already answers for the first string, and stops at the first
    // string that has a fragment.
    for (int32_t i = 1; i < strings && !named; ++i) named = page_->TextOp(page_->textIndex + i).count > 0;
  }
  char line[64];
  if (entry.count > 0) {
    // Must run before the line is built, which reads the fragment's mcid.
    page_->AssignMCID(entry.first);
    std::snprintf(line, sizeof line, "/P<</MCID %d>>BDC", page_->fragments.ptr[entry.first].mcid);
  } else {
    std::snprintf(line, sizeof line, "/Artifact BMC");
    if (modeword & kTraceTagging) LogPrintf("!!! Text %d is not tagged\n", page_->textIndex);
  }
  Write(line);
  NewLine();
  // A single string with at most one fragment lies in one sequence and keeps its bytes. An array
  // is copied only when none of its strings is named; otherwise it is split even if the fragments
  // turn out to share a group.
  if (array ? !named : entry.count <= 1) {
    spans_[0].needSpace = 0;
    FlushTokens();
    NewLine();
    page_->textIndex += strings;
  } else {
    SplitText(shown, lineMove, spacing);
    spans_.clear();
    inlineOpen_ = false;
  }
  // One EMC is enough after a split as well: SplitString closes a sequence only to open the next,
  // so exactly one of its wrappers is open here.
  Write("EMC");
  NewLine();
  // Only now, since SplitText still reads the spacing operands from the stack.
  PopOperands();
}

void CONTENTTAGGER::SplitText(const PDFOBJ& shown, bool lineMove, bool spacing) {
  piece_.clear();
  pieceOperator_ = "Tj";
  arrayOpen_ = false;
  // The pieces are shown by Tj: the line move and spacing of ' and " are made once, first.
  if (spacing) {
    doc_->separatorOwed = 0;
    doc_->WriteObjectValue(opstack.ptr[operandBase_], output_, 0);
    Write(" Tw");
    NewLine();
    doc_->separatorOwed = 0;
    doc_->WriteObjectValue(opstack.ptr[operandBase_ + 1], output_, 0);
    Write(" Tc");
    NewLine();
  }
  if (lineMove) {
    Write("T*");
    NewLine();
  }
  // The fragment whose sequence TagTextOperator has just opened. SplitString moves it on at each
  // change of group, across the strings of an array too.
  const FRAGMENT* current = &page_->fragments.ptr[page_->TextOp(page_->textIndex).first];
  if (shown.type == OBJ_ARRAY) {
    const PDFARRAY* elements = shown.u.array;
    for (int i = 0; i < elements->count; ++i) {
      const PDFOBJ& element = elements->elements[i];
      if (element.type == OBJ_STRING) {
        SplitString(*element.u.string, current);
      } else {
        // An adjustment can only stand in an array, so the text before it opens one. If (ab), -50
        // and (cd) share a group, they end up in one TJ; if (cd) has another group, the array
        // closes after -50 and (cd) gets its own Tj.
        FlushTextPiece(true);
        doc_->WriteObjectValue(element, output_, 0);
      }
    }
  } else {
    SplitString(*shown.u.string, current);
  }
  EndTextPiece();
}

void CONTENTTAGGER::SplitString(const PDFSTRING& string, const FRAGMENT*& current) {
  const TEXTOPENTRY entry = page_->TextOp(page_->textIndex);
  int32_t first = entry.first, count = entry.count;
  // A string no fragment names is the sentinel's: an artifact.
  if (count == 0 && string.length > 0) {
    // Slot 0 is the sentinel. An empty string without fragments skips the loop and only counts in
    // textIndex.
    first = 0;
    count = 1;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(string.bytes);
  const int length = int(string.length);
  TEXTFONT* font = ShownFont();
  CIDITER codes(bytes, length, font ? font->encoding : nullptr);
  for (int32_t slot = first; slot < first + count; ++slot) {
    FRAGMENT& fragment = page_->fragments.ptr[slot];
    if (fragment.group == current->group) {
      // The fragment shares the sequence that is open.
      if (slot > 0) {
        fragment.mcid = current->mcid;
        fragment.structParent = current->structParent;
      }
    } else {
      // The text gathered so far belongs to the old sequence and has to be written before its EMC.
      EndTextPiece();
      page_->AssignMCID(slot);
      current = &fragment;
      char line[64];
      if (fragment.mcid >= 0) {
        std::snprintf(line, sizeof line, "EMC\n/P<</MCID %d>>BDC\n", fragment.mcid);
      } else {
        std::snprintf(line, sizeof line, "EMC\n/Artifact BMC\n");
      }
      Write(line);
      // Write counted the bytes of this line, but it ends with a line feed, so the next token
      // stands first on its line.
      lineCount_ = 0;
    }
    int64_t glyphs = slot == first + count - 1 ? kRestOfString : fragment.length;
    int previous = 0;
    // A run of spaces counts as one glyph; spaces after the last counted one stay with it.
    while (glyphs > 0 || previous == kSpaceCode) {
      const CIDITER before = codes;
      int code = 0;
      if (!codes.Next(&code)) break;
      if (code == kSpaceCode) {
        if (previous != kSpaceCode) --glyphs;
      } else {
        if (glyphs == 0) {
          // The code was already read to learn that it is no space; going back leaves it for the
          // next fragment.
          codes = before;
          break;
        }
        --glyphs;
      }
      // The bytes are copied as they stand in the string, so nothing is encoded again. The minimum
      // keeps the copy inside the string should the last code reach past its end.
      piece_.insert(piece_.end(), bytes + before.Position(), bytes + std::min(codes.Position(), length));
      previous = code;
    }
  }
  // Runs for empty and unnamed strings as well, which keeps the count in step with the host's.
  ++page_->textIndex;
}

void CONTENTTAGGER::FlushTextPiece(bool openArray) {
  if (openArray && !arrayOpen_) {
    Write("[");
    arrayOpen_ = true;
    doc_->separatorOwed = 0;
  }
  // Comes after the bracket, so an array that begins with a number still gets its "[".
  if (piece_.empty()) return;
  doc_->separatorOwed = 0;
  WriteLiteralString(piece_.data(), piece_.size(), output_);
  lineCount_ += int64_t(piece_.size()) + 2;
  piece_.clear();
  // Inside an open array the string is just an element, and EndTextPiece writes the operator
  // later.
  if (!arrayOpen_) {
    Write(pieceOperator_);
    NewLine();
  }
}

void CONTENTTAGGER::EndTextPiece() {
  if (!piece_.empty()) FlushTextPiece(false);
  if (arrayOpen_) {
    Write("]TJ");
    NewLine();
    arrayOpen_ = false;
  }
}

TEXTFONT* CONTENTTAGGER::ShownFont() {
  if (!shownFontRead_) {
    // Set before the attempt, so a font that fails is not read again for each string. SetFont and
    // Q clear it when the font changes.
    shownFontRead_ = true;
    shownFont_.reset();
    if (Resolved(font_).type == OBJ_DICT) {
      try {
        shownFont_.reset(new TEXTFONT(doc_, font_));
      } catch (ZARVOL_RETURN_CODE) {
        // A font that cannot be read shows one code per byte.
      }
    }
  }
  return shownFont_.get();
}

void CONTENTTAGGER::SetFont() {
  // "/F1 12 Tf": the name is the last one read.
  if (spans_.size() >= 3 && spans_[spans_.size() - 3].kind == 7) {
    font_ = LookUp(doc_, nameText_, N_Font);
    shownFont_.reset();
    shownFontRead_ = false;
  }
}

void CONTENTTAGGER::BeginImage() {
  if (page_) {
    const int32_t mcid = page_->AssignImageMCID(page_->imageIndex);
    if (mcid >= 0) {
      char line[64];
      std::snprintf(line, sizeof line, "/Figure<</MCID %d>>BDC", mcid);
      Write(line);
    } else {
      Write("/Artifact BMC");
      if (modeword & kTraceTagging) LogPrintf("!!! Image %d is not tagged\n", page_->imageIndex);
    }
  }
  NewLine();
  if (!spans_.empty()) spans_[0].needSpace = 0;
  // No line break follows, because the data of an inline image has to come directly after "ID".
  // DoXObject adds its own.
  FlushTokens();
}

void CONTENTTAGGER::EndImage() {
  if (!page_) return;
  Write("EMC");
  NewLine();
  // Moves on for artifacts too, so the next image meets its own number.
  ++page_->imageIndex;
}

void CONTENTTAGGER::InlineImage() {
  // The dictionary from the waiting "BI" ... "ID" tokens, as the content interpreter builds it.
  PDFOBJ dict;
  // Kept aside because writing the tokens clears inlineOpen_, and EndImage depends on it further
  // down.
  const bool opened = inlineOpen_;
  if (opened) {
    const int base = opp;
    OPSTACK::PushDictMark();
    // Leaves out "BI" and "ID": for "BI /W 8 /H 8 ID" at the start of spans_ these are the spans 1
    // to 4. On failure ParseSpans leaves the dictionary mark on the stack, and the pop down to
    // base removes it.
    if (ParseSpans(inlineStart_ + 1, spans_.size() - 1)) {
      try {
        ExpandInlineImageDict(doc_);
        OPSTACK::PopInto(dict);
      } catch (ZARVOL_RETURN_CODE) {
        dict.Clear();
      }
    }
    if (opp > base) OPSTACK::PopN(opp - base);
  }
  if (opened) {
    BeginImage();
  } else {
    FlushTokens();
  }
  // The keyword's one white-space byte (CR LF as one), then the data through "EI".
  const int after = PeekByte(0);
  if (after >= 0 && (after == 0 || after == 9 || after == 10 || after == 12 || after == 13 || after == 32)) {
    ++readPos_;
    if (after == 13 && PeekByte(0) == 10) ++readPos_;
  }
  // Spans all the remaining content, as the length of the data is not known yet; how far the
  // stream was read then tells where the image ends.
  MEMSTREAM data(const_cast<uint8_t*>(bytes_ + readPos_), size_ - readPos_);
  try {
    if (dict.type == OBJ_DICT) {
      ConsumeInlineImageData(doc_, &data, dict);
    } else {
      SkipInlineImageData(&data);
    }
  } catch (ZARVOL_RETURN_CODE) {
    // Data that does not decode ends where the interpreter ends it too.
    SkipInlineImageData(&data);
  }
  // Takes the lexer past the binary data, which would otherwise be read as tokens. CopyTo then
  // copies it unchanged, together with the white space after "ID".
  readPos_ += data.Tell();
  CopyTo(readPos_);
  NewLine();
  if (opened) EndImage();
}

void CONTENTTAGGER::DoXObject() {
  PDFOBJ xobject;
  // Only a name directly before the operator counts. If there is none, or the resource is missing,
  // xobject stays null and the operator is copied.
  if (spans_.size() >= 2 && spans_[spans_.size() - 2].kind == 7) xobject = LookUp(doc_, nameText_, N_XObject);
  const PDFOBJ resolved = Resolved(xobject);
  if (resolved.type == OBJ_DICT) {
    const PDFOBJ subtype = resolved.DictGet(Atom(N_Subtype));
    if (PDFOBJ::IsName(subtype, Atom(N_Form)) && resolved.IsStream()) return TagForm(resolved);
    if (PDFOBJ::IsName(subtype, Atom(N_Image))) {
      BeginImage();
      NewLine();
      EndImage();
      return;
    }
  }
  FlushTokens();
  NewLine();
}

void CONTENTTAGGER::TagForm(const PDFOBJ& form) {
  // The drawing operator is copied without a wrapper; the tags go into the form's own content.
  FlushTokens();
  NewLine();
  const PDFDICT* body = form.u.dict;
  std::vector<const PDFDICT*>& chain = run_.formsInProgress;
  if (std::find(chain.begin(), chain.end(), body) != chain.end()) {
    ContentInfo(doc_, "Form XObject %s draws itself; not re-tagged there", form.DebugText());
    return;
  }
  // Each level of forms is a nested call of this method, so the limit also bounds the recursion.
  if (chain.size() >= size_t(kMaxFormNesting)) {
    ContentInfo(doc_, "Form XObjects nested deeper than %d; %s not re-tagged", kMaxFormNesting, form.DebugText());
    return;
  }
  const auto done = run_.forms.find(body);
  if (done != run_.forms.end()) {
    // Its marked content names the elements of its first drawing; its strings and images count
    // here all the same, so the host's numbers stay aligned.
    if (page_) {
      ContentInfo(doc_, "Form XObject %s drawn again keeps the tags of its first drawing", form.DebugText());
      page_->textIndex += done->second.texts;
      page_->imageIndex += done->second.images;
    }
    return;
  }
  PDFOBJ dict = form;
  // These keys tie the form to the parent tree of the old structure, so they go in removal as well
  // as in tagging.
  dict.DictRemove(Atom(N_StructParent));
  dict.DictRemove(Atom(N_StructParents));

  PDFOBJ savedOwner;
  int32_t savedNextMcid = 0, savedKey = -1;
  const int32_t textsBefore = page_ ? page_->textIndex : 0;
  const int32_t imagesBefore = page_ ? page_->imageIndex : 0;
  if (page_) {
    // A form numbers its MCIDs on its own, so the outer content's owner, next number and key are
    // put aside. textIndex and imageIndex run on, because the host counts through forms in drawing
    // order.
    savedOwner = page_->owner;
    savedNextMcid = page_->nextMcid;
    savedKey = page_->structParent;
    page_->SetPage(form);
  }
  chain.push_back(body);
  PDFOBJPAIR savedScope;
  EnterResourceScope(doc_, savedScope, form.DictGet(Atom(N_Resources)), form);
  struct Back {
    PDFDOC* doc;
    PDFOBJPAIR& scope;
    std::vector<const PDFDICT*>& chain;
    // As a destructor it also runs when the code below throws, so the resource scope and the chain
    // do not stay on the form.
    ~Back() {
      LeaveResourceScope(doc, scope);
      scope.Release();
      chain.pop_back();
    }
  } back{doc_, savedScope, chain};

  std::vector<uint8_t> data;
  if (DecodeContentStream(doc_, form, data)) {
    // Starts with the font in force at the drawing, but with its own saved fonts and open
    // sequences. A null result leaves the form's data as it is.
    CONTENTTAGGER nested(doc_, page_, run_, font_);
    if (PDFOSTREAM* out = nested.RewriteChanged(data)) FlateCompressStream(form, out, 0);
  }
  if (page_) {
    // Called while the page still holds the form's owner and numbers; the outer ones come back
    // only afterwards.
    page_->FinishPage(doc_);
    page_->owner = savedOwner;
    page_->nextMcid = savedNextMcid;
    page_->structParent = savedKey;
    // Stores what one drawing adds, nested forms included: textIndex going from 10 to 14 gives 4
    // texts, which a later drawing adds in one step.
    run_.forms[body] = TAGGINGRUN::FORMRECORD{page_->textIndex - textsBefore, page_->imageIndex - imagesBefore};
  } else {
    // In removal the record only marks the form as done; nothing is counted.
    run_.forms[body] = TAGGINGRUN::FORMRECORD{};
  }
}
