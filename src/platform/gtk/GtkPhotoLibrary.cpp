/*
 * Serves the picture files below one folder as photo assets, through an in-memory index keyed by
 * an identifier hashed from each file's relative path. The index starts empty and is rebuilt whole
 * by rescanLocked, either when all assets are listed or when a URL names a picture that isn't
 * indexed or whose file is gone. Reading bytes uses the index as it stands, so an asset must have
 * been looked up or listed first. One mutex guards the index; file reads and the completion
 * callback run outside it.
 */
#include "platform/gtk/GtkPhotoLibrary.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/AsciiCase.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace fs = std::filesystem;

namespace odl {
namespace gtk {
namespace {

// The MIME type the desktop's type database gives a file name.
std::string mimeTypeForName(const std::string& name) {
  gboolean uncertain = FALSE;
  // With no data passed, the guess rests on the name alone and the file isn't opened. GIO's
  // content type is a separate allocation from the MIME type made from it, so both are freed.
  gchar* contentType = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  gchar* mime = contentType ? g_content_type_get_mime_type(contentType) : nullptr;
  std::string result = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(contentType);
  return result;
}

// The value of `key` in the query of an asset URL, or nothing.
std::optional<std::string> queryValue(const std::string& url, const std::string& key) {
  const auto parsed = URL::parse(url);
  if (!parsed || !parsed->query()) return std::nullopt;
  const std::string query = *parsed->query();
  std::size_t start = 0;
  // For "id=AB&ext=JPG" (13 characters) the pairs are cut at 0-5 and 6-13; start then becomes 14
  // and the loop ends. The first matching key wins, and a pair without "=" is skipped.
  while (start <= query.size()) {
    const auto end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    const auto equals = pair.find('=');
    if (equals != std::string::npos && pair.substr(0, equals) == key) {
      return percentDecode(pair.substr(equals + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

GtkPhotoLibrary::GtkPhotoLibrary(fs::path folder) : folder_(std::move(folder)) {}

fs::path GtkPhotoLibrary::defaultFolder() {
  // GLib returns null when no pictures folder is configured.
  if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)) return pictures;
  return fs::path(g_get_home_dir()) / "Pictures";
}

std::string GtkPhotoLibrary::identifierForRelativePath(const std::string& relativePath) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(relativePath.data(), relativePath.size(), digest, &length, EVP_sha1(), nullptr);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  // Uses 16 of SHA-1's 20 bytes. Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex
  // digits, 36 characters in all.
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[digest[i] >> 4]);
    id.push_back(kHex[digest[i] & 0x0F]);
  }
  return id;
}

bool GtkPhotoLibrary::isPictureName(const fs::path& name) {
  static const char* const kExtensions[] = {".jpg",  ".jpeg", ".png", ".gif",  ".heic", ".heif",
                                            ".webp", ".bmp",  ".tif", ".tiff", ".avif"};
  std::string extension = name.extension().string();
  // Lowercasing lets "IMG_1.JPG" match ".jpg".
  extension = asciiLowercase(extension);
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) !=
         std::end(kExtensions);
}

// The caller must hold mutex_. The index is cleared first, so after a failure it is empty rather
// than stale.
std::optional<std::string> GtkPhotoLibrary::rescanLocked() {
  byIdentifier_.clear();
  std::error_code ec;
  if (!fs::exists(folder_, ec)) return std::nullopt;  // an empty library
  fs::recursive_directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec);
  if (ec) return ec.message();
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // An error partway ends the walk but not the scan: the pictures indexed so far are kept and no
    // error is returned.
    if (ec) break;
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (!name.empty() && name.front() == '.') {  // hidden files and folders stay private
      // Skipping the entry alone would still let the iterator descend into a hidden folder.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec) || !isPictureName(path)) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    // Hashing the relative path keeps identifiers stable when the whole folder moves; renaming or
    // moving a picture inside it gives a new one.
    const std::string relative = path.lexically_relative(folder_).generic_string();
    Indexed indexed;
    indexed.path = path;
    PhotoAsset& asset = indexed.asset;
    asset.identifier = identifierForRelativePath(relative);
    // Drops the leading dot, so "a.jpg" gives "JPG". isPictureName has already ensured that there
    // is an extension to cut.
    const std::string extension = asciiUppercase(path.extension().string().substr(1));
    asset.url = photoAssetURL(asset.identifier, extension);
    asset.fileName = name;
    asset.mimeType = mimeTypeForName(name);
    asset.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500,000,000 ns give 2000 + 500 =
    // 2500.
    asset.dateMillis = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                       static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
    byIdentifier_[asset.identifier] = std::move(indexed);
  }
  return std::nullopt;
}

// Calls the completion once, before returning. A URL with another scheme or without an id skips
// the index and delivers the lookup as constructed.
void GtkPhotoLibrary::assetForURL(const std::string& url,
                                  std::function<void(const Lookup& lookup)> completion) {
  Lookup lookup;
  const auto parsed = URL::parse(url);
  const auto identifier = queryValue(url, "id");
  if (parsed && parsed->scheme() == kPhotoLibraryScheme && identifier) {
    std::lock_guard lock(mutex_);
    auto it = byIdentifier_.find(*identifier);
    // Pictures added since the last look are found by reading the folder again.
    if (it == byIdentifier_.end() || !fs::exists(it->second.path)) {
      if (auto error = rescanLocked()) {
        lookup.status = LookupStatus::Failed;
        lookup.errorDescription = "The pictures folder cannot be read: " + *error;
      }
      it = byIdentifier_.find(*identifier);
    }
    // The whole URL must match, not just the id, so a right id with a different extension isn't
    // found.
    if (lookup.status != LookupStatus::Failed && it != byIdentifier_.end() &&
        it->second.asset.url == url) {
      lookup.status = LookupStatus::Found;
      lookup.asset = it->second.asset;
    }
  }
  // The lock is released by now, so the completion may call readBytes or allAssets, which take the
  // same non-recursive mutex.
  completion(lookup);
}

Expected<Bytes> GtkPhotoLibrary::readBytes(const PhotoAsset& asset, std::uint64_t offset,
                                           std::uint64_t length) {
  fs::path path;
  {
    std::lock_guard lock(mutex_);
    const auto it = byIdentifier_.find(asset.identifier);
    // Copying the path out lets the file be read without holding the lock.
    if (it != byIdentifier_.end()) path = it->second.path;
  }
  if (path.empty()) return fail("The picture is no longer in the library");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failWithErrno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the code is saved first.
    const int code = errno;
    ::close(fd);
    return failWithErrno(code);
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Clamps the range to the file: with size 100, offset 90 and length 50 give 10 bytes, and offset
  // 100 gives none. Testing the offset first keeps the unsigned subtraction from wrapping.
  const std::uint64_t count = offset < size ? std::min(length, size - offset) : 0;
  Bytes bytes(static_cast<std::size_t>(count));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const auto n =
        ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
    // An interrupted read is retried. End of file, when the file has shrunk since fstat, or
    // another error stops the loop, and the buffer is then cut to what was read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

std::vector<PhotoAsset> GtkPhotoLibrary::allAssets() {
  std::lock_guard lock(mutex_);
  // The error text is dropped here, so an unreadable folder lists as empty.
  rescanLocked();
  std::vector<PhotoAsset> assets;
  for (const auto& [id, indexed] : byIdentifier_) assets.push_back(indexed.asset);
  // Newest first, as photo libraries list them.
  std::stable_sort(assets.begin(), assets.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
    return a.dateMillis.value_or(0) > b.dateMillis.value_or(0);
  });
  return assets;
}

}  // namespace gtk

void installGtkPhotoLibrary(Platform& platform) {
  platform.provide<PhotoLibrary>(
      std::make_shared<gtk::GtkPhotoLibrary>(gtk::GtkPhotoLibrary::defaultFolder()));
}

}  // namespace odl
