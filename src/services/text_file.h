// Text files read and written line by line, as the board's DOS programs
// read and write them: CR LF line ends, at most 80 bytes a line, 0x1A as the
// end of the text.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "services/byte_file.h"

inline constexpr std::size_t kMaxLineLength = 80;

// One line as read: 0 to 80 bytes.
struct LineBuffer {
  std::array<char, kMaxLineLength> bytes{};
  std::size_t length = 0;

  std::string_view Text() const { return {bytes.data(), length}; }
};

// Reads the lines of an open file, from where it stands.
struct TextLineReader {
  InputFile& file;
  bool ended = false;  // the end of the file or a 0x1A has been reached

  // The next line; never fails for lack of data, past the end every line
  // is empty.
  LineBuffer ReadLine();
};

// Writes lines to a new file.
struct TextLineWriter {
  OutputFile& file;

  // The bytes of `text`, then CR LF.
  void WriteLine(std::string_view text);
};
