// What --undo asks before it puts a backup back: whether the live file is
// exactly what converting the backup gives now, compared as a stream
// (OutputFile::CompareWith). For any old file of each kind the file just
// converted from it compares the same, and a copy with one byte changed or
// one byte more never does.
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "fuzz_support.h"

namespace {

// Whether converting the file at `old_path` again gives exactly the bytes of
// the file at `live_path`, read as the undo reads them.
bool IsConversionOf(void (*convert)(InputFile&, OutputFile&),
                    const std::string& old_path, const std::string& live_path) {
  InputFile old_file;
  old_file.Open(old_path);
  InputFile live;
  live.Open(live_path);
  OutputFile converted;
  converted.CompareWith(live);
  // The converter closes the old file once it has read it, as in a stage.
  convert(old_file, converted);
  live.Close();
  return converted.same;
}

void Check(std::string_view old_bytes, void (*convert)(InputFile&, OutputFile&),
           std::uint32_t where, unsigned char flip) {
  const std::string backup = ScratchPath("OLD");
  const std::string live = ScratchPath("NEW");
  const std::string changed = ScratchPath("CHANGED");
  WriteBytes(backup, old_bytes);
  ConvertFile(convert, backup, live);
  const std::string new_bytes = ReadBytes(live);
  FUZZ_CHECK(IsConversionOf(convert, backup, live));
  if (!new_bytes.empty()) {
    std::string flipped = new_bytes;
    flipped[where % flipped.size()] ^= static_cast<char>(flip);
    WriteBytes(changed, flipped);
    FUZZ_CHECK(!IsConversionOf(convert, backup, changed));
  }
  WriteBytes(changed, new_bytes + static_cast<char>(flip));
  FUZZ_CHECK(!IsConversionOf(convert, backup, changed));
  // One byte fewer never passes either: a file cut short by a full disk.
  if (!new_bytes.empty()) {
    WriteBytes(changed,
               std::string_view(new_bytes).substr(0, new_bytes.size() - 1));
    FUZZ_CHECK(!IsConversionOf(convert, backup, changed));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Which byte changes, and how, from the input itself, so that the fuzzer
  // reaches every place of the new file.
  std::uint32_t where = 0;
  for (unsigned char c : input) where = where * 31 + c;
  const unsigned char flip =
      static_cast<unsigned char>(1 + (size == 0 ? 0 : data[0] % 255));
  // A short last record stops the upgrade by design: the one-liners keep to
  // whole records.
  Check(input.substr(0, size - size % kLinerRecordSize), UpgradeLinerFile,
        where, flip);
  Check(input, UpgradeStringsFile, where, flip);
  Check(input, UpgradeSettingsFile, where, flip);
  return 0;
}
