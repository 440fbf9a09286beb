#pragma once
// A scheme task that a test starts through SimWebView: records the response, the data, the
// finish or the failure.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/Value.h"
#include "platform/WebView.h"

namespace odl {

// A scheme task driven by a test: records the response, the data and the finish.
class SimURLSchemeTask : public URLSchemeTask {
 public:
  explicit SimURLSchemeTask(URLRequest request) : request_(std::move(request)) {}
  const URLRequest& request() const override { return request_; }
  void didReceiveResponse(const URLResponse& response) override { response_ = response; }
  void didReceiveData(const std::uint8_t* data, std::size_t size) override {
    data_.insert(data_.end(), data, data + size);
  }
  void didFinish() override { finished_ = true; }
  void didFailWithError(const WebError& error) override { error_ = error; }

  const std::optional<URLResponse>& response() const { return response_; }
  const Bytes& data() const { return data_; }
  bool finished() const { return finished_; }
  const std::optional<WebError>& error() const { return error_; }

 private:
  URLRequest request_;
  std::optional<URLResponse> response_;
  Bytes data_;
  bool finished_ = false;
  std::optional<WebError> error_;
};

}  // namespace odl
