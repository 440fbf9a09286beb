// The camera's picture pipeline on a 12-megapixel JPEG: decode, redraw upright by the EXIF
// orientation, fit into 1920 x 1920, encode at quality 80 and write the original EXIF
// groups back (what a library pick with correctOrientation and a target size does).
//
//   camera_bench fixture OUT.jpg     writes the 4000 x 3000 test picture (orientation 6)
//   camera_bench process IN OUT      runs the pipeline once (timed by bench/camera_bench.sh)
//   camera_bench [benchmark flags]   Google Benchmark of the pipeline and its stages

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "plugins/camera/CropScaleOrientation.h"
#include "plugins/camera/ImageCodec.h"
#include "plugins/camera/ImageMetadata.h"
#include "plugins/camera/PicturePipeline.h"

namespace {

using namespace odl;

// A path that can't be opened gives empty Bytes rather than an error, so a missing input reaches
// the pipeline as an empty picture.
Bytes readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeAll(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in its failed state and turns the write into a no-op, so this
  // one test covers both cases.
  return static_cast<bool>(out);
}

// A photo-like picture: smooth gradients with fine noise, so the JPEG has realistic
// entropy, plus EXIF, TIFF and GPS groups as a phone writes them.
Bytes makeFixture() {
  auto image = CameraImage::blank(4000, 3000);
  cairo_surface_t* surface = image->surface();
  // The pixels are written directly rather than through cairo calls, so pending drawing has to be
  // flushed before the pointer is used.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // The fixed seed yields the same noise, and so the same picture, on each run; figures from
  // separate runs stay comparable.
  std::minstd_rand random(42);
  for (int y = 0; y < 3000; ++y) {
    // The stride counts bytes and may include padding, so each row is found from it and not from
    // 4000 * 4.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < 4000; ++x) {
      const unsigned noise = random() % 24;
      // The largest sums stay within a byte: red at x = 3999 is 199 + 23 = 222, and blue in the
      // far corner is 119 + 46 = 165. The mask therefore never wraps a gradient.
      const unsigned r = (x * 200 / 4000 + noise) & 0xFF;
      const unsigned g = (y * 200 / 3000 + noise) & 0xFF;
      const unsigned b = ((x + y) * 120 / 7000 + noise * 2) & 0xFF;
      // One 32-bit word per pixel with alpha on top, then red, green and blue; alpha is full
      // throughout, which is what makes setOpaque(true) below correct.
      row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  // Tells cairo that the memory changed behind its back; without it, cairo could go on using stale
  // cached contents.
  cairo_surface_mark_dirty(surface);
  image->setOpaque(true);
  // Orientation 6 says that the stored 4000 x 3000 rows must be turned a quarter clockwise for
  // display, so the upright step has real work to do.
  const Dictionary groups{
      {kCGImagePropertyTIFFDictionary,
       Value(Dictionary{{"Make", Value("Ondrel")},
                        {"Model", Value("Bench")},
                        {"Orientation", Value(6)},
                        {"DateTime", Value("2024:01:01 12:00:00")}})},
      {kCGImagePropertyExifDictionary,
       Value(Dictionary{{"DateTimeOriginal", Value("2024:01:01 12:00:00")},
                        {"ExposureTime", Value(0.008)},
                        {"FNumber", Value(1.8)},
                        {"PixelXDimension", Value(4000)},
                        {"PixelYDimension", Value(3000)}})},
      {kCGImagePropertyGPSDictionary, Value(Dictionary{{"LatitudeRef", Value("N")},
                                                       {"Latitude", Value(48.8584)},
                                                       {"LongitudeRef", Value("E")},
                                                       {"Longitude", Value(2.2945)}})}};
  // A failed encoding becomes empty Bytes.
  return encodeJPEG(*image, 0.92, exifPayloadFromGroups(groups)).value_or(Bytes{});
}

// Returns nullopt only when the picture can't be prepared; failures in the later steps fall back
// to a result with less in it.
std::optional<Bytes> pipeline(const Bytes& input) {
  PicturePreparation how;
  how.upright = true;
  // Upright, the fixture is 3000 x 4000, so the height sets the scale: 1920 / 4000 = 0.48, giving
  // 1440 x 1920.
  how.targetSize = Size{1920, 1920};
  const auto fitted = preparePicture(input, how);
  if (!fitted) return std::nullopt;
  // The pixels are already turned here, so the new file is tagged with orientation 1; carrying
  // over the 6 would make viewers turn it again.
  const Bytes plain =
      encodeJPEG(*fitted, 0.8,
                 exifPayloadFromGroups(Dictionary{{kCGImagePropertyTIFFDictionary,
                                                   Value(Dictionary{{"Orientation", Value(1)}})}}))
          .value_or(Bytes{});
  // The metadata comes from the input, since the prepared image is encoded with an orientation tag
  // only. If it can't be read or written back, the plain JPEG is the answer.
  const auto properties = readImageProperties(input);
  if (!properties) return plain;
  return rewriteJPEGWithMetadata(plain, *properties).value_or(plain);
}

const Bytes& fixture() {
  // Built on the first call and then shared by the benchmarks, so they all work on identical
  // bytes.
  static const Bytes bytes = makeFixture();
  return bytes;
}

void BM_Pipeline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pipeline(fixture()));
}
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decodeImage(fixture()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_DecodeAtHalfSize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decodeImage(fixture(), 0.5));
}
BENCHMARK(BM_DecodeAtHalfSize)->Unit(benchmark::kMillisecond);

void BM_UprightRedraw(benchmark::State& state) {
  // Decoded ahead of the loop, so only the redraw is timed.
  const auto image = decodeImage(fixture());
  for (auto _ : state) benchmark::DoNotOptimize(imageCorrectedForCaptureOrientation(*image));
}
BENCHMARK(BM_UprightRedraw)->Unit(benchmark::kMillisecond);

void BM_FitInto1920(benchmark::State& state) {
  // Decoding and turning happen before the loop, which leaves the scaling of the upright picture
  // as the timed work.
  const auto upright = imageCorrectedForCaptureOrientation(*decodeImage(fixture()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(imageByScalingNotCroppingForSize(*upright, {1920, 1920}));
  }
}
BENCHMARK(BM_FitInto1920)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A mode needs both its word and its exact argument count; anything else falls through to Google
  // Benchmark.
  if (argc == 3 && std::strcmp(argv[1], "fixture") == 0) {
    return writeAll(argv[2], makeFixture()) ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "process") == 0) {
    const auto out = pipeline(readAll(argv[2]));
    if (!out) {
      std::fprintf(stderr, "cannot process %s\n", argv[2]);
      return 1;
    }
    return writeAll(argv[3], *out) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
