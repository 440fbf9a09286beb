/*
 * Stores camera pictures in the temporary directory in two stages. The bytes first go to a
 * uniquely named staging file, and once that is closed without error, publish gives it its final
 * name through a hard link. Staging and final names share one directory, which keeps the link
 * within one file system. Failures on the way remove the staging file and return the errno value
 * that caused them.
 */
#include "plugins/camera/CameraTempFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/Expected.h"
#include "base/Log.h"
#include "platform/FileIO.h"
#include "platform/Platform.h"

namespace odl {
namespace {

std::filesystem::path temporaryDirectory() {
  return std::filesystem::weakly_canonical(platform().directories().temporary());
}

long long secondsNow() {
  return static_cast<long long>(std::floor(platform().runLoop().wallClockMillis() / 1000.0));
}

Failure writeFailure(int errorNumber) {
  return fail("posix", errorNumber,
              std::string("The file couldn't be saved: ") + std::strerror(errorNumber));
}

// Publishes the finished file `staged` under the first free name for this second. link()
// fails instead of replacing an existing file, which makes the choice safe even against
// other writers.
Expected<std::filesystem::path> publish(const std::filesystem::path& staged,
                                        const std::string& extension) {
  const std::filesystem::path directory = temporaryDirectory();
  // The clock is read once, so all attempts share a stem: odl_photo_1700000000.jpg, then
  // odl_photo_1700000000_1.jpg, and so on.
  const std::string stem = std::string(kCameraTempFilePrefix) + std::to_string(secondsNow());
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string name =
        stem + (attempt == 0 ? "" : "_" + std::to_string(attempt)) + "." + extension;
    const std::filesystem::path target = directory / name;
    if (::link(staged.c_str(), target.c_str()) == 0) {
      ::unlink(staged.c_str());
      // Removing the staging name leaves the data in place, because the target is a second link to
      // the same file.
      return target;
    }
    if (errno != EEXIST) {
      // Saved first, as the unlink may overwrite errno.
      const int reason = errno;
      ::unlink(staged.c_str());
      return writeFailure(reason);
    }
  }
  ::unlink(staged.c_str());
  return fail("posix", EEXIST, "The file couldn't be saved: no free file name");
}

// A new, empty staging file in the temporary directory (its name also carries the prefix,
// so that cleanup removes leftovers of an interrupted write).
Expected<std::pair<int, std::filesystem::path>> createStagingFile() {
  std::error_code ignored;
  // An error here is not reported directly: if the directory is unusable, mkstemp fails and
  // supplies the reason.
  std::filesystem::create_directories(platform().directories().temporary(), ignored);
  std::string pattern =
      (temporaryDirectory() / (std::string(kCameraTempFilePrefix) + "partial_XXXXXX")).string();
  // mkstemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  // The caller receives the open descriptor and has to close it.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return writeFailure(errno);
  return std::make_pair(fd, std::filesystem::path(buffer.data()));
}

}  // namespace

// Computes a name without creating or reserving it; a file written later may get another second or
// a numbered suffix.
std::filesystem::path cameraTempFilePath(const std::string& extension) {
  return temporaryDirectory() /
         (std::string(kCameraTempFilePrefix) + std::to_string(secondsNow()) + "." + extension);
}

Expected<std::filesystem::path> writeCameraTempFile(const Bytes& bytes,
                                                    const std::string& extension) {
  const auto staging = createStagingFile();
  if (!staging) return fail(staging.error());
  const auto& [fd, path] = *staging;
  const bool written = writeAll(fd, bytes.data(), bytes.size());
  // Kept because close may change errno. If both the write and the close fail, the write's reason
  // is reported.
  const int savedErrno = errno;
  // close stands first so that it runs after a failed write too; with the operands swapped, the
  // descriptor would leak. A failing close counts as a failed write, since delayed write errors
  // can surface there.
  if (::close(fd) != 0 || !written) {
    const int reason = written ? errno : savedErrno;
    ::unlink(path.c_str());
    return writeFailure(reason);
  }
  return publish(path, extension);
}

Expected<std::filesystem::path> copyToCameraTempFile(const std::filesystem::path& source,
                                                     const std::string& extension) {
  // Opened before staging, so an unreadable source leaves no staging file to remove.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return writeFailure(errno);
  const auto staging = createStagingFile();
  if (!staging) {
    ::close(in);
    return fail(staging.error());
  }
  const auto& [fd, path] = *staging;
  std::vector<std::uint8_t> buffer(1 << 16);
  bool ok = true;
  int failure = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file, so an empty source yields an empty published file.
    if (n <= 0) {
      if (n < 0) ok = false, failure = errno;
      break;
    }
    if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
      ok = false;
      failure = errno;
      break;
    }
  }
  ::close(in);
  // The close runs in every case, but its error is recorded only if nothing failed earlier.
  if (::close(fd) != 0 && ok) ok = false, failure = errno;
  if (!ok) {
    ::unlink(path.c_str());
    return writeFailure(failure);
  }
  return publish(path, extension);
}

}  // namespace odl
