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

// Runs a converter as a stage does, from the file `old_path` to `new_path`.
inline void ConvertFile(void (*convert)(InputFile&, OutputFile&),
                        const std::string& old_path,
                        const std::string& new_path) {
  InputFile old_file;
  old_file.Open(old_path);
  OutputFile new_file;
  if (new_file.Create(new_path, new_path + ".$$$", &old_file) != 0) abort();
  convert(old_file, new_file);
  Operation failed;
  if (new_file.SyncAndClose(failed) != 0 ||
      RenameFile(new_file.temporary_name, new_file.name) != 0) {
    abort();
  }
}
