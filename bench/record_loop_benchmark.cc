// The one-liner record loop alone, in memory, in bytes per second, beside a
// plain memory copy of the same size: how far the conversion is from free.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>

#include "convert/convert.h"
#include "services/byte_file.h"

namespace {

// One read's worth: 2,048 records, as the tool converts them at a time.
constexpr std::size_t kBlockSize = kFileBufferSize;

void FillRandom(char* bytes, std::size_t size) {
  std::mt19937 random(78);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(random());
  }
}

// The converter's loop over one buffer-full already read: each record
// filled out where it stands.
void RecordLoop(benchmark::State& state) {
  ByteBuffer block;
  block.Allocate(kBlockSize);
  FillRandom(block.data(), kBlockSize);
  for (auto _ : state) {
    // Fresh Beta6 lengths each time, as the tool meets them; their stores are
    // timed too, so the figure is if anything low.
    for (std::size_t at = 0; at < kBlockSize; at += kLinerRecordSize) {
      block.data()[at] = static_cast<char>(at % 97);
    }
    UpgradeLinerRecords(std::span<char>(block.data(), kBlockSize));
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          kBlockSize);
}
BENCHMARK(RecordLoop);

// The same bytes copied once from one buffer to another, both on page
// boundaries: a copy to 1 to 63 bytes past its source, modulo 4 KiB, runs at
// a twentieth of the speed on some processors, and would flatter the loop.
void MemoryCopy(benchmark::State& state) {
  char* from = static_cast<char*>(std::aligned_alloc(4096, kBlockSize));
  char* to = static_cast<char*>(std::aligned_alloc(4096, kBlockSize));
  FillRandom(from, kBlockSize);
  std::memset(to, 0, kBlockSize);
  for (auto _ : state) {
    std::memcpy(to, from, kBlockSize);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  std::free(from);
  std::free(to);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          kBlockSize);
}
BENCHMARK(MemoryCopy);

}  // namespace

BENCHMARK_MAIN();
