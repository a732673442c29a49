// The text-line reader against the plain model, on any bytes.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "line_model.h"
#include "services/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string path = ScratchPath("IN.STG");
  WriteBytes(path, bytes);
  std::vector<std::string> expected = ModelLines(bytes);
  InputFile input;
  input.Open(path);
  TextLineReader reader{input};
  // Every line the model sees, then a few past the end, which are empty.
  for (std::size_t n = 1; n <= expected.size() + 3; ++n) {
    LineBuffer line = reader.ReadLine();
    FUZZ_CHECK(line.length <= 80);
    FUZZ_CHECK(line.Text() == ModelLine(expected, n));
  }
  input.Close();
  return 0;
}
