// The inline-image length pass of the PDF 2.0 profile: every inline image of every content stream
// (pages, forms, appearance streams, tiling patterns, Type 3 glyph procedures) has its /L (or
// /Length) checked against its data. A missing entry is finding 428, a wrong one 429 (kind 1
// both), and the image's dictionary is re-emitted without the old entry and with "/L D" before
// "ID"; nothing else in the content changes, and a stream whose images are right is left byte for
// byte as it was.
//
// The data ends where the content walk ends it: a stated length followed (after whitespace) by
// "EI" is right; otherwise the unfiltered size or the image's own decoders find the end, and the
// "EI" after it. So data that holds "EI" gives no false 429 and no wrong /L.
#pragma once

class PDFDOC;

// The pass, for the writers' and the check driver's slot; logs "inline images: N" when it
// re-emitted any.
void ConvertInlineImages(PDFDOC* doc);
