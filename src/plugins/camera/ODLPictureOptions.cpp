/*
 * Turns the loosely typed values a page sends into typed picture options and popover placement.
 * One reader takes the command's arguments by position, the other takes a dictionary by key. Both
 * pass integers through one lenient conversion, so a number, a boolean or text is accepted for
 * them and a bad type ends in a default instead of an error.
 */
#include "plugins/camera/ODLPictureOptions.h"

#include <set>

namespace odl {
namespace {

// The integer value of an argument: a number (truncated), a boolean (0 or 1) or numeric
// text; `fallback` for anything else.
long long integerValue(const Value& value, long long fallback) {
  if (value.isNumber()) return value.asInt();
  if (value.isBool()) return value.asBool() ? 1 : 0;
  if (value.isString()) {
    try {
      // Parsing stops at the first character that is no digit, so "12px" gives 12. Text without a
      // leading number, or too large for the type, throws and becomes 0, not the fallback.
      return std::stoll(value.asString());
    } catch (...) {
      return 0;
    }
  }
  return fallback;
}

bool booleanValue(const Value& value, bool fallback) {
  if (value.isBool()) return value.asBool();
  if (value.isNumber()) return value.asDouble() != 0;
  if (value.isString()) {
    const std::string& text = value.asString();
    // Only the first character decides: "yes", "True" and "7" are true, while "no", "0", "01" and
    // empty text are false.
    return !text.empty() && (text[0] == 'Y' || text[0] == 'y' || text[0] == 'T' || text[0] == 't' ||
                             (text[0] >= '1' && text[0] <= '9'));
  }
  return fallback;
}

// ondrelcore_validArrowDirections: built once, on first use.
const std::set<long long>& validArrowDirections() {
  static const std::set<long long> directions{1, 2, 4, 8, 15};
  return directions;
}

}  // namespace

ODLPictureOptions ODLPictureOptions::createFromTakePictureArguments(
    const ODLInvokedUrlCommand& command) {
  ODLPictureOptions options;
  // Kept as the raw value; unlike the arguments below it is not converted here.
  options.quality = command.argumentAtIndex(0, Value(50));
  options.destinationType = static_cast<unsigned long>(
      integerValue(command.argumentAtIndex(1, Value(DestinationTypeFileUri)), 1));
  options.sourceType = static_cast<long>(
      static_cast<unsigned long>(integerValue(command.argumentAtIndex(2, Value(1)), 1)));
  const Value width = command.argumentAtIndex(3);
  const Value height = command.argumentAtIndex(4);
  // Both sides are needed. A width without a height leaves targetSize at (0, 0), which means no
  // scaling.
  if (!width.isNull() && !height.isNull()) {
    options.targetSize =
        Size{static_cast<float>(width.asDouble()), static_cast<float>(height.asDouble())};
  }
  options.encodingType = static_cast<unsigned long>(
      integerValue(command.argumentAtIndex(5, Value(EncodingTypeJPEG)), 0));
  options.mediaType = static_cast<unsigned long>(
      integerValue(command.argumentAtIndex(6, Value(MediaTypePicture)), 0));
  options.allowsEditing = booleanValue(command.argumentAtIndex(7, Value(false)), false);
  options.correctOrientation = booleanValue(command.argumentAtIndex(8, Value(false)), false);
  options.saveToPhotoAlbum = booleanValue(command.argumentAtIndex(9, Value(false)), false);
  options.popoverOptions = command.dictionaryArgument(10);
  options.cameraDirection = static_cast<long>(
      static_cast<unsigned long>(integerValue(command.argumentAtIndex(11, Value(0)), 0)));
  return options;
}

PopoverPlacement PopoverPlacement::fromOptions(const std::optional<Dictionary>& options) {
  PopoverPlacement placement;
  if (!options) return placement;
  const auto integer = [&](const char* key, long long fallback) {
    // A null value counts as a missing key.
    const Value* value = options->find(key);
    return value && !value->isNull() ? integerValue(*value, fallback) : fallback;
  };
  placement.anchor =
      Rect{static_cast<double>(integer("x", 0)), static_cast<double>(integer("y", 32)),
           static_cast<double>(integer("width", 320)), static_cast<double>(integer("height", 480))};
  const long long arrow = integer("arrowDir", 15);
  // The set check comes before the narrowing cast, so only listed values reach it: 4 stays 4,
  // while 3 or -1 becomes 15.
  placement.arrowDirections =
      validArrowDirections().count(arrow) ? static_cast<unsigned>(arrow) : 15u;
  const long long popoverWidth = integer("popoverWidth", 0);
  const long long popoverHeight = integer("popoverHeight", 0);
  // One dimension alone is ignored: a popoverWidth of 300 with no popoverHeight leaves the
  // preferred size unset.
  if (popoverWidth > 0 && popoverHeight > 0) {
    placement.preferredContentSize =
        Size{static_cast<double>(popoverWidth), static_cast<double>(popoverHeight)};
  }
  return placement;
}

}  // namespace odl
