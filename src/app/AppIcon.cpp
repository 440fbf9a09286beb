#include "app/AppIcon.h"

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
  const double points = std::strtod(size->asString().c_str(), nullptr);
  const double factor =
      scale && scale->isString() ? std::strtod(scale->asString().c_str(), nullptr) : 1.0;
  return points > 0 && factor > 0 ? points * factor : 0;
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
    if (!best || size > bestSize) {
      best = file;
      bestSize = size;
    }
  }
  return best;
}

const std::string& defaultIconSvg() {
  static const std::string kSvg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="16" y="16" width="224" height="224" rx="48" fill="#2d6cdf"/>
  <rect x="56" y="64" width="144" height="128" rx="12" fill="#ffffff"/>
  <rect x="56" y="64" width="144" height="28" rx="12" fill="#cfdcf6"/>
  <circle cx="76" cy="78" r="6" fill="#2d6cdf"/>
</svg>
)";
  return kSvg;
}

std::optional<std::filesystem::path> writeAppIcon(const std::filesystem::path& appDir,
                                                  const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (const auto file = appIconFile(appDir)) {
    auto out = target;
    out += ".png";
    std::filesystem::copy_file(*file, out, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) return out;
    return std::nullopt;
  }
  auto out = target;
  out += ".svg";
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << defaultIconSvg();
  file.close();
  if (!file) return std::nullopt;
  return out;
}

}  // namespace odl
