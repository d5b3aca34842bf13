/*
 * Checks drawn images and carries the interpreter past inline images. For an inline image, the
 * operands on the stack are expanded to full names and made into a dictionary, the image and
 * filter checks look at it, and its data is then read from the same FILTER the operators come
 * from. A stated length, a computed size or the decoders tell how much to read, and a scan for EI
 * finishes the job. The steps hand the image over on the global operand stack, so the order of
 * pushes and pops matters.
 */
#include "fonts/content_images.h"

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/content_checks.h"
#include "fonts/content_graphics.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "fonts/content_state.h"

// Leaves the image on top of the stack; ParseInlineImageData pops it afterwards. With an empty
// stack only the item kind is set.
void CheckImage(PDFDOC* doc) {
  doc->reportPos.itemKind = 3;
  if (opp < 1) return;
  PDFOBJ image = opstack.ptr[opp - 1];
  CheckImageXObject(doc, image);
  if (!doc->profile.pdfAEOrX) return;
  PDFOBJ mask = image.DictGet(Atom(N_ImageMask));
  // An image mask has no colour space of its own: it is painted with the current fill colour, so
  // that is what gets checked. Usage 2 also keeps JudgedWhereSet from skipping the check.
  if (mask.Deref() == OBJ_BOOL && mask.u.integer) {
    PAINTCOLOR& fill = doc->gstate.fill;
    if (fill.IsPattern()) {
      // A tiling pattern interpreted by the check meets an empty stack.
      PDFOBJ held;
      OPSTACK::PopInto(held);
      CheckColorUse(doc, fill, 2);
      OPSTACK::Push(held);
    } else {
      CheckColorUse(doc, fill, 2);
    }
    return;
  }
  // LookupResource works on the top of the stack: the value goes in there and the resolved space
  // is popped from the same place.
  OPSTACK::Push(image.DictGet(Atom(N_ColorSpace)));
  LookupResource(doc, N_ColorSpace);
  PDFOBJ space;
  OPSTACK::PopInto(space);
  CheckColorSpace(doc, space, 2);
}

namespace {

struct Abbreviation {
  PredefinedName shortName;
  PredefinedName fullName;
};

// Applied to keys only. Colour space values such as /G or /RGB keep their short form, which is why
// InlineImageSize accepts both forms.
constexpr Abbreviation kKeyAbbreviations[] = {
    {N_BPC, N_BitsPerComponent}, {N_CS, N_ColorSpace}, {N_D, N_Decode},  {N_DP, N_DecodeParms},
    {N_F, N_Filter},             {N_H, N_Height},      {N_IM, N_ImageMask}, {N_I, N_Interpolate},
    {N_W, N_Width},              {N_L, N_Length},
};

constexpr Abbreviation kFilterAbbreviations[] = {
    {N_AHx, N_ASCIIHexDecode}, {N_A85, N_ASCII85Decode},   {N_LZW, N_LZWDecode}, {N_Fl, N_FlateDecode},
    {N_RL, N_RunLengthDecode}, {N_CCF, N_CCITTFaxDecode}, {N_DCT, N_DCTDecode},
};

void ExpandFilterName(PDFDOC* doc, PDFOBJ& name) {
  if (name.type != OBJ_NAME || !name.u.atom) return;
  // Taken before the name is replaced, so it still holds the serial as written. That is why the
  // LZW test below compares both the short and the full name.
  const int64_t serial = name.u.atom->serial;
  for (const Abbreviation& row : kFilterAbbreviations) {
    if (serial == row.shortName) {
      name.SetName(Atom(row.fullName));
      break;
    }
  }
  if (doc->profile.pdfA && (serial == N_LZW || serial == N_LZWDecode)) {
    doc->Report(1, 50);
    ++ContentState(doc).lzwInlineImages;
  }
}

}  // namespace

void ExpandInlineFilterName(PDFDOC* doc, PDFOBJ& value) {
  if (value.type == OBJ_ARRAY) {
    PDFARRAY* array = value.u.array;
    for (int i = 0; i < array->count; ++i) ExpandFilterName(doc, array->elements[i]);
    return;
  }
  ExpandFilterName(doc, value);
}

void ExpandInlineImageDict(PDFDOC* doc) {
  // Searches down from the top for the mark; the keys and values lie above it in turn. With the
  // mark at 0 and /W 8 /F /Fl above it, the loop visits the keys at 1 and 3.
  int mark = opp - 1;
  while (mark >= 0 && opstack.ptr[mark].type != OBJ_MARK) --mark;
  if (mark < 0) ThrowStackUnderflow();
  for (int i = mark + 1; i < opp; i += 2) {
    PDFOBJ& key = opstack.ptr[i];
    if (key.type != OBJ_NAME || !key.u.atom) continue;
    for (const Abbreviation& row : kKeyAbbreviations) {
      if (key.u.atom->serial == row.shortName) {
        key.SetName(Atom(row.fullName));
        break;
      }
    }
    // Tested after the replacement, so /F and /Filter are both caught. The bound covers a last key
    // that has no value.
    if (key.u.atom == Atom(N_Filter) && i + 1 < opp) ExpandInlineFilterName(doc, opstack.ptr[i + 1]);
  }
  // Leaves the dictionary on top of the stack, where CheckImage looks for it.
  OPSTACK::MakeDict(2);
}

// With the pdfA flag at 0, ExpandFilterName neither reports LZW nor counts it. The flag is put
// back on both ways out, since a missing mark makes the expansion throw.
void ExpandInlineImageDictUnreported(PDFDOC* doc) {
  const uint8_t pdfA = doc->profile.pdfA;
  doc->profile.pdfA = 0;
  try {
    ExpandInlineImageDict(doc);
  } catch (...) {
    doc->profile.pdfA = pdfA;
    throw;
  }
  doc->profile.pdfA = pdfA;
}

int64_t InlineImageSize(PDFDOC* doc, const PDFOBJ& dict) {
  int64_t components = 1;
  int64_t bits = 1;
  PDFOBJ mask = dict.DictGet(Atom(N_ImageMask));
  // A mask has one component of one bit, whatever its other entries say.
  if (!(mask.Deref() == OBJ_BOOL && mask.u.integer)) {
    PDFOBJ space = dict.DictGet(Atom(N_ColorSpace));
    PDFOBJ resolved = space;
    const int64_t serial = resolved.Deref() == OBJ_NAME ? resolved.NameSerial() : -1;
    // These names need no resource lookup. /I counts as one component because an indexed sample is
    // a single index.
    if (serial == N_G || serial == N_DeviceGray || serial == N_I) {
      components = 1;
    } else if (serial == N_RGB || serial == N_DeviceRGB) {
      components = 3;
    } else if (serial == N_CMYK || serial == N_DeviceCMYK) {
      components = 4;
    } else {
      OPSTACK::Push(space);
      LookupResource(doc, N_ColorSpace);
      PDFOBJ measured;
      OPSTACK::PopInto(measured);
      components = ColorSpaceComponents(measured);
      // A space whose components cannot be counted is measured as one component.
      if (components < 1) components = 1;
    }
    bits = dict.DictGetInt(Atom(N_BitsPerComponent), 1);
  }
  PDFOBJ widthValue = dict.DictGet(Atom(N_Width));
  PDFOBJ heightValue = dict.DictGet(Atom(N_Height));
  const int64_t width = widthValue.GetInt();
  const int64_t height = heightValue.GetInt();
  // Components below 2^16, widths below 2^31 and at most 32 bits: the 64-bit product cannot
  // overflow. A negative factor consumes nothing.
  if (components > 0xFFFF) components = 0xFFFF;
  if (bits > 32) bits = 32;
  // Rows are padded to whole bytes. A mask 10 wide needs (10 + 7) >> 3 = 2 bytes a row; 10 RGB
  // pixels of 8 bits need (240 + 7) >> 3 = 30.
  const int64_t rowsize = (width <= 0 || bits <= 0) ? 0 : (components * width * bits + 7) >> 3;
  if (modeword & 0x4) LogPrintf("Width: %lld, Height: %lld, Rowsize: %lld\n", static_cast<long long>(width),
                                static_cast<long long>(height), static_cast<long long>(rowsize));
  if (rowsize <= 0 || height <= 0) return 0;
  // Tested by division so that the product below cannot overflow. With the largest count, Discard
  // simply reads to the end of the data.
  if (rowsize > INT64_MAX / height) return INT64_MAX;
  return height * rowsize;
}

// Reads through the next EI that has a delimiter after it, or to the end of the input. Binary data
// can spell the same bytes by chance, which is why ConsumeInlineImageData discards the known data
// first.
void SkipInlineImageData(FILTER* input) {
  int beforeLast = -1;
  int last = -1;
  for (;;) {
    const int c = input->GetByte();
    if (c < 0) return;
    if (beforeLast == 'E' && last == 'I') {
      switch (c) {
        case 0: case 9: case 10: case 12: case 13: case 32: case '%': case '(': case '<': case '[':
          // The delimiter goes back because it may open the next token, as the parenthesis does in
          // "EI(".
          input->UngetByte(c);
          if (modeword & 0x4) LogPrintf("EI terminator: %02X\n", c);
          return;
        default:
          break;
      }
    }
    beforeLast = last;
    last = c;
  }
}

namespace {

// Reads and discards up to n bytes; stops at the end of the data.
void Discard(FILTER* input, int64_t n) {
  uint8_t buffer[4096];
  while (n > 0) {
    // Reads at most one buffer at a time: 10000 bytes go as 4096, 4096 and 1808. A shorter read
    // only lowers n by what arrived.
    const int64_t chunk = n < static_cast<int64_t>(sizeof buffer) ? n : static_cast<int64_t>(sizeof buffer);
    const int64_t got = input->Read(buffer, chunk);
    if (got <= 0) return;
    n -= got;
  }
}

}  // namespace

// The decoder whose source is the content stream, so the chain can be freed without it.
void UnlinkContentStream(FILTER* chain, FILTER* input) {
  // Follows the source pointers from the outermost decoder down. For Flate over ASCII85 over the
  // input, it is the ASCII85 decoder that loses its source; a link that is not a DECODINGFILTER
  // ends the walk.
  for (FILTER* link = chain; link && link != input;) {
    DECODINGFILTER* decoder = dynamic_cast<DECODINGFILTER*>(link);
    if (!decoder) return;
    if (decoder->source == input) {
      decoder->source = nullptr;
      return;
    }
    link = decoder->source;
  }
}

namespace {

// A one-filter reader of the content stream that does not own it (the chain's bottom).
void ConsumeFiltered(PDFDOC* doc, FILTER* input, const PDFOBJ& dict) {
  FILTER* chain = input;
  struct ChainBack {
    // A reference, because ApplyFilterChain moves chain to the new outermost filter. If it throws
    // midway, the destructor still sees the filters linked in so far.
    FILTER*& chain;
    FILTER* input;
    ~ChainBack() {
      if (chain == input) return;
      UnlinkContentStream(chain, input);
      delete chain;
    }
  } back{chain, input};
  ApplyFilterChain(&chain, dict);
  if (chain == input) return;
  uint8_t buffer[4096];
  // The decoded bytes are not used; reading them is what moves the content stream forward.
  while (chain->Read(buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

namespace {

void ParseInlineImageData(PDFDOC* doc, FILTER* input);

}  // namespace

void ParseInlineImage(PDFDOC* doc, FILTER* input) {
  try {
    ParseInlineImageData(doc, input);
  } catch (ZARVOL_RETURN_CODE code) {
    // Whatever failed, the data must not be read as operators.
    SkipInlineImageData(input);
    // Under a conformance profile, or for an operand fault, the code goes on to the caller, with
    // the input already moved past the data.
    if (doc->profile.anyConformance || code == TYPECHECK || code == STACKUNDERFLOW || code == RANGECHECK) throw;
    // Data that does not decode is no operand fault: reported, and the content goes on.
    OPSTACK::PopN(opp);
    ContentInfo(doc, "Inline image data cannot be decoded (%s)", ReturnCodeName(code));
  }
}

namespace {

void ParseInlineImageData(PDFDOC* doc, FILTER* input) {
  // Set before the expansion, so that an LZW finding made there already counts against an image.
  doc->reportPos.itemKind = 3;
  ExpandInlineImageDict(doc);
  {
    const int usage = doc->colorUsage.usageContext;
    // The bit marks an inline image for the colour checks. It holds only for this block and is
    // taken back even if CheckImage throws.
    doc->colorUsage.usageContext |= 0x100;
    struct UsageBack {
      PDFDOC* doc;
      int usage;
      ~UsageBack() { doc->colorUsage.usageContext = usage; }
    } back{doc, usage};
    CheckImage(doc);
  }
  PDFOBJ dict;
  OPSTACK::PopInto(dict);
  PDFOBJ filter = dict.DictGet(Atom(N_Filter));
  PDFOBJ parms = dict.DictGet(Atom(N_DecodeParms));
  PDFOBJ filters = filter;
  if (filters.Deref() == OBJ_ARRAY) {
    const int count = filters.Count();
    // Filter i goes with entry i of /DecodeParms.
    for (int i = 0; i < count; ++i) CheckInlineFilter(doc, filters.GetAt(i), parms.GetAt(i));
  } else {
    CheckInlineFilter(doc, filter, parms);
  }
  ConsumeInlineImageData(doc, input, dict);
}

}  // namespace

void ConsumeInlineImageData(PDFDOC* doc, FILTER* input, const PDFOBJ& dict) {
  DiscardInlineImageData(doc, input, dict);
  // Covers what the discard leaves: the white space before EI, EI itself, and data a decoder did
  // not read.
  SkipInlineImageData(input);
}

void DiscardInlineImageData(PDFDOC* doc, FILTER* input, const PDFOBJ& dict) {
  // A stated length is preferred to a computed one or the decoders' own end.
  PDFOBJ filter = dict.DictGet(Atom(N_Filter));
  PDFOBJ length = dict.DictGet(Atom(N_Length));
  // A length that is negative or not an integer is ignored. The short key /L works here as well,
  // because the expansion has renamed it.
  if (length.Deref() == OBJ_INT && length.u.integer >= 0) {
    Discard(input, length.u.integer);
  } else if (filter.ResolvedType() == OBJ_NULL) {
    // Without a filter the data is the raw samples, so its size follows from the image's
    // dimensions.
    Discard(input, InlineImageSize(doc, dict));
  } else {
    if (modeword & 0x4) LogPrintf("Inline image filter %s\n", filter.DebugText());
    ConsumeFiltered(doc, input, dict);
  }
}
