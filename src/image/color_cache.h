// The colour-management state of a document: the caches of Little CMS profiles and transforms,
// and the colour-conversion state the image recompressor and the colour pass share.
#pragma once

#include <lcms2.h>

#include "engine/growarray.h"
#include "engine/pdfobj.h"

class PDFDOC;

struct PROFILEENTRY {
  PDFOBJ space;
  cmsHPROFILE profile = nullptr;
};

struct TRANSFORMENTRY {
  PDFOBJPAIR spaces;  // source, destination
  cmsHTRANSFORM transform = nullptr;
};

// Entries are searched in insertion order with PDFOBJ::Equals; the first equal one wins.
struct COLORCACHE {
  GROWARRAY<PROFILEENTRY> profiles;
  int profileCount = 0;
  GROWARRAY<TRANSFORMENTRY> transforms;
  int transformCount = 0;

  COLORCACHE() = default;
  COLORCACHE(const COLORCACHE&) = delete;
  COLORCACHE& operator=(const COLORCACHE&) = delete;
  ~COLORCACHE() {
    ClearTransforms();
    ClearProfiles();
  }

  // Deletes every transform, releases the entries' values and leaves the cache empty.
  void ClearTransforms();
  // Closes every profile, releases the entries' values and leaves the cache empty.
  void ClearProfiles();
};

// The current conversion from a source colour space to the target.
struct COLORSTATE {
  cmsHTRANSFORM transform = nullptr;  // held by the transform cache
  PDFOBJ space;
  PDFOBJ target;
  double input[4] = {};
  double output[4] = {};
  int inputChannels = 0;
  int outputChannels = 0;
  int lab = 0;
  PDFDOC* doc = nullptr;
};
