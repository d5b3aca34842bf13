#include "conformance/lzw_refilter.h"

#include <vector>

#include "conformance/check_log.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "engine/xref.h"
#include "fonts/content_images.h"
#include "fonts/content_interpreter.h"

namespace {

bool IsDecodableFilter(const PDFOBJ& value) {
  switch (value.type == OBJ_NAME ? value.NameSerial() : -1) {
    case N_ASCII85Decode:
    case N_ASCIIHexDecode:
    case N_Crypt:
    case N_FlateDecode:
    case N_LZWDecode:
    case N_RunLengthDecode:
      return true;
    default:
      return false;
  }
}

// The filters of an inline image that the pipeline decodes (the abbreviations included).
bool IsDecodableInlineFilter(const PDFOBJ& value) {
  switch (value.type == OBJ_NAME ? value.NameSerial() : -1) {
    case N_ASCII85Decode:
    case N_A85:
    case N_ASCIIHexDecode:
    case N_AHx:
    case N_FlateDecode:
    case N_Fl:
    case N_LZWDecode:
    case N_LZW:
    case N_RunLengthDecode:
    case N_RL:
      return true;
    default:
      return false;
  }
}

bool IsLZWName(const PDFOBJ& value) {
  const int64_t serial = value.type == OBJ_NAME ? value.NameSerial() : -1;
  return serial == N_LZWDecode || serial == N_LZW;
}

// The index of the first filter that is not decodable (the count when every one is), and the
// filter value resolved.
int LeadingDecodableRun(const PDFOBJ& stream, PDFOBJ& filter) {
  filter = stream.DictGet(Atom(N_Filter));
  filter.Deref();
  if (filter.type == OBJ_NULL) return 0;
  if (filter.type == OBJ_NAME) return IsDecodableFilter(filter) ? 1 : 0;
  if (filter.type != OBJ_ARRAY) return 0;
  const int count = filter.Count();
  for (int i = 0; i < count; ++i) {
    PDFOBJ element = filter.GetAt(i);
    element.Deref();
    if (!IsDecodableFilter(element)) return i;
  }
  return count;
}

// The entries Refilter changes, kept to put back when it fails.
struct SAVEDENTRIES {
  PDFOBJ filter;
  PDFOBJ parms;
  PDFOBJ length;

  explicit SAVEDENTRIES(const PDFOBJ& stream)
      : filter(stream.DictGet(Atom(N_Filter))),
        parms(stream.DictGet(Atom(N_DecodeParms))),
        length(stream.DictGet(Atom(N_Length))) {}

  void Restore(PDFOBJ& stream) const {
    Put(stream, N_Filter, filter);
    Put(stream, N_DecodeParms, parms);
    Put(stream, N_Length, length);
  }

  static void Put(PDFOBJ& stream, PredefinedName key, const PDFOBJ& value) {
    if (value.type == OBJ_NULL)
      stream.DictRemove(Atom(key));
    else
      stream.DictPut(Atom(key), value);
  }
};

// The stream's data through its decoders into a new memory stream, at most kMaxRefilterBytes.
PDFOSTREAM* DecodeIntoMemory(const PDFOBJ& stream) {
  FILTER* chain = OpenStream(1, stream);
  auto* data = new PDFOSTREAM();
  try {
    if (data->CopyFrom(chain, kMaxRefilterBytes + 1) > kMaxRefilterBytes) ThrowLimitCheck();
    CloseAndDeleteFilter(&chain);
  } catch (...) {
    delete data;
    if (chain) {
      chain->fd = -1;
      delete chain;
    }
    throw;
  }
  return data;
}

}  // namespace

int CheckLZW(const PDFOBJ& stream) {
  PDFOBJ filter = stream.DictGet(Atom(N_Filter));
  filter.Deref();
  if (filter.type == OBJ_NAME) return PDFOBJ::IsName(filter, Atom(N_LZWDecode)) ? 1 : 0;
  if (filter.type != OBJ_ARRAY) return 0;
  int layers = 0;
  const int count = filter.Count();
  for (int i = 0; i < count; ++i) layers += PDFOBJ::IsName(filter.GetAt(i), Atom(N_LZWDecode)) ? 1 : 0;
  return layers;
}

PDFOBJ SplitFilterChain(const PDFOBJ& stream) {
  PDFOBJ dict = stream;
  dict.Deref();
  PDFOBJ filter;
  const int run = LeadingDecodableRun(dict, filter);
  PDFOBJ tail;
  if (filter.type == OBJ_NULL) return tail;
  if (filter.type != OBJ_ARRAY) {
    if (run == 1) return tail;
    tail = filter;
    dict.DictRemove(Atom(N_Filter));
    return tail;
  }
  const int count = filter.Count();
  if (run == count) return tail;
  if (count - run == 1) {
    tail = filter.GetAt(run);
  } else {
    tail.InitArray(count - run);
    for (int i = run; i < count; ++i) tail.SetAt(i - run, filter.GetAt(i));
  }
  if (run == 0) {
    dict.DictRemove(Atom(N_Filter));
  } else {
    PDFOBJ head;
    head.InitArray(run);
    for (int i = 0; i < run; ++i) head.SetAt(i, filter.GetAt(i));
    dict.DictPut(Atom(N_Filter), head);
  }
  return tail;
}

void Refilter(const PDFOBJ& stream) {
  PDFOBJ dict = stream;
  if (dict.Deref() != OBJ_DICT || !dict.u.dict->stream) ThrowTypeCheck();
  const SAVEDENTRIES saved(dict);
  PDFOBJ filter;
  const int run = LeadingDecodableRun(dict, filter);
  PDFOBJ tail = SplitFilterChain(dict);
  PDFOSTREAM* data = nullptr;
  try {
    data = DecodeIntoMemory(dict);
  } catch (...) {
    saved.Restore(dict);
    throw;
  }
  if (tail.type == OBJ_NULL) {
    FlateCompressStream(dict, data, 0);
    return;
  }
  dict.DictPut(Atom(N_Filter), tail);
  PDFOBJ parms = saved.parms;
  if (parms.Deref() == OBJ_ARRAY) {
    // The parameters of the filters that stay, from the split index on.
    const int left = parms.Count() - run;
    PDFOBJ kept;
    if (tail.ResolvedType() != OBJ_ARRAY) {
      kept = parms.GetAt(run);
    } else if (left > 0) {
      kept.InitArray(left);
      for (int i = 0; i < left; ++i) kept.SetAt(i, parms.GetAt(run + i));
    }
    SAVEDENTRIES::Put(dict, N_DecodeParms, kept.ResolvedType() == OBJ_NULL ? PDFOBJ() : kept);
  }
  PDFOBJ length;
  length.SetInt(data->Tell());
  dict.DictPut(Atom(N_Length), length);
  PDFDICT* body = dict.u.dict;
  auto* info = new STREAMINFO;
  info->source = data;
  info->position = -1;
  STREAMINFO::Release(body->stream);
  body->stream = info;
}

void RemoveLZW(PDFDOC* doc, const PDFOBJ& stream, int layers) {
  int left = layers;
  PDFOBJ filter;
  const int run = LeadingDecodableRun(stream, filter);
  // Only a layer inside the leading decodable run can go; otherwise the data stays where it is.
  bool reachable = false;
  if (filter.type == OBJ_ARRAY) {
    for (int i = 0; i < run && !reachable; ++i) reachable = PDFOBJ::IsName(filter.GetAt(i), Atom(N_LZWDecode));
  } else {
    reachable = run == 1;
  }
  if (reachable) {
    try {
      Refilter(stream);
      left = CheckLZW(stream);
    } catch (ZARVOL_RETURN_CODE code) {
      LogPrintf("LZW data of %s cannot be decoded (%s); kept as it is\n", stream.DebugText(), ReturnCodeName(code));
    }
  }
  for (int i = 0; i < layers; ++i) doc->Report(i < layers - left ? 1 : 4, 50);
}

void ReplaceLZWStreams(PDFDOC* doc) {
  // The pre-write walk has just stamped what the save writes: older revisions and unreachable
  // objects are left alone.
  const uint32_t stamp = doc->passStampCounter;
  const bool zipStreams = doc->options.zipStreams != 0;
  std::vector<bool> seen;
  for (XREFSECTION* section = doc->sections.head; section; section = section->next) {
    for (int32_t i = 0; i < section->count; ++i) {
      XREFENTRY* entry = &section->entries[i];
      const int32_t number = section->first + i;
      if (number <= 0) continue;
      if (seen.size() <= static_cast<size_t>(number)) seen.resize(static_cast<size_t>(number) + 1, false);
      if (seen[static_cast<size_t>(number)]) continue;
      seen[static_cast<size_t>(number)] = true;
      if (entry->generation >= kFreeGeneration || entry->passStamp != stamp) continue;
      PDFOBJ value = entry->value;
      if (value.type != OBJ_DICT || !value.u.dict->stream) continue;
      PDFOBJ reference;
      reference.SetRef(number, static_cast<int32_t>(entry->generation), doc);
      SetCurrentObject(doc, reference);
      if (const int layers = CheckLZW(value)) {
        RemoveLZW(doc, value, layers);
      } else if (zipStreams && value.DictGet(Atom(N_Filter)).type == OBJ_NULL &&
                 !PDFOBJ::IsName(value.DictGet(Atom(N_Type)), Atom(N_Metadata)) &&
                 !PDFOBJ::IsName(value.DictGet(Atom(N_Subtype)), Atom(N_XML))) {
        try {
          Refilter(value);
        } catch (ZARVOL_RETURN_CODE code) {
          LogPrintf("Stream %s is not compressed (%s)\n", reference.DebugText(), ReturnCodeName(code));
        }
      }
      CheckStackEmpty(doc);
    }
  }
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
}

namespace {

// The rewriting state of one content stream.
struct INLINEREWRITE {
  PDFDOC* doc;
  PDFOSTREAM* source;
  PDFOSTREAM* out;
  int64_t copyMark = 0;

  // The source bytes from the copy mark to the position go to the output.
  void FlushTo(int64_t position) {
    if (position > copyMark) out->Write(source->Data() + copyMark, position - copyMark);
    if (position > copyMark) copyMark = position;
  }
  void Flush() { FlushTo(source->Tell()); }
  void SkipTo(int64_t position) { copyMark = position; }

  // The image data from the read position through all its filters to the output, exactly the
  // size the dictionary gives (cut, or padded with at most kMaxInlinePadBytes zeros); the copy mark
  // then stands after the encoded data. Data that runs to the end of the content (no end of data
  // code), or falls short by more than the padding, is refused.
  void WriteDecoded(const PDFOBJ& dict) {
    const int64_t expected = InlineImageSize(doc, dict);
    if (expected > kMaxRefilterBytes) ThrowLimitCheck();
    PDFOSTREAM decoded;
    FILTER* chain = source;
    try {
      ApplyFilterChain(&chain, dict);
      decoded.CopyFrom(chain, expected);
      // Read on to the end of the encoded data, so none of it is copied after the image.
      uint8_t sink[4096];
      for (int64_t extra = 0, n; (n = chain->Read(sink, sizeof sink)) > 0;) {
        extra += n;
        if (extra > kMaxRefilterBytes) ThrowLimitCheck();
      }
    } catch (...) {
      Release(chain);
      throw;
    }
    Release(chain);
    if (source->Tell() >= source->Size()) ThrowIoError();
    if (expected - decoded.Size() > kMaxInlinePadBytes) {
      LogPrintf("Inline image of %lld bytes holds %lld\n", static_cast<long long>(expected),
                static_cast<long long>(decoded.Size()));
      ThrowLimitCheck();
    }
    out->Write(decoded.Data(), decoded.Size());
    for (int64_t n = decoded.Size(); n < expected; ++n) out->PutByte(0);
    copyMark = source->Tell();
  }

  void Release(FILTER* chain) {
    if (chain == source) return;
    UnlinkContentStream(chain, source);
    delete chain;
  }
};

// An inline image's /F or /Filter value that names LZW with every filter decodable.
bool IsDecodableLZWValue(const PDFOBJ& value) {
  if (value.type == OBJ_NAME) return IsLZWName(value);
  if (value.type != OBJ_ARRAY || value.Count() == 0) return false;
  bool lzw = false;
  for (int i = 0; i < value.Count(); ++i) {
    const PDFOBJ element = value.GetAt(i);
    if (!IsDecodableInlineFilter(element)) return false;
    lzw = lzw || IsLZWName(element);
  }
  return lzw;
}

// A filter value (a name or an array of names) with an LZW filter.
bool NamesLZW(const PDFOBJ& filter) {
  if (filter.type == OBJ_NAME) return IsLZWName(filter);
  if (filter.type != OBJ_ARRAY) return false;
  for (int i = 0; i < filter.Count(); ++i)
    if (IsLZWName(filter.GetAt(i))) return true;
  return false;
}

bool IsFilterKey(const PDFOBJ& key) {
  const int64_t serial = key.type == OBJ_NAME ? key.NameSerial() : -1;
  return serial == N_F || serial == N_Filter;
}

// The rewrite itself; 1 when an image was rewritten. The operand stack is left above base.
int RewriteTokens(PDFDOC* doc, INLINEREWRITE& rewrite, int base) {
  int rewritten = 0;
  bool inDictionary = false;
  bool filterDropped = false;
  int marksAtStart = opmarks;
  while (doc->NextToken()) {
    const PDFOBJ& token = doc->currentToken;
    if (token.type == OBJ_KEYWORD) {
      const int64_t serial = token.NameSerial();
      OPSTACK::PopN(1);
      if (serial == N_BI) {
        OPSTACK::PopN(opp - base);
        rewrite.Flush();
        OPSTACK::PushDictMark();
        marksAtStart = opmarks - 1;
        inDictionary = true;
        filterDropped = false;
      } else if (serial == N_ID && inDictionary) {
        // The interpreter has reported the image's LZW filters already.
        ExpandInlineImageDictUnreported(doc);
        PDFOBJ dict;
        OPSTACK::PopInto(dict);
        if (rewrite.out->Size() > 0 && rewrite.out->Data()[rewrite.out->Size() - 1] != ' ') rewrite.out->PutByte(' ');
        rewrite.Flush();
        if (filterDropped) {
          rewrite.WriteDecoded(dict);
          SkipInlineImageData(rewrite.source);
          ++rewritten;
        } else {
          // The data stays in the source and goes out with the next flush.
          if (NamesLZW(dict.DictGet(Atom(N_Filter)))) doc->Report(4, 50);
          ConsumeInlineImageData(doc, rewrite.source, dict);
        }
        OPSTACK::PopN(opp - base);
        inDictionary = false;
      } else if (serial == N_ID) {
        OPSTACK::PopN(opp - base);
        SkipInlineImageData(rewrite.source);
      } else {
        OPSTACK::PopN(opp - base);
      }
      continue;
    }
    if (!inDictionary) continue;
    if (modeword & 0x4) LogPrintf("opp: %d, token: %s\n", opp, token.DebugText());
    // Inside an array or dictionary value nothing is complete yet.
    if (opmarks != marksAtStart + 1) continue;
    const int above = opp - base - 1;
    // A key alone is held back: its entry may yet be left out.
    if (above < 2 || above % 2 != 0) continue;
    if (IsFilterKey(opstack.ptr[opp - 2]) && IsDecodableLZWValue(opstack.ptr[opp - 1])) {
      rewrite.SkipTo(rewrite.source->Tell());
      filterDropped = true;
    } else {
      rewrite.Flush();
    }
  }
  return rewritten;
}

}  // namespace

void RewriteInlineLZWImages(PDFDOC* doc, const PDFOBJ& stream) {
  PDFOSTREAM* source = nullptr;
  try {
    source = DecodeIntoMemory(stream);
  } catch (ZARVOL_RETURN_CODE code) {
    LogPrintf("Content %s with LZW inline images cannot be read (%s); kept as it is\n", stream.DebugText(),
              ReturnCodeName(code));
    doc->Report(4, 50);
    return;
  }
  source->Seek(0);
  auto* out = new PDFOSTREAM();
  INLINEREWRITE rewrite{doc, source, out};
  FILTER* const lexerInput = doc->currentInput;
  const int base = opp;
  int rewritten = 0;
  doc->currentInput = source;
  try {
    rewritten = RewriteTokens(doc, rewrite, base);
    OPSTACK::PopN(opp - base);
    rewrite.FlushTo(source->Size());
  } catch (ZARVOL_RETURN_CODE code) {
    LogPrintf("Content %s with LZW inline images cannot be rewritten (%s); kept as it is\n", stream.DebugText(),
              ReturnCodeName(code));
    if (opp > base) OPSTACK::PopN(opp - base);
    rewritten = 0;
    doc->Report(4, 50);
  }
  doc->currentInput = lexerInput;
  delete source;
  if (rewritten == 0) {
    delete out;
    return;
  }
  if (modeword & 0x4) LogPrintf("%d LZW inline images rewritten in %s\n", rewritten, stream.DebugText());
  FlateCompressStream(stream, out, 0);
}
