// Shadings converted in place to the target of the document's colour state: through their
// function (ConvertFunction) or, for meshes (types 4 to 7) without one, by re-packing the colour
// components of their vertex data. Each vertex (types 4, 5) or patch (types 6, 7) starts on a
// byte boundary, as viewers read it. /Background converts like the colours.
//
// A shading in the target space, one without a transform, one whose /Function is an array (its
// first function alone would drop the other components) and one whose function cannot be
// converted stays as it is with an INFO line. A Separation, DeviceN or Indexed shading has its
// colour space converted and keeps its data and function.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// Converts the shading (a dictionary or a mesh stream) once per save. UNDEFINED for a mesh
// without /Decode, TYPECHECK for a /Decode that is no array of numbers or missing bit depths.
void ConvertShading(PDFDOC* doc, const PDFOBJ& shading);
// The function and colour space of a shading with /Function (called by ConvertShading).
void ConvertShadingFunction(PDFDOC* doc, const PDFOBJ& shading);
