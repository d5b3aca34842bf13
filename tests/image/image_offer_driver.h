// A test driver for the recompressor: opens a PDF with save options, walks each page's content
// (q, Q, cm, Do, forms entered with their /Matrix), offers every image XObject at its placement
// and writes the document.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api_options.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/graphics_state.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "image/image_recompressor.h"

namespace offerdriver {

// A PDF matrix in the operand order of cm, with an implied third column of 0, 0, 1. It starts as
// the identity, so each page's walk begins in default user space.
struct Matrix {
  double m[6] = {1, 0, 0, 1, 0, 0};
  // this := a x this
  void Concat(const double a[6]) {
    // Each sum reads the old m, so the product is built apart and copied at the end. With m = [2 0
    // 0 2 10 20] and a = [1 0 0 1 5 0], r[4] is 5*2 + 0*2 + 10 = 20: the older matrix scales the
    // new shift.
    double r[6] = {a[0] * m[0] + a[1] * m[2],        a[0] * m[1] + a[1] * m[3],
                   a[2] * m[0] + a[3] * m[2],        a[2] * m[1] + a[3] * m[3],
                   a[4] * m[0] + a[5] * m[2] + m[4], a[4] * m[1] + a[5] * m[3] + m[5]};
    std::memcpy(m, r, sizeof m);
  }
};

// Gives an empty string when no filter chain opens, so such a stream walks as empty content. The
// caller of OpenStream closes and deletes the chain.
inline std::string ReadStream(const PDFOBJ& stream) {
  std::string text;
  FILTER* data = OpenStream(1, stream);
  if (!data) return text;
  char chunk[4096];
  int64_t n;
  while ((n = data->Read(chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
  data->Close();
  delete data;
  return text;
}

// The content tokens: numbers, names (with their slash), operators; strings and arrays skipped.
inline std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  auto delim = [](char c) { return std::strchr("()<>[]{}/%", c) != nullptr || std::isspace(uint8_t(c)); };
  while (i < text.size()) {
    char c = text[i];
    if (std::isspace(uint8_t(c))) { ++i; continue; }
    if (c == '%') { while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i; continue; }
    // Parentheses nest and a backslash hides the character after it, so (a\)b) is one string. The
    // placeholder keeps text inside strings from being taken for operators such as Do.
    if (c == '(') {
      int depth = 0;
      for (; i < text.size(); ++i) {
        if (text[i] == '\\') { ++i; continue; }
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) { ++i; break; }
      }
      tokens.push_back("()");
      continue;
    }
    if (c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}') {
      tokens.push_back(std::string(1, c));
      ++i;
      continue;
    }
    // The first character is taken without a delimiter test, so a slash starts a name instead of
    // ending an empty token, and the loop advances on any input. "/A/B" gives /A and /B.
    size_t start = i++;
    while (i < text.size() && !delim(text[i])) ++i;
    tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// The matrix comes by value, so a form's changes end with its own call. The depth limit stops
// forms that paint themselves.
inline void Walk(PDFDOC* doc, const std::string& content, const PDFOBJ& resources, Matrix ctm, int depth) {
  if (depth > 8) return;
  // Saved matrices belong to this call: a Q inside a form cannot pop what its caller pushed.
  std::vector<Matrix> stack;
  std::vector<double> numbers;
  std::string lastName;
  for (const std::string& token : Tokens(content)) {
    char* end = nullptr;
    double value = std::strtod(token.c_str(), &end);
    if (!token.empty() && end && *end == '\0' && token != "." ) {
      numbers.push_back(value);
      continue;
    }
    if (token[0] == '/') {
      lastName = token.substr(1);
    } else if (token == "q") {
      stack.push_back(ctm);
    } else if (token == "Q") {
      if (!stack.empty()) {
        ctm = stack.back();
        stack.pop_back();
      }
    } else if (token == "cm" && numbers.size() >= 6) {
      // Takes the last six operands; with fewer, cm changes nothing and the operands are dropped
      // below.
      ctm.Concat(&numbers[numbers.size() - 6]);
    } else if (token == "Do") {
      PDFOBJ xobjects = resources.DictGet(Atom(N_XObject));
      PDFOBJ xobject = xobjects.DictGet(PDFNAME::Intern(lastName.c_str()));
      // Deref works on a copy, so OptimizeImage gets the object as the resource dictionary holds
      // it.
      PDFOBJ resolved = xobject;
      if (resolved.Deref() == OBJ_DICT && resolved.IsStream()) {
        PDFOBJ subtype = resolved.DictGet(Atom(N_Subtype));
        if (PDFOBJ::IsName(subtype, Atom(N_Image))) {
          // ctm already holds the whole product, so the state is reset first; otherwise matrices
          // of earlier images would multiply in.
          doc->gstate.Reset();
          doc->gstate.ConcatMatrix(ctm.m);
          OptimizeImage(doc, xobject, true);
        } else if (PDFOBJ::IsName(subtype, Atom(N_Form))) {
          Matrix inner = ctm;
          PDFOBJ matrix = resolved.DictGet(Atom(N_Matrix));
          if (matrix.Deref() == OBJ_ARRAY && matrix.Count() == 6) {
            double m[6];
            for (int i = 0; i < 6; ++i) m[i] = matrix.GetAt(i).GetReal();
            inner.Concat(m);
          }
          PDFOBJ formResources = resolved.DictGet(Atom(N_Resources));
          // A form without its own resources looks names up in those of the content that paints
          // it.
          if (formResources.type == OBJ_NULL) formResources = resources;
          Walk(doc, ReadStream(resolved), formResources, inner, depth + 1);
        }
      }
    }
    // Operands last until the next operator. Names leave them alone, and numbers never get here
    // because of the continue above.
    if (token[0] != '/') numbers.clear();
  }
}

// The image options of the tests: ImagesToGray, ImagesToBW, PDF13, PDF14 and
// ColorImages/GrayImages/BWImages:METHOD[:n[:limit]].
inline void SetOption(SAVEOPTIONS& record, const std::string& option) {
  if (option == "ImagesToGray") record.imagesToGray = 1;
  if (option == "ImagesToBW") record.imagesToBW = 1;
  if (option == "PDF14") record.maxVersion = 4;
  if (option == "PDF13") record.maxVersion = 3;
  size_t colon = option.find(':');
  if (colon == std::string::npos) return;
  const std::string key = option.substr(0, colon);
  IMAGEOPTIONS* images = key == "ColorImages" ? &record.colorImages
                         : key == "GrayImages" ? &record.grayImages
                         : key == "BWImages"   ? &record.bwImages
                                               : nullptr;
  if (!images) return;
  std::vector<std::string> fields;
  for (size_t at = colon + 1;;) {
    size_t next = option.find(':', at);
    fields.push_back(option.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  // The index in each table is the value stored in the record, so the order matters:
  // "ColorImages:JPEG:85" sets compression 3 and quality 85. Entry 0 is skipped by the loops, so
  // an empty field selects nothing.
  const char* codecs[] = {"", "ZIP", "CCITTFax", "JPEG", "JBIG2", "JPEG2000"};
  const char* methods[] = {"", "Subsample", "Average", "Bicubic"};
  // A missing field counts as 0: "ColorImages:Average:150" sets a limit of 0.
  auto number = [&](size_t i) { return i < fields.size() ? std::atoi(fields[i].c_str()) : 0; };
  for (int i = 1; i < 6; ++i) {
    if (fields[0] == codecs[i]) {
      images->compression = i;
      images->quality = number(1);
    }
  }
  for (int i = 1; i < 4; ++i) {
    if (fields[0] == methods[i]) {
      images->resample_method = i;
      images->resample_dpi = number(1);
      images->resample_limit_dpi = number(2);
    }
  }
}

// Opens input, applies the option strings, offers every painted image and writes output.
// Returns 0 on success.
inline int OfferAndWrite(const std::string& input, const std::string& output, const std::vector<std::string>& options) {
  SAVEOPTIONS record;
  for (const std::string& option : options) SetOption(record, option);
  FILTER* in = FILTER::OpenRead(input.c_str());
  if (!in) return 3;
  // Declared outside the try block so that the handler can delete the document.
  PDFDOC* doc = nullptr;
  try {
    doc = PDFDOC::OpenFile(in, nullptr, 0xDF);
    doc->options = record;
    for (int i = 0;; ++i) {
      PDFOBJ page = doc->GetPage(i);
      if (page.Deref() != OBJ_DICT) break;
      PDFOBJ resources = GetInherited(page, Atom(N_Resources));
      resources.Deref();
      PDFOBJ contents = page.DictGet(Atom(N_Contents));
      std::string text;
      if (contents.Deref() == OBJ_ARRAY) {
        // The parts of a contents array form one content, so q and cm carry over from part to
        // part. The newline keeps the last token of one from joining the first of the next.
        for (int k = 0; k < contents.Count(); ++k) text += ReadStream(contents.GetAt(k)) + "\n";
      } else if (contents.type == OBJ_DICT) {
        text = ReadStream(contents);
      }
      Walk(doc, text, resources, Matrix(), 0);
    }
    // Runs after the last page, when every placement of a shared image has been offered, and
    // before writing.
    RecompressOfferedImages(doc);
    doc->saving = 1;
    FILTER* out = FILTER::OpenWrite(output.c_str());
    if (!out) {
      PDFDOC::Delete(doc);
      return 3;
    }
    doc->WriteDocument(out);
    PDFDOC::Delete(doc);
    OPSTACK::Clear();
    return 0;
  } catch (ZARVOL_RETURN_CODE code) {
    PDFDOC::Delete(doc);
    OPSTACK::Clear();
    return int(code);
  }
}

}  // namespace offerdriver
