/*
 * Draws small pictures with a known colour per pixel, encodes them as JPEG or PNG fixtures, and
 * drives the camera plugin against simulated services. The fixture's constructor connects
 * services, dialogs, engine and delegate before it initialises the plugin. An action is then
 * invoked and the loop run until idle, after which the recorded answer can be read from the
 * delegate. Several helpers report a failure with EXPECT and return an empty value, because ASSERT
 * works only in functions returning void.
 */
#include "CameraTestSupport.h"

#include <fstream>
#include <iterator>

#include "platform/URL.h"
#include "plugins/camera/ImageCodec.h"
#include "plugins/camera/ImageMetadata.h"

namespace odl::test {

// x sets the red byte and y the green one in steps of 40, so pixel (1, 0) is 0xFF320A80.
// Coordinates up to 6 stay within a byte (250); from 7 on the value spills into the byte above.
std::uint32_t pixelColour(int x, int y) {
  // Opaque, and different for every pixel of a small picture.
  return 0xFF000000u | (static_cast<std::uint32_t>(x * 40 + 10) << 16) |
         (static_cast<std::uint32_t>(y * 40 + 10) << 8) | 0x80u;
}

CameraImage patternImage(int width, int height, ImageOrientation orientation) {
  auto blank = CameraImage::blank(width, height);
  EXPECT_TRUE(blank);
  cairo_surface_t* surface = blank->surface();
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and may include padding, so the row is found in bytes before the
    // cast to 32-bit pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width; ++x) row[x] = pixelColour(x, y);
  }
  // Cairo must be told about pixels written directly to memory, or later drawing may use stale
  // content.
  cairo_surface_mark_dirty(surface);
  // `blank` still holds its own reference until the return, so the new image is given an
  // additional one.
  CameraImage image(adoptSurface(cairo_surface_reference(surface)), orientation);
  image.setOpaque(true);
  return image;
}

std::uint32_t pixelAt(const CameraImage& image, int x, int y) {
  cairo_surface_flush(image.surface());
  const unsigned char* data = cairo_image_surface_get_data(image.surface());
  const int stride = cairo_image_surface_get_stride(image.surface());
  return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride)[x];
}

Bytes jpegFixture(int width, int height, const Dictionary& exifGroups) {
  const CameraImage image = patternImage(width, height);
  const auto jpeg =
      encodeJPEG(image, 0.9, exifGroups.empty() ? Bytes{} : exifPayloadFromGroups(exifGroups));
  EXPECT_TRUE(jpeg);
  return jpeg.value_or(Bytes{});
}

Bytes pngFixture(int width, int height) {
  const auto png = encodePNG(patternImage(width, height));
  EXPECT_TRUE(png);
  return png.value_or(Bytes{});
}

// A file that cannot be opened yields empty bytes, not an error.
Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Dictionary groupsOfFile(const std::filesystem::path& path) {
  const auto properties = readImageProperties(readBytes(path));
  EXPECT_TRUE(properties) << path;
  return properties.value_or(Dictionary{});
}

CameraTest::CameraTest() {
  services = installSimCameraServices(sim());
  dialogs = SimDialogs::install(sim());
  engine->initWithFrame(Rect{0, 20, 768, 1004});
  camera = std::dynamic_pointer_cast<ODLCamera>(ODLClassRegistry::shared().create("ODLCamera"));
  EXPECT_TRUE(camera) << "ODLCamera is not registered";
  camera->setCommandDelegate(delegate);
  camera->initWithWebViewEngine(engine);
  camera->pluginInitialize();
}

CameraTest::~CameraTest() {
  // Runs before the members are destroyed, so the plugin is disposed and queued work dropped while
  // engine, delegate and services still exist.
  if (camera) camera->dispose();
  loop().dropPendingWork();
}

void CameraTest::takePicture(Array arguments, const std::string& callbackId) {
  run("takePicture", std::move(arguments), callbackId);
}

void CameraTest::run(const std::string& action, Array arguments, const std::string& callbackId) {
  const ODLInvokedUrlCommand command(std::move(arguments), callbackId, "Camera", action);
  EXPECT_TRUE(camera->invokeAction(action, command)) << action;
  loop().runUntilIdle();
}

RecordingDelegate::Answer CameraTest::onlyAnswer() {
  auto answers = delegate->takeAnswers();
  EXPECT_EQ(answers.size(), 1u);
  if (answers.empty()) return {};
  return answers.front();
}

std::string CameraTest::onlyMessage() {
  const auto answer = onlyAnswer();
  if (!answer.result || !answer.result->message()) return "<no message>";
  return answer.result->message()->asString();
}

std::filesystem::path CameraTest::temporary() const {
  // Resolves symbolic links in the part that exists, without requiring the directory itself to
  // exist.
  return std::filesystem::weakly_canonical(dataRoot() / "tmp");
}

ImagePickerInfo CameraTest::pictureInfo(Bytes picture) {
  ImagePickerInfo info;
  info.mediaType = kUTTypeImage;
  info.originalImage = std::move(picture);
  return info;
}

void CameraTest::pickAndSettle(const ImagePickerInfo& info) {
  // ASSERT leaves only this helper; the calling test carries on after a refused pick.
  ASSERT_TRUE(services.picker->pick(info));
  loop().runUntilIdle();
}

std::filesystem::path CameraTest::pathOfFileURL(const std::string& url) {
  const auto parsed = URL::parse(url);
  EXPECT_TRUE(parsed && parsed->isFileURL()) << url;
  return parsed ? std::filesystem::path(parsed->fileSystemPath()) : std::filesystem::path();
}

}  // namespace odl::test
