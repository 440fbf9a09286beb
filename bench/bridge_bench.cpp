// Bridge throughput: one small command from text to answer statement, a batch of 1000
// commands through the queue, and Base64 of 1 MiB against OpenSSL's encoder and decoder.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bridge/Base64.h"
#include "bridge/Json.h"
#include "bridge/ODLCommandDelegateImpl.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLHost.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "platform/sim/SimPlatform.h"

namespace odl {
namespace {

// An engine that only keeps the last statement it was asked to evaluate.
class StoringEngine : public ODLPlugin, public ODLWebViewEngineProtocol {
 public:
  bool initWithFrame(const Rect&) override { return true; }
  std::shared_ptr<View> engineWebView() override { return nullptr; }
  void loadRequest(const URLRequest&) override {}
  void loadHTMLString(const std::string&, const std::optional<std::string>&) override {}
  void evaluateJavaScript(const std::string& script, WebView::EvaluationCompletion) override {
    lastStatement = script;
    ++evaluations;
  }
  std::string URL() override { return {}; }
  bool canLoadRequest(const URLRequest&) override { return true; }
  void updateWithInfo(const Dictionary&) override {}

  std::string lastStatement;
  std::size_t evaluations = 0;
};

class EchoPlugin : public ODLPlugin {
 public:
  EchoPlugin() { registerAction("echo", &EchoPlugin::echo); }
  void echo(const ODLInvokedUrlCommand& command) {
    sendResult(ODLPluginResult(ODLCommandStatus_OK, command.argumentAtIndex(0)),
               command.callbackId());
  }
};

class BenchHost : public ODLHost {
 public:
  Dictionary& settings() override { return settings_; }
  std::shared_ptr<ODLWebViewEngineProtocol> webViewEngine() const override { return engine; }
  std::shared_ptr<View> webView() const override { return nullptr; }
  std::shared_ptr<ODLCommandDelegate> commandDelegate() const override { return delegate; }
  std::shared_ptr<ODLCommandQueue> commandQueue() const override { return queue; }
  const std::map<std::string, std::shared_ptr<ODLPlugin>>& pluginObjects() const override {
    return plugins_;
  }
  const std::string& wwwFolderName() const override { return www_; }
  const std::string& startPage() const override { return www_; }
  const std::optional<std::string>& appScheme() const override { return scheme_; }
  void setAppScheme(std::optional<std::string>) override {}
  std::optional<std::string> errorURL() override { return std::nullopt; }
  std::optional<std::string> appUrl() override { return std::nullopt; }
  std::shared_ptr<ODLPlugin> getCommandInstance(const std::string& name) override {
    return name == "Echo" ? echo : nullptr;
  }
  void showLaunchScreen(bool) override {}
  void parseSettingsWithParser(XmlParserDelegate&) override {}
  std::shared_ptr<View> view() const override { return nullptr; }
  std::shared_ptr<View> launchView() const override { return nullptr; }

  std::shared_ptr<StoringEngine> engine;
  std::shared_ptr<ODLCommandDelegateImpl> delegate;
  std::shared_ptr<ODLCommandQueue> queue;
  std::shared_ptr<EchoPlugin> echo;

 private:
  Dictionary settings_;
  std::map<std::string, std::shared_ptr<ODLPlugin>> plugins_;
  std::string www_ = "www";
  std::optional<std::string> scheme_;
};

// A simulated platform over a throw-away application folder, with host, queue, delegate,
// engine and the echo plugin wired as the real host wires them.
class Bridge {
 public:
  Bridge() {
    std::string pattern = (std::filesystem::temp_directory_path() / "odl-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    std::filesystem::create_directories(folder_ / "app");
    std::filesystem::create_directories(folder_ / "data");
    platform_ = SimPlatform::install(folder_ / "app", folder_ / "data");
    host = std::make_shared<BenchHost>();
    host->queue = std::make_shared<ODLCommandQueue>(host);
    host->delegate = std::make_shared<ODLCommandDelegateImpl>(host, host->queue);
    host->engine = std::make_shared<StoringEngine>();
    host->engine->initWithWebViewEngine(host->engine);
    host->echo = std::make_shared<EchoPlugin>();
    host->echo->initWithWebViewEngine(host->engine);
    host->echo->setViewController(host);
    host->echo->setCommandDelegate(host->delegate);
  }
  ~Bridge() {
    host.reset();
    platform_->tearDown();
    setPlatform(nullptr);
    platform_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  SimRunLoop& loop() { return platform_->simRunLoop(); }

  std::shared_ptr<BenchHost> host;

 private:
  std::filesystem::path folder_;
  std::shared_ptr<SimPlatform> platform_;
};

// One command posted by the page: text -> value -> command -> action -> statement. The
// answer comes from outside a batch run, so it is evaluated on the next run-loop turn.
void BM_SmallCommandToStatement(benchmark::State& state) {
  Bridge bridge;
  const std::string text = R"(["Echo1234","Echo","echo",["hello"]])";
  for (auto _ : state) {
    const auto value = parseJson(text);
    bridge.host->queue->executeCommandArray(*value);
    bridge.loop().runOneTurn();
  }
  if (bridge.host->engine->lastStatement !=
      R"(ondrel.require('ondrel/exec').nativeCallback('Echo1234',1,"hello",0, 1))") {
    state.SkipWithError("unexpected statement");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallCommandToStatement);

// A batch text of 1000 commands (parsed in the background, being over 4096 units) run
// through enqueueCommandBatch and executePending; every answer evaluated inside the run.
void BM_Batch1000Commands(benchmark::State& state) {
  Bridge bridge;
  Array batch;
  for (int i = 0; i < 1000; ++i) {
    batch.push_back(Value(Array{Value("cb" + std::to_string(i)), Value("Echo"), Value("echo"),
                                Value(Array{Value(i), Value("some text")})}));
  }
  const std::string text = *toJson(Value(batch));
  const std::size_t before = bridge.host->engine->evaluations;
  for (auto _ : state) {
    bridge.host->queue->enqueueCommandBatch(text);
    bridge.loop().runUntilIdle();
  }
  if (bridge.host->engine->evaluations - before !=
      1000 * static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("not every command was answered");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Batch1000Commands)->Unit(benchmark::kMicrosecond);

// The batch text alone through the parser (what the background thread does).
void BM_Batch1000Parse(benchmark::State& state) {
  Array batch;
  for (int i = 0; i < 1000; ++i) {
    batch.push_back(Value(Array{Value("cb" + std::to_string(i)), Value("Echo"), Value("echo"),
                                Value(Array{Value(i), Value("some text")})}));
  }
  const std::string text = *toJson(Value(batch));
  for (auto _ : state) benchmark::DoNotOptimize(parseJson(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Batch1000Parse)->Unit(benchmark::kMicrosecond);

Bytes mebibyte() {
  Bytes data(1 << 20);
  std::uint32_t x = 12345;
  for (auto& byte : data) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return data;
}

void BM_Base64Encode_Ours(benchmark::State& state) {
  const Bytes data = mebibyte();
  for (auto _ : state) benchmark::DoNotOptimize(base64Encode(data));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Base64Encode_Ours);

void BM_Base64Encode_OpenSSL(benchmark::State& state) {
  const Bytes data = mebibyte();
  std::string out;
  for (auto _ : state) {
    out.resize(((data.size() + 2) / 3) * 4 + 1);
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                    static_cast<int>(data.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Base64Encode_OpenSSL);

void BM_Base64Decode_Ours(benchmark::State& state) {
  const std::string text = base64Encode(mebibyte());
  for (auto _ : state) benchmark::DoNotOptimize(base64Decode(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Base64Decode_Ours);

void BM_Base64Decode_OpenSSL(benchmark::State& state) {
  const std::string text = base64Encode(mebibyte());
  Bytes out;
  for (auto _ : state) {
    out.resize(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Base64Decode_OpenSSL);

}  // namespace
}  // namespace odl

BENCHMARK_MAIN();
