// A program that holds a file open, as a board that still runs holds its
// data file, or as a scanner holds a file for a moment:
//   quomup_holder.exe FILE board|scanner MILLISECONDS
// "board" opens it to read and write, sharing reads and writes; "scanner"
// to read, sharing reads and writes; neither shares deletion (a rename).
// Says "ready" once the file is held, then holds it MILLISECONDS (0: until
// its standard input closes), and ends with 0; 1 when it cannot open it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: quomup_holder FILE board|scanner MS\n");
    return 2;
  }
  const bool board = std::strcmp(argv[2], "board") == 0;
  const DWORD access = board ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  HANDLE file =
      CreateFileA(argv[1], access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const DWORD hold = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
  if (hold > 0) {
    Sleep(hold);
  } else {
    char byte;
    DWORD count = 0;
    while (
        ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr) &&
        count == 1) {
    }
  }
  CloseHandle(file);
  std::printf("released\n");
  return 0;
}
