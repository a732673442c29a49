// The one-liner record loop alone, in memory, in bytes per second, beside a
// plain memory copy of the same size: how far the conversion is from free.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>

#include "convert/convert.h"
#include "services/byte_file.h"
#include "services/record_file.h"

namespace {

// One read's worth: 2,048 records, as the tool converts them at a time.
constexpr std::size_t kBlockSize = 159744;

void FillRandom(char* bytes, std::size_t size) {
  std::mt19937 random(78);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(random());
  }
}

// The converter's loop over one block already read: each record taken from
// the input buffer, filled out and put in the output buffer.
void RecordLoop(benchmark::State& state) {
  InputFile input;
  input.buffer.Allocate(kBlockSize);
  FillRandom(input.buffer.data(), kBlockSize);
  input.size = kBlockSize;
  input.at_end_of_file = true;
  OutputFile output;
  output.buffer.Allocate(kBlockSize);
  for (auto _ : state) {
    input.begin = 0;
    input.end = kBlockSize;
    input.position = 0;
    output.used = 0;
    RecordReader reader{input, kLinerRecordSize};
    RecordWriter writer{output, kLinerRecordSize};
    LinerRecord record;
    while (!reader.AtEnd()) {
      reader.Read(reinterpret_cast<char*>(&record));
      PadRight(record, kLinerTextSize, ' ');
      writer.Write(reinterpret_cast<const char*>(&record));
    }
    benchmark::DoNotOptimize(output.buffer.data());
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
