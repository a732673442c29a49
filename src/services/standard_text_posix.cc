// A terminal shows the bytes as its locale reads them: they go unchanged.
#include "services/standard_text.h"

int WriteText(FileHandle file, std::string_view text, std::size_t& written) {
  return WriteAll(file, text.data(), text.size(), written);
}
