// What the tables of numbered codes share on every platform: each case is
// checked during every read operation and every write operation, against
// the codes the README publishes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/error_codes.h"
#include "services/fatal.h"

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

// The codes a stop can show (a number modulo 256, which is also the exit
// status) that the tool gives a meaning of its own, as the README's codes
// table names them in the general failure's row: a number that would show
// as one of them, and has no published code, is the general failure.
struct CodesOfItsOwn {
  unsigned first;
  unsigned last;
  const char* meaning;
};
inline const CodesOfItsOwn kCodesOfItsOwn[] = {
    {0, 0, "success"},
    {1, 1, "a refusal's status"},
    {100, 100, "the short last record"},
    {101, 101, "disk full"},
    {150, 255, "the MS-DOS device codes, up to Ctrl-C's"},
};

// True when `code`, shown modulo 256, is in kCodesOfItsOwn.
inline bool ShownAsACodeOfItsOwn(unsigned code) {
  unsigned shown = code % 256;
  for (const CodesOfItsOwn& codes : kCodesOfItsOwn) {
    if (shown >= codes.first && shown <= codes.last) return true;
  }
  return false;
}

// The general failure, which the README gives any failure that no other
// code names.
constexpr unsigned kPublishedGeneralFailure = 162;

// Every number from `first` to `last`, during every operation, shows as one
// of the tool's own codes other than the general failure only where `cases`
// publishes that very code for that number, or where `published_otherwise`
// (when given) says the platform's table does. A failure lists the first
// few numbers that do not.
inline void ExpectOwnCodesOnlyWherePublished(
    const CodeCase* cases, std::size_t case_count, int first, int last,
    bool (*published_otherwise)(int number, unsigned code,
                                bool read) = nullptr) {
  std::vector<std::string> unpublished;
  auto check = [&](Operation operation, bool read) {
    for (int number = first; number <= last; ++number) {
      unsigned code = ErrorCodeFor(operation, number);
      if (!ShownAsACodeOfItsOwn(code) || code == kPublishedGeneralFailure)
        continue;
      const CodeCase* found = nullptr;
      for (std::size_t i = 0; i < case_count; ++i) {
        if (cases[i].error_number == number) found = &cases[i];
      }
      bool published =
          (found != nullptr &&
           code == (read ? found->read_code : found->write_code)) ||
          (published_otherwise != nullptr &&
           published_otherwise(number, code, read));
      if (!published) {
        unpublished.push_back(std::to_string(number) + " shows as " +
                              std::to_string(code % 256) + " during " +
                              std::to_string(static_cast<unsigned>(operation)));
      }
    }
  };
  for (Operation operation : kReadOperations) check(operation, true);
  for (Operation operation : kWriteOperations) check(operation, false);
  std::string first_few;
  for (std::size_t i = 0; i < unpublished.size() && i < 20; ++i) {
    first_few += "\n  " + unpublished[i];
  }
  EXPECT_TRUE(unpublished.empty())
      << unpublished.size() << " unpublished, among them:" << first_few;
}

// Every number from `first` to `last` that `cases` does not name is shown as
// it is, during every operation, unless it would read as a code of the
// tool's: then it is the general failure.
inline void ExpectUnlistedNumbersShownAsTheyAre(const CodeCase* cases,
                                                std::size_t case_count,
                                                int first, int last) {
  std::vector<std::string> wrong;
  for (int number = first; number <= last; ++number) {
    bool listed = false;
    for (std::size_t i = 0; i < case_count; ++i) {
      listed |= cases[i].error_number == number;
    }
    if (listed) continue;
    unsigned expected = ShownAsACodeOfItsOwn(static_cast<unsigned>(number))
                            ? kPublishedGeneralFailure
                            : static_cast<unsigned>(number);
    auto check = [&](Operation operation) {
      unsigned code = ErrorCodeFor(operation, number);
      if (code != expected) {
        wrong.push_back(std::to_string(number) + " gives " +
                        std::to_string(code) + " during " +
                        std::to_string(static_cast<unsigned>(operation)));
      }
    };
    for (Operation operation : kReadOperations) check(operation);
    for (Operation operation : kWriteOperations) check(operation);
  }
  std::string first_few;
  for (std::size_t i = 0; i < wrong.size() && i < 20; ++i) {
    first_few += "\n  " + wrong[i];
  }
  EXPECT_TRUE(wrong.empty())
      << wrong.size() << " wrong, among them:" << first_few;
}
