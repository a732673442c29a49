// What the tables of numbered codes share on every platform: each case is
// checked during every read operation and every write operation, against
// the codes the README publishes.
#pragma once

#include <gtest/gtest.h>

#include "services/fatal.h"
#include "services/platform_files.h"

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
