// Shows, and may first set, the attributes Windows keeps with a file beside
// its bytes: read-only, hidden and system.
//   quomup_attributes.exe FILE [ATTRIBUTES]
// ATTRIBUTES is any of the letters R, H and S ("-" for none). Writes
// "attributes LETTERS", then "ready", and ends with 0 when its standard
// input closes; 1 on a failure.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Letter {
  char letter;
  DWORD attribute;
};
constexpr Letter kLetters[] = {{'R', FILE_ATTRIBUTE_READONLY},
                               {'H', FILE_ATTRIBUTE_HIDDEN},
                               {'S', FILE_ATTRIBUTE_SYSTEM}};

int Fail(const char* what) {
  std::printf("%s failed: error %lu\n", what, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: quomup_attributes FILE [ATTRIBUTES]\n");
    return 2;
  }
  const char* file = argv[1];
  if (argc == 3) {
    DWORD attributes = 0;
    for (const Letter& l : kLetters) {
      if (std::string(argv[2]).find(l.letter) != std::string::npos) {
        attributes |= l.attribute;
      }
    }
    if (!SetFileAttributesA(
            file, attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)) {
      return Fail("SetFileAttributes");
    }
  }
  DWORD attributes = GetFileAttributesA(file);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail("GetFileAttributes");
  std::string letters;
  for (const Letter& l : kLetters) {
    if ((attributes & l.attribute) != 0) letters += l.letter;
  }
  std::printf("attributes %s\nready\n",
              letters.empty() ? "-" : letters.c_str());
  std::fflush(stdout);
  char byte;
  DWORD count = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr) &&
         count == 1) {
  }
  return 0;
}
