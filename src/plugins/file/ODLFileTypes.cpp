/*
 * Finds the type identifier and MIME type that belong to a file-name extension, using a fixed
 * table in memory. mimeTypeFromPath cuts the extension from the path, looks it up, and turns to
 * tests on the identifier and on the extension's text when the table has no MIME type to give. The
 * table is built on first use and is not changed afterwards, so threads can share it without a
 * lock. Only names are looked at; no file is opened.
 */
#include "plugins/file/ODLFileTypes.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "base/AsciiCase.h"

namespace odl {

namespace {

// Extensions the database knows. Types without a MIME type (m4a, wav, css) are covered by
// the fallback rules of mimeTypeFromPath.
const std::unordered_map<std::string, ODLFileType>& database() {
  // Keys must be written in lower case, because fileTypeForExtension lowers its input before the
  // lookup and an upper-case key would never match. Give each extension one row, since the map
  // keeps a single entry per key. A type listed with std::nullopt needs a matching fallback rule
  // in mimeTypeFromPath, or its files get no MIME type.
  static const std::unordered_map<std::string, ODLFileType> table = {
      {"txt", {"public.plain-text", "text/plain"}},
      {"text", {"public.plain-text", "text/plain"}},
      {"html", {"public.html", "text/html"}},
      {"htm", {"public.html", "text/html"}},
      {"xhtml", {"public.xhtml", "application/xhtml+xml"}},
      {"js", {"com.netscape.javascript-source", "text/javascript"}},
      {"mjs", {"com.netscape.javascript-source", "text/javascript"}},
      {"json", {"public.json", "application/json"}},
      {"xml", {"public.xml", "application/xml"}},
      {"csv", {"public.comma-separated-values-text", "text/csv"}},
      {"md", {"net.daringfireball.markdown", "text/markdown"}},
      {"rtf", {"public.rtf", "text/rtf"}},
      {"ics", {"com.apple.ical.ics", "text/calendar"}},
      {"vcf", {"public.vcard", "text/vcard"}},
      {"jpg", {"public.jpeg", "image/jpeg"}},
      {"jpeg", {"public.jpeg", "image/jpeg"}},
      {"png", {"public.png", "image/png"}},
      {"gif", {"com.compuserve.gif", "image/gif"}},
      {"webp", {"org.webmproject.webp", "image/webp"}},
      {"heic", {"public.heic", "image/heic"}},
      {"heif", {"public.heif", "image/heif"}},
      {"bmp", {"com.microsoft.bmp", "image/bmp"}},
      {"tif", {"public.tiff", "image/tiff"}},
      {"tiff", {"public.tiff", "image/tiff"}},
      {"svg", {"public.svg-image", "image/svg+xml"}},
      {"ico", {"com.microsoft.ico", "image/vnd.microsoft.icon"}},
      {"pdf", {"com.adobe.pdf", "application/pdf"}},
      {"zip", {"public.zip-archive", "application/zip"}},
      {"gz", {"org.gnu.gnu-zip-archive", "application/gzip"}},
      {"tar", {"public.tar-archive", "application/x-tar"}},
      {"epub", {"org.idpf.epub-container", "application/epub+zip"}},
      {"wasm", {"org.webassembly.wasm", "application/wasm"}},
      {"doc", {"com.microsoft.word.doc", "application/msword"}},
      {"docx",
       {"org.openxmlformats.wordprocessingml.document",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}},
      {"xls", {"com.microsoft.excel.xls", "application/vnd.ms-excel"}},
      {"xlsx",
       {"org.openxmlformats.spreadsheetml.sheet",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}},
      {"ppt", {"com.microsoft.powerpoint.ppt", "application/vnd.ms-powerpoint"}},
      {"pptx",
       {"org.openxmlformats.presentationml.presentation",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation"}},
      {"mp3", {"public.mp3", "audio/mpeg"}},
      {"aac", {"public.aac-audio", "audio/aac"}},
      {"ogg", {"org.xiph.ogg", "audio/ogg"}},
      {"oga", {"org.xiph.ogg-audio", "audio/ogg"}},
      {"opus", {"org.xiph.opus", "audio/opus"}},
      {"flac", {"org.xiph.flac", "audio/flac"}},
      {"aiff", {"public.aiff-audio", "audio/aiff"}},
      {"aif", {"public.aiff-audio", "audio/aiff"}},
      {"amr", {"org.3gpp.adaptive-multi-rate-audio", "audio/amr"}},
      {"caf", {"com.apple.coreaudio-format", "audio/x-caf"}},
      {"m4a", {"com.apple.m4a-audio", std::nullopt}},
      {"wav", {"com.microsoft.waveform-audio", std::nullopt}},
      {"css", {"public.css", std::nullopt}},
      {"mp4", {"public.mpeg-4", "video/mp4"}},
      {"m4v", {"com.apple.m4v-video", "video/x-m4v"}},
      {"mov", {"com.apple.quicktime-movie", "video/quicktime"}},
      {"webm", {"org.webmproject.webm", "video/webm"}},
      {"avi", {"public.avi", "video/x-msvideo"}},
      {"mpeg", {"public.mpeg", "video/mpeg"}},
      {"mpg", {"public.mpeg", "video/mpeg"}},
      {"3gp", {"public.3gpp", "video/3gpp"}},
      {"woff", {"public.woff", "font/woff"}},
      {"woff2", {"public.woff2", "font/woff2"}},
      {"ttf", {"public.truetype-ttf-font", "font/ttf"}},
      {"otf", {"public.opentype-font", "font/otf"}},
  };
  return table;
}

}  // namespace

std::optional<ODLFileType> fileTypeForExtension(std::string_view extension) {
  const auto& table = database();
  // "JPG" and "jpg" reach the same row. An empty extension has no row and so gives nothing.
  const auto it = table.find(asciiLowercase(extension));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::string pathExtension(std::string_view path) {
  const auto slash = path.rfind('/');
  // The search for the dot is limited to the last component, so "dir.d/file" has no extension
  // although its folder name has a dot. A path ending in "/" has an empty last component and gives
  // an empty result.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A dot in first place marks a hidden name, not an extension: ".profile" gives "". In "a.tar.gz"
  // the last dot counts and gives "gz", and "name." gives an empty extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

std::optional<std::string> mimeTypeFromPath(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const std::string extension = pathExtension(*path);
  const auto type = fileTypeForExtension(extension);
  // The table wins whenever it has a MIME type. For "song.m4a" the type is known but has none, so
  // the next test finds "m4a-audio" in its identifier and answers "audio/mp4".
  if (type && type->mimeType) return type->mimeType;
  if (type && type->identifier.find("m4a-audio") != std::string::npos) return "audio/mp4";
  // pathExtension keeps the letter case, so the text is lowered again for the substring tests.
  // These also catch extensions the table does not know: "wave" gives "audio/wav" and "scss" gives
  // "text/css".
  const std::string lower = asciiLowercase(extension);
  if (lower.find("wav") != std::string::npos) return "audio/wav";
  if (lower.find("css") != std::string::npos) return "text/css";
  return std::nullopt;
}

}  // namespace odl
