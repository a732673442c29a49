// The numbered codes of the fatal stop on Windows, against the table the
// README publishes: the Win32 numbers are the DOS numbers, and the few that
// DOS programs reported otherwise give the codes of the POSIX build.
#include <windows.h>

#include "error_code_table.h"

namespace {

const CodeCase kCodeCases[] = {
    // The DOS numbers, as they are.
    {"FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, 2, 2},
    {"PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, 3, 3},
    {"TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES, 4, 4},
    {"ACCESS_DENIED", ERROR_ACCESS_DENIED, 5, 5},
    {"SHARING_VIOLATION", ERROR_SHARING_VIOLATION, 32, 32},
    {"BROKEN_PIPE", ERROR_BROKEN_PIPE, 109, 109},
    // The ones that differ.
    {"HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, 101, 101},
    {"DISK_FULL", ERROR_DISK_FULL, 101, 101},
    {"WRITE_PROTECT", ERROR_WRITE_PROTECT, 150, 150},
    {"NOT_READY", ERROR_NOT_READY, 152, 152},
    {"WRITE_FAULT", ERROR_WRITE_FAULT, 160, 160},
    {"READ_FAULT", ERROR_READ_FAULT, 161, 161},
    {"HANDLE_EOF", ERROR_HANDLE_EOF, 100, 100},
    // Past 255 each has a code of its kind, never the number modulo 256
    // (267 would be 11, 1117 would be 93, 1295 would be 15).
    {"DIRECTORY", ERROR_DIRECTORY, 3, 3},
    {"DISK_QUOTA_EXCEEDED", 1295, 101, 101},
    {"DEVICE_NOT_CONNECTED", ERROR_DEVICE_NOT_CONNECTED, 152, 152},
    {"PRIVILEGE_NOT_HELD", ERROR_PRIVILEGE_NOT_HELD, 5, 5},
    {"IO_DEVICE", ERROR_IO_DEVICE, 161, 160},
    {"unknown_70000", 70000, 161, 160},
};

INSTANTIATE_TEST_SUITE_P(Win32, ErrorCodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return info.param.name; });

// A reason is one line in the system's words; past 255, with the number
// that the code no longer tells.
TEST(ErrorTextTest, IsOneLineAndNamesALargeNumber) {
  std::string small = ErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(small.empty());
  EXPECT_EQ(small.find_first_of("\r\n"), std::string::npos) << small;
  std::string large = ErrorText(ERROR_IO_DEVICE);
  EXPECT_EQ(large.find_first_of("\r\n"), std::string::npos) << large;
  EXPECT_NE(large.find("(error 1117)"), std::string::npos) << large;
}

}  // namespace
