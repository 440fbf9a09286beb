/*
 * Splits a URL into a file-system name and a path inside that file system, and joins the two again
 * in absoluteURL. The text constructor parses first and then hands over to the URL constructor,
 * where the scheme decides how the parts are cut.
 */
#include "plugins/file/ODLFilesystemURL.h"

#include <strings.h>

#include "base/AsciiCase.h"

namespace odl {
namespace {

bool equalsIgnoringAsciiCase(const std::string& a, const char* b) {
  return ::strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

ODLFilesystemURL::ODLFilesystemURL(const URL& url) : url_(url) {
  const std::string scheme = url.scheme();
  if (equalsIgnoringAsciiCase(scheme, kODLFilesystemURLPrefix)) {
    // With another host the URL itself is kept, but name and full path stay absent.
    if (url.host().value_or("") != "localhost") return;
    // The decoded path, e.g. "/persistent/a/b.txt"; the second component is the name.
    std::string path = url.path();
    if (path.size() > 1) {
      const auto end = path.find('/', 1);
      fileSystemName_ = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    // The query is added only after the name has been cut, so "/persistent?x" still names
    // "persistent". A URL with just a name gets an empty full path, not an absent one.
    if (const auto query = url.query()) path += "?" + *query;
    const auto slash = path.size() > 1 ? path.find('/', 1) : std::string::npos;
    fullPath_ = slash == std::string::npos ? std::string() : path.substr(slash);
  } else if (equalsIgnoringAsciiCase(scheme, kODLAssetsLibraryScheme)) {
    fileSystemName_ = kODLAssetsLibraryScheme;
    // Drop the scheme, the colon and one "/": "assets-library://asset/x" -> "/asset/x".
    const std::string& text = url.absoluteString();
    // Fourteen letters of the scheme plus ":" and one "/" make 16 characters to drop.
    const std::size_t prefix = std::string(kODLAssetsLibraryScheme).size() + 2;
    fullPath_ = text.size() > prefix ? text.substr(prefix) : std::string();
  }
}

ODLFilesystemURL::ODLFilesystemURL(const std::string& text) {
  if (const auto url = URL::parse(text)) *this = ODLFilesystemURL(*url);
}

std::string ODLFilesystemURL::absoluteURL() const {
  return std::string(kODLFilesystemURLPrefix) + "://localhost/" + fileSystemName_.value_or("") +
         fullPath_.value_or("");
}

}  // namespace odl
