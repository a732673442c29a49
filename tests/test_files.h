// What every test shares, on every platform: temporary directories,
// whole-file reads and writes, fixtures.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert_file.h"
#include "services/byte_file.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the test ends.
struct TempDir {
  std::filesystem::path path;

  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path operator/(std::string_view name) const {
    return path / std::string(name);
  }
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);
bool Exists(const std::filesystem::path& path);

// Every regular file of a directory, name and bytes, sorted by name: what a
// run left behind, compared whole. Anything else is "<not a regular file>";
// with `into_directories`, a directory is "<directory>" and its files follow
// it, named by their path from `dir`.
std::vector<std::pair<std::string, std::string>> Snapshot(
    const std::filesystem::path& dir, bool into_directories = false);

// Runs `work`, and ends the process as the tool ends it when a stop comes
// out of it: the stop's lines, then its exit status. For death tests.
void ExitAsTheToolDoes(const std::function<void()>& work);

// A fixture from tests/fixtures.
std::string ReadFixture(std::string_view relative_path);

// `bytes` `count` times over.
std::string Times(const std::string& bytes, std::size_t count);

// The reason a stop gives for a file that is not there: the C library's
// words on POSIX; on Windows the system's message, whose words differ
// between Windows and wine.
std::string MissingFileWords();

// The lines of a file whose every line ends with CR LF, without their line
// ends; bytes after the last CR LF fail the test (and come as a last line).
std::vector<std::string> CrLfLines(std::string_view bytes);

// A death test's captured output, whose line ends GoogleTest reads through
// a text-mode file on Windows: CR LF there arrives as LF.
#ifdef _WIN32
inline constexpr std::string_view kCapturedCrLf = "\n";
#else
inline constexpr std::string_view kCapturedCrLf = "\r\n";
#endif
