#include "convert/convert.h"

std::string PadRight(std::string_view text, std::size_t width, char fill) {
  std::string padded(text.substr(0, width));
  padded.resize(width, fill);
  return padded;
}
