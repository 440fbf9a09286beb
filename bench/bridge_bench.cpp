#include <benchmark/benchmark.h>

#include "bridge/Base64.h"

static void BM_Base64Encode1MiB(benchmark::State& state) {
  odl::Bytes data(1 << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
  for (auto _ : state) benchmark::DoNotOptimize(odl::base64Encode(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Base64Encode1MiB);
BENCHMARK_MAIN();
