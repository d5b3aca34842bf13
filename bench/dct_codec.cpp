// DCTDecode against `djpeg` and DCTEncode (quality 75) against `cjpeg -quality 75` on the same
// picture, in one run. The peers read and write files; we read from memory and discard rows.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "engine/filter.h"
#include "image/dct_filter.h"
#include "image_picture.h"

using benchtiming::BestSeconds;
using benchtiming::CommandSeconds;

// Times decoding and encoding of one generated RGB picture, best of five each, against the
// command-line tools. The picture is saved as a PPM file, from which cjpeg makes the JPEG that
// both decoders read; both encoders start from the same pixels. Our decoded size is checked before
// any figure is printed.
int main(int argc, char** argv) {
  const int width = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
  std::vector<uint8_t> picture = benchpicture::Make(width, height, 3);
  const std::string folder = "/tmp/zarvol-bench-dct";
  std::system(("mkdir -p " + folder).c_str());
  const std::string pnm = folder + "/in.ppm", jpeg = folder + "/in.jpg";
  if (!benchpicture::WritePnm(pnm, width, height, 3, picture)) return 1;
  benchtiming::RunOrDie("cjpeg -quality 75 -outfile " + jpeg + " " + pnm);
  // Loaded ahead of the timing, so our decode time has no file reading in it.
  std::vector<uint8_t> jpegBytes = benchpicture::ReadFile(jpeg);
  std::printf("picture: %d x %d RGB, JPEG %.1f MB\n", width, height, jpegBytes.size() / 1048576.0);

  int64_t decoded = 0;
  double oursDecode = BestSeconds(5, [&] {
    // A new decoder is made for each run, as a drained one has nothing left to give; the count of
    // the last run is checked below.
    decoded = benchpicture::DrainAndDelete(NewDCTDecode(new MEMSTREAM(jpegBytes.data(), int64_t(jpegBytes.size()))));
  });
  if (!benchpicture::DecodedWhole(decoded, picture.size())) return 1;
  double theirsDecode = CommandSeconds(5, "djpeg -outfile /dev/null " + jpeg);

  size_t encodedSize = 0;
  double oursEncode = BestSeconds(5, [&] {
    PDFOSTREAM out;
    DCTEncode* encoder = NewDCTEncode(&out, width, height, 3, 75, 0);
    encoder->Write(picture.data(), int64_t(picture.size()));
    // Closing comes before the size is taken, so the end of the JPEG is counted too.
    encoder->Close();
    delete encoder;
    // Copied out because out is gone when the run ends.
    encodedSize = size_t(out.Size());
  });
  double theirsEncode = CommandSeconds(5, "cjpeg -quality 75 -outfile /dev/null " + pnm);
  // In millions of pixels: 4000 x 3000 is 12, so 0.1 s would print as 120 MP/s.
  const double mp = double(width) * height / 1e6;
  std::printf("DCTDecode  ours %7.1f MP/s   djpeg %7.1f MP/s   ratio (ours/peer) %.2f\n", mp / oursDecode,
              mp / theirsDecode, theirsDecode / oursDecode);
  std::printf("DCTEncode  ours %7.1f MP/s   cjpeg -quality 75 %7.1f MP/s   ratio (ours/peer) %.2f   (%zu bytes)\n",
              mp / oursEncode, mp / theirsEncode, theirsEncode / oursEncode, encodedSize);
  std::system(("rm -rf " + folder).c_str());
  return 0;
}
