// Masks that must change with their image or the output: a soft mask that follows its parent's
// new size or the output's depth, a soft mask made a stencil mask where the output cannot hold
// one, and the opacity of JPEG 2000 data moved to a soft mask of its own.
#pragma once

#include "engine/pdfobj.h"
#include "image/image_reencode.h"

class PDFDOC;

// The image's /SMask where the format requires it to follow: one with /Matte is resampled to
// the image's size when the image is now smaller; a 16-bit one becomes 8 bits when the output
// version is below 1.5. Anything else stays; a failure leaves the mask with an INFO line.
void FollowParentImage(PDFDOC* doc, const PDFOBJ& image);

enum STENCILRESULT {
  STENCIL_FAILED = 0,    // the soft mask stays: its samples cannot be read
  STENCIL_EXACT,         // every sample was fully opaque or fully transparent
  STENCIL_APPROXIMATED,  // thresholded at half coverage
};

// Makes the image's /SMask a stencil /Mask (the mask's stream rewritten in place, 1 bit, painting
// where the soft mask is at least half opaque) and removes /SMask; an INFO line says when edges
// were approximated.
STENCILRESULT SoftMaskToStencil(PDFDOC* doc, const PDFOBJ& image);

// A soft mask from the opacity channel of the image's JPEG 2000 data (/SMaskInData 1), 8 bits
// under Flate at the data's size; status other than REENCODE_DONE when it cannot be had.
REENCODED EncodeJpxOpacity(PDFDOC* doc, const PDFOBJ& image);
// Hangs new soft-mask data on the image as a new /SMask object of width x height; under an
// output that holds no soft masks it becomes a stencil mask at once.
void AttachSoftMask(PDFDOC* doc, const PDFOBJ& image, REENCODED& mask, int64_t width, int64_t height);
