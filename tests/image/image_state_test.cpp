#include "image/image_state.h"

#include <gtest/gtest.h>

namespace {

// The colour caches stay from Close until the document is destroyed, which closes the profiles
// and deletes the transforms (the sanitizer tree reports leaks).
TEST(ImageState, KeptAfterCloseAndReleasedWithTheDocument) {
  PDFDOC* doc = new PDFDOC;
  PDFOBJ key;
  key.InitName(PDFNAME::Intern("Identity-H"));
  PDFOBJ font;
  font.InitDict(2);
  IMAGESTATE& image = ImageState(doc);
  EXPECT_EQ(&ImageState(doc), &image);
  image.colorCache.profiles.At(0).space = key;
  image.colorCache.profiles.At(0).profile = cmsCreate_sRGBProfile();
  image.colorCache.profileCount = 1;
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE linear = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  TRANSFORMENTRY& entry = image.colorCache.transforms.At(0);
  entry.spaces.first = key;
  entry.spaces.second = font;
  entry.transform = cmsCreateTransform(linear, TYPE_GRAY_16, linear, TYPE_GRAY_16, INTENT_RELATIVE_COLORIMETRIC, 0);
  image.colorCache.transformCount = 1;
  cmsCloseProfile(linear);
  image.imageColor.space = key;
  image.imageColor.target = font;
  doc->Close();
  EXPECT_EQ(ImageState(doc).colorCache.profileCount, 1);
  EXPECT_EQ(ImageState(doc).colorCache.transformCount, 1);
  PDFDOC::Delete(doc);
}

}  // namespace
