// The flux decoder on a 3-revolution SCP capture of an 80-cylinder,
// two-sided 2DD disk (16 sectors of 256 bytes a track), read from a file
// in the page cache, against two floors measured in the same run: a plain
// read of the file, and one pass over its intervals that only sums them.
// The heap the decode holds at its peak is counted by this program's own
// operator new. Not a test: nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "flux.h"
#include "images.h"

namespace fs = std::filesystem;

namespace {

// Heap in use and its peak, for the decode's share of memory.
std::atomic<int64_t> heapNow{0}, heapPeak{0};

void Note(int64_t change) {
  const int64_t now = heapNow.fetch_add(change) + change;
  int64_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}

} // namespace

// Each block carries its size in front, so that delete knows it.
void* operator new(size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  *static_cast<size_t*>(block) = size;
  Note(static_cast<int64_t>(size));
  return static_cast<char*>(block) + 16;
}
void operator delete(void* pointer) noexcept {
  if (pointer != nullptr) {
    void* block = static_cast<char*>(pointer) - 16;
    Note(-static_cast<int64_t>(*static_cast<size_t*>(block)));
    std::free(block);
  }
}
void operator delete(void* pointer, size_t) noexcept {
  operator delete(pointer);
}

namespace {

const std::string& ScpFile() {
  static const std::string path = [] {
    const fs::path file =
        fs::temp_directory_path() / ("fluxbench-" + std::to_string(getpid()) + ".scp");
    // The capture the page's benchmark reads too.
    const d88::Bytes scp = d88::FluxBenchImages().front().bytes;
    std::FILE* out = std::fopen(file.string().c_str(), "wb");
    std::fwrite(scp.data(), 1, scp.size(), out);
    std::fclose(out);
    return file.string();
  }();
  return path;
}

int64_t FileSize() {
  return static_cast<int64_t>(fs::file_size(ScpFile()));
}

// The transitions of the capture: its flux words, less the 0 words that
// only carry 65,536 to the next (none in this capture).
int64_t Transitions() {
  return (FileSize() - 0x2B0 - 160 * (4 + 12 * 3)) / 2;
}

bool Decode(d88::DecodedFlux& out) {
  d88::FileSource source(std::fopen(ScpFile().c_str(), "rb"));
  std::string why;
  return d88::DecodeScp(source, FileSize(), out, why);
}

// Every byte of the file, as the decoder reads it: 64 KiB at a time.
uint64_t ReadFile(bool sumIntervals) {
  d88::FileSource source(std::fopen(ScpFile().c_str(), "rb"));
  std::vector<uint8_t> chunk(1 << 16);
  uint64_t sum = 0;
  const int64_t size = FileSize();
  for (int64_t at = 0; at < size; at += static_cast<int64_t>(chunk.size())) {
    const int32_t got = source.ReadAt(at, chunk.data(), static_cast<int32_t>(chunk.size()));
    if (sumIntervals) {
      for (int32_t k = 0; k + 1 < got; k += 2) {
        sum += uint32_t{chunk[static_cast<size_t>(k)]} << 8 | chunk[static_cast<size_t>(k) + 1];
      }
    } else {
      sum += chunk[0];
    }
  }
  return sum;
}

void DecodeScp2DD(benchmark::State& state) {
  ScpFile();
  d88::DecodedFlux out;
  for (auto _ : state) {
    out = d88::DecodedFlux();
    const int64_t before = heapNow.load();
    heapPeak.store(before);
    benchmark::DoNotOptimize(Decode(out));
    state.counters["peak_heap_MiB"] = static_cast<double>(heapPeak.load() - before) / (1 << 20);
  }
  state.counters["transitions_per_s"] = benchmark::Counter(
      static_cast<double>(Transitions()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["image_KiB"] = static_cast<double>(out.d88.size()) / 1024;
  state.counters["file_MiB"] = static_cast<double>(FileSize()) / (1 << 20);
  state.SetLabel(out.report.summary);
}
BENCHMARK(DecodeScp2DD)->Unit(benchmark::kMillisecond);

void ReadScpFile(benchmark::State& state) {
  ScpFile();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadFile(false));
  }
}
BENCHMARK(ReadScpFile)->Unit(benchmark::kMillisecond);

void SumScpIntervals(benchmark::State& state) {
  ScpFile();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadFile(true));
  }
  state.counters["transitions_per_s"] = benchmark::Counter(
      static_cast<double>(Transitions()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SumScpIntervals)->Unit(benchmark::kMillisecond);

// The median of `runs` timings of `work`, in seconds.
template <typename Work> double Median(int32_t runs, Work work) {
  std::vector<double> times;
  for (int32_t k = 0; k < runs; ++k) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The ratios, from medians of runs taken in turn.
  d88::DecodedFlux out;
  const double decode = Median(7, [&] { Decode(out); });
  const double read = Median(7, [] { benchmark::DoNotOptimize(ReadFile(false)); });
  const double sum = Median(7, [] { benchmark::DoNotOptimize(ReadFile(true)); });
  std::printf("flux decode of %.1f MB (%.1f million transitions): %.0f ms, %.1f million "
              "transitions/s; %.1f x a plain read (%.1f ms), %.1f x a pass that sums the "
              "intervals (%.1f ms)\n",
              static_cast<double>(FileSize()) / 1e6, static_cast<double>(Transitions()) / 1e6,
              decode * 1e3, static_cast<double>(Transitions()) / decode / 1e6, decode / read,
              read * 1e3, decode / sum, sum * 1e3);
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove(ScpFile(), ignored);
  return 0;
}
