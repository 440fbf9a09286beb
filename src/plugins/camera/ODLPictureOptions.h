#pragma once
// The options of one takePicture request, read from the command's arguments.

#include <optional>

#include "bridge/ODLInvokedUrlCommand.h"
#include "base/Value.h"
#include "platform/Geometry.h"

namespace odl {

enum ODLDestinationType : unsigned { DestinationTypeDataUrl = 0, DestinationTypeFileUri = 1 };
enum ODLEncodingType : unsigned { EncodingTypeJPEG = 0, EncodingTypePNG = 1 };
enum ODLMediaType : unsigned { MediaTypePicture = 0, MediaTypeVideo = 1, MediaTypeAll = 2 };

struct ODLPictureOptions {
  Value quality = Value(50);  // the number as sent
  unsigned long destinationType = DestinationTypeFileUri;
  long sourceType = 1;  // ImagePickerSourceType values
  Size targetSize;      // (0, 0): no scaling
  unsigned long encodingType = EncodingTypeJPEG;
  unsigned long mediaType = MediaTypePicture;
  bool allowsEditing = false;
  bool correctOrientation = false;
  bool saveToPhotoAlbum = false;
  std::optional<Dictionary> popoverOptions;
  long cameraDirection = 0;  // ImagePickerCameraDevice values
  bool popoverSupported = false;
  bool usesGeolocation = false;
  bool cropToSize = false;

  static ODLPictureOptions createFromTakePictureArguments(const ODLInvokedUrlCommand& command);
};

// Where and how a popover is placed, read from popover options (defaults for missing keys;
// arrow directions outside {1, 2, 4, 8, 15} become 15).
struct PopoverPlacement {
  Rect anchor{0, 32, 320, 480};
  unsigned arrowDirections = 15;
  std::optional<Size> preferredContentSize;  // both "popoverWidth" and "popoverHeight" > 0

  static PopoverPlacement fromOptions(const std::optional<Dictionary>& options);
};

}  // namespace odl
