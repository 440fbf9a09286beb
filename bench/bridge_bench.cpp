// Bridge throughput: one small command from text to answer statement, a batch of 1000
// commands through the queue, and Base64 of 1 MiB against OpenSSL's encoder and decoder.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <string>

#include "SimBridge.h"
#include "base/Base64.h"
#include "base/Json.h"

namespace odl {
namespace {

using bench::Bridge;

class EchoPlugin : public ODLPlugin {
 public:
  EchoPlugin() { registerAction("echo", &EchoPlugin::echo); }
  void echo(const ODLInvokedUrlCommand& command) {
    sendResult(ODLPluginResult(ODLCommandStatus_OK, command.argumentAtIndex(0)),
               command.callbackId());
  }
};

// One command posted by the page: text -> value -> command -> action -> statement. The
// answer comes from outside a batch run, so it is evaluated on the next run-loop turn.
void BM_SmallCommandToStatement(benchmark::State& state) {
  Bridge bridge;
  bridge.addPlugin<EchoPlugin>("Echo");
  const std::string text = R"(["Echo1234","Echo","echo",["hello"]])";
  for (auto _ : state) {
    const auto value = parseJson(text);
    bridge.host->queue->executeCommandArray(*value);
    bridge.loop().runOneTurn();
  }
  if (bridge.engine->lastStatement !=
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
  bridge.addPlugin<EchoPlugin>("Echo");
  Array batch;
  for (int i = 0; i < 1000; ++i) {
    batch.push_back(Value(Array{Value("cb" + std::to_string(i)), Value("Echo"), Value("echo"),
                                Value(Array{Value(i), Value("some text")})}));
  }
  const std::string text = *toJson(Value(batch));
  const auto& statement = bridge.engine->lastStatement;
  bool answered = true;
  for (auto _ : state) {
    bridge.host->queue->enqueueCommandBatch(text);
    bridge.loop().runUntilIdle();
    // Answers due together arrive joined in one evaluation; the last one closes the run.
    answered = answered && statement.find("nativeCallback('cb999',") != std::string::npos;
  }
  if (!answered) state.SkipWithError("not every command was answered");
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
