#include "image/color_cache.h"

void COLORCACHE::ClearTransforms() {
  for (int i = 0; i < transformCount; ++i) {
    TRANSFORMENTRY& entry = transforms.ptr[i];
    if (entry.transform) cmsDeleteTransform(entry.transform);
    entry.transform = nullptr;
    entry.spaces.Release();
  }
  transforms.Free();
  transformCount = 0;
}

void COLORCACHE::ClearProfiles() {
  for (int i = 0; i < profileCount; ++i) {
    PROFILEENTRY& entry = profiles.ptr[i];
    if (entry.profile) cmsCloseProfile(entry.profile);
    entry.profile = nullptr;
    entry.space.Clear();
  }
  profiles.Free();
  profileCount = 0;
}
