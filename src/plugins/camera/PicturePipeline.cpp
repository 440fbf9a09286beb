#include "plugins/camera/PicturePipeline.h"

#include "plugins/camera/CropScaleOrientation.h"
#include "plugins/camera/ImageCodec.h"

namespace odl {
namespace {

// Where the whole picture lands in the result, computed from its full displayed size.
std::optional<ScaledPlacement> placementFor(const Size& fullSize, const PicturePreparation& how) {
  if (!how.targetSize || fullSize.width <= 0 || fullSize.height <= 0) return std::nullopt;
  return how.cropToSize ? fillAndCropPlacement(fullSize, *how.targetSize)
                        : fitPlacement(fullSize, *how.targetSize);
}

}  // namespace

Expected<CameraImage> preparePicture(const Bytes& encoded, const PicturePreparation& how) {
  const auto fullSize = displayedImageSize(encoded);
  const auto placement = fullSize ? placementFor(*fullSize, how) : std::nullopt;
  // The share of each side the result keeps: the decoder may drop the rest at once.
  double minimumScale = 1.0;
  if (placement) {
    minimumScale = std::min(1.0, std::max(placement->drawRect.width / fullSize->width,
                                          placement->drawRect.height / fullSize->height));
  }
  auto image = decodeImage(encoded, minimumScale);
  if (!image) return image;
  if (how.upright) {
    if (auto upright = imageCorrectedForCaptureOrientation(*image)) image = std::move(*upright);
  }
  if (how.targetSize) {
    auto scaled = placement        ? drawScaled(*image, *placement)
                  : how.cropToSize ? imageByScalingAndCroppingForSize(*image, *how.targetSize)
                                   : imageByScalingNotCroppingForSize(*image, *how.targetSize);
    if (scaled) image = std::move(*scaled);
  }
  return image;
}

}  // namespace odl
