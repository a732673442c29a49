// The numbered codes of the fatal stop on Windows, against the table the
// README publishes: the Win32 numbers are the DOS numbers, and the few that
// DOS programs reported otherwise give the codes of the POSIX build.
#include <windows.h>

#include <iterator>
#include <string>

#include "error_code_table.h"
#include "services/error_codes.h"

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
    {"NO_MEDIA_IN_DRIVE", ERROR_NO_MEDIA_IN_DRIVE, 152, 152},
    {"DEVICE_REMOVED", ERROR_DEVICE_REMOVED, 152, 152},
    {"IO_DEVICE", ERROR_IO_DEVICE, 161, 160},
    {"unknown_70000", 70000, 161, 160},
    // A share that failed is a general failure, whatever its number: DOS's
    // own, or one that would read as a code of the tool's (121 is the
    // timeout of a share that does not answer).
    {"REM_NOT_LIST", ERROR_REM_NOT_LIST, 162, 162},
    {"BAD_NETPATH", ERROR_BAD_NETPATH, 162, 162},
    {"NETWORK_BUSY", ERROR_NETWORK_BUSY, 162, 162},
    {"DEV_NOT_EXIST", ERROR_DEV_NOT_EXIST, 162, 162},
    {"ADAP_HDW_ERR", ERROR_ADAP_HDW_ERR, 162, 162},
    {"BAD_NET_RESP", ERROR_BAD_NET_RESP, 162, 162},
    {"UNEXP_NET_ERR", ERROR_UNEXP_NET_ERR, 162, 162},
    {"BAD_REM_ADAP", ERROR_BAD_REM_ADAP, 162, 162},
    {"NETNAME_DELETED", ERROR_NETNAME_DELETED, 162, 162},
    {"BAD_NET_NAME", ERROR_BAD_NET_NAME, 162, 162},
    {"SEM_TIMEOUT", ERROR_SEM_TIMEOUT, 162, 162},
    {"CONNECTION_UNAVAIL", ERROR_CONNECTION_UNAVAIL, 162, 162},
    {"NO_NET_OR_BAD_PATH", ERROR_NO_NET_OR_BAD_PATH, 162, 162},
    {"NO_NETWORK", ERROR_NO_NETWORK, 162, 162},
    {"CONNECTION_REFUSED", ERROR_CONNECTION_REFUSED, 162, 162},
    {"CONNECTION_INVALID", ERROR_CONNECTION_INVALID, 162, 162},
    {"NETWORK_UNREACHABLE", ERROR_NETWORK_UNREACHABLE, 162, 162},
    {"HOST_UNREACHABLE", ERROR_HOST_UNREACHABLE, 162, 162},
    {"PROTOCOL_UNREACHABLE", ERROR_PROTOCOL_UNREACHABLE, 162, 162},
    {"PORT_UNREACHABLE", ERROR_PORT_UNREACHABLE, 162, 162},
    {"CONNECTION_ABORTED", ERROR_CONNECTION_ABORTED, 162, 162},
    {"NOT_CONNECTED", ERROR_NOT_CONNECTED, 162, 162},
    // A DOS number that would read as a code of the tool's is a general
    // failure too (100, 101, 150 and up are semaphore, pipe and other
    // errors of Windows' own).
    {"TOO_MANY_SEMAPHORES", ERROR_TOO_MANY_SEMAPHORES, 162, 162},
    {"EXCL_SEM_ALREADY_OWNED", ERROR_EXCL_SEM_ALREADY_OWNED, 162, 162},
    {"NO_DATA", ERROR_NO_DATA, 162, 162},
    {"MORE_DATA", ERROR_MORE_DATA, 162, 162},
};

INSTANTIATE_TEST_SUITE_P(Win32, ErrorCodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return info.param.name; });

// Past the DOS range, a number of no kind of its own is a read or a write
// fault, as the README says.
bool IsAFaultPastTheDosRange(int number, unsigned code, bool read) {
  return number >= 256 && code == (read ? 161u : 160u);
}

// Every number a Windows call gives in practice, and far past: none shows
// as 0, 100, 101 or 150 and up unless the table or the README's rule for
// numbers past 255 gives it that code; the general failure (162) is the one
// such code any number may take.
TEST(ErrorCodeSweepTest, NoNumberShowsAsAnOwnCodeUnpublished) {
  ExpectOwnCodesOnlyWherePublished(kCodeCases, std::size(kCodeCases), 1, 0xFFFF,
                                   IsAFaultPastTheDosRange);
}

// A DOS number the table does not name is shown as it is, unless it would
// read as a code of the tool's.
TEST(ErrorCodeSweepTest, AnyOtherDosNumberIsItsOwnUnlessItWouldBeMisread) {
  ExpectUnlistedNumbersShownAsTheyAre(kCodeCases, std::size(kCodeCases), 1,
                                      255);
}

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

// A file that another program holds open: after the system's own words,
// which end their sentence, who that is likely to be and what to do.
TEST(ErrorTextTest, AFileHeldOpenNamesTheLikelyHolder) {
  const std::string kAdvice =
      " Another program (the board?) has it open: stop that program, then "
      "run again.";
  for (int error : {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}) {
    SCOPED_TRACE(error);
    std::string text = ErrorText(error);
    ASSERT_GT(text.size(), kAdvice.size() + 1) << text;
    std::string words = text.substr(0, text.size() - kAdvice.size());
    EXPECT_EQ(text.substr(words.size()), kAdvice) << text;
    EXPECT_EQ(words.back(), '.') << text;
    EXPECT_EQ(words.find("Another program"), std::string::npos) << text;
  }
  EXPECT_EQ(ErrorText(ERROR_ACCESS_DENIED).find("Another program"),
            std::string::npos);
}

}  // namespace
