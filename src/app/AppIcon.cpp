/*
 * Finds an application's icon by reading the JSON of its icon set and keeping the entry with the
 * largest computed size, and draws a fallback with cairo. writeAppIcon ties the two together: it
 * asks appIconFile first, copies what that returns, and turns to writeDefaultIconPng when nothing
 * came back. A failed copy is reported as nothing, not covered up with the fallback.
 */
#include "app/AppIcon.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/Json.h"

namespace odl {
namespace {

// "60x60" and "3x" give 180; anything unreadable gives 0.
double pixelSize(const Value& image) {
  const Value* size = image.get("size");
  const Value* scale = image.get("scale");
  if (!size || !size->isString()) return 0;
  // strtod stops at the first character that cannot continue the number, so the width alone
  // counts.
  const double points = std::strtod(size->asString().c_str(), nullptr);
  // Without a scale the factor is 1: "1024x1024" alone gives 1024.
  const double factor =
      scale && scale->isString() ? std::strtod(scale->asString().c_str(), nullptr) : 1.0;
  return points > 0 && factor > 0 ? points * factor : 0;
}

// The radius must not exceed half the shorter side, or the corner arcs overlap.
struct RoundedRectangle {
  double x, y, width, height, radius;
};

void fillRoundedRectangle(cairo_t* cr, const RoundedRectangle& r, std::uint32_t rgb) {
  constexpr double kQuarter = M_PI / 2;
  // With no current point the first arc starts without a line leading to it; cairo then joins each
  // further arc to the one before with a straight edge. Angles grow clockwise because y points
  // down.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x + r.width - r.radius, r.y + r.radius, r.radius, -kQuarter, 0);
  cairo_arc(cr, r.x + r.width - r.radius, r.y + r.height - r.radius, r.radius, 0, kQuarter);
  cairo_arc(cr, r.x + r.radius, r.y + r.height - r.radius, r.radius, kQuarter, 2 * kQuarter);
  cairo_arc(cr, r.x + r.radius, r.y + r.radius, r.radius, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                       (rgb & 0xff) / 255.0);
  cairo_fill(cr);
}

}  // namespace

std::optional<std::filesystem::path> appIconFile(const std::filesystem::path& appDir) {
  const auto set = appDir / "Assets.xcassets" / "AppIcon.appiconset";
  std::ifstream in(set / "Contents.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  const auto contents = parseJson(text.str());
  const Value* images = contents ? contents->get("images") : nullptr;
  if (!images || !images->isArray()) return std::nullopt;
  std::optional<std::filesystem::path> best;
  double bestSize = 0;
  for (const Value& image : images->asArray()) {
    const Value* name = image.get("filename");
    if (!name || !name->isString()) continue;
    const std::filesystem::path file = set / name->asString();
    std::error_code ec;
    // Only plain PNG files inside the icon set.
    if (file.extension() != ".png" || name->asString().find('/') != std::string::npos ||
        !std::filesystem::is_regular_file(file, ec)) {
      continue;
    }
    const double size = pixelSize(image);
    // The first usable file is taken even at size 0, and a later one must be strictly larger: of
    // 120, 180 and 180 the second entry wins.
    if (!best || size > bestSize) {
      best = file;
      bestSize = size;
    }
  }
  return best;
}

bool writeDefaultIconPng(const std::filesystem::path& file) {
  // A PNG rather than a drawing: reading it back as the window's icon needs no SVG renderer
  // in the host (one would cost megabytes of memory and start-up time).
  constexpr int kSize = 256;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  // A blue rounded square holding a white window with a pale title bar.
  fillRoundedRectangle(cr, {16, 16, 224, 224, 48}, 0x2d6cdf);
  fillRoundedRectangle(cr, {56, 64, 144, 128, 12}, 0xffffff);
  // Painted over the top of the white window, so it must come after it.
  fillRoundedRectangle(cr, {56, 64, 144, 28, 12}, 0xcfdcf6);
  fillRoundedRectangle(cr, {70, 72, 12, 12, 6}, 0x2d6cdf);
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

std::optional<std::filesystem::path> writeAppIcon(const std::filesystem::path& appDir,
                                                  const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (const auto file = appIconFile(appDir)) {
    auto out = target;
    // Appends to the name as it stands, where replace_extension would cut it at the last dot:
    // "org.example.app" becomes "org.example.app.png".
    out += ".png";
    std::filesystem::copy_file(*file, out, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) return out;
    return std::nullopt;
  }
  auto out = target;
  out += ".png";
  if (!writeDefaultIconPng(out)) return std::nullopt;
  // An icon an earlier version wrote as SVG would be found before this one.
  auto older = target;
  older += ".svg";
  std::filesystem::remove(older, ec);
  return out;
}

}  // namespace odl
