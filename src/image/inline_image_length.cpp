// The inline-image length pass: the walk, the length of each image's data, and the re-emitted
// dictionary.
#include "image/inline_image_length.h"

#include <cstring>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/content_images.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "image/content_rewrite.h"

namespace {

bool IsWhite(int byte) { return byte == 0 || byte == 9 || byte == 10 || byte == 12 || byte == 13 || byte == 32; }

// The bytes that may follow the "EI" ending an image (as SkipInlineImageData takes them).
bool EndsImage(int byte) { return byte < 0 || IsWhite(byte) || byte == '%' || byte == '(' || byte == '<' || byte == '['; }

class LENGTHPASS : public CONTENTWALK {
 public:
  explicit LENGTHPASS(PDFDOC* document) : CONTENTWALK(document) {}
  int images = 0;  // inline images re-emitted

 protected:
  void RewriteStream(const PDFOBJ& stream, STREAMKIND kind, const PDFOBJ& owner) override;
};

class LENGTHREWRITER : public STREAMREWRITER {
 public:
  LENGTHREWRITER(PDFDOC* document, LENGTHPASS& lengthPass) : STREAMREWRITER(document), pass(lengthPass) {}

 protected:
  void Operator(int64_t serial) override;

 private:
  void FixInlineImageLength();
  // The data length D when "EI" ends the image at the input's position (the whitespace before
  // it not counted), else -1.
  int64_t FoundLength(int64_t dataStart);
  // Reads from the position over whitespace and an "EI" that ends the image: D, else -1 with the
  // input where it was.
  int64_t LengthIfEndsAt(int64_t dataStart, int64_t position);
  void Reemit(int idDepth, int64_t length);

  LENGTHPASS& pass;
};

void LENGTHPASS::RewriteStream(const PDFOBJ& stream, STREAMKIND, const PDFOBJ&) {
  LENGTHREWRITER rewriter(doc, *this);
  rewriter.Rewrite(stream);
}

void LENGTHREWRITER::Operator(int64_t serial) {
  switch (serial) {
    case N_Do: {
      const PDFOBJ xobject = TakeResource(N_XObject);
      if (xobject.DictGet(Atom(N_Subtype)).NameSerial() == N_Form) pass.DrawForm(xobject);
      break;
    }
    case N_ID:
      FixInlineImageLength();
      break;
    default:
      break;
  }
}

int64_t LENGTHREWRITER::FoundLength(int64_t dataStart) {
  const int64_t position = input.Tell();
  const uint8_t* bytes = InputBytes();
  if (position - 2 < dataStart || bytes[position - 2] != 'E' || bytes[position - 1] != 'I') return -1;
  int64_t length = position - 2 - dataStart;
  if (length > 0 && IsWhite(bytes[position - 3])) --length;
  return length;
}

int64_t LENGTHREWRITER::LengthIfEndsAt(int64_t dataStart, int64_t position) {
  const int64_t size = input.Size();
  const uint8_t* bytes = InputBytes();
  if (position < dataStart || position > size) return -1;
  int64_t at = position;
  while (at < size && IsWhite(bytes[at])) ++at;
  if (at + 2 > size || bytes[at] != 'E' || bytes[at + 1] != 'I' || !EndsImage(at + 2 < size ? bytes[at + 2] : -1))
    return -1;
  input.Seek(at + 2);
  return FoundLength(dataStart);
}

void LENGTHREWRITER::Reemit(int idDepth, int64_t length) {
  const uint8_t* bytes = InputBytes();
  CopyTo(SpanStart(0));
  for (int depth = 0; depth < idDepth; ++depth) {
    const int64_t start = SpanStart(depth);
    const int64_t size = SpanEnd(depth) - start;
    const bool lengthKey = depth % 2 == 1 && ((size == 2 && std::memcmp(bytes + start, "/L", 2) == 0) ||
                                              (size == 7 && std::memcmp(bytes + start, "/Length", 7) == 0));
    if (lengthKey) {
      ++depth;  // its value goes with it
      continue;
    }
    const int64_t next = depth + 1 < idDepth ? SpanStart(depth + 1) : operatorStart;
    output->Write(bytes + start, next - start);
  }
  output->Printf("/L %lld ", static_cast<long long>(length));
  SkipTo(operatorStart);
}

void LENGTHREWRITER::FixInlineImageLength() {
  if (!InInlineImage()) {
    SkipInlineImageData(&input);
    return;
  }
  const int idDepth = Operands();
  const PDFOBJ dict = TakeInlineDictionary();
  BeginElement(doc, 3);
  const int64_t dataStart = input.Tell();
  PDFOBJ stated = dict.DictGet(Atom(N_Length));
  const int64_t statedLength = stated.Deref() == OBJ_INT && stated.u.integer >= 0 ? stated.u.integer : -1;
  const bool filtered = dict.DictGet(Atom(N_Filter)).ResolvedType() != OBJ_NULL;

  // A stated length that "EI" follows is the content walk's end of the data: right.
  if (statedLength >= 0 && statedLength <= input.Size() - dataStart &&
      LengthIfEndsAt(dataStart, dataStart + statedLength) >= 0) {
    // Reported only: the data the length covers is all there is before "EI".
    if (!filtered && statedLength < InlineImageSize(doc, dict)) doc->Report(1, 429);
    return;
  }
  // Otherwise the end as the walk finds it without a length: the rows, or the decoders.
  input.Seek(dataStart);
  PDFOBJ probe = dict.CloneContainer();
  probe.DictRemove(Atom(N_Length));
  try {
    DiscardInlineImageData(doc, &input, probe);
  } catch (ZARVOL_RETURN_CODE code) {
    LogInfo(&doc->messages, "Inline image data does not decode (%s): its end is the first EI", ReturnCodeName(code));
    input.Seek(dataStart);
  }
  SkipInlineImageData(&input);
  const int64_t length = FoundLength(dataStart);
  if (length < 0) {
    LogInfo(&doc->messages, "Inline image without EI on page %d left as it is", doc->reportPos.pageIndex + 1);
    return;
  }
  doc->Report(1, statedLength < 0 ? 428 : 429);
  Reemit(idDepth, length);
  ++rewrites;
  ++pass.images;
}

}  // namespace

void ConvertInlineImages(PDFDOC* doc) {
  LENGTHPASS pass(doc);
  pass.WalkPages();
  if (pass.images != 0) LogInfo(&doc->messages, "inline images: %d", pass.images);
}
