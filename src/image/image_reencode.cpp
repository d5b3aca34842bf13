// The row loop of a re-encoding; see image_reencode.h. Failures are told apart by where they
// happen (the decoder chain, the pipeline, the encoder), so that the caller retries only what a
// retry can mend.
#include "image/image_reencode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/filter_ccitt.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "image/color_cache.h"
#include "image/dct_filter.h"
#include "image/image_decoder.h"
#include "image/image_limits.h"
#include "image/image_state.h"
#include "image/jbig2_filter.h"
#include "image/jpx_filter.h"
#include "image/row_pipeline.h"

namespace {

// The encoder over out for the plan; the dictionary entries it needs go into result.
FILTER* NewEncoder(const REENCODEPLAN& plan, PDFOSTREAM* out, REENCODED& result) {
  const int w = int(plan.outWidth), h = int(plan.outHeight);
  switch (plan.coding) {
    case CODING_CCITT: {
      PDFOBJ parms;
      parms.InitDict(2);
      // A negative /K means Group 4, purely two-dimensional coding. The dictionary that sets up
      // the encoder is also kept as /DecodeParms, so a reader decodes with the values the data was
      // written with.
      parms.DictPut(Atom(N_K), IntObject(-1));
      parms.DictPut(Atom(N_Columns), IntObject(w));
      result.parms = parms;
      return NewCCITTFaxEncode(out, parms);
    }
    case CODING_JPEG:
      return NewDCTEncode(out, w, h, plan.outComponents, plan.quality, plan.dpi);
    case CODING_JBIG2:
      return NewJBIG2Encode(out, w, h, plan.quality, int(std::lround(plan.dpi)));
    case CODING_JPX:
      return NewJPXEncode(out, w, h, plan.outComponents, plan.quality);
    default:
      // Prediction works on whole bytes, so only samples of 8 or 16 bits get it. FlateEncode is
      // not told of it: the parms set here are what makes Run send each row through PNGPREDICTOR
      // first. Shallower rows go out plain and without /DecodeParms.
      if (plan.outBits >= 8) {
        PDFOBJ parms;
        parms.InitDict(4);
        parms.DictPut(Atom(N_Predictor), IntObject(15));
        parms.DictPut(Atom(N_Colors), IntObject(plan.outComponents));
        parms.DictPut(Atom(N_BitsPerComponent), IntObject(plan.outBits));
        parms.DictPut(Atom(N_Columns), IntObject(w));
        result.parms = parms;
      }
      return new FlateEncode(out);
  }
}

PDFNAME* CodingAtom(int coding) {
  switch (coding) {
    case CODING_CCITT: return Atom(N_CCITTFaxDecode);
    case CODING_JPEG: return Atom(N_DCTDecode);
    case CODING_JBIG2: return Atom(N_JBIG2Decode);
    case CODING_JPX: return Atom(N_JPXDecode);
    default: return Atom(N_FlateDecode);
  }
}

// PNG prediction of Flate rows (/Predictor 15, a tag byte per row): each row takes the filter
// whose bytes sum to the least magnitude, the usual choice of PNG encoders.
struct PNGPREDICTOR {
  int64_t rowBytes = 0;
  // The distance to the same component of the pixel to the left: 3 for 8-bit RGB, 2 for 16-bit
  // gray.
  int bytesPerPixel = 1;
  // previous holds the unfiltered row above. output and trial are one byte longer than a row, for
  // the tag in front.
  std::vector<uint8_t> previous, output, trial;

  // Must run before the first Row. The row above the first one counts as all zeros, as PNG
  // prediction defines it.
  void Start(int64_t bytes, int pixelBytes) {
    rowBytes = bytes;
    bytesPerPixel = pixelBytes;
    previous.assign(size_t(bytes), 0);
    output.assign(size_t(bytes) + 1, 0);
    trial.assign(size_t(bytes) + 1, 0);
  }

  // Picks the neighbour nearest to a + b - c. With a = 10, b = 20, c = 12 the estimate is 18, the
  // distances are 8, 2 and 6, and b wins. Ties go to a, then b, then c; a decoder breaks them in
  // the same order, so the comparisons must not be rearranged.
  static int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  }

  // Tries all five filters and returns the tag byte followed by rowBytes filtered bytes. The
  // result lies in output and holds only until the next call. Rows must come in image order, since
  // each is predicted from the one before.
  const uint8_t* Row(const uint8_t* row) {
    int64_t best = -1;
    for (int tag = 0; tag <= 4; ++tag) {
      trial[0] = uint8_t(tag);
      int64_t cost = 0;
      for (int64_t i = 0; i < rowBytes; ++i) {
        const int a = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
        const int b = previous[size_t(i)];
        const int c = i >= bytesPerPixel ? previous[size_t(i - bytesPerPixel)] : 0;
        const int predicted = tag == 1 ? a : tag == 2 ? b : tag == 3 ? (a + b) / 2 : tag == 4 ? Paeth(a, b, c) : 0;
        // The difference wraps modulo 256 and the decoder's addition wraps back. A sample of 5
        // predicted as 10 gives 251, which the cost below counts as a magnitude of 5.
        const uint8_t v = uint8_t(row[i] - predicted);
        trial[size_t(i) + 1] = v;
        cost += v < 128 ? v : 256 - v;
      }
      // The strict comparison keeps the lower tag on a tie. Swapping avoids a copy; the next trial
      // overwrites whatever it gets back.
      if (best < 0 || cost < best) {
        best = cost;
        output.swap(trial);
      }
    }
    // The unfiltered row is kept, not the filtered one, because a decoder predicts from rows it
    // has already restored.
    std::copy(row, row + rowBytes, previous.begin());
    return output.data();
  }
};

// The PSNR of the coded data against the samples it was given; 0 when it cannot be decoded.
double CodedPsnr(const PDFOSTREAM& data, int coding, const std::vector<uint8_t>& samples, int64_t rowBytes) {
  FILTER* decoder = nullptr;
  double squared = 0;
  try {
    auto* coded = new MEMSTREAM(const_cast<uint8_t*>(data.Data()), data.Size());
    decoder = coding == CODING_JPX ? static_cast<FILTER*>(NewJPXDecode(coded)) : NewDCTDecode(coded);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (size_t at = 0; at < samples.size(); at += size_t(rowBytes)) {
      // A short read scores 0, below kMinLossyPsnr, so data that does not decode in full is turned
      // down like data that is too lossy.
      if (decoder->Read(row.data(), rowBytes) != rowBytes) {
        CloseAndDeleteFilter(&decoder);
        return 0;
      }
      for (int64_t i = 0; i < rowBytes; ++i) {
        const double d = double(row[size_t(i)]) - double(samples[at + size_t(i)]);
        squared += d * d;
      }
    }
    CloseAndDeleteFilter(&decoder);
  } catch (ZARVOL_RETURN_CODE) {
    if (decoder) delete decoder;
    return 0;
  }
  const double mean = squared / double(samples.empty() ? 1 : samples.size());
  // Identical samples would divide by zero, so they score a fixed 99. A mean squared error of
  // 65.025 gives 65025 / 65.025 = 1000, which is 30 dB, the limit Run applies.
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// Owns the pieces of one run.
struct RUN {
  FILTER* source = nullptr;
  FILTER* encoder = nullptr;
  ~RUN() {
    // An encoder given up on is marked ended: its Close would code the missing rows first.
    if (encoder) encoder->eof = 1;
    delete encoder;
    if (source) {
      // A destructor is noexcept by default: a return code thrown out of it would end the program.
      try {
        source->Close();
      } catch (ZARVOL_RETURN_CODE) {
        // The run has ended; a failing close of its input changes nothing.
      }
      delete source;
    }
  }
};

// Starts from a fresh REENCODED, so a failed run hands the caller no half-written data, filter or
// parms.
REENCODED Ended(REENCODESTATUS status, const char* why, ZARVOL_RETURN_CODE code = IOERROR, const char* coder = "",
                int coding = CODING_FLATE) {
  REENCODED result;
  result.status = status;
  result.coding = coding;
  result.why = why;
  result.code = code;
  result.coder = coder;
  return result;
}

// Builds the stages; false with *why when the pipeline cannot deliver the plan's output.
bool BuildPipeline(PDFDOC* doc, const PDFOBJ& image, const REENCODEPLAN& plan, IMAGEPIPE& pipe, REENCODED& result,
                   const char** why) {
  pipe.Setup(image, plan.width, plan.height, plan.components, plan.bits);
  if (plan.bits == 16 && plan.outBits < 16) pipe.AddNarrow16To8();
  if (plan.outComponents != plan.components) {
    pipe.AddDepthExpand();
    pipe.AddDecodeLookup();
    // Only three or four components to gray and three to four are converted; another change of
    // component count ends in the refusal below.
    const bool transform = (plan.outComponents == 1 && (plan.components == 3 || plan.components == 4)) ||
                           (plan.outComponents == 4 && plan.components == 3);
    bool added = false;
    if (transform) {
      // This colour state is shared by the whole document and inline images set it too, so the
      // source space has to be set again for each image.
      COLORSTATE& state = ImageState(doc).imageColor;
      state.SetSpace(image.DictGet(Atom(N_ColorSpace)));
      if (state.transform && state.outputChannels == plan.outComponents) added = pipe.AddColorTransform(&state);
    }
    if (!added || pipe.components != plan.outComponents) {
      *why = "no colour transform for its colour space";
      return false;
    }
    result.colourConverted = true;
  }
  // The threshold takes bytes; shallower samples are expanded first.
  if (plan.outBits == 1 && pipe.bits > 1 && pipe.bits < 8) pipe.AddDepthExpand();
  switch (plan.method) {
    case RESAMPLE_NONE:
      if (plan.outBits == 1 && pipe.bits > 1) pipe.AddThreshold();
      break;
    case RESAMPLE_SUBSAMPLE:
      // Subsampling does not mix samples, so the threshold can come first. The filtering methods
      // below need the full depth while they mix, so they add no threshold stage here and pass the
      // wish for one-bit output to SetVertical.
      if (plan.outBits == 1 && pipe.bits > 1) pipe.AddThreshold();
      pipe.AddScaleRow(RESAMPLE_SUBSAMPLE, plan.outWidth);
      // There is no vertical stage here to set the height; Run drops the unwanted rows through
      // TakeRow.
      pipe.outHeight = plan.outHeight;
      break;
    default:
      pipe.AddScaleRow(plan.method, plan.outWidth);
      pipe.SetVertical(plan.method, plan.outHeight, plan.outBits == 1);
      break;
  }
  result.decodeMapped = pipe.decodeAdded;
  // Unless the output is one bit, the depth written is the one the stages arrived at, which may
  // differ from the plan's. Run takes it over before it settles the codec.
  if (pipe.outBits != 1) pipe.outBits = pipe.bits;
  result.outBits = pipe.outBits;
  if (result.outBits == 16 && plan.bits != 16) {
    *why = "its depth cannot be kept";
    return false;
  }
  if (pipe.outComponents != plan.outComponents) {
    *why = "its components cannot be converted";
    return false;
  }
  return true;
}

// The decoder's own word on a failure, where it has one.
const char* SourceReason(FILTER* source, ZARVOL_RETURN_CODE code) {
  if (auto* jpx = dynamic_cast<JPXDecode*>(source))
    if (jpx->Refusal()) return jpx->Refusal();
  return ReturnCodeName(code);
}

REENCODED Run(PDFDOC* doc, const PDFOBJ& image, const REENCODEPLAN& asked) {
  // A copy, because the depth and the coding are corrected below to what the pipeline delivers.
  REENCODEPLAN plan = asked;
  REENCODED result;  // before run: the encoder's destructor may still write into its data
  RUN run;
  const char* decoder = NameText(LastFilterName(image));
  FILTER* source = nullptr;
  try {
    if (OpenImageData(image, &source) != IMAGEDATA_OPEN || !source)
      return Ended(REENCODE_NOT_POSSIBLE, "its data cannot be decoded");
  } catch (ZARVOL_RETURN_CODE code) {
    return Ended(REENCODE_SOURCE_FAILED, ReturnCodeName(code), code, decoder);
  }
  run.source = source;
  // The opacity channel is chosen before the first row is read, and only where the last decoder of
  // the chain is the JPEG 2000 one.
  if (plan.jpxOpacity) {
    auto* jpx = dynamic_cast<JPXDecode*>(source);
    if (!jpx || !jpx->DeliverOpacity()) return Ended(REENCODE_NOT_POSSIBLE, "its JPEG 2000 data has no opacity channel");
  }

  IMAGEPIPE pipe;
  const char* why = "";
  try {
    if (!BuildPipeline(doc, image, plan, pipe, result, &why)) return Ended(REENCODE_NOT_POSSIBLE, why);
  } catch (ZARVOL_RETURN_CODE code) {
    return Ended(REENCODE_NOT_POSSIBLE, "its samples do not fit the row pipeline", code);
  }
  plan.outBits = result.outBits;
  // The codec must carry the depth that the pipeline delivers.
  if ((plan.coding == CODING_CCITT || plan.coding == CODING_JBIG2) && (result.outBits != 1 || plan.outComponents != 1))
    plan.coding = CODING_FLATE;
  // The coding must be final before NewEncoder runs: it selects the encoder, the parms, the
  // prediction and the /Filter name alike.
  if ((plan.coding == CODING_JPEG || plan.coding == CODING_JPX) && result.outBits != 8) plan.coding = CODING_FLATE;
  result.coding = plan.coding;
  const char* coder = CodingName(plan.coding);

  result.data.reset(new PDFOSTREAM());
  try {
    run.encoder = NewEncoder(plan, result.data.get(), result);
  } catch (ZARVOL_RETURN_CODE code) {
    return Ended(REENCODE_ENCODER_FAILED, ReturnCodeName(code), code, coder);
  }

  const int64_t sourceRowBytes = pipe.SourceRowBytes();
  const int64_t outRowBytes = pipe.OutputRowBytes();
  uint8_t* row = pipe.SourceRow();
  const bool vertical = plan.method == RESAMPLE_AVERAGE || plan.method == RESAMPLE_BICUBIC;
  PNGPREDICTOR predictor;
  // CCITT sets parms as well, hence the test of the coding.
  const bool predicted = result.parms.type != OBJ_NULL && plan.coding == CODING_FLATE;
  // At least 1, as prediction is used only from 8 bits up: 8-bit RGB gives 3, 16-bit RGB gives 6.
  if (predicted) predictor.Start(outRowBytes, plan.outComponents * result.outBits / 8);
  std::vector<uint8_t> fed;
  // Dividing the limit instead of multiplying row by height keeps the test from overflowing. It
  // needs an outHeight above 0.
  const bool measured = (plan.coding == CODING_JPEG || plan.coding == CODING_JPX) &&
                        outRowBytes <= kMaxLossyCheckBytes / plan.outHeight;
  if (measured) fed.reserve(size_t(outRowBytes * plan.outHeight));
  // Returns false to stop the row loop, either because the encoder failed, which sets status, or
  // because the size limit is reached. Encoder failures are caught here so that the loop's own
  // handler does not report them as pipeline failures.
  auto write = [&](const uint8_t* line) {
    if (measured) fed.insert(fed.end(), line, line + outRowBytes);
    try {
      if (predicted)
        run.encoder->Write(predictor.Row(line), outRowBytes + 1);
      else
        run.encoder->Write(line, outRowBytes);
    } catch (ZARVOL_RETURN_CODE code) {
      result.status = REENCODE_ENCODER_FAILED;
      result.code = code;
      return false;
    }
    return plan.sizeLimit <= 0 || result.data->Tell() < plan.sizeLimit;
  };
  int64_t k = 0;
  for (int64_t j = 0; j < plan.height && k < plan.outHeight; ++j) {
    int64_t got = 0;
    try {
      got = source->Read(row, sourceRowBytes);
    } catch (ZARVOL_RETURN_CODE code) {
      return Ended(REENCODE_SOURCE_FAILED, SourceReason(source, code), code, decoder);
    }
    if (got != sourceRowBytes) return Ended(REENCODE_NOT_POSSIBLE, "its data is shorter than its size");
    try {
      // The row has been read already, since the decoder delivers rows only in sequence; skipping
      // saves just the conversion.
      if (plan.method == RESAMPLE_SUBSAMPLE && !pipe.TakeRow(j)) continue;
      const uint8_t* converted = pipe.Run(row);
      if (!vertical) {
        ++k;
        if (!write(converted)) break;
        continue;
      }
      pipe.StoreRow(j, converted);
      bool stop = false;
      // One source row may complete no output row, one or several. A null line means that row k
      // cannot be made yet, and the loop goes on to the next source row.
      while (k < plan.outHeight && !stop) {
        const uint8_t* line = pipe.VerticalRow(k);
        if (!line) break;
        ++k;
        stop = !write(line);
      }
      if (stop) break;
    } catch (ZARVOL_RETURN_CODE code) {
      return Ended(REENCODE_NOT_POSSIBLE, "its samples do not fit the row pipeline", code);
    }
  }
  // The order of these tests matters: a stop by write usually leaves k below outHeight too, and
  // would otherwise be reported as data that is too short.
  if (result.status == REENCODE_ENCODER_FAILED) return Ended(REENCODE_ENCODER_FAILED, ReturnCodeName(result.code), result.code, coder);
  if (plan.sizeLimit > 0 && result.data->Tell() >= plan.sizeLimit) return Ended(REENCODE_NOT_SMALLER, "its new data is not smaller", IOERROR, coder, plan.coding);
  if (k != plan.outHeight) return Ended(REENCODE_NOT_POSSIBLE, "its data is shorter than its size");
  try {
    const int closed = run.encoder->Close();
    // Deleted before the size is taken and the data is read back or handed over, because the
    // encoder writes into result.data. The null keeps RUN from deleting it again.
    delete run.encoder;
    run.encoder = nullptr;
    if (closed != 0) return Ended(REENCODE_ENCODER_FAILED, "IOERROR", IOERROR, coder);
  } catch (ZARVOL_RETURN_CODE code) {
    return Ended(REENCODE_ENCODER_FAILED, ReturnCodeName(code), code, coder);
  }
  // Tested again because closing the encoder can add bytes it still held. With a limit of 1000,
  // 999 bytes pass and 1000 do not; a limit of 0 accepts any size.
  if (plan.sizeLimit > 0 && result.data->Tell() >= plan.sizeLimit) return Ended(REENCODE_NOT_SMALLER, "its new data is not smaller", IOERROR, coder, plan.coding);
  if (measured && CodedPsnr(*result.data, plan.coding, fed, outRowBytes) < kMinLossyPsnr)
    return Ended(REENCODE_TOO_LOSSY, "its new data would lose too much", IOERROR, coder, plan.coding);
  result.filter = NameObject(CodingAtom(plan.coding));
  result.status = REENCODE_DONE;
  result.why = "";
  return result;
}

}  // namespace

const char* CodingName(int coding) { return CodingAtom(coding)->text; }

REENCODED Reencode(PDFDOC* doc, const PDFOBJ& image, const REENCODEPLAN& plan) {
  try {
    return Run(doc, image, plan);
  } catch (const std::bad_alloc&) {
    // Row buffers and kept samples grow with the image. When memory runs out, unwinding has
    // already freed the run's pieces, and the caller gets an ordinary refusal.
    return Ended(REENCODE_NOT_POSSIBLE, "no memory", LIMITCHECK);
  }
}

int64_t StoredLength(const PDFOBJ& image) {
  PDFOBJ dict = image;
  if (dict.Deref() != OBJ_DICT || !dict.IsStream()) return 0;
  try {
    // A /Length that does not end at "endstream" is repaired here first.
    CheckStreamLength(dict);
  } catch (ZARVOL_RETURN_CODE) {
    return 0;
  }
  return dict.DictGetInt(Atom(N_Length), 0);
}

// Takes the data out of result, so each result can be used for one stream only. Entries such as
// the size, depth and colour space are left to the caller.
void ReplaceStreamData(const PDFOBJ& stream, REENCODED& result) {
  PDFOBJ dict = stream;
  dict.Deref();
  PDFDICT* body = dict.DictBody();
  auto* info = new STREAMINFO;
  info->source = result.data.release();
  info->position = -1;
  if (body->stream) STREAMINFO::Release(body->stream);
  body->stream = info;
  dict.DictPut(Atom(N_Length), IntObject(info->source->Tell()));
  dict.DictRemove(Atom(N_Filter));
  // Both old entries go first because the new coding may have no parms: one-bit Flate data would
  // otherwise keep, say, the /K and /Columns of its former CCITT coding.
  dict.DictRemove(Atom(N_DecodeParms));
  if (result.filter.type != OBJ_NULL) dict.DictPut(Atom(N_Filter), result.filter);
  if (result.parms.type != OBJ_NULL) dict.DictPut(Atom(N_DecodeParms), result.parms);
}
