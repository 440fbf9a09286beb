// The in-process path: a request to a scheme registered in URLProtocolRegistry is answered
// by its handler on the background pool, through the same sink and completion as a network
// transfer, and never reaches the network.

#include "base/AsciiCase.h"
#include "base/Utf8.h"
#include "platform/http/ClientTask.h"

namespace odl::http {

void answerInProcess(const std::shared_ptr<TaskState>& task, URLProtocolRegistry::Handler handler) {
  task->inProcess_ = true;
  task->runLoop_.runInBackground([task, handler = std::move(handler)] {
    if (task->cancelRequested_) return task->finish(urlError(ErrorCancelled, task->request_.url));
    URLRequest platformRequest;
    platformRequest.url = task->request_.url;
    platformRequest.httpMethod = task->request_.method;
    for (const auto& [name, value] : task->request_.headers) platformRequest.headers[name] = value;
    const auto answer = handler(platformRequest);
    if (task->cancelRequested_) return task->finish(urlError(ErrorCancelled, task->request_.url));
    task->response_.url = task->request_.url;
    task->response_.statusCode = answer.statusCode;
    for (const auto& [name, value] : answer.headerFields) task->response_.headers.add(name, value);
    if (!answer.mimeType.empty() && !task->response_.headers.contains("Content-Type")) {
      task->response_.headers.add("Content-Type", answer.mimeType);
    }
    task->response_.expectedContentLength = static_cast<std::int64_t>(answer.body.size());
    task->gotStatus_ = true;
    std::optional<Error> error = task->sink_->open(task->response_);
    if (!error && asciiUppercase(task->request_.method) != "HEAD" && !answer.body.empty()) {
      error = task->sink_->write(answer.body.data(), answer.body.size());
    }
    task->finish(std::move(error));
  });
}

}  // namespace odl::http
