// The numbered codes of the fatal stop, against the table the README
// publishes: a SysOp looks the number up there.
#include "services/fatal.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "services/platform_files.h"

namespace {

// Operations that only look at or read a file, and those that make, change
// or finish one: a disk full or an I/O error is told apart by which it is.
const Operation kReadOperations[] = {
    Operation::kOpen,
    Operation::kRead,
    Operation::kSize,
    Operation::kListDirectory,
};
const Operation kWriteOperations[] = {
    Operation::kCreate, Operation::kWrite,         Operation::kClose,
    Operation::kSync,   Operation::kSyncDirectory, Operation::kRename,
};

struct CodeCase {
  const char* name;
  int error_number;
  unsigned read_code;   // during any read operation
  unsigned write_code;  // during any write operation
};

const CodeCase kCodeCases[] = {
    {"ENOENT", ENOENT, 2, 2},
    {"ENOTDIR", ENOTDIR, 3, 3},
    {"EMFILE", EMFILE, 4, 4},
    {"ENFILE", ENFILE, 4, 4},
    {"EACCES", EACCES, 5, 5},
    {"EPERM", EPERM, 5, 5},
    {"EISDIR", EISDIR, 5, 5},
    // Only a write can find the disk full; elsewhere it keeps its number.
    {"ENOSPC", ENOSPC, static_cast<unsigned>(ENOSPC), 101},
    {"EROFS", EROFS, 150, 150},
    {"ENXIO", ENXIO, 152, 152},
    {"ENODEV", ENODEV, 152, 152},
#ifdef ENOMEDIUM
    {"ENOMEDIUM", ENOMEDIUM, 152, 152},
#endif
    {"EIO", EIO, 161, 160},
    // Any other error is the system's own number.
    {"EPIPE", EPIPE, static_cast<unsigned>(EPIPE),
     static_cast<unsigned>(EPIPE)},
    {"ELOOP", ELOOP, static_cast<unsigned>(ELOOP),
     static_cast<unsigned>(ELOOP)},
};

class ErrorCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ErrorCodeTest, IsThePublishedCodeOnTheReadAndTheWriteSide) {
  const CodeCase& c = GetParam();
  for (Operation operation : kReadOperations) {
    EXPECT_EQ(ErrorCodeFor(operation, c.error_number), c.read_code)
        << "read operation " << static_cast<unsigned>(operation);
  }
  for (Operation operation : kWriteOperations) {
    EXPECT_EQ(ErrorCodeFor(operation, c.error_number), c.write_code)
        << "write operation " << static_cast<unsigned>(operation);
  }
}

INSTANTIATE_TEST_SUITE_P(Errno, ErrorCodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
