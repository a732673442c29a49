// An on-access scanner, as Windows runs one by default: each time a file of
// the board appears under a name, or changes, it opens the file the moment
// it can (to read, sharing reads and writes, not deletion) and holds it for
// a while, as it reads it through:
//   quomup_scanner.exe DIR MILLISECONDS
// Says "ready" once it has looked at what DIR holds (those files are not
// scanned), then "scanned NAME" after each file it held, and ends with 0
// when its standard input closes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

namespace {

volatile LONG g_input_closed = 0;

DWORD WINAPI WaitForInputToClose(void*) {
  char byte;
  DWORD count = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr) &&
         count == 1) {
  }
  InterlockedExchange(&g_input_closed, 1);
  return 0;
}

// What tells one version of a file from another.
using Version = std::tuple<DWORD, DWORD, DWORD, DWORD, DWORD>;

Version VersionOf(const WIN32_FIND_DATAA& found) {
  return {found.ftLastWriteTime.dwLowDateTime,
          found.ftLastWriteTime.dwHighDateTime, found.nFileSizeLow,
          found.ftCreationTime.dwLowDateTime, found.dwFileAttributes};
}

// One look at the directory: calls `visit` with each file's name and
// version.
template <typename Visit>
void LookAt(const std::string& dir, Visit visit) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\QUOMBAR.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      visit(std::string(found.cFileName), VersionOf(found));
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quomup_scanner DIR MS\n");
    return 2;
  }
  const std::string dir = argv[1];
  const DWORD hold = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  std::map<std::string, Version> seen;
  LookAt(dir, [&seen](const std::string& name, Version version) {
    seen[name] = version;
  });
  if (CreateThread(nullptr, 0, WaitForInputToClose, nullptr, 0, nullptr) ==
      nullptr) {
    return 1;
  }
  std::printf("ready\r\n");
  std::fflush(stdout);
  while (g_input_closed == 0) {
    LookAt(dir, [&](const std::string& name, Version version) {
      auto at = seen.find(name);
      if (at != seen.end() && at->second == version) return;
      HANDLE file = CreateFileA((dir + "\\" + name).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return;  // again at the next look
      Sleep(hold);
      CloseHandle(file);
      seen[name] = version;
      std::printf("scanned %s\r\n", name.c_str());
      std::fflush(stdout);
    });
    Sleep(1);
  }
  return 0;
}
