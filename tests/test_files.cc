#include "test_files.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "gtest/gtest.h"
#include "services/console.h"
#include "services/error_codes.h"
#include "services/fatal.h"

TempDir::TempDir() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // A death test on Windows runs the whole test again in a new process: the
  // name comes from the test and the directory's place in it, so the child
  // works in the parent's directory, which the parent then inspects.
  static std::string current_test;
  static int made_in_test = 0;
  const ::testing::TestInfo* test =
      ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test_name =
      test == nullptr
          ? "none"
          : std::string(test->test_suite_name()) + "." + test->name();
  made_in_test = test_name == current_test ? made_in_test + 1 : 0;
  current_test = test_name;
  path = base / ("quomup-test-" + std::to_string(sizeof(void*) * 8) + "-" +
                 std::to_string(std::hash<std::string>{}(test_name)) + "-" +
                 std::to_string(made_in_test));
  bool death_test_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  if (!death_test_child) {
    std::filesystem::remove_all(path);  // left by a run that was stopped
  }
  std::filesystem::create_directories(path);
#else
  std::string pattern = (base / "quomup-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path = pattern;
#endif
}

std::string MissingFileWords() {
#ifdef _WIN32
  return ErrorText(kMissingError);
#else
  return "No such file or directory";
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(
      std::filesystem::symlink_status(path, ignored));
}

std::vector<std::pair<std::string, std::string>> Snapshot(
    const std::filesystem::path& dir, bool into_directories) {
  std::vector<std::pair<std::string, std::string>> files;
  for (auto entry = std::filesystem::recursive_directory_iterator(dir);
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    std::string name = entry->path().lexically_relative(dir).string();
    if (entry->is_regular_file()) {
      files.emplace_back(name, ReadFile(entry->path()));
    } else if (into_directories && entry->is_directory()) {
      files.emplace_back(name, "<directory>");
    } else {
      files.emplace_back(name, "<not a regular file>");
      entry.disable_recursion_pending();
    }
    if (!into_directories) entry.disable_recursion_pending();
  }
  std::sort(files.begin(), files.end());
  return files;
}

void ExitAsTheToolDoes(const std::function<void()>& work) {
  try {
    work();
  } catch (const Stop& stop) {
    std::exit(EndByStop(stop));
  }
}

std::string ReadFixture(std::string_view relative_path) {
  return ReadFile(std::filesystem::path(QUOMUP_FIXTURES) /
                  std::string(relative_path));
}

std::vector<std::string> CrLfLines(std::string_view bytes) {
  constexpr std::string_view kLineEnd = "\r\n";
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    std::size_t end = bytes.find(kLineEnd);
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "bytes after the last CR LF";
      lines.emplace_back(bytes);
      break;
    }
    lines.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + kLineEnd.size());
  }
  return lines;
}

std::string Times(const std::string& bytes, std::size_t count) {
  std::string out;
  out.reserve(bytes.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += bytes;
  return out;
}
