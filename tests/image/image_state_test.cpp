#include "image/image_state.h"

#include <gtest/gtest.h>

#include "engine/pdfname.h"

namespace {

// Cached profiles are keyed by the document's values: Close empties them, and
// destroying the document frees what a later use cached (the sanitizer tree reports leaks).
TEST(ImageState, EmptiedByCloseAndReleasedWithTheDocument) {
  PDFDOC* doc = new PDFDOC;
  PDFOBJ rgb;
  rgb.InitName(PDFNAME::Intern("DeviceRGB"));
  IMAGESTATE& image = ImageState(doc);
  EXPECT_EQ(&ImageState(doc), &image);
  ASSERT_NE(image.colorCache.ProfileOf(rgb), nullptr);
  EXPECT_GT(image.colorCache.profileCount, 0);
  doc->Close();
  EXPECT_EQ(&ImageState(doc), &image);
  EXPECT_EQ(ImageState(doc).colorCache.profileCount, 0);
  EXPECT_EQ(ImageState(doc).colorCache.transformCount, 0);
  ASSERT_NE(ImageState(doc).colorCache.ProfileOf(rgb), nullptr);
  PDFDOC::Delete(doc);
}

}  // namespace
