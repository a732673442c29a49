#include "services/text_file.h"

#include "services/dos_text.h"

LineBuffer TextLineReader::ReadLine() {
  LineBuffer line;
  while (!ended) {
    std::size_t available = file.Fill(1);
    if (available == 0) {
      ended = true;
      break;
    }
    const char* data = file.Data();
    std::size_t i = 0;
    while (i < available && data[i] != kCarriageReturn &&
           data[i] != kEndOfText) {
      // Bytes past the 80th are consumed and dropped.
      if (line.length < kMaxLineLength) line.bytes[line.length++] = data[i];
      ++i;
    }
    file.Consume(i);
    if (i == available) continue;  // the line goes on in the next block
    if (data[i] == kEndOfText) {
      ended = true;  // left unconsumed: the text ends here for good
      break;
    }
    file.Consume(1);  // the CR
    if (file.Fill(1) > 0 && file.Data()[0] == kLineFeed) file.Consume(1);
    break;
  }
  return line;
}

void TextLineWriter::WriteLine(std::string_view text) {
  file.Append(text);
  file.Append(kLineEnd);
}
