// JPXDecode against `opj_decompress` and JPXEncode against `opj_compress` on the same picture, in
// one run: decoding a tiled lossy codestream, encoding lossless (quality 100) and lossy (quality
// 75, the same PSNR target given to opj_compress -q). The peers read and write files; we work in
// memory.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "engine/filter.h"
#include "image/jpx_filter.h"
#include "image_picture.h"

using benchtiming::BestSeconds;
using benchtiming::CommandSeconds;

int main(int argc, char** argv) {
  const int width = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 1500;
  std::vector<uint8_t> picture = benchpicture::Make(width, height, 3);
  const std::string folder = "/tmp/zarvol-bench-jpx";
  std::system(("mkdir -p " + folder).c_str());
  const std::string pnm = folder + "/in.ppm", j2k = folder + "/in.j2k";
  if (!benchpicture::WritePnm(pnm, width, height, 3, picture)) return 1;
  benchtiming::RunOrDie("opj_compress -i " + pnm + " -o " + j2k + " -t 256,256 -r 10 >/dev/null");
  std::vector<uint8_t> codestream = benchpicture::ReadFile(j2k);
  std::printf("picture: %d x %d RGB, codestream %.1f MB (256 x 256 tiles, rate 10)\n", width, height,
              codestream.size() / 1048576.0);

  int64_t decoded = 0;
  double oursDecode = BestSeconds(3, [&] {
    decoded = benchpicture::DrainAndDelete(NewJPXDecode(new MEMSTREAM(codestream.data(), int64_t(codestream.size()))));
  });
  if (!benchpicture::DecodedWhole(decoded, picture.size())) return 1;
  double theirsDecode = CommandSeconds(3, "opj_decompress -i " + j2k + " -o " + folder + "/out.ppm >/dev/null");

  auto encode = [&](int quality) {
    return BestSeconds(3, [&] {
      PDFOSTREAM out;
      JPXEncode* encoder = NewJPXEncode(&out, width, height, 3, quality);
      encoder->Write(picture.data(), int64_t(picture.size()));
      encoder->Close();
      delete encoder;
    });
  };
  double oursLossless = encode(100);
  double theirsLossless = CommandSeconds(3, "opj_compress -i " + pnm + " -o " + folder + "/l.j2k -t 256,256 >/dev/null");
  char psnr[32];
  std::snprintf(psnr, sizeof psnr, "%.2f", JpxQualityPsnr(75));
  double oursLossy = encode(75);
  double theirsLossy =
      CommandSeconds(3, "opj_compress -i " + pnm + " -o " + folder + "/q.j2k -t 256,256 -I -q " + psnr + " >/dev/null");
  const double mp = double(width) * height / 1e6;
  std::printf("JPXDecode           ours %6.2f MP/s   opj_decompress %6.2f MP/s   ratio (ours/peer) %.2f\n",
              mp / oursDecode, mp / theirsDecode, theirsDecode / oursDecode);
  std::printf("JPXEncode lossless  ours %6.2f MP/s   opj_compress   %6.2f MP/s   ratio (ours/peer) %.2f\n",
              mp / oursLossless, mp / theirsLossless, theirsLossless / oursLossless);
  std::printf("JPXEncode q75       ours %6.2f MP/s   opj_compress -q %s %6.2f MP/s   ratio (ours/peer) %.2f\n",
              mp / oursLossy, psnr, mp / theirsLossy, theirsLossy / oursLossy);
  std::system(("rm -rf " + folder).c_str());
  return 0;
}
