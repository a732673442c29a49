// The Win32 console's own procedures, in the test process: standard handles
// as a program that starts the tool may leave them.
#include <gtest/gtest.h>
#include <windows.h>

#include "services/console.h"

namespace {

// A value that names no handle of this process: what Windows hands on to a
// program started with it as its standard input (wine hands on none, so only
// here does the tool meet one).
TEST(ConsoleWin32Test, StandardInputNotOpenReadsAsEnded) {
  const HANDLE kNotOpen = reinterpret_cast<HANDLE>(0x1234);
  ASSERT_EQ(GetFileType(kNotOpen), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_TRUE(SetStdHandle(STD_INPUT_HANDLE, kNotOpen));
  int key = 0;
  try {
    ConsoleInit();
    key = GetKey();
  } catch (const Stop& stop) {
    ADD_FAILURE() << "stopped with code " << stop.code << ": " << stop.name
                  << ": " << stop.reason;
  }
  SetStdHandle(STD_INPUT_HANDLE, saved);
  EXPECT_EQ(key, kEndOfInput);
}

}  // namespace
