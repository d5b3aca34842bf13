// Shadings: function shadings through their function, meshes through MESHCONVERTER.
#include "image/color_shadings.h"

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/writer_serializer.h"
#include "image/color_cache.h"
#include "image/color_functions.h"
#include "image/color_spaces.h"
#include "image/value_utils.h"
#include "image/image_state.h"

namespace {

// The most points and vertex colours one unit (a vertex or a patch) holds.
constexpr int kMaxUnitPoints = 16;
constexpr int kMaxUnitColours = 4;

COLORSTATE& State(PDFDOC* doc) { return ImageState(doc).imageColor; }

void Note(const char* why, const PDFOBJ& shading) {
  LogPrintf("INFO: Shading left as it is (%s): %s\n", why, shading.DebugText());
}

// Vertex coordinates may be up to 32 bits deep, colour components at most 16, so 24 and 32 are
// accepted for coordinates only.
bool ValidDepth(int bits, bool coordinate) {
  switch (bits) {
    case 1: case 2: case 4: case 8: case 12: case 16:
      return true;
    case 24: case 32:
      return coordinate;
    default:
      return false;
  }
}

// True when every unit (a vertex; a patch with and one without shared edges) fills whole bytes.
bool WholeBytes(int shadingType, int flagBits, int coordinateBits, int m, int componentBits) {
  // A lattice mesh (type 5) has no edge flags, so its flag depth counts as 0. k is the bits of one
  // whole colour: 4 components of 8 bits give 32.
  const int64_t f = shadingType == 5 ? 0 : flagBits, c = coordinateBits, k = int64_t(m) * componentBits;
  switch (shadingType) {
    case 6:
      // A full Coons patch has 12 points (24 coordinates) and 4 colours; one that shares an edge
      // has 8 points and 2 colours. Both sizes must divide by 8, since one stream can mix them.
      return (f + 24 * c + 4 * k) % 8 == 0 && (f + 16 * c + 2 * k) % 8 == 0;
    case 7:
      return (f + 32 * c + 4 * k) % 8 == 0 && (f + 24 * c + 2 * k) % 8 == 0;
    default:
      return (f + 2 * c + k) % 8 == 0;
  }
}

// The flag and component depths written: the shading's own when its units fill whole bytes,
// else the first that do, components no shallower than they were, so readers that align each
// unit and readers that do not read the same data.
void ChooseOutputDepths(int shadingType, int flagBits, int coordinateBits, int m, int componentBits, int* flagOut,
                        int* componentOut) {
  *flagOut = flagBits;
  *componentOut = componentBits;
  // Each list starts with the shading's own depth, so a mesh that already fits keeps both.
  const int flags[] = {flagBits, 8, 4, 2};
  const int components[] = {componentBits, 8, 16, 12};
  // Components are the outer loop: every flag depth is tried before the colours get deeper. For
  // type 4 with 2 flag bits, 16-bit coordinates and one 8-bit component, 2 + 32 + 8 = 42 fails,
  // then flag depth 8 gives 48 bits and is taken with the components still at 8.
  for (int k : components) {
    if (k < componentBits) continue;
    for (int f : flags) {
      // An edge flag takes the values 0 to 3 and needs two bits; type 5 writes none, so any depth
      // in the list passes there.
      if (shadingType != 5 && f < 2) continue;
      if (WholeBytes(shadingType, f, coordinateBits, m, k)) {
        *flagOut = f;
        *componentOut = k;
        return;
      }
    }
  }
}

// The colour components of a mesh's vertices converted: flags and coordinates copied, each
// vertex or patch read whole before it is written, so data that ends inside one drops it.
struct MESHCONVERTER {
  PDFDOC* doc;
  // Both ends of the conversion: units are read from the decoded data and the converted bits
  // collect in its writer until Take.
  PACKEDSAMPLES samples;
  int shadingType = 0;
  int coordinateBits = 0, componentBits = 0, flagBits = 0;
  int flagOut = 0, componentOut = 0;  // the written depths
  int components = 0;  // n, the transform's inputs
  // Entries 0 and 1 belong to x and y, entry 2 + k to colour component k.
  double minimum[2 + 4] = {};
  double step[2 + 4] = {};

  MESHCONVERTER(PDFDOC* owner, FILTER* data) : doc(owner), samples(data) {}

  // Coordinates are kept as the raw codes read, while colours are kept as decoded numbers ready
  // for the transform.
  struct UNIT {
    int64_t flag = 0;
    int points = 0, colours = 0;
    int64_t coordinates[2 * kMaxUnitPoints] = {};
    double values[kMaxUnitColours][4] = {};
  };

  // Points and colours of a unit with this flag.
  void Shape(UNIT& unit) const {
    // A patch with a nonzero flag takes 4 points and 2 colours from the patch before it, so its
    // data holds only the rest: type 6 drops from 12 points to 8, type 7 from 16 to 12.
    switch (shadingType) {
      case 6:
        unit.points = unit.flag == 0 ? 12 : 8;
        break;
      case 7:
        unit.points = unit.flag == 0 ? 16 : 12;
        break;
      default:
        unit.points = 1;
        break;
    }
    unit.colours = shadingType >= 6 ? (unit.flag == 0 ? 4 : 2) : 1;
  }

  // False means the data ended, which ReadBits reports as a negative value. The flag has to be
  // read before Shape, because it decides how much data follows.
  bool ReadUnit(UNIT& unit) {
    if (shadingType != 5) {
      unit.flag = flagBits ? samples.ReadBits(flagBits) : 0;
      if (unit.flag < 0) return false;
    }
    Shape(unit);
    for (int i = 0; i < 2 * unit.points; ++i)
      if ((unit.coordinates[i] = samples.ReadBits(coordinateBits)) < 0) return false;
    for (int v = 0; v < unit.colours; ++v) {
      for (int k = 0; k < components; ++k) {
        const int64_t code = samples.ReadBits(componentBits);
        if (code < 0) return false;
        // Maps the code through the component's /Decode range. Coordinates skip this step because
        // their codes are written back unchanged.
        unit.values[v][k] = minimum[2 + k] + double(code) * step[2 + k];
      }
    }
    // Skips the padding bits after the unit, so the next one is read from a byte boundary.
    samples.AlignRead();
    return true;
  }

  // Uses the transform that SetSpace left in the document's colour state; another SetSpace call
  // during Run would convert the remaining vertices with the wrong one.
  void WriteUnit(const UNIT& unit) {
    COLORSTATE& state = State(doc);
    if (shadingType != 5 && flagOut) samples.WriteBits(flagOut, uint32_t(unit.flag));
    for (int i = 0; i < 2 * unit.points; ++i) samples.WriteBits(coordinateBits, uint32_t(unit.coordinates[i]));
    for (int v = 0; v < unit.colours; ++v) {
      for (int k = 0; k < components; ++k) state.input[k] = unit.values[v][k];
      WriteConvertedComponents(doc, samples, componentOut);
    }
    // Pads the unit when no pair of depths made it fill whole bytes.
    BitWriterAlign(samples.writer);
  }

  void Run() {
    UNIT unit;
    while (ReadUnit(unit)) WriteUnit(unit);
  }
};

// Every check that can skip the mesh or throw on its /Decode comes before the first change to the
// dictionary, so a mesh left as it is keeps data, /Decode and space that match.
void ConvertMesh(PDFDOC* doc, PDFOBJ& dict) {
  const PDFOBJ space = dict.DictGet(Atom(N_ColorSpace));
  const int64_t family = ColorFamily(space);
  if (family == N_Separation || family == N_DeviceN || family == N_Indexed || family == N_I) {
    // Vertices carry tints or indexes: only the space converts.
    ConvertColorSpace(doc, space);
    return;
  }
  if (IsTargetSpace(doc, space)) return;
  PDFOBJ decode = dict.DictGet(Atom(N_Decode));
  if (decode.Deref() == OBJ_NULL) ThrowUndefined();
  if (decode.type != OBJ_ARRAY) ThrowTypeCheck();
  const int coordinateBits = dict.DictGetTyped(Atom(N_BitsPerCoordinate), OBJ_INT).GetInt();
  const int componentBits = dict.DictGetTyped(Atom(N_BitsPerComponent), OBJ_INT).GetInt();
  const int flagBits = dict.DictGetInt(Atom(N_BitsPerFlag), 0);
  COLORSTATE& state = State(doc);
  if (!state.SetSpace(space)) {
    Note("no transform for its colour space", dict);
    return;
  }
  const int n = state.inputChannels;
  // One pair for x, one for y and one per component: an RGB mesh needs 10 numbers.
  if (decode.Count() != 2 * (2 + n)) {
    Note("its /Decode does not give its colour components", dict);
    return;
  }
  if (!ValidDepth(coordinateBits, true) || !ValidDepth(componentBits, false) || flagBits < 0 || flagBits > 8) {
    Note("its bit depths are not valid", dict);
    return;
  }
  DECODEDDATA decoded(dict);
  MESHCONVERTER mesh(doc, decoded.data);
  mesh.shadingType = dict.DictGetInt(Atom(N_ShadingType), 0);
  mesh.coordinateBits = coordinateBits;
  mesh.componentBits = componentBits;
  mesh.flagBits = flagBits;
  mesh.components = n;
  ChooseOutputDepths(mesh.shadingType, flagBits, coordinateBits, state.outputChannels, componentBits, &mesh.flagOut,
                     &mesh.componentOut);
  // The first two pairs are scaled by the coordinate depth and the other n by the component depth.
  if (!ReadDecodePairs(decode, 2 + n, 2, coordinateBits, componentBits, mesh.minimum, mesh.step)) ThrowTypeCheck();
  mesh.Run();

  // Needs the transform of the old space, which is still current here.
  ConvertColorEntry(doc, dict, PDFNAME::Intern("Background"));
  FlateCompressStream(dict, mesh.samples.Take(), 0);
  const int m = state.outputChannels;
  PDFOBJ ranges;
  ranges.InitArray(4 + 2 * m);
  // The coordinate codes were copied, so their ranges must stay the same or the mesh would move or
  // change size.
  for (int i = 0; i < 4; ++i) ranges.SetAt(i, decode.GetAt(i));
  for (int i = 0; i < 2 * m; ++i) {
    PDFOBJ number;
    // Gives each converted component the range 0 1; with 4 outputs the array holds 4 + 8 = 12
    // numbers.
    number.SetReal(i % 2);
    ranges.SetAt(4 + i, number);
  }
  dict.DictPut(Atom(N_Decode), ranges);
  if (mesh.componentOut != componentBits) dict.DictPut(Atom(N_BitsPerComponent), IntObject(mesh.componentOut));
  if (mesh.shadingType != 5 && mesh.flagOut != flagBits) dict.DictPut(Atom(N_BitsPerFlag), IntObject(mesh.flagOut));
  dict.DictPut(Atom(N_ColorSpace), ConvertedSpaceValue(doc));
}

}  // namespace

// The shading is recorded before any work, so one reached again through another resource is
// skipped. /Function is tested before the type: a mesh that has one carries function parameters in
// its vertices, and these must not be converted as colours.
void ConvertShading(PDFDOC* doc, const PDFOBJ& shading) {
  PDFOBJ dict = shading;
  if (dict.Deref() != OBJ_DICT || !RecordConverted(doc, dict)) return;
  if (dict.DictGet(Atom(N_Function)).type != OBJ_NULL) {
    ConvertShadingFunction(doc, dict);
    return;
  }
  const int type = dict.DictGetInt(Atom(N_ShadingType), 0);
  if (type < 4 || type > 7 || !dict.IsStream()) return;
  ConvertMesh(doc, dict);
}

// Does not record the shading itself; ConvertShading has done so before calling it.
void ConvertShadingFunction(PDFDOC* doc, const PDFOBJ& shading) {
  PDFOBJ dict = shading;
  if (dict.Deref() != OBJ_DICT) return;
  const PDFOBJ space = dict.DictGet(Atom(N_ColorSpace));
  const int64_t family = ColorFamily(space);
  if (family == N_Separation || family == N_DeviceN) {
    // The function computes tints: the space converts.
    ConvertColorSpace(doc, space);
    return;
  }
  if (IsTargetSpace(doc, space)) return;
  const PDFOBJ function = dict.DictGet(Atom(N_Function));
  if (function.ResolvedType() == OBJ_ARRAY) {
    Note("its /Function is an array", dict);
    return;
  }
  COLORSTATE& state = State(doc);
  if (!state.SetSpace(space)) {
    Note("no transform for its colour space", dict);
    return;
  }
  // Asked before anything changes, because function, /Background and space have to convert
  // together.
  if (!FunctionConvertible(doc, function)) {
    Note("its function cannot be converted", dict);
    return;
  }
  // Rewrites the function's results with the transform set above; /ColorSpace must then name the
  // target, or the new results would be read in the old space.
  ConvertFunction(doc, function);
  ConvertColorEntry(doc, dict, PDFNAME::Intern("Background"));
  dict.DictPut(Atom(N_ColorSpace), ConvertedSpaceValue(doc));
}
