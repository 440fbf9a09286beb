// The response sinks shipped with the client: memory (bounded) and file (atomic).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "base/LargeBuffers.h"
#include "base/Log.h"
#include "platform/http/HTTPClient.h"

namespace odl::http {

namespace {
// The size is the announced length when open refuses, or the bytes held plus the refused chunk
// when write does. The full body may be longer still, hence "or more".
Error tooLarge(std::uint64_t size, std::uint64_t limit, const std::string& url) {
  return Error::make(
      ErrorDataLengthExceedsMaximum,
      strprintf("The response body is larger than the limit of %llu bytes for "
                "data requests (%llu bytes or more)",
                static_cast<unsigned long long>(limit), static_cast<unsigned long long>(size)),
      url);
}
}  // namespace

std::optional<Error> MemorySink::open(const Response& response) {
  url_ = response.url;
  body_.clear();
  // The sign is tested before the cast: a length of -1 would otherwise become a huge unsigned
  // number and be refused. Bodies without a positive announced length are bounded by write alone.
  if (response.expectedContentLength > 0 &&
      static_cast<std::uint64_t>(response.expectedContentLength) > limit_) {
    return tooLarge(static_cast<std::uint64_t>(response.expectedContentLength), limit_, url_);
  }
  if (response.expectedContentLength > 0) {
    // Reserving comes after the limit check, so an announced length cannot make the sink allocate
    // for more than limit_ bytes.
    body_.reserve(static_cast<std::size_t>(response.expectedContentLength));
    adviseHugePages(body_.data(), body_.capacity());
  }
  return std::nullopt;
}

std::optional<Error> MemorySink::write(const std::uint8_t* data, std::size_t size) {
  // Checked before inserting, so a refused chunk leaves the body unchanged. With a limit of 10 and
  // 8 bytes held, a chunk of 2 fits exactly and a chunk of 3 is refused.
  if (body_.size() + size > limit_) return tooLarge(body_.size() + size, limit_, url_);
  body_.insert(body_.end(), data, data + size);
  return std::nullopt;
}

FileSink::FileSink(std::filesystem::path destination, bool acceptAnyStatus)
    : destination_(std::move(destination)), acceptAnyStatus_(acceptAnyStatus) {}

FileSink::~FileSink() {
  discard();
}

// Can be called repeatedly, since the descriptor and the name are reset once handled. After a
// successful finish both are already cleared, so the destructor leaves the published file alone.
void FileSink::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    temporary_.clear();
  }
}

std::optional<Error> FileSink::open(const Response& response) {
  discard();
  written_ = 0;
  statusAccepted_ = acceptAnyStatus_ || (response.statusCode >= 200 && response.statusCode < 300);
  // The body of an unaccepted status is not written anywhere: the destination stays as it was.
  if (!statusAccepted_) return std::nullopt;
  std::error_code ec;
  const auto parent = destination_.parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) {
    return Error::make(ErrorCannotCreateFile, ec.message(), response.url);
  }
  std::random_device random;
  // The temporary file sits beside the destination so that finish can rename it within one
  // directory. For "a.zip" the name looks like ".a.zip.0012ab34.part".
  const auto name = "." + destination_.filename().string() + strprintf(".%08x.part", random());
  temporary_ = parent.empty() ? std::filesystem::path(name) : parent / name;
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    const int error = errno;
    // With O_EXCL the open fails if the name is already taken. Forgetting the name keeps discard
    // from deleting a file this sink did not create.
    temporary_.clear();
    return Error::make(ErrorCannotWriteToFile, std::strerror(error), response.url);
  }
  return std::nullopt;
}

std::optional<Error> FileSink::write(const std::uint8_t* data, std::size_t size) {
  if (!statusAccepted_) return std::nullopt;
  if (fd_ < 0) return Error::make(ErrorCannotWriteToFile, "The file is not open");
  // A single write may take fewer bytes than asked: if 4096 of 10000 are taken, the loop goes on
  // with the remaining 5904.
  while (size > 0) {
    const auto n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::make(ErrorCannotWriteToFile, std::strerror(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<Error> FileSink::finish(bool success) {
  if (!success || !statusAccepted_ || fd_ < 0) {
    discard();
    return std::nullopt;
  }
  // The rename is atomic for readers: the destination holds either the old file or the
  // whole new one. Durability is left to the file system (flushing gigabytes here would
  // make every large download wait for the disk).
  const bool flushed = true;
  const bool closed = ::close(fd_) == 0;
  // Reset even when close reported an error, so that discard does not close the same number again
  // after it may have been reused.
  fd_ = -1;
  std::error_code ec;
  if (flushed && closed) std::filesystem::rename(temporary_, destination_, ec);
  if (!flushed || !closed || ec) {
    const auto reason = ec ? ec.message() : std::string(std::strerror(errno));
    discard();
    return Error::make(ErrorCannotWriteToFile, reason);
  }
  temporary_.clear();
  return std::nullopt;
}

}  // namespace odl::http
