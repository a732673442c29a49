// A scratch directory for the fuzzers' files, made once per process.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "convert_file.h"
#include "services/byte_file.h"

// Removed with everything in it when the fuzzer exits.
struct ScratchDirectory {
  std::string path;
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline const std::string& ScratchDir() {
  static const ScratchDirectory dir{[] {
    // A memory file system where there is one: the converters force every
    // file to disk, which is slow on a real one.
    std::string pattern = access("/dev/shm", W_OK) == 0
                              ? "/dev/shm/quomup-fuzz-XXXXXX"
                              : "/tmp/quomup-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return pattern;
  }()};
  return dir.path;
}

inline std::string ScratchPath(std::string_view name) {
  return ScratchDir() + "/" + std::string(name);
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) abort();
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) abort();
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Stops the fuzzer with a message when an invariant is broken.
#define FUZZ_CHECK(condition)                                         \
  do {                                                                \
    if (!(condition)) {                                               \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, \
                   #condition);                                       \
      abort();                                                        \
    }                                                                 \
  } while (0)
