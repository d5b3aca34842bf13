// libFuzzer target: arbitrary bytes as the data of an ICC stream, used as a source space and as an
// output intent. Every input must end in a conversion, a fallback or no conversion.
#include <cstddef>
#include <cstdint>

#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/writer_serializer.h"
#include "image/color_cache.h"
#include "image/image_state.h"

namespace {

PDFOBJ Name(PredefinedName name) {
  PDFOBJ value;
  value.SetName(Atom(name));
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Byte 0: /N (0 to 4) and the targets; the rest is the profile data.
  const int n = data[0] % 5;
  PDFDOC doc;
  PDFOBJ stream;
  stream.InitDict(2);
  PDFOBJ count;
  count.SetInt(n);
  stream.DictPut(Atom(N_N), count);
  auto* bytes = new PDFOSTREAM;
  if (size > 1) bytes->Write(data + 1, static_cast<int64_t>(size - 1));
  FlateCompressStream(stream, bytes, 0);
  PDFOBJ space;
  space.InitArray(2);
  space.SetAt(0, Name(N_ICCBased));
  space.SetAt(1, stream);

  COLORSTATE& state = ImageState(&doc).imageColor;
  const PredefinedName targets[] = {N_DeviceGray, N_DeviceRGB, N_DeviceCMYK};
  state.SetTarget(Name(targets[(data[0] >> 3) % 3]));
  state.SetSpace(space);
  for (int i = 0; i < 4; ++i) state.input[i] = 0.25 * i;
  state.Convert();
  state.SetTarget(stream);
  state.SetSpace(Name(N_DeviceRGB));
  state.Convert();
  return 0;
}
