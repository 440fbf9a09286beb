// File figures. Run without arguments (or with benchmark flags): readAsArrayBuffer of a
// 64 MiB file through the bridge's native side (file read, binary envelope, callback
// statement) against reading the same file and Base64-encoding it with OpenSSL.
//   file_bench download URL     downloads URL through the FileTransfer service into the
//                               persistent file system and prints "seconds=S bytes=N";
//                               bench/file_bench.sh compares it with the curl command line.
//   file_bench entries COUNT RUNS
//                               makes a folder of COUNT empty files in the persistent file
//                               system, times readEntries of it through the bridge (command
//                               to answer statement) and Python's os.scandir listing with a
//                               stat of each entry, RUNS times each, and prints the medians.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SimBridge.h"
#include "plugins/file/ODLFile.h"
#include "plugins/file/ODLFileTransfer.h"

namespace odl {
namespace {

using bench::Bridge;
namespace fs = std::filesystem;

constexpr std::size_t kReadSize = 64u << 20;

fs::path writeBigFile(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::string block(1 << 20, '\0');
  std::uint32_t x = 12345;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t written = 0; written < kReadSize; written += block.size()) {
    for (auto& c : block) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return path;
}

Value command(const std::string& callbackId, const std::string& service, const std::string& action,
              Array arguments) {
  return Value(
      Array{Value(callbackId), Value(service), Value(action), Value(std::move(arguments))});
}

void BM_ReadAsArrayBuffer64MiB_Bridge(benchmark::State& state) {
  Bridge bridge;
  bridge.addPlugin<ODLFile>("File");
  writeBigFile(bridge.dataRoot() / "Documents" / "big.bin");
  const Value read =
      command("File1", "File", "readAsArrayBuffer",
              {Value("odlfile://localhost/persistent/big.bin"), Value(0), Value(-1)});
  const auto& statement = bridge.engine->lastStatement;
  for (auto _ : state) {
    bridge.host->queue->executeCommandArray(read);
    bridge.loop().runUntilIdle();
  }
  if (statement.rfind("ondrel.require('ondrel/exec').nativeCallback('File1',1,", 0) != 0 ||
      statement.size() < kReadSize / 3 * 4) {
    state.SkipWithError("the read did not answer with the bytes");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kReadSize));
}
BENCHMARK(BM_ReadAsArrayBuffer64MiB_Bridge)->Unit(benchmark::kMillisecond);

void BM_ReadAndBase64_OpenSSL64MiB(benchmark::State& state) {
  Bridge bridge;  // only for a throw-away folder
  const auto path = writeBigFile(bridge.dataRoot() / "big.bin");
  std::string encoded;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(kReadSize, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    encoded.resize((bytes.size() + 2) / 3 * 4 + 1);
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    benchmark::DoNotOptimize(encoded.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kReadSize));
}
BENCHMARK(BM_ReadAndBase64_OpenSSL64MiB)->Unit(benchmark::kMillisecond);

// One download through the plugin, as the page would ask for it, to its final answer.
int download(const std::string& url) {
  Bridge bridge;
  bridge.addPlugin<ODLFile>("File");
  bridge.addPlugin<ODLFileTransfer>("FileTransfer");
  const auto& statement = bridge.engine->lastStatement;
  const auto start = std::chrono::steady_clock::now();
  bridge.host->queue->executeCommandArray(
      command("Download1", "FileTransfer", "download",
              {Value(url), Value("odlfile://localhost/persistent/download.bin"), Value(false),
               Value("download1"), Value(Dictionary{})}));
  // The final answer is the last statement for the transfer without progress figures; it
  // may arrive joined with a last progress answer in one evaluation.
  const auto finalAnswer = [&] {
    const auto at = statement.rfind("nativeCallback('Download1',");
    if (at == std::string::npos || statement.find("lengthComputable", at) != std::string::npos) {
      return std::string_view();
    }
    return std::string_view(statement).substr(at);
  };
  const bool answered =
      bridge.loop().runUntil([&] { return !finalAnswer().empty(); }, std::chrono::minutes(10));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code ec;
  const auto size = fs::file_size(bridge.dataRoot() / "Documents" / "download.bin", ec);
  if (!answered || finalAnswer().rfind("nativeCallback('Download1',1,", 0) != 0 || ec) {
    std::fprintf(stderr, "download failed: %s\n", statement.substr(0, 300).c_str());
    return 1;
  }
  std::printf("seconds=%.4f bytes=%llu\n", seconds, static_cast<unsigned long long>(size));
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

// Python's listing of `folder` with a stat of each entry, in milliseconds (timed inside
// Python, so the interpreter's start is not counted); negative when Python failed.
double pythonScandirMs(const fs::path& folder) {
  const fs::path out = folder.parent_path() / "python.ms";
  const std::string command =
      "python3 -c \"import os, sys, time\n"
      "t = time.perf_counter()\n"
      "entries = [(e.name, e.is_dir(), e.stat()) for e in os.scandir(sys.argv[1])]\n"
      "print((time.perf_counter() - t) * 1000)\" '" +
      folder.string() + "' > '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return -1;
  double ms = -1;
  std::ifstream(out) >> ms;
  return ms;
}

int entries(std::size_t count, int runs) {
  Bridge bridge;
  bridge.addPlugin<ODLFile>("File");
  const fs::path folder = bridge.dataRoot() / "Documents" / "many";
  fs::create_directories(folder);
  for (std::size_t i = 0; i < count; ++i) {
    std::ofstream(folder / ("entry-" + std::to_string(i) + ".txt"));
  }
  const auto& statement = bridge.engine->lastStatement;
  const Value read =
      command("Entries1", "File", "readEntries", {Value("odlfile://localhost/persistent/many/")});
  std::vector<double> ours, python;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    bridge.host->queue->executeCommandArray(read);
    bridge.loop().runUntilIdle();
    ours.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (statement.rfind("ondrel.require('ondrel/exec').nativeCallback('Entries1',1,", 0) != 0) {
      std::fprintf(stderr, "readEntries failed: %s\n", statement.substr(0, 300).c_str());
      return 1;
    }
    python.push_back(pythonScandirMs(folder));
    if (python.back() < 0) {
      std::fprintf(stderr, "python3 failed\n");
      return 1;
    }
  }
  std::printf("entries=%zu readEntries_ms=%.1f python_scandir_stat_ms=%.1f ratio=%.2f\n", count,
              median(ours), median(python), median(ours) / median(python));
  return 0;
}

}  // namespace
}  // namespace odl

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "download") return odl::download(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "entries") {
    return odl::entries(std::stoul(argv[2]), std::stoi(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
