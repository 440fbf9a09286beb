// The curl callbacks of a transfer, run on the worker thread: response headers and body
// into the task's sink, the request body from memory and files, and upload progress.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/AsciiCase.h"
#include "base/Utf8.h"
#include "platform/URL.h"
#include "platform/http/ClientTask.h"

namespace odl::http {
namespace {

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A redirect that would take a secure-only task from https to plain http.
bool leavesHttps(TaskState& task) {
  if (task.options_.redirects != RedirectPolicy::FollowSecureOnly) return false;
  const auto location = task.response_.headers.get("Location");
  if (!location) return false;
  char* effective = nullptr;
  curl_easy_getinfo(task.easy_.get(), CURLINFO_EFFECTIVE_URL, &effective);
  const auto base = URL::parse(effective ? effective : task.request_.url);
  const bool fromHttps = base && asciiLowercase(base->scheme()) == "https";
  // A relative reference keeps the scheme; an absolute one names its own.
  const auto colon = location->find(':');
  const auto slash = location->find('/');
  const bool absolute = colon != std::string::npos && (slash == std::string::npos || colon < slash);
  return fromHttps && absolute && asciiLowercase(location->substr(0, colon)) != "https";
}

// Header bytes as UTF-8: valid UTF-8 stays as it is, anything else is read as ISO-8859-1
// (every byte is a character there), so that a legacy server's text still reaches the page.
std::string headerText(std::string_view raw) {
  const Bytes bytes(raw.begin(), raw.end());
  if (isValidUtf8(bytes)) return std::string(raw);
  std::string out;
  for (const unsigned char c : raw) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

void openResponse(TaskState& task) {
  if (task.responseOpened_) return;
  task.responseOpened_ = true;
  char* effective = nullptr;
  curl_easy_getinfo(task.easy_.get(), CURLINFO_EFFECTIVE_URL, &effective);
  if (effective) task.response_.url = effective;
  curl_off_t length = -1;
  curl_easy_getinfo(task.easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  task.response_.expectedContentLength = length;
  task.receiveTotal_ = length;
  if (auto error = task.sink_->open(task.response_)) {
    task.callbackError_ = std::move(error);
    return;
  }
  if (task.options_.onResponse) {
    task.runLoop_.post([self = task.shared_from_this(), response = task.response_] {
      if (!self->completionDelivered_ && self->options_.onResponse)
        self->options_.onResponse(response);
    });
  }
}

std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& task = *static_cast<TaskState*>(user);
  const std::size_t length = size * count;
  task.touch();
  std::string_view line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (an interim 1xx, a redirect being followed, or the final one).
    task.response_.headers = Headers();
    const auto space = line.find(' ');
    task.response_.statusCode =
        space == std::string_view::npos
            ? 0
            : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    task.gotStatus_ = true;
    return length;
  }
  if (line.empty()) {
    const long status = task.response_.statusCode;
    const bool interim = status >= 100 && status < 200;
    const bool followed = task.options_.redirects != RedirectPolicy::Stop &&
                          isRedirectStatus(status) && task.response_.headers.contains("Location");
    if (followed && leavesHttps(task)) {
      // Answered like a failed secure connection: the redirect is not a response of the
      // request, which never reached its destination.
      task.callbackError_ = urlError(ErrorSecureConnectionFailed, task.request_.url,
                                     "Refused a redirect from HTTPS to an insecure URL.");
      task.gotStatus_ = false;
      return 0;
    }
    if (!interim && !followed) {
      openResponse(task);
      if (task.callbackError_) return 0;
    }
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  task.response_.headers.add(headerText(line.substr(0, colon)), headerText(value));
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& task = *static_cast<TaskState*>(user);
  const std::size_t length = size * count;
  task.touch();
  openResponse(task);
  if (task.callbackError_) return CURL_WRITEFUNC_ERROR;
  if (auto error = task.sink_->write(reinterpret_cast<const std::uint8_t*>(data), length)) {
    task.callbackError_ = std::move(error);
    return CURL_WRITEFUNC_ERROR;
  }
  task.received_ += static_cast<std::int64_t>(length);
  task.postProgress();
  return length;
}

std::size_t onReadBody(char* out, std::size_t size, std::size_t count, void* user) {
  auto& task = *static_cast<TaskState*>(user);
  task.touch();
  const auto& pieces = task.request_.body->pieces();
  const std::size_t wanted = std::min(size * count, RequestBody::kFileChunkSize);
  while (task.piece_ < pieces.size()) {
    const auto& piece = pieces[task.piece_];
    if (const auto* bytes = std::get_if<Bytes>(&piece)) {
      const auto left = bytes->size() - task.pieceOffset_;
      if (left == 0) {
        ++task.piece_, task.pieceOffset_ = 0;
        continue;
      }
      const auto n = std::min<std::size_t>(wanted, left);
      std::memcpy(out, bytes->data() + task.pieceOffset_, n);
      task.pieceOffset_ += n;
      return n;
    }
    const auto& range = std::get<FileRange>(piece);
    const auto left = range.length - task.pieceOffset_;
    if (left == 0) {
      task.closeFile();
      ++task.piece_, task.pieceOffset_ = 0;
      continue;
    }
    if (task.fileFd_ < 0) task.fileFd_ = ::open(range.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (task.fileFd_ < 0) {
      task.callbackError_ = Error::make(ErrorCannotOpenFile,
                                        "The file " + range.path.string() + " could not be read");
      return CURL_READFUNC_ABORT;
    }
    const auto n = ::pread(task.fileFd_, out, std::min<std::uint64_t>(wanted, left),
                           static_cast<off_t>(range.offset + task.pieceOffset_));
    if (n <= 0) {
      // The file shrank or became unreadable while it was being sent.
      task.callbackError_ = Error::make(ErrorCannotOpenFile,
                                        "The file " + range.path.string() + " could not be read");
      return CURL_READFUNC_ABORT;
    }
    task.pieceOffset_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }
  return 0;
}

int onSeekBody(void* user, curl_off_t offset, int origin) {
  auto& task = *static_cast<TaskState*>(user);
  // Only rewinding is needed (a redirect or an authentication retry resends the body).
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  task.closeFile();
  task.piece_ = 0;
  task.pieceOffset_ = 0;
  return CURL_SEEKFUNC_OK;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
  auto& task = *static_cast<TaskState*>(user);
  if (uploaded != task.sent_.load()) {
    task.sent_ = uploaded;
    if (uploadTotal > 0) task.sendTotal_ = uploadTotal;
    task.postProgress();
  }
  return 0;
}

}  // namespace odl::http
